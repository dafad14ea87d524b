// The kernel's text reader: one process-wide reader over nested source files,
// a hand-written lexer producing one SourceToken at a time, and the message
// file that collects every complaint about the source being read.
//
// All state is process-wide and unguarded: one reading at a time, on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kinetra {

enum SourceTokenKind : std::int32_t {
  kTokenNone = -1,  // no token read yet in this file; matches nothing
  kTokenIdentifier = 0,
  kTokenString = 1,
  kTokenReal = 2,
  kTokenInteger = 3,
  kTokenCharacter = 4,
};

// Codes of character tokens beyond single characters.
enum SourceTokenCode : std::int32_t {
  kCodeEndOfFile = -1,
  kCodeLineEnd = 10,
  kCodeNotEqual = 256,      // "/="
  kCodeGreaterEqual = 257,  // ">="
  kCodeLessEqual = 258,     // "<="
  kCodeAssign = 259,        // ":="
  kCodeArrow = 260,         // "=>"
  kCodeRange = 261,         // ".."
  kCodePower = 262,         // "**"
  kCodeUnknown = 263,       // a character outside the token set
};

// Longest token text kept; longer identifiers and strings are cut, a longer
// number is refused (an ERROR message and the character token kCodeUnknown).
constexpr std::size_t kMaxTokenText = 263;
// Longest source path accepted, and longest line text returned by SCline.
constexpr std::size_t kMaxSourcePath = 255;
constexpr std::size_t kMaxLineText = 255;

struct SourceToken {
  std::int32_t kind = kTokenNone;
  char text[kMaxTokenText + 1] = {};
  double realValue = 0.0;
  std::int32_t integerValue = 0;
  std::int32_t code = 0;
};

enum ScannerMessageKind : std::int32_t {
  kMessageError = 0,
  kMessageWarning = 1,
  kMessageComment = 2,
  kMessageMessage = 3,
  kMessagePlain = 4,
};

// Opens a source file. The outermost file also opens its message file (see
// messageFileNameFor); a nested open keeps the enclosing file's state on a
// stack. Returns 1, or 0 when the file cannot be read (nothing changes).
int SCopen(const char* path);
// Closes the current file and returns to the enclosing one. At the last close
// the message file is closed and deleted when nothing was written to it.
// Returns 1, or 0 when no file is open or the close failed.
int SCclose();
// 1 when the look-ahead character is the end of the file (or nothing is open).
int SCeof();
// The text of the current line of the file at `level` (1 = outermost, open
// count = current), at most kMaxLineText characters without the line end.
// The text lives in one shared buffer, valid until the next call.
const char* SCline(int level);
int SCline_number(int level);
// Number of open source files (0 when idle).
int SCopenCount();
// Size in bytes of the current source file (0 when none is open).
std::int64_t SCsize();
// Name of the message file in use, or "" while messages go to standard error.
const char* SCmessageFile();

// Reads the next token of the current file into the current token.
void lexNextToken();
const SourceToken& currentSourceToken();

// Writes the kind's prefix and the text (as given, no line end added) to the
// message stream and flushes it. A message that the message file cannot take
// whole goes to standard error, after a note saying so, and so does every
// later one of this reading; the file keeps only the whole messages before
// it (and is deleted when none reached it).
void writeScannerMessage(const char* text, int kind);

// Expectations on the current token; they never advance. On a wrong kind the
// message is written as an ERROR and the neutral value is returned.
const char* expectStringToken(const char* message);
double expectRealToken(const char* message);
std::int32_t expectIntegerToken(const char* message);
std::int32_t expectSymbolToken(const char* message);

// The message file that belongs to a source path: the file-name part (after
// the last '/' or '\') up to and including its first '.', or the whole name
// and a '.', followed by "lst". A dot in a directory name does not count.
// Returns "" when that name is the source path itself; SCopen then also
// refuses a message file that is the same file as the source by identity.
std::string messageFileNameFor(const std::string& path);

}  // namespace kinetra
