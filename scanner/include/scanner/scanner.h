// The source scanner's exported interface: the host hands over a whole
// Smalltalk source text with setString and then calls scanSmalltalkCode once
// per token until it returns TOKEN_END.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Token codes delivered in ScanResult.token.
typedef enum TokenCode {
  TOKEN_END = 0,             // end of the text (text and offsets as left by the previous call)
  TOKEN_HASH = 1,            // a "#" that starts no symbol
  TOKEN_ASSIGNMENT = 2,      // ":="
  TOKEN_CHARACTER = 3,       // "$" and the byte after it ("$''" too)
  TOKEN_STRING = 4,          // single-quoted string, text without quotes, pairs undoubled
  TOKEN_IDENTIFIER = 5,      // a name
  TOKEN_NUMBER = 6,          // decimal or radix number
  TOKEN_BINARY = 7,          // one binary-operator character
  TOKEN_SPECIAL = 8,         // one special character
  TOKEN_OPEN_QUOTE = 9,      // a single quote that opens no complete string
  TOKEN_OPEN_COMMENT = 10,   // a double quote that opens no complete comment
  TOKEN_BAD_EXPONENT = 11,   // number whose exponent letter has no digits
  TOKEN_SYMBOL = 12,         // symbol, text without the "#"
  TOKEN_KEYWORD_SYMBOL = 13, // "#at:put" form, text with the "#"
  TOKEN_KEYWORD = 14,        // name and colon
  TOKEN_MULTI_KEYWORD = 15,  // two or more name-and-colon parts
  TOKEN_LITERAL_ARRAY = 16,  // "#("
  TOKEN_BYTE_ARRAY = 17,     // "#["
  TOKEN_NAME_PAREN = 18,     // name directly followed by "(", text without it
  TOKEN_DOT_DOT = 19,        // ".."
  TOKEN_ACUTE = 20,          // the byte 0xB4
  TOKEN_COMMENT = 21,        // double-quoted comment, text without quotes, pairs undoubled
  TOKEN_OTHER = 255          // any other byte
} TokenCode;

// One static record, reused by every call. `text` points into the scanner's
// own text buffer and is overwritten by the next call. Offsets are 0-based
// byte offsets into the text given to setString, the last one inclusive.
typedef struct ScanResult {
  int32_t token;
  const char* text;
  int32_t firstOffset;
  int32_t lastOffset;
} ScanResult;

#ifdef __cplusplus
static_assert(offsetof(ScanResult, token) == 0, "ScanResult layout");
static_assert(offsetof(ScanResult, text) == sizeof(void*), "ScanResult layout");
static_assert(offsetof(ScanResult, firstOffset) == 2 * sizeof(void*), "ScanResult layout");
static_assert(offsetof(ScanResult, lastOffset) == 2 * sizeof(void*) + 4, "ScanResult layout");
#endif

// Copies the zero-terminated text and starts scanning it from its first
// byte; whatever remained of the previous text is dropped. A null text, or
// one longer than the offsets can express, leaves no text to scan.
SIM_EXPORT void CALLEE_POPS setString(const char* text);

// Scans the next token and returns the address of the static result record.
SIM_EXPORT const ScanResult* CALLER_POPS scanSmalltalkCode(void);

#ifdef __cplusplus
}
#endif
