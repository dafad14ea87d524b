#include "textreader.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datafiles_testutil.h"
#include "file_size_limit.h"
#include "path_fixtures.h"

namespace {

using kinetra::testing::ScratchDir;
namespace k = kinetra;

// One token as text: kind letter and content, e.g. "I:ABC", "C:10", "R:0.0125".
std::string describe(const k::SourceToken& t) {
  char buf[64];
  switch (t.kind) {
    case k::kTokenIdentifier:
      return std::string("I:") + t.text;
    case k::kTokenString:
      return std::string("S:") + t.text;
    case k::kTokenReal:
      return "R:" + std::string(buf, std::to_chars(buf, buf + sizeof buf, t.realValue).ptr);
    case k::kTokenInteger:
      std::snprintf(buf, sizeof buf, "N:%d", t.integerValue);
      return buf;
    case k::kTokenCharacter:
      std::snprintf(buf, sizeof buf, "C:%d", t.code);
      return buf;
    default:
      return "?";
  }
}

class TextReader : public ScratchDir {
 protected:
  void TearDown() override {
    while (k::SCopenCount() > 0) k::SCclose();
    ScratchDir::TearDown();
  }

  // Lexes the whole text and returns the tokens up to (not including) the end
  // of the file, joined by blanks.
  std::string lexAll(const std::string& text) {
    std::string p = path("src.txt");
    writeFile(p, text);
    EXPECT_EQ(k::SCopen(p.c_str()), 1);
    std::string out;
    for (int i = 0; i < 100; ++i) {
      k::lexNextToken();
      const k::SourceToken& t = k::currentSourceToken();
      if (t.kind == k::kTokenCharacter && t.code == k::kCodeEndOfFile) break;
      if (!out.empty()) out += ' ';
      out += describe(t);
    }
    // The end of the file repeats.
    k::lexNextToken();
    EXPECT_EQ(describe(k::currentSourceToken()), "C:-1");
    EXPECT_EQ(k::SCeof(), 1);
    k::SCclose();
    return out;
  }
};

TEST_F(TextReader, TokensOfEveryKind) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"Abc_def", "I:ABC_DEF"},
      {"abc_ x", "I:ABC C:95 I:X"},
      {"_x", "C:95 I:X"},
      {"a1_2b", "I:A1_2B"},
      {"12.5e-3", "R:0.0125"},
      {"7 7E2 2e3", "N:7 N:700 N:2000"},
      {"7. ", "N:7 C:46"},
      {"1..5", "N:1 C:261 N:5"},
      {"3e", "N:3 I:E"},
      {"3e+x", "N:3 I:E C:43 I:X"},
      {"1.5e-", "R:1.5 I:E C:45"},
      {"1_000 1_x", "N:1000 N:1 C:95 I:X"},
      {"a--b c\nd", "I:A C:10 I:D"},
      {"a\tb", "I:A I:B"},
      {"- 1.5 -1.5", "C:45 R:1.5 C:45 R:1.5"},
      {"\"abc def\" \"\"", "S:abc def S:"},
      {"\"a\"\"b\"", "S:a S:b"},
      {"/= >= <= := => .. ** / > < : = . *", "C:256 C:257 C:258 C:259 C:260 C:261 C:262 C:47 C:62 C:60 C:58 C:61 C:46 C:42"},
      {"! # $ % & ( ) + , ; ? @ [ \\ ] ^ _ { | } ~ `", "C:33 C:35 C:36 C:37 C:38 C:40 C:41 C:43 C:44 C:59 C:63 C:64 C:91 C:92 C:93 C:94 C:95 C:123 C:124 C:125 C:126 C:96"},
      {"' \"x\" '", "C:39 S:x C:39"},
      {"'\"x y\"'", "C:39 S:x y C:39"},
      {"'\"'", "C:39 C:34 C:39"},
      {"a\r\nb\n", "I:A C:10 I:B C:10"},
      {"1.0E400 1.0E-400 0.5", "R:inf R:0 R:0.5"},
      {"99999999999", "N:2147483647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lexAll(c.text), c.tokens) << "text: " << c.text;
  }
  // None of these wrote a message, so no message file is left behind.
  EXPECT_FALSE(exists(path("src.lst")));
}

TEST_F(TextReader, LexicalErrorsAreMessagesAndLeaveTheMessageFile) {
  EXPECT_EQ(lexAll("\"abc\nx \x01 \x80"), "S:abc C:10 I:X C:263 C:263");
  EXPECT_EQ(readFile(path("src.lst")),
            "ERROR: **LEX  string must end on this line, \" expected\n"
            "ERROR: **LEX  unknown character\n"
            "ERROR: **LEX  unknown character\n");
  // A later clean reading deletes the message file again.
  EXPECT_EQ(lexAll("abc"), "I:ABC");
  EXPECT_FALSE(exists(path("src.lst")));
}

TEST_F(TextReader, LinesAndLineNumbersFollowTheTokens) {
  std::string p = path("lines.txt");
  writeFile(p, "first line\r\n  second x\n\nfourth");
  ASSERT_EQ(k::SCopen(p.c_str()), 1);
  EXPECT_STREQ(k::SCline(1), "first line");  // before the first token
  k::lexNextToken();                         // FIRST
  k::lexNextToken();                         // LINE
  k::lexNextToken();                         // line end
  EXPECT_EQ(k::SCline_number(1), 1);
  EXPECT_STREQ(k::SCline(1), "first line");
  k::lexNextToken();  // SECOND
  EXPECT_EQ(describe(k::currentSourceToken()), "I:SECOND");
  EXPECT_EQ(k::SCline_number(1), 2);
  EXPECT_STREQ(k::SCline(1), "  second x");
  // Reading the line does not disturb lexing.
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "I:X");
  k::lexNextToken();  // line end
  k::lexNextToken();  // line end of the empty line
  EXPECT_STREQ(k::SCline(1), "");
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "I:FOURTH");
  EXPECT_EQ(k::SCline_number(1), 4);
  EXPECT_STREQ(k::SCline(1), "fourth");
  EXPECT_EQ(k::SCclose(), 1);
}

TEST_F(TextReader, OverlongTextsAndLinesAreCut) {
  std::string p = path("long.txt");
  std::string ident(300, 'a');
  std::string str = "\"" + std::string(400, 'b') + "\"";
  std::string num(300, '1');
  writeFile(p, ident + " " + str + " " + num + "\n" + std::string(600, 'c'));
  ASSERT_EQ(k::SCopen(p.c_str()), 1);
  k::lexNextToken();
  EXPECT_EQ(std::string(k::currentSourceToken().text), std::string(k::kMaxTokenText, 'A'));
  EXPECT_EQ(std::string(k::SCline(1)).size(), k::kMaxLineText);
  k::lexNextToken();
  EXPECT_EQ(k::currentSourceToken().kind, k::kTokenString);
  EXPECT_EQ(std::string(k::currentSourceToken().text), std::string(k::kMaxTokenText, 'b'));
  k::lexNextToken();  // a number is refused instead (see below)
  EXPECT_EQ(describe(k::currentSourceToken()), "C:263");
  k::lexNextToken();  // line end
  k::lexNextToken();
  EXPECT_EQ(std::string(k::currentSourceToken().text), std::string(k::kMaxTokenText, 'C'));
  EXPECT_EQ(std::string(k::SCline(1)), std::string(k::kMaxLineText, 'c'));
  EXPECT_EQ(k::SCclose(), 1);

  // A source path longer than the reader keeps is refused.
  std::string longPath = path(std::string(250, 'p') + ".txt");
  EXPECT_EQ(k::SCopen(longPath.c_str()), 0);
  EXPECT_EQ(k::SCopenCount(), 0);
}

TEST_F(TextReader, MessageFileNames) {
  struct Case {
    const char* source;
    const char* messages;
  } cases[] = {
      {"a.b.dat", "a.lst"},
      {"data", "data.lst"},
      {"dir.x/table.dat", "dir.x/table.lst"},
      {"dir.x\\table", "dir.x\\table.lst"},
      {"c:\\run.1\\out.dat", "c:\\run.1\\out.lst"},
      {"dir/.hidden", "dir/.lst"},
      {"table.lst", ""},  // the source itself: no message file
      {"dir.x/table.lst", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(k::messageFileNameFor(c.source), c.messages) << c.source;
  }
}

TEST_F(TextReader, MessageFileLivesNextToTheSourceAndDotsInDirectoriesDoNotCount) {
  std::filesystem::create_directories(dir_ / "run.1");
  std::string p = path("run.1/table.dat");
  writeFile(p, "x \x01");
  // An existing file of the message file's name is overwritten.
  writeFile(path("run.1/table.lst"), "old content");
  ASSERT_EQ(k::SCopen(p.c_str()), 1);
  EXPECT_EQ(std::string(k::SCmessageFile()), path("run.1/table.lst"));
  k::lexNextToken();
  k::lexNextToken();
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_EQ(readFile(path("run.1/table.lst")), "ERROR: **LEX  unknown character\n");
  EXPECT_FALSE(exists(path("run.lst")));

  // Overwritten, and deleted when nothing was written.
  writeFile(path("run.1/table.lst"), "old content");
  writeFile(p, "x");
  ASSERT_EQ(k::SCopen(p.c_str()), 1);
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_FALSE(exists(path("run.1/table.lst")));
}

TEST_F(TextReader, ASourceNamedLikeItsMessageFileIsNeverTruncated) {
  std::string p = path("table.lst");
  writeFile(p, "x \x01\n");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(k::SCopen(p.c_str()), 1);
  EXPECT_STREQ(k::SCmessageFile(), "");
  k::lexNextToken();
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "C:263");
  EXPECT_EQ(k::SCclose(), 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ERROR: **LEX  unknown character\n");
  EXPECT_EQ(readFile(p), "x \x01\n");

  // The same file reached under another name (a hard link) is protected too.
  std::filesystem::rename(p, path("other.lst"));
  std::string link = path("other.dat");
  std::filesystem::create_hard_link(path("other.lst"), link);
  ASSERT_EQ(k::SCopen(link.c_str()), 1);
  EXPECT_STREQ(k::SCmessageFile(), "");
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_EQ(readFile(path("other.lst")), "x \x01\n");
}

TEST_F(TextReader, UncreatableMessageFileFallsBackToStandardError) {
  // The message file's name is taken by something that is no regular file:
  // it is left alone (a pipe is not waited on) and the messages go to
  // standard error.
  const testsupport::NonRegularPaths taken(dir_, ".lst");
  for (const auto& [kind, messages] : taken.all()) {
    SCOPED_TRACE(kind);
    const std::string p = messages.substr(0, messages.size() - 3) + "src";
    writeFile(p, "\x01");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(testsupport::callGuarded(taken.pipe, [&p] { return k::SCopen(p.c_str()); }), 1);
    k::lexNextToken();
    EXPECT_EQ(k::SCclose(), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: Cannot open message file \"" + messages +
                       "\"\nMessages will be written to standard error\n"
                       "ERROR: **LEX  unknown character\n");
  }
  taken.expectUnchanged();
}

TEST_F(TextReader, MessagesTheFileCannotTakeGoToStandardError) {
  // Three lexical errors of 32 bytes each, read with room on the disk for
  // none, for one and a part of the second, and for all of them.
  const std::string message = "ERROR: **LEX  unknown character\n";
  const std::string source = path("full.dat");
  const std::string messages = path("full.lst");
  writeFile(source, "\x01 \x02 \x03");
  const std::string note = "ERROR: Cannot write message file \"" + messages +
                           "\"\nMessages will be written to standard error\n";
  struct Case {
    std::size_t room;
    int inFile;  // whole messages kept in the file; the rest go to standard error
  } cases[] = {{0, 0}, {40, 1}, {3 * message.size(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    testsupport::StderrPipe err;
    {
      const testsupport::FileSizeLimit full(c.room);
      ASSERT_EQ(k::SCopen(source.c_str()), 1);
      for (int i = 0; i < 4; ++i) k::lexNextToken();
      EXPECT_EQ(k::SCclose(), 1);
    }
    std::string kept;
    for (int i = 0; i < c.inFile; ++i) kept += message;
    std::string rest = c.inFile < 3 ? note : "";
    for (int i = c.inFile; i < 3; ++i) rest += message;
    EXPECT_EQ(err.text(), rest);
    // A message file that no message reached goes, as at any close.
    EXPECT_EQ(exists(messages), c.inFile > 0);
    if (c.inFile > 0) {
      EXPECT_EQ(readFile(messages), kept);
    }
  }
}

TEST_F(TextReader, OnlyRegularFilesAreOpenedAndLinksAreFollowed) {
  const testsupport::NonRegularPaths paths(dir_);
  for (const auto& [kind, p] : paths.all()) {
    SCOPED_TRACE(kind);
    const char* source = p.c_str();
    EXPECT_EQ(testsupport::callGuarded(paths.pipe, [source] { return k::SCopen(source); }), 0);
    EXPECT_EQ(k::SCopenCount(), 0);
  }
  paths.expectUnchanged();
  for (const char* messages : {"folder.lst", "pipe.lst", "device.lst"}) {
    EXPECT_FALSE(exists(path(messages))) << messages;
  }
  // A link to a regular file is read; the message file is named after the
  // link, next to it.
  writeFile(path("data.txt"), "x \x01");
  std::filesystem::create_symlink(path("data.txt"), path("link.txt"));
  ASSERT_EQ(k::SCopen(path("link.txt").c_str()), 1);
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "I:X");
  k::lexNextToken();
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_EQ(readFile(path("link.lst")), "ERROR: **LEX  unknown character\n");
}

TEST_F(TextReader, NumbersLongerThanTheTokenTextAreRefusedWhole) {
  const std::string zeros(300, '0');
  const std::string longest = "1." + std::string(k::kMaxTokenText - 5, '0') + "E+1";  // just fits
  ASSERT_EQ(longest.size(), k::kMaxTokenText);
  struct Case {
    std::string text;
    std::string tokens;
    int refused;  // messages "number too long"
  } cases[] = {
      // Cut, this would read as 2.0: the exponent lies beyond the cut.
      {"2." + zeros + "E+001 7.5", "C:263 R:7.5", 1},
      {"1." + zeros + "5", "C:263", 1},
      {zeros + "1 x", "C:263 I:X", 1},
      {"1.5E-" + zeros + "1;", "C:263 C:59", 1},
      {"1_" + std::string(300, '1') + "..2", "C:263 C:261 N:2", 1},
      {longest + " " + longest, "R:10 R:10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens);
    std::filesystem::remove(path("src.lst"));
    EXPECT_EQ(lexAll(c.text), c.tokens);
    std::string messages;
    for (int i = 0; i < c.refused; ++i) messages += "ERROR: **LEX  number too long\n";
    if (c.refused == 0) {
      EXPECT_FALSE(exists(path("src.lst")));
    } else {
      EXPECT_EQ(readFile(path("src.lst")), messages);
    }
  }
}

TEST_F(TextReader, NestedFilesRestoreTheEnclosingState) {
  std::string outer = path("outer.txt");
  std::string inner = path("inner.txt");
  writeFile(outer, "one\ntwo three");
  writeFile(inner, "alpha \x01");
  ASSERT_EQ(k::SCopen(outer.c_str()), 1);
  k::lexNextToken();
  k::lexNextToken();
  k::lexNextToken();  // TWO
  ASSERT_EQ(k::SCopen(inner.c_str()), 1);
  EXPECT_EQ(k::SCopenCount(), 2);
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "I:ALPHA");
  EXPECT_STREQ(k::SCline(1), "two three");
  EXPECT_STREQ(k::SCline(2), "alpha \x01");
  k::lexNextToken();  // unknown character: goes to the outer file's message file
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_EQ(describe(k::currentSourceToken()), "I:TWO");
  EXPECT_EQ(k::SCline_number(1), 2);
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "I:THREE");
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_EQ(readFile(path("outer.lst")), "ERROR: **LEX  unknown character\n");
  EXPECT_FALSE(exists(path("inner.lst")));
}

TEST_F(TextReader, CallerErrorsDoNotEndTheProcess) {
  EXPECT_EQ(k::SCclose(), 0);
  EXPECT_EQ(k::SCopen(path("missing.txt").c_str()), 0);
  EXPECT_EQ(k::SCopen(nullptr), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(k::SCline(1), "");
  EXPECT_EQ(k::SCline_number(0), 0);
  k::lexNextToken();
  EXPECT_EQ(describe(k::currentSourceToken()), "C:-1");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "ERROR: SCline() failed, less files opened\n"
            "ERROR: SCline_number() failed, less files opened\n");
}

TEST_F(TextReader, ExpectationsLookOnlyAtTheCurrentToken) {
  std::string p = path("e.txt");
  writeFile(p, "\"s\" 1.5 7 ; X");
  ASSERT_EQ(k::SCopen(p.c_str()), 1);
  k::lexNextToken();
  EXPECT_STREQ(k::expectStringToken("a"), "s");
  EXPECT_EQ(k::expectRealToken("b"), 0.0);
  k::lexNextToken();
  EXPECT_EQ(k::expectRealToken("c"), 1.5);
  k::lexNextToken();
  EXPECT_EQ(k::expectIntegerToken("d"), 7);
  EXPECT_EQ(k::expectRealToken(""), 0.0);  // an integer is no real
  k::lexNextToken();
  EXPECT_EQ(k::expectSymbolToken("e"), ';');
  k::lexNextToken();
  EXPECT_EQ(k::expectSymbolToken("f\n"), -1);
  EXPECT_STREQ(k::expectStringToken("g"), "");
  EXPECT_EQ(k::SCclose(), 1);
  EXPECT_EQ(readFile(path("e.lst")), "ERROR: bERROR: ERROR: f\nERROR: g");
}

}  // namespace
