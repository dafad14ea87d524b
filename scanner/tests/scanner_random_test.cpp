// Random texts through the library as the host loads it: the tokens must
// tile the text with only whitespace between them and agree token by token
// with the flex-generated reference scanner for the same rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host_library.h"
#include "reference/reference_scanner.h"
#include "token.h"

namespace {

using scannertest::ScanFn;
using scannertest::SetFn;
using scannertest::Token;

std::vector<Token> scanReference(const std::string& source) {
  ReferenceScanner ref;
  EXPECT_EQ(referenceBegin(&ref, source.c_str()), 0);
  std::vector<Token> tokens;
  while (referenceNext(&ref) != 0) tokens.push_back({ref.token, ref.text, ref.firstOffset, ref.lastOffset});
  referenceEnd(&ref);
  return tokens;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns an empty string when the tokens tile the source, else what is wrong.
std::string tilingFault(const std::string& source, const std::vector<Token>& tokens) {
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

// Bytes that start or continue the rules, with a few that match none.
const std::string kAlphabet =
    "aberxAEF_019r:=:=$''\"\"##()[].-+<>  \t\n\r\xB4\xB5`\x01\xFF" "eeee::''\"";

std::string randomText(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < length; ++i) s += kAlphabet[pick(rng)];
  return s;
}

class RandomTexts : public ::testing::Test {
 protected:
  testsupport::HostLibrary lib{"libscanner.so"};
  SetFn setString = lib.bind<SetFn>("setString");
  ScanFn scan = lib.bind<ScanFn>("scanSmalltalkCode");

  void check(const std::string& source) {
    std::vector<Token> tokens = scannertest::scanAll(setString, scan, source);
    ASSERT_EQ(tilingFault(source, tokens), "") << ::testing::PrintToString(source);
    ASSERT_EQ(tokens, scanReference(source)) << ::testing::PrintToString(source);
  }
};

TEST_F(RandomTexts, ShortTextsTileAndMatchTheReference) {
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    check(randomText(rng, length(rng)));
    if (HasFatalFailure()) return;
  }
}

// Long texts cross many 8192-byte pieces; long runs of one class (names,
// digits, quoted bodies) make tokens straddle the piece boundaries.
TEST_F(RandomTexts, LongTextsTileAndMatchTheReference) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> runLength(1, 30000);
  const std::vector<std::string> runs = {"a", "1", "x:", "''", "\"\"", " "};
  for (int i = 0; i < 6; ++i) {
    std::string source;
    while (source.size() < 150000) {
      source += randomText(rng, 200);
      const std::string& run = runs[static_cast<std::size_t>(rng() % runs.size())];
      std::string body;
      for (int k = runLength(rng) / static_cast<int>(run.size()); k > 0; --k) body += run;
      source += (run == "''" ? "'" : run == "\"\"" ? "\"" : "") + body;
    }
    check(source);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
