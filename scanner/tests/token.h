// Tokens as plain values, for comparing token sequences in tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "scanner/scanner.h"

namespace scannertest {

struct Token {
  int32_t token;
  std::string text;
  int32_t first;
  int32_t last;
  bool operator==(const Token&) const = default;
};

inline Token tokenOf(const ScanResult* r) { return {r->token, r->text, r->firstOffset, r->lastOffset}; }

inline std::ostream& operator<<(std::ostream& out, const Token& t) {
  out << "{" << t.token << ", \"";
  for (unsigned char c : t.text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out << c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
  return out << "\", " << t.first << ", " << t.last << "}";
}

using ScanFn = const ScanResult* (*)();
using SetFn = void (*)(const char*);

// Scans a whole text; the end token is not included. Stops with a failure
// marker token when the end does not come within one call per byte.
inline std::vector<Token> scanAll(SetFn set, ScanFn scan, const std::string& source) {
  set(source.c_str());
  std::vector<Token> tokens;
  for (std::size_t i = 0; i <= source.size() + 1; ++i) {
    const ScanResult* r = scan();
    if (r->token == TOKEN_END) return tokens;
    tokens.push_back(tokenOf(r));
  }
  tokens.push_back({-1, "no end token", 0, 0});
  return tokens;
}

}  // namespace scannertest
