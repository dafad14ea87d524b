// Checks shared by the random-text test and the fuzz target: the tokens of
// a text must tile it, and must equal those of the flex reference scanner.
#pragma once

#include <string>
#include <vector>

#include "reference/reference_scanner.h"
#include "token.h"

namespace scannertest {

inline std::vector<Token> scanReference(const std::string& source) {
  ReferenceScanner ref;
  std::vector<Token> tokens;
  if (referenceBegin(&ref, source.c_str()) != 0) {
    tokens.push_back({-1, "reference failed", 0, 0});
    return tokens;
  }
  while (referenceNext(&ref) != 0) tokens.push_back({ref.token, ref.text, ref.firstOffset, ref.lastOffset});
  referenceEnd(&ref);
  return tokens;
}

inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns an empty string when the tokens tile the source (offsets in
// order, only whitespace between and after them, texts equal to the scanned
// bytes where no quotes or markers are removed), else what is wrong.
inline std::string tilingFault(const std::string& source, const std::vector<Token>& tokens) {
  std::size_t at = 0;
  for (const Token& t : tokens) {
    if (t.token <= 0) return "bad token code";
    if (t.first < static_cast<int32_t>(at) || t.last < t.first || t.last >= static_cast<int32_t>(source.size()))
      return "offsets out of order or range";
    for (; at < static_cast<std::size_t>(t.first); ++at)
      if (!isWhitespace(source[at])) return "non-whitespace byte between tokens at " + std::to_string(at);
    std::string scanned = source.substr(at, static_cast<std::size_t>(t.last - t.first + 1));
    bool transformed = t.token == TOKEN_STRING || t.token == TOKEN_COMMENT || t.token == TOKEN_SYMBOL;
    if (t.token == TOKEN_NAME_PAREN) scanned.pop_back();
    if (!transformed && scanned != t.text) return "text differs from the scanned bytes at " + std::to_string(at);
    at = static_cast<std::size_t>(t.last) + 1;
  }
  for (; at < source.size(); ++at)
    if (!isWhitespace(source[at])) return "text left unscanned at " + std::to_string(at);
  return "";
}

}  // namespace scannertest
