// The scanner as the host uses it: loaded by file name, exports bound by name.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <fstream>
#include <string>
#include <vector>

#include "exported_symbols.h"
#include "host_library.h"
#include "token.h"

namespace {

using scannertest::ScanFn;
using scannertest::SetFn;
using scannertest::Token;

// Each test gets a fresh fixture, so the library is loaded anew per test, which is why a test can
// rely on state such as "no setString yet".
class ScannerHost : public ::testing::Test {
 protected:
  // lib is declared before the two bound functions because members are built in declaration order,
  // so both bind calls run on an already constructed lib.
  testsupport::HostLibrary lib{"libscanner.so"};
  SetFn setString = lib.bind<SetFn>("setString");
  ScanFn scan = lib.bind<ScanFn>("scanSmalltalkCode");

  // Delegates to token.h: sets the text, collects tokens up to but not including TOKEN_END, and
  // appends a {-1, "no end token"} marker if no end comes within source.size() + 2 calls.
  std::vector<Token> scanAll(const std::string& source) { return scannertest::scanAll(setString, scan, source); }
};

TEST_F(ScannerHost, ExportsExactlyItsTwoNames) {
  // Compared as a whole set, so any extra exported symbol fails the test, not only a missing one.
  EXPECT_EQ(testsupport::exportedSymbols(lib.path()),
            (std::set<std::string>{"setString", "scanSmalltalkCode"}));
}

struct Case {
  const char* source;
  std::vector<Token> tokens;
};

// gtest prints a failing case by its source alone, through Token's operator<<, which writes bytes
// outside printable ASCII, quotes and backslashes as \xHH; code and offsets print as 0.
void PrintTo(const Case& c, std::ostream* out) { *out << Token{0, c.source, 0, 0}; }

class TokenTable : public ScannerHost, public ::testing::WithParamInterface<Case> {};

TEST_P(TokenTable, GivesTokensTextsAndOffsets) {
  // The whole sequence is compared, so a missing, extra or reordered token fails as well as a
  // wrong code, text or offset. Offsets are inclusive byte indexes: in "a:=b" the ":=" runs from 1
  // to 2.
  EXPECT_EQ(scanAll(GetParam().source), GetParam().tokens);
}

// Assignments, identifiers, keywords and names followed by "(".
INSTANTIATE_TEST_SUITE_P(NamesAndKeywords, TokenTable, ::testing::Values(
    Case{"a:=b", {{5, "a", 0, 0}, {2, ":=", 1, 2}, {5, "b", 3, 3}}},
    Case{"x := 3", {{5, "x", 0, 0}, {2, ":=", 2, 3}, {6, "3", 5, 5}}},
    Case{"_a1 a_B9", {{5, "_a1", 0, 2}, {5, "a_B9", 4, 7}}},
    Case{"at:", {{14, "at:", 0, 2}}},
    Case{"at:put:", {{15, "at:put:", 0, 6}}},
    Case{"a:b:c:d", {{15, "a:b:c:", 0, 5}, {5, "d", 6, 6}}},
    Case{"at:put", {{14, "at:", 0, 2}, {5, "put", 3, 5}}},
    Case{"at: put:", {{14, "at:", 0, 2}, {14, "put:", 4, 7}}},
    Case{"a:b:=3", {{15, "a:b:", 0, 3}, {7, "=", 4, 4}, {6, "3", 5, 5}}},
    Case{"a::", {{14, "a:", 0, 1}, {8, ":", 2, 2}}},
    Case{"foo(", {{18, "foo", 0, 3}}},
    Case{"foo (", {{5, "foo", 0, 2}, {8, "(", 4, 4}}},
    Case{"a:b(", {{14, "a:", 0, 1}, {18, "b", 2, 3}}},
    Case{":=:", {{2, ":=", 0, 1}, {8, ":", 2, 2}}}));

// Symbols, keyword symbols, literal and byte arrays, lone "#".
INSTANTIATE_TEST_SUITE_P(Symbols, TokenTable, ::testing::Values(
    Case{"#foo", {{12, "foo", 0, 3}}},
    Case{"#at:put:", {{12, "at:put:", 0, 7}}},
    Case{"#a:b", {{13, "#a:b", 0, 3}}},
    Case{"#at:put", {{13, "#at:put", 0, 6}}},
    Case{"#a:=", {{12, "a:", 0, 2}, {7, "=", 3, 3}}},
    Case{"#+", {{12, "+", 0, 1}}},
    Case{"#->", {{12, "->", 0, 2}}},
    Case{"#+++", {{12, "++", 0, 2}, {7, "+", 3, 3}}},
    Case{"#'a''b c'", {{12, "a'b c", 0, 8}}},
    Case{"#'ab", {{1, "#", 0, 0}, {9, "'", 1, 1}, {5, "ab", 2, 3}}},
    Case{"#(1 2)", {{16, "#(", 0, 1}, {6, "1", 2, 2}, {6, "2", 4, 4}, {8, ")", 5, 5}}},
    Case{"#[255]", {{17, "#[", 0, 1}, {6, "255", 2, 4}, {8, "]", 5, 5}}},
    Case{"#", {{1, "#", 0, 0}}},
    Case{"#1", {{1, "#", 0, 0}, {6, "1", 1, 1}}},
    Case{"# a", {{1, "#", 0, 0}, {5, "a", 2, 2}}},
    Case{"##x", {{1, "#", 0, 0}, {12, "x", 1, 2}}}));

// Characters, strings and comments, terminated or not.
INSTANTIATE_TEST_SUITE_P(Literals, TokenTable, ::testing::Values(
    Case{"$a", {{3, "$a", 0, 1}}},
    Case{"$''", {{3, "$''", 0, 2}}},
    Case{"$'", {{3, "$'", 0, 1}}},
    Case{"$'x", {{3, "$'", 0, 1}, {5, "x", 2, 2}}},
    Case{"$$", {{3, "$$", 0, 1}}},
    Case{"$\xB4", {{3, "$\xB4", 0, 1}}},
    Case{"$", {{8, "$", 0, 0}}},
    Case{"$ a", {{8, "$", 0, 0}, {5, "a", 2, 2}}},
    Case{"$\tx", {{8, "$", 0, 0}, {5, "x", 2, 2}}},
    Case{"'ab''c'", {{4, "ab'c", 0, 6}}},
    Case{"''", {{4, "", 0, 1}}},
    Case{"''''", {{4, "'", 0, 3}}},
    Case{"'a\r\nb'", {{4, "a\r\nb", 0, 5}}},
    Case{"'ab", {{9, "'", 0, 0}, {5, "ab", 1, 2}}},
    Case{"'a''b", {{4, "a", 0, 2}, {9, "'", 3, 3}, {5, "b", 4, 4}}},
    Case{"\"hi\"", {{21, "hi", 0, 3}}},
    Case{"\"a\"\"b\"\"\"", {{21, "a\"b\"", 0, 7}}},
    Case{"\"\"", {{21, "", 0, 1}}},
    Case{"\"x\ny\"z", {{21, "x\ny", 0, 4}, {5, "z", 5, 5}}},
    Case{"\"open", {{10, "\"", 0, 0}, {5, "open", 1, 4}}},
    Case{"\"a\"\"b", {{21, "a", 0, 2}, {10, "\"", 3, 3}, {5, "b", 4, 4}}}));

// Numbers with fractions, radixes and exponents, and their malformed forms.
INSTANTIATE_TEST_SUITE_P(Numbers, TokenTable, ::testing::Values(
    Case{"123", {{6, "123", 0, 2}}},
    Case{"1.5", {{6, "1.5", 0, 2}}},
    Case{"1.5e10", {{6, "1.5e10", 0, 5}}},
    Case{"1e-3 2e+4", {{6, "1e-3", 0, 3}, {6, "2e+4", 5, 8}}},
    Case{"16r1F", {{6, "16r1F", 0, 4}}},
    Case{"16r-1F.A0e2", {{6, "16r-1F.A0e2", 0, 10}}},
    Case{"16rff", {{6, "16", 0, 1}, {5, "rff", 2, 4}}},
    Case{"2r", {{6, "2", 0, 0}, {5, "r", 1, 1}}},
    Case{"2r-", {{6, "2", 0, 0}, {5, "r", 1, 1}, {7, "-", 2, 2}}},
    Case{"16r1F.", {{6, "16r1F", 0, 4}, {8, ".", 5, 5}}},
    Case{"1E5", {{6, "1", 0, 0}, {5, "E5", 1, 2}}},
    Case{"1.", {{6, "1", 0, 0}, {8, ".", 1, 1}}},
    Case{"1..2", {{6, "1", 0, 0}, {19, "..", 1, 2}, {6, "2", 3, 3}}},
    Case{"1.e5", {{6, "1", 0, 0}, {8, ".", 1, 1}, {5, "e5", 2, 3}}},
    Case{"1e", {{11, "1e", 0, 1}}},
    Case{"1ex", {{11, "1e", 0, 1}, {5, "x", 2, 2}}},
    Case{"1e+", {{11, "1e+", 0, 2}}},
    Case{"1.5e-x", {{11, "1.5e-", 0, 4}, {5, "x", 5, 5}}},
    Case{"16r1Fe", {{11, "16r1Fe", 0, 5}}},
    Case{"3(", {{6, "3", 0, 0}, {8, "(", 1, 1}}}));

// Operators, special characters, "..", the byte 0xB4, unknown bytes, whitespace.
INSTANTIATE_TEST_SUITE_P(Characters, TokenTable, ::testing::Values(
    Case{"<=", {{7, "<", 0, 0}, {7, "=", 1, 1}}},
    Case{"!%&*+,-/<=>?\\@|~",
         {{7, "!", 0, 0}, {7, "%", 1, 1}, {7, "&", 2, 2}, {7, "*", 3, 3}, {7, "+", 4, 4}, {7, ",", 5, 5},
          {7, "-", 6, 6}, {7, "/", 7, 7}, {7, "<", 8, 8}, {7, "=", 9, 9}, {7, ">", 10, 10}, {7, "?", 11, 11},
          {7, "\\", 12, 12}, {7, "@", 13, 13}, {7, "|", 14, 14}, {7, "~", 15, 15}}},
    Case{"()[]{};^.:",
         {{8, "(", 0, 0}, {8, ")", 1, 1}, {8, "[", 2, 2}, {8, "]", 3, 3}, {8, "{", 4, 4}, {8, "}", 5, 5},
          {8, ";", 6, 6}, {8, "^", 7, 7}, {8, ".", 8, 8}, {8, ":", 9, 9}}},
    Case{"...", {{19, "..", 0, 1}, {8, ".", 2, 2}}},
    Case{"\xB4\xB5", {{20, "\xB4", 0, 0}, {255, "\xB5", 1, 1}}},
    Case{"`\x7F\x01\x0C\x0B\xFF\x80", {{255, "`", 0, 0}, {255, "\x7F", 1, 1}, {255, "\x01", 2, 2},
                                      {255, "\x0C", 3, 3}, {255, "\x0B", 4, 4}, {255, "\xFF", 5, 5},
                                      {255, "\x80", 6, 6}}},
    Case{" \t\r\n foo \n", {{5, "foo", 5, 7}}},
    Case{" \t\r\n", {}},
    Case{"", {}}));

// The end token keeps the text and offsets of the previous one, and keeps
// coming until a new text is set.
TEST_F(ScannerHost, EndTokenRepeatsAndKeepsTheLastTextAndOffsets) {
  setString("abc  ");
  // Only "abc" is a token; the two trailing spaces yield none, so the next call already reaches
  // the end.
  const ScanResult* r = scan();
  ASSERT_EQ(r->token, TOKEN_IDENTIFIER);
  for (int i = 0; i < 3; ++i) {
    r = scan();
    // The end token has code 0 yet carries "abc" and offsets 0..2; three calls show it repeats
    // unchanged.
    EXPECT_EQ(scannertest::tokenOf(r), (Token{0, "abc", 0, 2}));
  }
  // Setting a new text leaves the end state, and offsets start again at 0.
  EXPECT_EQ(scanAll("x"), (std::vector<Token>{{5, "x", 0, 0}}));
}

TEST_F(ScannerHost, WithoutATextGivesTheEndTokenWithAnEmptyText) {
  const ScanResult* r = scan();  // fresh load: no setString yet
  EXPECT_EQ(r->token, TOKEN_END);
  EXPECT_STREQ(r->text, "");
  setString("abc def");
  ASSERT_EQ(scan()->token, TOKEN_IDENTIFIER);
  // A null text behaves like no text: the end token with an empty text, on two calls in a row.
  setString(nullptr);
  for (int i = 0; i < 2; ++i) {
    r = scan();
    EXPECT_EQ(r->token, TOKEN_END);
    EXPECT_STREQ(r->text, "");
  }
}

// A new text replaces whatever was left of the previous one, even bytes the
// scanner had already buffered.
TEST_F(ScannerHost, NewTextDropsTheRestOfThePreviousOne) {
  setString("first 'unfinished second");
  // Only "first" is taken; the unterminated quote and "second" must never surface once the next
  // text is set.
  ASSERT_EQ(scan()->token, TOKEN_IDENTIFIER);
  EXPECT_EQ(scanAll("x:=1"), (std::vector<Token>{{5, "x", 0, 0}, {2, ":=", 1, 2}, {6, "1", 3, 3}}));
  setString("aa bb");
  ASSERT_EQ(scan()->token, TOKEN_IDENTIFIER);
  // An empty text gives the end at once, and again on the following call.
  setString("");
  EXPECT_EQ(scan()->token, TOKEN_END);
  EXPECT_EQ(scan()->token, TOKEN_END);
}

TEST_F(ScannerHost, RecordIsTheSameStaticRecordOnEveryCall) {
  setString("a b");
  const ScanResult* first = scan();
  // The same pointer comes back each call, so a caller has to copy text and offsets before
  // scanning on; tokenOf copies the text into a std::string for that.
  EXPECT_EQ(scan(), first);
  EXPECT_EQ(scan(), first);
}

// A text longer than the source copy, the input buffer and the text buffer
// are at first: tokens straddle every 8192-byte piece, one comment outgrows
// the input buffer twice, one string outgrows the text buffer.
TEST_F(ScannerHost, LargeTextWithTokensAcrossPieces) {
  std::string source;
  std::vector<Token> expected;
  auto add = [&](int32_t token, const std::string& scanned, const std::string& text) {
    // first is the source length before the append and last the length after it minus one: with 10
    // bytes so far, adding "at:" records 10..12.
    int32_t first = static_cast<int32_t>(source.size());
    source += scanned;
    expected.push_back({token, text, first, static_cast<int32_t>(source.size()) - 1});
  };
  for (int i = 0; source.size() < 40000; ++i) {
    // Names carry i % 37 extra x's, so token lengths vary and some land across the 8192-byte piece
    // boundaries.
    std::string name = "v" + std::string(static_cast<std::size_t>(i % 37), 'x') + std::to_string(i);
    add(5, name, name);
    // Every fifth round uses "\r\n", so both line ends appear as whitespace between tokens.
    source += (i % 5 == 0) ? "\r\n" : " ";
    add(14, "at:", "at:");
    // For i = 3 this is "21.25e-3": fraction and signed exponent make one number token, code 6.
    add(6, std::to_string(i * 7) + ".25e-" + std::to_string(i % 9), std::to_string(i * 7) + ".25e-" + std::to_string(i % 9));
    add(8, ".", ".");
    source += "\t";
  }
  std::string comment(50000, 'c');
  // A line feed every 1000 bytes, including at index 0, checks that line ends inside a comment
  // stay part of its text.
  for (std::size_t k = 0; k < comment.size(); k += 1000) comment[k] = '\n';
  // The outer quotes are dropped and the inner doubled quote becomes one, so the scanned bytes
  // "…""x" give the text comment + "\"x".
  add(21, "\"" + comment + "\"\"x\"", comment + "\"x");
  add(2, ":=", ":=");
  std::string body(70000, 's');
  // Inside a string, the doubled quote before the closing one gives a single "'" at the end of the
  // text.
  add(4, "'" + body + "'''", body + "'");
  source += " ";
  add(15, "at:put:", "at:put:");
  // A symbol's text drops the leading "#", as in the table's "#at:put:".
  add(12, "#foo:bar:", "foo:bar:");
  // More than 65535 bytes guarantees that the source copy, and not only the input buffer, has to
  // grow.
  ASSERT_GT(source.size(), 65535u);
  EXPECT_EQ(scanAll(source), expected);
  // The grown buffers serve the next text as well.
  EXPECT_EQ(scanAll("'a''b' c"), (std::vector<Token>{{4, "a'b", 0, 5}, {5, "c", 7, 7}}));
  // Scanning the large text a second time must give the same tokens as the first time.
  EXPECT_EQ(scanAll(source), expected);
}

#ifndef _WIN32
// Address space the process has mapped now.
std::size_t addressSpaceInUse() {
  // The first field of /proc/self/statm is the total program size in pages.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  // If the file cannot be read, pages stays 0 and so does the result, which would leave the cap at
  // the headroom alone.
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Real exhaustion, no seam: the address space is capped just above what the
// process uses, then a 16 MiB text either cannot be copied at all or its one
// comment token cannot double the input buffer past 16 MiB.
TEST_F(ScannerHost, RunningOutOfMemoryWritesTheMessageAndExitsWithStatus2) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map address space of their own";
#endif
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  // One comment token of 16 MiB plus its two quotes, so the whole text is a single token that no
  // buffer of the starting sizes can hold.
  const std::string comment = "\"" + std::string(16 * kMiB, 'c') + "\"";
  auto scanWithin = [&](std::size_t headroom) {
    // Only the soft limit is lowered; the hard limit stays unlimited.
    rlimit limit{addressSpaceInUse() + headroom, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    setString(comment.c_str());
    // In the death-test child the failing allocation ends the process, so this loop runs to the
    // end only if nothing fails.
    while (scan()->token != TOKEN_END) {
    }
  };
  // 4 MiB of headroom is too little for the 16 MiB copy of the text, so the failure comes when the
  // text is set.
  EXPECT_EXIT(scanWithin(4 * kMiB), ::testing::ExitedWithCode(2),
              "^out of dynamic memory in yy_create_buffer\\(\\)\n$");
  // With 36 MiB the copy fits, so the failure comes later, while the input buffer grows to hold
  // the one token.
  EXPECT_EXIT(scanWithin(36 * kMiB), ::testing::ExitedWithCode(2),
              "^fatal error - scanner input buffer overflow\n$");
}
#endif

}  // namespace
