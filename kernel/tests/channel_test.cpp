// The command channel in process: token reading in every input mode, number
// conversion, command-word splitting and the bounded reply writer.
#include "channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errortext.h"
#include "simulator.h"

namespace {

using namespace kinetra;

// Reads every token of a mode-3 text through a fresh channel and returns them in order; a token
// readToken refuses is recorded as "<refused>" so its position stays visible, and the loop stops
// at the first kNoToken.
std::vector<std::string> tokensOf(const char* text, std::size_t capacity = kTokenBufferSize) {
  auto ch = createCommandChannel(kCommandWordCount);
  // The channel takes a non-const pointer, hence the cast; the channel is local to this call, so
  // the literal outlives every read.
  setChannelInput(*ch, 3, const_cast<char*>(text));
  std::vector<std::string> out;
  std::vector<char> buffer(capacity);
  for (;;) {
    std::int32_t r = readToken(*ch, buffer.data(), capacity);
    if (r == kNoToken) break;
    out.push_back(r == kTokenRead ? std::string(buffer.data()) : std::string("<refused>"));
  }
  return out;
}

TEST(ChannelTokens, TextModeSplitsAtHashes) {
  using V = std::vector<std::string>;
  // A hash ends a token, so two adjacent hashes give an empty token, yet a hash at the very end
  // opens no further one: "exec#info#simt#" gives three tokens and "#" just one empty token.
  // Spaces stay part of the token.
  EXPECT_EQ(tokensOf("a##b"), (V{"a", "", "b"}));
  EXPECT_EQ(tokensOf("exec#info#simt#"), (V{"exec", "info", "simt"}));
  EXPECT_EQ(tokensOf(""), V{});
  EXPECT_EQ(tokensOf("#"), V{""});
  EXPECT_EQ(tokensOf(" a b #c"), (V{" a b ", "c"}));
}

TEST(ChannelTokens, OverlongTokenIsConsumedWholeAndRefused) {
  using V = std::vector<std::string>;
  // With capacity 5, "abcd" plus its terminator fits exactly, while "abcde" would need 6 and is
  // refused; the reader still skips to its closing hash, so "x" comes next.
  EXPECT_EQ(tokensOf("abcd#abcde#x", 5), (V{"abcd", "<refused>", "x"}));
  std::string huge(kTokenBufferSize, '7');  // one character more than fits
  std::string text = "ok#" + huge + "#next";
  EXPECT_EQ(tokensOf(text.c_str()), (V{"ok", "<refused>", "next"}));
}

TEST(ChannelTokens, NoInputModeOrNullTextGivesNoToken) {
  auto ch = createCommandChannel(kCommandWordCount);
  char buffer[16];
  // No input mode has been set on this channel yet.
  EXPECT_EQ(readToken(*ch, buffer, sizeof buffer), kNoToken);
  // A null text in mode 3, like a null stream in mode 2, gives kNoToken instead of a read.
  setChannelInput(*ch, 3, nullptr);
  EXPECT_EQ(readToken(*ch, buffer, sizeof buffer), kNoToken);
  setChannelInput(*ch, 2, nullptr);
  EXPECT_EQ(readToken(*ch, buffer, sizeof buffer), kNoToken);
  // An unknown mode changes nothing: the text stays the source.
  setChannelInput(*ch, 3, const_cast<char*>("x#y"));
  setChannelInput(*ch, 7, nullptr);
  ASSERT_EQ(readToken(*ch, buffer, sizeof buffer), kTokenRead);
  EXPECT_STREQ(buffer, "x");
}

TEST(ChannelTokens, StreamModeReadsBoundedWords) {
  // Words are separated by spaces, tabs and newlines; "toolongword" has 11 characters and cannot
  // fit the 8-byte buffer with its terminator.
  char text[] = "  exec\tinfo\n  toolongword  z ";
  std::FILE* in = fmemopen(text, std::strlen(text), "r");
  ASSERT_NE(in, nullptr);
  auto ch = createCommandChannel(kCommandWordCount);
  setChannelInput(*ch, 2, in);
  char buffer[8];
  std::vector<std::string> got;
  std::vector<std::int32_t> results;
  for (;;) {
    std::int32_t r = readToken(*ch, buffer, sizeof buffer);
    results.push_back(r);
    if (r == kNoToken) break;
    got.push_back(buffer);
  }
  std::fclose(in);
  // Traced: "exec" and "info" are read (1), "toolongword" is refused (-1), "z" is read (1), then
  // only a trailing space and the end of the stream remain (0).
  EXPECT_EQ(results, (std::vector<std::int32_t>{1, 1, -1, 1, 0}));
  // The refused word leaves an empty string in the buffer, and reading resumes after it at "z".
  EXPECT_EQ(got, (std::vector<std::string>{"exec", "info", "", "z"}));
}

// Command words are four characters at offsets 0, 5, 10 and 15; the character between them is
// skipped whatever it is, letters are lowered, and text past the last word is ignored, so
// "execinfo" drops the "i" at offset 4 and gives "exec" and "nfo".
TEST(ChannelWords, SplitAtEveryFifthCharacterInLowerCase) {
  struct Case {
    const char* token;
    std::vector<std::string> words;
  } cases[] = {
      {"Exec Info;Time", {"exec", "info", "time", ""}},
      {"execinfo", {"exec", "nfo", "", ""}},
      {"EXE", {"exe", "", "", ""}},
      {"modl_info_para_name_ignored", {"modl", "info", "para", "name"}},
      {"line#", {"line", "", "", ""}},
  };
  for (const auto& c : cases) {
    auto ch = createCommandChannel(kCommandWordCount);
    // A first command fills every word; the next must not keep leftovers.
    setChannelInput(*ch, 3, const_cast<char*>("abcdeabcdeabcdeabcd"));
    ASSERT_EQ(readCommandWords(*ch), kTokenRead);
    setChannelInput(*ch, 3, const_cast<char*>(c.token));
    ASSERT_EQ(readCommandWords(*ch), kTokenRead) << c.token;
    std::vector<std::string> words;
    // Each word is a NUL-terminated array; a word the command did not reach comes back as "".
    for (const auto& w : ch->words) words.emplace_back(w.data());
    EXPECT_EQ(words, c.words) << c.token;
  }
}

// convertDouble returns 1 only when the whole token is a number and -1 otherwise, yet it always
// stores the longest leading number it could read: "12abc" stores 12, "1e" stores 1 since an
// exponent needs digits, and "inf", "nan" or "0x10" store 0. An empty token counts as 0, and
// leading spaces are allowed but trailing ones are not.
TEST(ChannelNumbers, DoubleGrammar) {
  struct Case {
    const char* token;
    std::int32_t result;
    double value;
  } cases[] = {
      {"1e3", 1, 1000.0},     {"-2.5", 1, -2.5},     {"+.5", 1, 0.5},
      {"3.", 1, 3.0},         {"1E-2", 1, 0.01},     {"", 1, 0.0},
      {"12abc", -1, 12.0},    {"1e", -1, 1.0},       {"1e+", -1, 1.0},
      {"2.5 ", -1, 2.5},      {".", -1, 0.0},        {"-", -1, 0.0},
      {"inf", -1, 0.0},       {"nan", -1, 0.0},      {"0x10", -1, 0.0},
      {"1,5", -1, 1.0},       {"  7", 1, 7.0},       {"1e400", 1, HUGE_VAL},
  };
  for (const auto& c : cases) {
    double value = -99.0;
    EXPECT_EQ(convertDouble(c.token, &value), c.result) << c.token;
    // Overflow is not an error at this level: "1e400" stores HUGE_VAL with result 1.
    EXPECT_EQ(value, c.value) << c.token;
  }
  // A number longer than a command token is converted whole, not cut.
  for (const std::string& token :
       {"2." + std::string(kTokenBufferSize, '0') + "E+001", std::string(kTokenBufferSize, '0') + "2e1"}) {
    double value = -99.0;
    EXPECT_EQ(convertDouble(token.c_str(), &value), kTokenRead);
    EXPECT_EQ(value, 20.0);
  }
}

// Only -2147483647 through 2147483646 are accepted; both 32-bit limits and anything beyond are
// refused with the value clamped to INT32_MAX or INT32_MIN, and a non-number keeps its leading
// digits ("1.5" stores 1).
TEST(ChannelNumbers, IntegerGrammarAndSaturation) {
  struct Case {
    const char* token;
    std::int32_t result;
    std::int32_t value;
  } cases[] = {
      {"42", 1, 42},
      {"-7", 1, -7},
      {"+3", 1, 3},
      {"", 1, 0},
      {"2147483646", 1, 2147483646},
      {"-2147483647", 1, -2147483647},
      {"2147483647", -1, 2147483647},
      {"-2147483648", -1, -2147483647 - 1},
      {"99999999999", -1, 2147483647},
      {"-99999999999", -1, -2147483647 - 1},
      {"1.5", -1, 1},
      {"5x", -1, 5},
      {"x", -1, 0},
  };
  for (const auto& c : cases) {
    std::int32_t value = -99;
    EXPECT_EQ(convertInt(c.token, &value), c.result) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
}

// Each reader consumes exactly one token: 2.5, then 7, then "x" refused as an integer, then
// kTokenBufferSize+10 digits refused because they do not fit the token buffer, and finally the end
// of input gives 0.
TEST(ChannelNumbers, ReadersTakeTheNextToken) {
  auto ch = createCommandChannel(kCommandWordCount);
  std::string huge(kTokenBufferSize + 10, '1');
  std::string text = "2.5#7#x#" + huge;
  setChannelInput(*ch, 3, text.data());
  double d = 0.0;
  std::int32_t i = 0;
  EXPECT_EQ(readDoubleArgument(*ch, &d), 1);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(readIntArgument(*ch, &i), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(readIntArgument(*ch, &i), -1);
  EXPECT_EQ(readDoubleArgument(*ch, &d), -1);  // too long for the buffer
  EXPECT_EQ(readDoubleArgument(*ch, &d), 0);
}

// Fills capacity+8 bytes with 'Z' so any write at or past the capacity shows up, then returns the
// text up to the first NUL; since the Z bytes hold no NUL, a matching result also shows the writer
// terminated the text inside the capacity.
std::string written(std::int32_t capacity, const std::vector<const char*>& lines) {
  auto ch = createCommandChannel(kCommandWordCount);
  std::vector<char> buffer(static_cast<std::size_t>(capacity) + 8, 'Z');
  setChannelOutput(*ch, 3, buffer.data(), capacity);
  for (const char* line : lines) writeReplyLine(*ch, line);
  // Nothing beyond the capacity may be touched.
  for (std::size_t k = static_cast<std::size_t>(capacity); k < buffer.size(); ++k) {
    EXPECT_EQ(buffer[k], 'Z') << "byte " << k << " written past the capacity";
  }
  return std::string(buffer.data());
}

TEST(ChannelReplies, BufferNeverOverflows) {
  // Each line gets a newline after it; an empty line is just the newline.
  EXPECT_EQ(written(64, {"TRUE", "", "x"}), "TRUE\n\nx\n");
  // A line is cut to what fits before the terminator, and its newline is dropped when no byte is
  // left: capacity 5 holds "TRUE" and the NUL only, capacity 6 holds "TRUE\n" and nothing after,
  // capacity 4 holds "TRU", capacity 1 only the terminator.
  EXPECT_EQ(written(5, {"TRUE", ""}), "TRUE");
  EXPECT_EQ(written(6, {"TRUE", "", "more"}), "TRUE\n");
  EXPECT_EQ(written(4, {"TRUE"}), "TRU");
  EXPECT_EQ(written(1, {"TRUE", "FALSE"}), "");
}

// writeReplyLine returns -1 without writing when no output mode is set, the buffer is null, the
// capacity is zero or negative, or the mode-2 stream is null; the untouched Z bytes show that
// capacities 0 and -5 get not even a terminator.
TEST(ChannelReplies, UnusableSinksWriteNothing) {
  auto ch = createCommandChannel(kCommandWordCount);
  EXPECT_EQ(writeReplyLine(*ch, "x"), -1);  // no output mode
  setChannelOutput(*ch, 3, nullptr, 100);
  EXPECT_EQ(writeReplyLine(*ch, "x"), -1);
  char buffer[4] = {'Z', 'Z', 'Z', 'Z'};
  setChannelOutput(*ch, 3, buffer, 0);
  EXPECT_EQ(writeReplyLine(*ch, "x"), -1);
  setChannelOutput(*ch, 3, buffer, -5);
  EXPECT_EQ(writeReplyLine(*ch, "x"), -1);
  EXPECT_EQ(std::string(buffer, 4), "ZZZZ");
  setChannelOutput(*ch, 2, nullptr, 0);
  EXPECT_EQ(writeReplyLine(*ch, "x"), -1);
}

// Integers are written in decimal, INT32_MIN included, and doubles with 17 significant digits and
// a three-digit exponent. The file is rewound because the writes left its position at the end.
TEST(ChannelReplies, StreamModeAndNumberForms) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto ch = createCommandChannel(kCommandWordCount);
  setChannelOutput(*ch, 2, out, 0);
  writeReplyLine(*ch, "TRUE");
  writeReplyInt(*ch, -2147483647 - 1);
  writeReplyDouble(*ch, 1.0);
  writeReplyDouble(*ch, -2.5e-300);
  std::rewind(out);
  char text[256] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, n),
            "TRUE\n-2147483648\n1.0000000000000000e+000\n-2.5000000000000000e-300\n");
}

// The error text lives outside any channel, so text still pending from earlier tests is drained
// first; takeErrorText then gives "" while nothing is pending.
TEST(ErrorText, PostAppendTakeAndBound) {
  while (errorTextPending()) takeErrorText();
  EXPECT_STREQ(takeErrorText(), "");
  appendErrorText("ignored");  // nothing pending: nothing happens
  EXPECT_FALSE(errorTextPending());
  // Posting while text is pending appends to it, and taking clears it.
  postErrorText("first");
  postErrorText(" second");
  EXPECT_STREQ(takeErrorText(), "first second");
  EXPECT_STREQ(takeErrorText(), "");
  std::string big(9000, 'e');
  postErrorText(big.c_str());
  appendErrorText("more");
  // The text is held to kErrorTextSize-1 characters; once it is full, the appended "more" is
  // dropped and the first characters are kept.
  EXPECT_EQ(std::string(takeErrorText()), std::string(kErrorTextSize - 1, 'e'));
}

}  // namespace
