// Random texts through the library as the host loads it: the tokens must
// tile the text with only whitespace between them and agree token by token
// with the flex-generated reference scanner for the same rules.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host_library.h"
#include "checks.h"

namespace {

using scannertest::ScanFn;
using scannertest::SetFn;
using scannertest::Token;
using scannertest::scanReference;
using scannertest::tilingFault;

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
