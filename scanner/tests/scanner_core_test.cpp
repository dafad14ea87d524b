// The engine behind the exports, reached directly for what the host cannot
// provoke: running out of memory (through the allocation seam) and a text
// longer than the offset limit (through a lowered limit).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scanner_core.h"
#include "token.h"

namespace {

using scanner::BufferKind;
using scanner::Scanner;
using scannertest::Token;

std::vector<std::pair<BufferKind, std::size_t>> allocations;
BufferKind failingKind;
bool failing = false;

bool recordingGate(BufferKind kind, std::size_t bytes) {
  allocations.emplace_back(kind, bytes);
  return !(failing && kind == failingKind);
}

class ScannerCore : public ::testing::Test {
 protected:
  void SetUp() override {
    allocations.clear();
    failing = false;
    scanner::setAllocationGate(recordingGate);
  }
  void TearDown() override { scanner::setAllocationGate(nullptr); }

  static std::vector<Token> scanAll(Scanner& s, const char* text) {
    s.setString(text);
    std::vector<Token> tokens;
    for (const ScanResult* r = s.next(); r->token != TOKEN_END; r = s.next()) tokens.push_back(scannertest::tokenOf(r));
    return tokens;
  }
};

TEST_F(ScannerCore, BuffersStartAtTheirSizesAndGrowOnlyForLongerTexts) {
  using A = std::vector<std::pair<BufferKind, std::size_t>>;
  Scanner s;
  scanAll(s, "a b");
  EXPECT_EQ(allocations, (A{{BufferKind::SourceCopy, 65536},
                            {BufferKind::InputBuffer, 16384 + 2},
                            {BufferKind::TextBuffer, 65536}}));
  allocations.clear();
  std::string words;
  while (words.size() < 65535) words += "ab ";
  ASSERT_EQ(words.size(), 65535u);
  scanAll(s, words.c_str());  // fits the first source copy
  EXPECT_EQ(allocations, A{});

  // One comment token of 70002 bytes: the source copy is replaced by one of
  // exactly the needed size, the input buffer doubles until the token fits,
  // the text buffer is replaced by one of the token's length plus one.
  std::string comment = "\"" + std::string(70000, 'x') + "\"";
  std::vector<Token> tokens = scanAll(s, comment.c_str());
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].token, TOKEN_COMMENT);
  EXPECT_EQ(tokens[0].last, 70001);
  EXPECT_EQ(allocations, (A{{BufferKind::SourceCopy, 70003},
                            {BufferKind::InputBufferGrowth, 32768 + 2},
                            {BufferKind::InputBufferGrowth, 65536 + 2},
                            {BufferKind::InputBufferGrowth, 131072 + 2},
                            {BufferKind::TextBuffer, 70003}}));
  allocations.clear();
  EXPECT_EQ(scanAll(s, comment.c_str()).size(), 1u);
  EXPECT_EQ(allocations, A{});
}

std::string exactly(const char* message) {
  std::string pattern = "^";
  for (const char* c = message; *c != 0; ++c) {
    if (std::string("()[]{}.*+?^$|\\").find(*c) != std::string::npos) pattern += '\\';
    pattern += *c;
  }
  return pattern + "\n$";
}

struct FatalCase {
  BufferKind kind;
  const char* text;
  const char* message;
};

class FatalPaths : public ScannerCore, public ::testing::WithParamInterface<FatalCase> {};

// Memory running out writes the message and a line feed to standard error
// and ends the process with exit status 2.
TEST_P(FatalPaths, WriteTheMessageAndExitWithStatus2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const FatalCase& c = GetParam();
  std::string text = c.text;
  if (text == "long") text = "'" + std::string(20000, 'q') + "'";
  if (text == "huge") text = std::string(70000, 'n');
  EXPECT_EXIT(
      {
        failingKind = c.kind;
        failing = true;
        static Scanner s;
        scanAll(s, text.c_str());
      },
      ::testing::ExitedWithCode(scanner::kFatalExitStatus), exactly(c.message));
}

INSTANTIATE_TEST_SUITE_P(Buffers, FatalPaths, ::testing::Values(
    FatalCase{BufferKind::SourceCopy, "a", scanner::kOutOfMemoryMessage},
    FatalCase{BufferKind::InputBuffer, "a", scanner::kOutOfMemoryMessage},
    FatalCase{BufferKind::TextBuffer, "a", scanner::kOutOfMemoryMessage},
    FatalCase{BufferKind::InputBufferGrowth, "long", scanner::kInputOverflowMessage},
    FatalCase{BufferKind::TextBuffer, "huge", scanner::kOutOfMemoryMessage}));

TEST(ScannerMessages, AreTheSystemsTexts) {
  EXPECT_STREQ(scanner::kInputOverflowMessage, "fatal error - scanner input buffer overflow");
  EXPECT_STREQ(scanner::kOutOfMemoryMessage, "out of dynamic memory in yy_create_buffer()");
}

// A text longer than the offsets can express is refused as a whole: the end
// token with an empty text, and nothing of the text before it.
TEST_F(ScannerCore, TextLongerThanTheOffsetLimitIsRefused) {
  Scanner s(10);
  EXPECT_EQ(scanAll(s, "abcdefghi "), (std::vector<Token>{{5, "abcdefghi", 0, 8}}));
  s.setString("abc def gh");
  ASSERT_EQ(s.next()->token, TOKEN_IDENTIFIER);
  s.setString("abcdefghijk");
  for (int i = 0; i < 2; ++i) {
    const ScanResult* r = s.next();
    EXPECT_EQ(r->token, TOKEN_END);
    EXPECT_STREQ(r->text, "");
  }
  EXPECT_EQ(Scanner(SIZE_MAX).next()->token, TOKEN_END);
}

}  // namespace
