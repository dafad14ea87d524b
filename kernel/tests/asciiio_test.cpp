/*
 * Tests the ASCII_IO table writer and reader. The writer works through numbered handles from
 * createAsciiIoFile, taking calls in file order: comment, counts, INFO blocks, data block, rows,
 * end, close. The reader keeps one process-wide input opened by openAsciiIoInput and read in the
 * same order over the text reader; its complaints land in a ".lst" message file beside the input.
 * Most checks compare whole file contents with strings built from header() and the kInfo/kRow
 * constants. On non-Windows builds, a file-size limit stands for a full disk and a file-step hook
 * moves another file onto the path during removal.
 */
#include "asciiio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "datafiles.h"
#include "platform/file.h"
#include "datafiles_testutil.h"
#include "path_fixtures.h"
#include "textreader.h"

namespace {

using kinetra::testing::ScratchDir;
namespace k = kinetra;

// Channel 1 as startFile writes it: empty path, name "t", unit "s". Each text is quoted inside
// single quotes and padded with spaces to one width, and the lines are joined by "...".
const char* const kInfoTime =
    "INFO ( 1,:) = [\n"
    "' \"\"                                                                   ' ...\n"
    "' \"t\"                                                                  ' ...\n"
    "' \"s\"                                                                  '];\n"
    "\n";
const char* const kInfoAngle =
    "INFO ( 2,:) = [\n"
    "' \"rig.arm\"                                                            ' ...\n"
    "' \"angle\"                                                              ' ...\n"
    "' \"rad\"                                                                '];\n"
    "\n";
// Rows (0.0, 1.5) and (0.5, -2.25e-7) as the writer lays them out: each value has 17 decimals and
// a three-digit exponent and is followed by a space, with a line end after the row. The second row
// shows ...99990E-007 because 17 digits expose the binary rounding of -2.25e-7.
const char* const kRow1 = "0.00000000000000000E+000 1.50000000000000000E+000 \n";
const char* const kRow2 = "5.00000000000000000E-001 -2.24999999999999990E-007 \n";

// The counts sit in fields ten characters wide, so the header's length is the same for any count
// that fits. That lets the writer patch the value count in place, and lets the full-disk test
// measure the start with header(2, 3) whatever number of rows it ends with.
std::string header(int channels, int values) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%% ASCII_IO Format --\n\nCOMMENT :\"rig\"\n\n"
                "NUMBER_OF_CHANNELS = %10d;\nNUMBER_OF_VALUES   = %10d;\n\n",
                channels, values);
  return buf;
}

class AsciiIo : public ScratchDir {
 protected:
  // Closes the reader and any source files first, so a failing test cannot leave process-wide
  // reader state open for the next test.
  void TearDown() override {
    closeAll();
    ScratchDir::TearDown();
  }
  // closeAsciiIoInput alone may leave source files open; the loop pops them until SCopenCount
  // reports none.
  static void closeAll() {
    k::closeAsciiIoInput();
    while (k::SCopenCount() > 0) k::SCclose();
  }

  // A two-channel file up to the start of the data block, expecting 3 rows.
  std::int32_t startFile(const std::string& p) {
    // Announces 3 values, but the tests write fewer rows; the header must then show the number of
    // rows actually written, as header(2, 2) does in the first test.
    std::int32_t h = 0;
    EXPECT_EQ(k::createAsciiIoFile(p.c_str(), &h), 0);
    EXPECT_EQ(k::writeAsciiIoComment(h, "rig"), 0);
    EXPECT_EQ(k::writeAsciiIoCounts(h, 2, 3), 0);
    EXPECT_EQ(k::writeAsciiIoInfo(h, "", "t", "s"), 0);
    EXPECT_EQ(k::writeAsciiIoInfo(h, "rig.arm", "angle", "rad"), 0);
    EXPECT_EQ(k::beginAsciiIoData(h), 0);
    return h;
  }
  static void row(std::int32_t h, double a, double b) {
    const double v[2] = {a, b};
    EXPECT_EQ(k::writeAsciiIoRow(h, 2, v), 0);
  }
};

// Two rows after a count of 3: the file is patched to 2, and the block ends with "];" and no final
// line end.
TEST_F(AsciiIo, WriterLayoutIsByteExact) {
  std::string p = path("out.dat");
  std::int32_t h = startFile(p);
  row(h, 0.0, 1.5);
  row(h, 0.5, -2.25e-7);
  EXPECT_EQ(k::endAsciiIoData(h), 0);
  EXPECT_EQ(k::closeAsciiIoFile(h), 0);
  EXPECT_EQ(readFile(p), header(2, 2) + kInfoTime + kInfoAngle + "DATA = [\n" + kRow1 + kRow2 + "];");
}

// printf's "%24.17E " with the exponent widened to three digits.
std::string printfValue(double v) {
  // Builds the expected text for one value independently of the writer. %.17E usually gives a
  // two-digit exponent; for example, 1.5 gives "1.50000000000000000E+00", which becomes "E+000".
  // The result is then right-aligned to 24 characters like %24.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17E", v);
  std::string s = buf;
  std::size_t e = s.find('E');
  // e + 2 skips the 'E' and the sign, so the difference counts the exponent digits; 1e100 already
  // has three and is left alone.
  if (s.size() - (e + 2) < 3) s.insert(e + 2, "0");
  if (s.size() < 24) s.insert(0, 24 - s.size(), ' ');
  return s + " ";
}

// Random 64-bit patterns reinterpreted as doubles reach subnormals and extreme exponents that
// hand-picked values miss. The fixed seed keeps the run repeatable, and only finite patterns are
// kept.
TEST_F(AsciiIo, RowValuesMatchPrintfDigitForDigit) {
  std::vector<double> values = {0.0, -0.0, 0.1, 1.0 / 3.0, 5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, -9.999999999999999e99, 1e100, 123456789.0};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  std::string p = path("values.dat");
  std::int32_t h = 0;
  ASSERT_EQ(k::createAsciiIoFile(p.c_str(), &h), 0);
  // No counts or INFO are written, so the file is just the first header line, a blank line, and
  // every value as one row.
  ASSERT_EQ(k::writeAsciiIoRow(h, static_cast<std::int32_t>(values.size()), values.data()), 0);
  ASSERT_EQ(k::closeAsciiIoFile(h), 0);
  std::string expected = "% ASCII_IO Format --\n\n";
  for (double v : values) expected += printfValue(v);
  EXPECT_EQ(readFile(p), expected + "\n");
}

// terminateAsciiIoData writes "];" and patches the count, and a second call adds nothing;
// endAsciiIoData behaves the same when repeated.
TEST_F(AsciiIo, DataBlockClosesAndReopensWithTheCountPatched) {
  std::string p = path("out.dat");
  std::int32_t h = startFile(p);
  const std::string top = kInfoTime + std::string(kInfoAngle) + "DATA = [\n";

  // Stop twice without rows: one "];", zero rows.
  EXPECT_EQ(k::terminateAsciiIoData(h), 0);
  EXPECT_EQ(k::terminateAsciiIoData(h), 0);
  EXPECT_EQ(readFile(p), header(2, 0) + top + "];");

  // Rows after a stop overwrite the "];"; the next stop writes it behind them.
  row(h, 0.0, 1.5);
  EXPECT_EQ(k::terminateAsciiIoData(h), 0);
  EXPECT_EQ(readFile(p), header(2, 1) + top + kRow1 + "];");
  row(h, 0.5, -2.25e-7);
  EXPECT_EQ(k::endAsciiIoData(h), 0);
  EXPECT_EQ(k::endAsciiIoData(h), 0);
  EXPECT_EQ(k::closeAsciiIoFile(h), 0);
  EXPECT_EQ(readFile(p), header(2, 2) + top + kRow1 + kRow2 + "];");
}

// The expectations show how texts are cut. The comment stops before its first inner quote ("a ").
// An INFO text keeps 255 characters with no padding left, a text stops at its first line end, and
// a null unit is written as empty.
TEST_F(AsciiIo, WriterCutsTextsThatWouldBreakTheFile) {
  std::string p = path("out.dat");
  std::int32_t h = 0;
  ASSERT_EQ(k::createAsciiIoFile(p.c_str(), &h), 0);
  EXPECT_EQ(k::writeAsciiIoComment(h, "a \"quoted\" name"), 0);
  EXPECT_EQ(k::writeAsciiIoCounts(h, 1, 0), 0);
  std::string longText(300, 'x');
  EXPECT_EQ(k::writeAsciiIoInfo(h, longText.c_str(), "two\nlines", nullptr), 0);
  EXPECT_EQ(k::beginAsciiIoData(h), 0);
  EXPECT_EQ(k::endAsciiIoData(h), 0);
  EXPECT_EQ(k::closeAsciiIoFile(h), 0);
  std::string content = readFile(p);
  EXPECT_NE(content.find("COMMENT :\"a \"\n"), std::string::npos);
  // 255 x's fill the field width, so no spaces come between the text and the closing quote.
  EXPECT_NE(content.find("' \"" + std::string(255, 'x') + "\"' ...\n"), std::string::npos);
  EXPECT_NE(content.find("' \"two\""), std::string::npos);

  // It reads back as written, although its value count is 0.
  ASSERT_EQ(k::openAsciiIoInput(p.c_str()), 0);
  std::optional<std::string> comment;
  EXPECT_EQ(k::readAsciiIoComment(comment), 0);
  EXPECT_EQ(comment, "a ");
  std::int32_t channels = 0, values = 0;
  EXPECT_EQ(k::readAsciiIoCounts(&channels, &values), 0);
  char a[256], b[256], c[256];
  EXPECT_EQ(k::readAsciiIoInfo(a, b, c), 0);
  EXPECT_EQ(std::string(a), std::string(255, 'x'));
  EXPECT_STREQ(b, "two");
  EXPECT_STREQ(c, "");
  EXPECT_EQ(k::closeAsciiIoInput(), 0);
  // No message file is left, so reading this file back produced no complaint even though its value
  // count is 0.
  EXPECT_FALSE(exists(path("out.lst")));
}

// Handles start at 1, and once both files are closed the next create gets 1 again.
TEST_F(AsciiIo, RegistryHandles) {
  std::string p1 = path("a.dat"), p2 = path("b.dat"), p3 = path("c.dat");
  std::int32_t h1 = 0, h2 = 0, h3 = 0;
  ASSERT_EQ(k::createAsciiIoFile(p1.c_str(), &h1), 0);
  ASSERT_EQ(k::createAsciiIoFile(p2.c_str(), &h2), 0);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 2);
  EXPECT_EQ(k::closeAsciiIoFile(h1), 0);
  EXPECT_EQ(k::closeAsciiIoFile(h2), 0);
  ASSERT_EQ(k::createAsciiIoFile(p3.c_str(), &h3), 0);
  EXPECT_EQ(h3, 1);

  // A released handle is refused by every writer operation, nothing written.
  const double v[1] = {1.0};
  EXPECT_EQ(k::writeAsciiIoComment(h2, "x"), -1);
  EXPECT_EQ(k::writeAsciiIoCounts(h2, 1, 1), -1);
  EXPECT_EQ(k::writeAsciiIoInfo(h2, "", "", ""), -1);
  EXPECT_EQ(k::beginAsciiIoData(h2), -1);
  EXPECT_EQ(k::writeAsciiIoRow(h2, 1, v), -1);
  EXPECT_EQ(k::endAsciiIoData(h2), -1);
  EXPECT_EQ(k::terminateAsciiIoData(h2), -1);
  EXPECT_EQ(k::closeAsciiIoFile(h2), -1);
  // Only the first header line, written at create, reached b.dat; the refused calls added nothing.
  EXPECT_EQ(readFile(p2), "% ASCII_IO Format --\n\n");
  // A null value array is refused with its own code, -6, on a live handle.
  EXPECT_EQ(k::writeAsciiIoRow(h3, 1, nullptr), -6);
  EXPECT_EQ(k::closeAsciiIoFile(h3), 0);

  EXPECT_EQ(k::createAsciiIoFile(path("no/such/dir.dat").c_str(), &h1), -1);
  EXPECT_EQ(k::unregisterDataFile(7), -5);
  EXPECT_EQ(k::findDataFile(7), nullptr);

  // Handles count upward while files stay open; a released number is taken
  // again once the walk reaches it.
  std::int32_t a = k::registerDataFile({}), b = k::registerDataFile({}), c = k::registerDataFile({});
  // Traced: with 1 and 3 live after 2 is freed, the next number is 4, not 2; once 4 is freed too,
  // the next is 2.
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(k::unregisterDataFile(b), 0);
  EXPECT_EQ(k::registerDataFile({}), 4);
  EXPECT_EQ(k::unregisterDataFile(4), 0);
  EXPECT_EQ(k::registerDataFile({}), 2);
  for (int h : {1, 2, 3}) EXPECT_EQ(k::unregisterDataFile(h), 0);
}

#ifndef _WIN32
// The start reaches the system as it is written and rows as they are handed
// over, so a write that the system refuses fails at that call. A file-size
// limit stands for a full disk, at every place of the file: a cut start
// (header, INFO blocks) removes the file and refuses everything after it;
// rows that do not fit (one handed over after each, as results are
// recorded, or many at once) are taken out again and the data block closed
// in front of them, with "];" where that fits and the rows held counted;
// once the room is back, rows go on from that row boundary.
TEST_F(AsciiIo, WritesTheSystemRefusesFailAtOnceAndLeaveWholeRows) {
  const std::string top = kInfoTime + std::string(kInfoAngle) + "DATA = [\n";
  // start is the byte count before the first row. rowSize is 24 + 1 + 24 + 1 + 1 = 51 for a
  // two-value row.
  const std::int64_t start = static_cast<std::int64_t>(header(2, 3).size() + top.size());
  const std::int64_t rowSize = static_cast<std::int64_t>(std::strlen(kRow1));
  const std::string rowText = kRow1;
  struct Case {
    const char* name;
    std::int64_t limit;
    bool batch = false;  // ten rows handed over at once
  } cases[] = {
      {"nothing fits", 0},
      {"inside the header line", 10},
      {"inside the INFO blocks", start - 200},
      {"the start but its last byte", start - 1},
      {"the start, no room for a row or the end", start},
      {"one byte of a row", start + 1},
      {"room for the end only", start + 2},
      {"three rows exactly", start + 3 * rowSize},
      {"three rows and one byte", start + 3 * rowSize + 1},
      {"three rows and the end", start + 3 * rowSize + 2},
      {"three rows and most of a fourth", start + 4 * rowSize - 1},
      {"ten rows at once, room for a part of the first", start + 10, true},
      {"ten rows at once, room for three and a part", start + 3 * rowSize + 7, true},
  };
  // Each case builds the same file under its own limit; after the inner block the limit is gone
  // and the same handle is used again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("full.dat");
    std::int64_t rows = 0;
    std::int32_t h = 0;
    {
      // The limit holds only inside this block.
      kinetra::testing::FileSizeLimit full(static_cast<rlim_t>(c.limit));
      const std::int32_t created = k::createAsciiIoFile(p.c_str(), &h);
      ASSERT_GT(h, 0);
      std::int32_t written = created;
      // The initializer list runs every start step in order, even after one fails, so the test
      // also shows that later steps on a failed start do not bring the file back. written keeps
      // the first nonzero code.
      for (std::int32_t code : {k::writeAsciiIoComment(h, "rig"), k::writeAsciiIoCounts(h, 2, 3),
                                k::writeAsciiIoInfo(h, "", "t", "s"),
                                k::writeAsciiIoInfo(h, "rig.arm", "angle", "rad"),
                                k::beginAsciiIoData(h)}) {
        if (written == 0) written = code;
      }
      const double v[2] = {0.0, 1.5};
      // Four cases fall here: 0, 10, start - 200 and start - 1 bytes.
      if (c.limit < start) {
        // The start is cut: the file, which could never say what it holds,
        // is gone at once; rows and the end of the block are refused.
        EXPECT_EQ(written, -3);
        EXPECT_FALSE(exists(p));
        EXPECT_EQ(k::writeAsciiIoRow(h, 2, v), -3);
        EXPECT_EQ(k::endAsciiIoData(h), -3);
        // Closing still succeeds and releases the handle, though nothing remains on disk.
        EXPECT_EQ(k::closeAsciiIoFile(h), 0);
        EXPECT_FALSE(exists(p));
        continue;
      }
      ASSERT_EQ(written, 0);
      // writeAsciiIoRow only holds the row; handOverAsciiIoRows passes held rows to the system,
      // and a refusal shows there.
      auto recordRow = [h, &v] {
        const std::int32_t r = k::writeAsciiIoRow(h, 2, v);
        return r != 0 ? r : k::handOverAsciiIoRows(h);
      };
      std::int32_t code = 0;
      // Ten held rows are handed over at once, and only the whole rows that fit must stay. A limit
      // of start + 3 * 51 + 7 keeps 3 rows; start + 10 keeps none.
      if (c.batch) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(k::writeAsciiIoRow(h, 2, v), 0) << "held";
        code = k::handOverAsciiIoRows(h);
        rows = (c.limit - start) / rowSize;
      } else {
        while (rows < 10 && (code = recordRow()) == 0) ++rows;
        EXPECT_EQ(rows, (c.limit - start) / rowSize);
      }
      EXPECT_EQ(code, -3) << "the first row that does not fit fails";
      std::string expected = header(2, static_cast<int>(rows)) + top;
      for (std::int64_t i = 0; i < rows; ++i) expected += rowText;
      // "];" takes 2 bytes. With no rows, start + 2 fits it and start + 1 does not; three rows and
      // one spare byte also leave it out.
      const bool endFits = start + rows * rowSize + 2 <= c.limit;
      if (endFits) expected += "];";
      EXPECT_EQ(readFile(p), expected) << "whole rows, counted, closed where there is room";
      // Where "];" was already written, ending again succeeds; where it did not fit, there is
      // still no room.
      EXPECT_EQ(k::endAsciiIoData(h), endFits ? 0 : -3);
      EXPECT_EQ(recordRow(), -3) << "still no room";
      EXPECT_EQ(readFile(p), expected);
    }
    // The room is back, the file still open: rows go on at the row boundary.
    row(h, 0.0, 1.5);
    row(h, 0.0, 1.5);
    EXPECT_EQ(k::endAsciiIoData(h), 0);
    EXPECT_EQ(k::closeAsciiIoFile(h), 0);
    EXPECT_EQ(k::findDataFile(h), nullptr);
    std::string expected = header(2, static_cast<int>(rows + 2)) + top;
    for (std::int64_t i = 0; i < rows + 2; ++i) expected += rowText;
    EXPECT_EQ(readFile(p), expected + "];");
  }
}

// A start that fails removes only the file it made. Another file that takes
// its path just as the removal has found the file there (moved onto the
// path, as another program may) is left as it is, also where the path is a
// link to it; nothing else is left in the folder.
namespace failedstart {
// Holds "another file" until the hook moves it onto the path.
std::string g_other;    // the other file, ready to be moved
// The file the path leads to: the path itself, or the link's target.
std::string g_reached;  // where the path leads
// Called by the platform file layer at its steps. At RemovalChecked it renames the other file onto
// the reached path, so the removal meets a file that is not its own.
void moveOtherIn(platform::FileStep step, const char*) {
  if (step == platform::FileStep::RemovalChecked) std::rename(g_other.c_str(), g_reached.c_str());
}
}  // namespace failedstart

TEST_F(AsciiIo, AFailedStartRemovesOnlyItsOwnFile) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "a link to the file" : "the file itself");
    // Each pass starts from an empty directory, so the name check below sees only what that pass
    // left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string p = path("full.dat");
    failedstart::g_reached = throughLink ? path("target.dat") : p;
    if (throughLink) std::filesystem::create_symlink(failedstart::g_reached, p);
    failedstart::g_other = path("other.dat");
    writeFile(failedstart::g_other, "another file");
    std::int32_t h = 0;
    {
      // Ten bytes cannot hold the header, so the start fails with -3 and the removal runs while
      // the hook is set.
      kinetra::testing::FileSizeLimit full(10);
      platform::setFileStepHook(failedstart::moveOtherIn);
      EXPECT_EQ(k::createAsciiIoFile(p.c_str(), &h), -3);
      // The hook is cleared before the limit is lifted, so no later file step calls it.
      platform::setFileStepHook(nullptr);
    }
    // other.dat is gone only if the rename inside the hook ran.
    EXPECT_FALSE(exists(failedstart::g_other)) << "the removal found its file";
    // The reached path still holds the other file's content, so the removal left it in place.
    EXPECT_EQ(readFile(failedstart::g_reached), "another file");
    EXPECT_EQ(k::closeAsciiIoFile(h), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Through a link, both the link and its target remain; otherwise only the moved-in file under
    // the original name remains.
    const std::vector<std::string> expected =
        throughLink ? std::vector<std::string>{"full.dat", "target.dat"}
                    : std::vector<std::string>{"full.dat"};
    EXPECT_EQ(names, expected);
  }
}
#endif

// The writer announces 99 values, but the reader must see 5, the patched count.
TEST_F(AsciiIo, RoundTripOfTheWritersOutput) {
  std::string p = path("round.dat");
  const std::vector<double> time = {0.0, 0.1, 0.2, 1e-300, 0.3};
  const std::vector<double> value = {-0.0, std::acos(-1.0), -123.456789012345678, 1.7976931348623157e308,
                                     -5e-324};
  std::int32_t h = 0;
  ASSERT_EQ(k::createAsciiIoFile(p.c_str(), &h), 0);
  ASSERT_EQ(k::writeAsciiIoComment(h, "beam rig"), 0);
  ASSERT_EQ(k::writeAsciiIoCounts(h, 2, 99), 0);
  ASSERT_EQ(k::writeAsciiIoInfo(h, "", "t", "s"), 0);
  ASSERT_EQ(k::writeAsciiIoInfo(h, "rig.arm", "angle", "rad"), 0);
  ASSERT_EQ(k::beginAsciiIoData(h), 0);
  for (std::size_t i = 0; i < time.size(); ++i) row(h, time[i], value[i]);
  ASSERT_EQ(k::endAsciiIoData(h), 0);
  ASSERT_EQ(k::closeAsciiIoFile(h), 0);

  ASSERT_EQ(k::openAsciiIoInput(p.c_str()), 0);
  EXPECT_EQ(k::readAsciiIoHeader(), 0);
  std::optional<std::string> comment;
  EXPECT_EQ(k::readAsciiIoComment(comment), 0);
  EXPECT_EQ(comment, "beam rig");
  std::int32_t channels = 0, values = 0;
  ASSERT_EQ(k::readAsciiIoCounts(&channels, &values), 0);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(values, 5);
  k::ChannelData data;
  ASSERT_EQ(k::allocateChannelData(data, values, channels), 0);
  EXPECT_EQ(k::readAsciiIoInfos(data), 0);
  EXPECT_EQ(k::readAsciiIoData(data), 0);
  EXPECT_EQ(k::closeAsciiIoInput(), 0);
  EXPECT_EQ(data.infos[1].path, "rig.arm");
  EXPECT_EQ(data.infos[1].name, "angle");
  EXPECT_EQ(data.infos[1].unit, "rad");
  EXPECT_EQ(data.infos[0].name, "t");
  EXPECT_EQ(data.values[0], time);
  EXPECT_EQ(data.values[1], value);
  // -0.0 == 0.0, so the vector comparison alone cannot show the sign survived.
  EXPECT_TRUE(std::signbit(data.values[1][0]));
  EXPECT_FALSE(exists(path("round.lst")));
  // Freeing resets the channel count to 0.
  k::freeChannelData(data);
  EXPECT_EQ(data.channelCount, 0);
}

// The reading sequence of a table load; returns "<step> <code>" of the first
// failing step, or "ok".
struct ReadResult {
  std::string outcome;
  std::optional<std::string> comment;
  std::int32_t channels = 0;
  std::int32_t values = 0;
  k::ChannelData data;
};

// Runs the reading steps in order and stops at the first nonzero code, recording "<step> <code>".
ReadResult readWhole(const std::string& p) {
  ReadResult r;
  // Closes the input before returning, so every failing path leaves no source file open, which the
  // caller checks.
  auto fail = [&r](const char* step, std::int32_t code) {
    k::closeAsciiIoInput();
    r.outcome = std::string(step) + " " + std::to_string(code);
    return r;
  };
  // A failed open has nothing to close, so it skips the fail lambda.
  std::int32_t code = k::openAsciiIoInput(p.c_str());
  if (code != 0) {
    r.outcome = "open " + std::to_string(code);
    return r;
  }
  if ((code = k::readAsciiIoHeader()) != 0) return fail("header", code);
  if ((code = k::readAsciiIoComment(r.comment)) != 0) return fail("comment", code);
  if ((code = k::readAsciiIoCounts(&r.channels, &r.values)) != 0) return fail("counts", code);
  if ((code = k::allocateChannelData(r.data, r.values, r.channels)) != 0) return fail("alloc", code);
  if ((code = k::readAsciiIoInfos(r.data)) != 0) return fail("infos", code);
  if ((code = k::readAsciiIoData(r.data)) != 0) return fail("data", code);
  if ((code = k::closeAsciiIoInput()) != 0) {
    r.outcome = "close " + std::to_string(code);
    return r;
  }
  r.outcome = "ok";
  return r;
}

// INFO texts without padding, to show that the reader does not need the writer's fixed widths.
const char* const kGoodBody =
    "NUMBER_OF_CHANNELS = 2;\nNUMBER_OF_VALUES = 2;\n"
    "INFO (1,:) = [\n' \"\" ' ...\n' \"t\" ' ...\n' \"s\" '];\n"
    "INFO (2,:) = [\n' \"a\" ' ...\n' \"y\" ' ...\n' \"m\" '];\n";

// messages is the exact message file content. Each complaint is the kind's prefix and its text
// with no line end, so two empty ERROR texts read "ERROR: ERROR: ".
TEST_F(AsciiIo, MalformedInputsGiveCodesAndMessages) {
  const std::string head = "% ASCII_IO Format --\nCOMMENT :\"c\"\n";
  struct Case {
    std::string name;
    std::string content;
    std::string outcome;
    std::string messages;  // the message file's content; empty: no file left
    // Expected values of the second channel; empty means they are not checked.
    std::vector<double> column1;
  } cases[] = {
      {"good", head + kGoodBody + "DATA = [\n0.0 1.5\n1.0 -2.5\n];", "ok", "", {1.5, -2.5}},
      {"crlf", "% ASCII_IO Format --\r\nCOMMENT :\"c\"\r\nNUMBER_OF_CHANNELS = 2;\r\nNUMBER_OF_VALUES = 2;\r\n"
               "INFO (1,:) = [\r\n' \"\" ' ...\r\n' \"t\" ' ...\r\n' \"s\" '];\r\n"
               "INFO (2,:) = [\r\n' \"a\" ' ...\r\n' \"y\" ' ...\r\n' \"m\" '];\r\n"
               "DATA = [\r\n0.0 1.5\r\n1.0 -2.5\r\n];",
       "ok", "", {1.5, -2.5}},
      {"lower case keywords",
       head + "number_of_channels = 2;\nNumber_Of_Values = 2;\n" +
           std::string(kGoodBody).substr(std::strlen("NUMBER_OF_CHANNELS = 2;\nNUMBER_OF_VALUES = 2;\n")) +
           "data = [\n0.0 1.5\n1.0 -2.5\n];",
       "ok", "", {1.5, -2.5}},
      {"no header", "% some table\n" + std::string(kGoodBody), "header -5", "", {}},
      {"no comment", std::string("% ASCII_IO FORMAT\n") + kGoodBody + "DATA = [\n0.0 1.5\n1.0 2.5\n];", "ok", "",
       {1.5, 2.5}},
      {"neither comment nor counts", "% ASCII_IO Format --\nINFO\n", "comment -5",
       "ERROR: KEYWORD: COMMENT and BREAKKEY NUMBER_OF_CHANNELS not found", {}},
      {"no channel count", head + "NUMBER_OF_CHANNELS = ;\nNUMBER_OF_VALUES = 2;\n", "counts -5", "ERROR: ", {}},
      {"zero channels", head + "NUMBER_OF_CHANNELS = 0;\nNUMBER_OF_VALUES = 2;\n", "counts -5", "", {}},
      {"no value count", head + "NUMBER_OF_CHANNELS = 2;\n", "counts -5",
       "ERROR: KEYWORD: NUMBER_OF_VALUES not found", {}},
      {"missing info", head + "NUMBER_OF_CHANNELS = 2;\nNUMBER_OF_VALUES = 2;\nINFO (1,:) = [\n' \"\" ' ...\n' \"t\" ' ...\n' \"s\" '];\n",
       "infos -5", "ERROR: KEYWORD: INFO not found", {}},
      {"missing data", head + kGoodBody + "\n", "data -5", "ERROR: KEYWORD: DATA not found", {}},
      {"integer-looking values", head + kGoodBody + "DATA = [\n0.0 5\n1.0 1E3\n];", "ok", "ERROR: ERROR: ",
       {0.0, 0.0}},
      {"leading plus shifts the row", head + kGoodBody + "DATA = [\n0.0 +1.5\n1.0 2.5\n];", "ok", "ERROR: ERROR: ",
       {0.0, 1.0}},
      {"fewer rows than announced", head + kGoodBody + "DATA = [\n0.0 1.5\n];", "data -5", "ERROR: ",
       {}},
      {"file ends inside the announced rows", head + kGoodBody + "DATA = [\n0.0 1.5\n1.0", "data -5", "ERROR: ",
       {}},
      {"keyword as the very last token", head + kGoodBody + "DATA", "data -5", "ERROR: KEYWORD: DATA not found", {}},
      // A number longer than the token buffer is refused whole: its row stays
      // in place and the value reads as 0.0 with the reader's messages.
      {"overlong value", head + kGoodBody + "DATA = [\n0.0 2." + std::string(300, '0') + "E+001\n1.0 -2.5\n];",
       "ok", "ERROR: **LEX  number too long\nERROR: ", {0.0, -2.5}},
      {"overlong channel count",
       head + "NUMBER_OF_CHANNELS = " + std::string(300, '2') + ";\nNUMBER_OF_VALUES = 2;\n", "counts -5",
       "ERROR: **LEX  number too long\nERROR: ", {}},
      {"info text no string", head + "NUMBER_OF_CHANNELS = 1;\nNUMBER_OF_VALUES = 1;\n"
                                     "INFO (1,:) = [\n' x ' ...\n' \"t\" ' ...\n' \"s\" '];\nDATA = [\n2.0\n];",
       "ok", "ERROR: ", {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path("in.dat");
    // Removes a message file left by the previous case, so it cannot count for this one.
    std::filesystem::remove(path("in.lst"));
    writeFile(p, c.content);
    ReadResult r = readWhole(p);
    EXPECT_EQ(r.outcome, c.outcome);
    // Every outcome, success or failure, must leave no source file open.
    EXPECT_EQ(k::SCopenCount(), 0);
    if (c.messages.empty()) {
      EXPECT_FALSE(exists(path("in.lst")));
    } else {
      EXPECT_EQ(readFile(path("in.lst")), c.messages);
    }
    // Values are compared only where the case lists them.
    if (!c.column1.empty()) {
      ASSERT_EQ(r.data.values.size(), 2u);
      EXPECT_EQ(r.data.values[1], c.column1);
    }
  }
}

// Each non-regular path (folder, pipe, device) is refused with -1 by both the reader and the
// writer; the handle stays 0 and no message file appears.
TEST_F(AsciiIo, OnlyRegularFilesAreReadOrWritten) {
  const testsupport::NonRegularPaths paths(dir_);
  for (const auto& [kind, p] : paths.all()) {
    SCOPED_TRACE(kind);
    const char* target = p.c_str();
    EXPECT_EQ(testsupport::callGuarded(paths.pipe, [target] { return k::openAsciiIoInput(target); }),
              -1);
    EXPECT_EQ(k::SCopenCount(), 0);
    std::int32_t h = 0;
    EXPECT_EQ(testsupport::callGuarded(paths.pipe,
                                       [target, &h] { return k::createAsciiIoFile(target, &h); }),
              -1);
    EXPECT_EQ(h, 0);
  }
  paths.expectUnchanged();
  for (const char* messages : {"folder.lst", "pipe.lst", "device.lst"}) {
    EXPECT_FALSE(exists(path(messages))) << messages;
  }

  // Links to regular files are followed, for reading and for writing.
  const std::string head = "% ASCII_IO Format --\nCOMMENT :\"c\"\n";
  writeFile(path("table.dat"), head + kGoodBody + "DATA = [\n0.0 1.5\n1.0 -2.5\n];");
  std::filesystem::create_symlink(path("table.dat"), path("table.lnk"));
  ReadResult r = readWhole(path("table.lnk"));
  EXPECT_EQ(r.outcome, "ok");
  ASSERT_EQ(r.data.values.size(), 2u);
  EXPECT_EQ(r.data.values[1], std::vector<double>({1.5, -2.5}));
  k::freeChannelData(r.data);

  // Writing through a link keeps the link and replaces the target's longer old content with the
  // new start.
  writeFile(path("result.dat"), "older and longer content");
  std::filesystem::create_symlink(path("result.dat"), path("result.lnk"));
  std::int32_t h = 0;
  ASSERT_EQ(k::createAsciiIoFile(path("result.lnk").c_str(), &h), 0);
  EXPECT_EQ(k::closeAsciiIoFile(h), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(path("result.lnk")));
  EXPECT_EQ(readFile(path("result.dat")), "% ASCII_IO Format --\n\n");
}

// The cases show the comment rules. Lines inside the quotes are joined with '\r', and text after
// the closing quote is dropped. The text runs from the first quote to the last quote on the line.
// Without quotes, the line is taken up to COMMENT_END.
TEST_F(AsciiIo, Comments) {
  struct Case {
    const char* text;
    std::int32_t code;
    std::optional<std::string> comment;
  } cases[] = {
      {"COMMENT :\"one line\"\nNUMBER_OF_CHANNELS", 0, "one line"},
      {"COMMENT :\"first\nsecond\nthird\" more\nNUMBER_OF_CHANNELS = 1;\n", 0, "first\rsecond\rthird"},
      {"COMMENT : \"a\" b \"c\"\nNUMBER_OF_CHANNELS\n", 0, "a\" b \"c"},
      {"COMMENT : text COMMENT_END\nNUMBER_OF_CHANNELS = 1;\n", 0, "COMMENT : text "},
      {"COMMENT :\"open\nNUMBER_OF_CHANNELS = 1;\n", 0, "open\r"},
      {"COMMENT :\"open\n\nrest\n", -5, std::nullopt},
      {"NUMBER_OF_CHANNELS = 1;\n", 0, std::nullopt},
      {"Comment :\"mixed case\"\nNUMBER_OF_CHANNELS", 0, "mixed case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string p = path("c.dat");
    writeFile(p, std::string("% ASCII_IO Format --\n") + c.text);
    ASSERT_EQ(k::openAsciiIoInput(p.c_str()), 0);
    std::optional<std::string> comment;
    EXPECT_EQ(k::readAsciiIoComment(comment), c.code);
    EXPECT_EQ(comment, c.comment);
    EXPECT_EQ(k::closeAsciiIoInput(), 0);
  }
}

// With nothing open, every read step returns -1 and close returns -2; opening a missing file
// returns -1.
TEST_F(AsciiIo, ReaderRefusesCallsWhileClosed) {
  std::optional<std::string> comment;
  std::int32_t a = 0, b = 0;
  char t1[256], t2[256], t3[256];
  double* columns[1] = {nullptr};
  EXPECT_EQ(k::readAsciiIoHeader(), -1);
  EXPECT_EQ(k::readAsciiIoComment(comment), -1);
  EXPECT_EQ(k::readAsciiIoCounts(&a, &b), -1);
  EXPECT_EQ(k::readAsciiIoInfo(t1, t2, t3), -1);
  EXPECT_EQ(k::readAsciiIoData(1, 1, columns), -1);
  EXPECT_EQ(k::closeAsciiIoInput(), -2);
  EXPECT_EQ(k::openAsciiIoInput(path("missing.dat").c_str()), -1);
}

// The return codes traced here: 2 when the identifier, upper-cased, matches the break key; 3 for
// the keyword met as a string; 1 for the keyword met as an operator or identifier.
TEST_F(AsciiIo, KeywordSearchMatchesByTokenKind) {
  std::string p = path("k.dat");
  writeFile(p, "x \"DATA\" := 0.0 next\n");
  ASSERT_EQ(k::openAsciiIoInput(p.c_str()), 0);
  EXPECT_EQ(k::findKeywordOrBreakKey("DATA", "X"), 2);  // the identifier x, upper-cased
  EXPECT_EQ(k::findKeywordOrBreakKey("DATA", "X"), 2);  // the current token is examined first
  k::lexNextToken();
  EXPECT_EQ(k::findKeywordOrBreakKey("DATA", "X"), 3);  // a string matches exactly
  EXPECT_EQ(k::findKeywordOrBreakKey(":=", "Z"), 1);   // an operator keyword
  // Number tokens match number keywords only.
  EXPECT_EQ(k::findKeyword("NEXT"), 1);
  EXPECT_EQ(k::currentSourceToken().kind, k::kTokenIdentifier);
  EXPECT_EQ(k::closeAsciiIoInput(), 0);
  ASSERT_EQ(k::openAsciiIoInput(p.c_str()), 0);
  // Starting over, "0" passes the identifier, the string and ":=" and stops on the real token 0.0.
  EXPECT_EQ(k::findKeyword("0"), 1);
  EXPECT_EQ(k::currentSourceToken().kind, k::kTokenReal);
  k::lexNextToken();
  // Reaching the end without a match returns 0 and writes one ERROR, which is all the message file
  // holds.
  EXPECT_EQ(k::findKeyword("MISSING"), 0);
  EXPECT_EQ(k::closeAsciiIoInput(), 0);
  EXPECT_EQ(readFile(path("k.lst")), "ERROR: KEYWORD: MISSING not found");
}

// Two channels of 3 values each: empty texts, valueCount 3, and values filled with 0.0. Setting a
// name twice keeps the last one.
TEST(ChannelData, AllocationAndTexts) {
  k::ChannelData data;
  ASSERT_EQ(k::allocateChannelData(data, 3, 2), 0);
  EXPECT_EQ(data.channelCount, 2);
  EXPECT_EQ(data.infos[1].path, "");
  EXPECT_EQ(data.infos[1].name, "");
  EXPECT_EQ(data.infos[1].unit, "");
  EXPECT_EQ(data.infos[1].valueCount, 3);
  EXPECT_EQ(data.values[1], std::vector<double>(3, 0.0));
  EXPECT_EQ(k::setChannelName(data, 1, "v"), 0);
  EXPECT_EQ(k::setChannelName(data, 1, "w"), 0);
  EXPECT_EQ(data.infos[1].name, "w");
  // Channels are indexed from 0, so 2 and -1 are out of range and refused with -1; a negative
  // value count gives -6.
  EXPECT_EQ(k::setChannelPath(data, 2, "x"), -1);
  EXPECT_EQ(k::setChannelUnit(data, -1, "x"), -1);
  EXPECT_EQ(k::allocateChannelData(data, -1, 2), -6);
  k::freeChannelData(data);
  EXPECT_EQ(data.channelCount, 0);
  EXPECT_TRUE(data.infos.empty());
}

}  // namespace
