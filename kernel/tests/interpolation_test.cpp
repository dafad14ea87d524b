#include "interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "asciiio.h"
#include "datafiles_testutil.h"
#include "textreader.h"

namespace {

using kinetra::testing::ScratchDir;
namespace k = kinetra;

class Interpolation : public ScratchDir {
 protected:
  void TearDown() override {
    while (k::SCopenCount() > 0) k::SCclose();
    ScratchDir::TearDown();
  }

  // Writes a two-channel table (time, value) with the rows in the given order.
  std::string table(const std::vector<std::pair<double, double>>& rows,
                    const std::string& name = "table.dat") {
    std::string p = path(name);
    std::int32_t h = 0;
    EXPECT_EQ(k::createAsciiIoFile(p.c_str(), &h), 0);
    EXPECT_EQ(k::writeAsciiIoComment(h, "excitation"), 0);
    EXPECT_EQ(k::writeAsciiIoCounts(h, 2, static_cast<std::int32_t>(rows.size())), 0);
    EXPECT_EQ(k::writeAsciiIoInfo(h, "", "t", "s"), 0);
    EXPECT_EQ(k::writeAsciiIoInfo(h, "", "u", "N"), 0);
    EXPECT_EQ(k::beginAsciiIoData(h), 0);
    for (const auto& [t, v] : rows) {
      const double values[2] = {t, v};
      EXPECT_EQ(k::writeAsciiIoRow(h, 2, values), 0);
    }
    EXPECT_EQ(k::endAsciiIoData(h), 0);
    EXPECT_EQ(k::closeAsciiIoFile(h), 0);
    return p;
  }

  // The excitation sequence: query, value column, load, prepare.
  std::int32_t load(const std::string& p, std::int32_t valueColumn = 1) {
    table_ = k::InterpolationTable{};
    EXPECT_EQ(k::createTableQuery(query_), 0);
    k::setTableValueColumn(query_, valueColumn);
    std::int32_t result = k::loadInterpolationTable(p.c_str(), table_);
    if (result != 0) return result;
    const std::int32_t argumentColumns[1] = {0};
    return k::prepareTableQuery(table_, query_, 2, argumentColumns);
  }

  // Result code and value at x.
  std::pair<std::int32_t, double> at(double x) {
    k::setTableQueryArguments(query_, &x);
    std::int32_t result = k::interpolateTable(table_, query_);
    return {result, k::getInterpolatedValue(table_)};
  }

  k::InterpolationTable table_;
  k::TableQuery query_;
};

using Rows = std::vector<std::pair<double, double>>;

TEST_F(Interpolation, SortedAndShuffledRowsGiveTheSameValues) {
  const Rows sorted = {{0, 10}, {1, 20}, {2, 40}};
  const Rows shuffled = {{2, 40}, {0, 10}, {1, 20}};
  for (const Rows& rows : {sorted, shuffled}) {
    ASSERT_EQ(load(table(rows)), 0);
    EXPECT_EQ(table_.loaded, 1);
    EXPECT_EQ(table_.comment, "excitation");
    EXPECT_EQ(table_.channelData.infos[1].name, "u");
    // Outside the range right after loading: nothing was produced yet.
    EXPECT_EQ(at(-1), std::make_pair(-2, 0.0));
    EXPECT_EQ(at(0.5), std::make_pair(0, 15.0));
    EXPECT_EQ(at(1.5), std::make_pair(0, 30.0));
    // Outside: the last value stays, no clamping, no extrapolation.
    EXPECT_EQ(at(2.5), std::make_pair(-2, 30.0));
    EXPECT_EQ(at(std::numeric_limits<double>::quiet_NaN()), std::make_pair(-2, 30.0));
    EXPECT_EQ(at(1), std::make_pair(0, 20.0));
    EXPECT_EQ(at(2), std::make_pair(0, 40.0));
    EXPECT_EQ(at(0), std::make_pair(0, 10.0));
    EXPECT_EQ(at(-1e-12), std::make_pair(-2, 10.0));
  }
  EXPECT_FALSE(exists(path("table.lst")));
}

TEST_F(Interpolation, StepsSingleRowsAndTheArgumentAsValue) {
  // Two rows at the same time: below takes the line to the first, above the
  // line from the second. The time itself gives the row the bisection meets
  // first: its first probe, position (0 + 3) / 2 = 1, is the first of the two.
  ASSERT_EQ(load(table({{0, 0}, {1, 10}, {1, 20}, {2, 20}})), 0);
  EXPECT_EQ(table_.sortedRows[0], (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(at(0.5).second, 5.0);
  EXPECT_DOUBLE_EQ(at(1.5).second, 20.0);
  EXPECT_EQ(at(1.0), std::make_pair(0, 10.0));

  // Equal arguments keep their file order when sorted.
  ASSERT_EQ(load(table({{2, 1}, {1, 2}, {1, 3}, {0, 4}})), 0);
  EXPECT_EQ(table_.sortedRows[0], (std::vector<std::int32_t>{3, 1, 2, 0}));
  EXPECT_EQ(table_.argumentMin[0], 0.0);
  EXPECT_EQ(table_.argumentMax[0], 2.0);

  ASSERT_EQ(load(table({{3, 7}})), 0);
  EXPECT_EQ(at(2.9), std::make_pair(-2, 0.0));
  EXPECT_EQ(at(3), std::make_pair(0, 7.0));
  EXPECT_EQ(at(3.1), std::make_pair(-2, 7.0));

  ASSERT_EQ(load(table({{0, 10}, {1, 20}, {4, 40}}), 0), 0);
  EXPECT_EQ(at(2.5), std::make_pair(0, 2.5));
  EXPECT_EQ(table_.lowerRow, 1);
  EXPECT_EQ(table_.upperRow, 2);
}

TEST_F(Interpolation, UnusableTablesAreRefusedAndNeverReadOutOfBounds) {
  // A file without values.
  EXPECT_EQ(load(table({})), -5);
  EXPECT_EQ(table_.loaded, 0);
  EXPECT_EQ(at(0).second, 0.0);

  // A value column the file does not hold: refused at load time ...
  std::string p = table({{0, 1}, {1, 2}});
  k::InterpolationTable t;
  EXPECT_EQ(k::loadInterpolationTable(p.c_str(), t, 2), -6);
  EXPECT_EQ(k::loadInterpolationTable(p.c_str(), t, -1), -6);
  EXPECT_EQ(t.loaded, 0);
  EXPECT_EQ(k::loadInterpolationTable(p.c_str(), t, 1), 0);
  EXPECT_EQ(t.loaded, 1);
  // ... and when the query is prepared, which then marks the table unusable.
  EXPECT_EQ(load(p, 5), -6);
  EXPECT_EQ(table_.loaded, 0);
  EXPECT_EQ(at(0.5).second, 0.0);
  // Even with a query prepared elsewhere, an unusable table produces nothing.
  k::TableQuery other = query_;
  other.columnCount = 2;
  other.valueColumn = 1;
  EXPECT_EQ(k::interpolateTable(table_, other), -2);
  EXPECT_EQ(k::SCopenCount(), 0);

  // Column counts other than 2.
  ASSERT_EQ(load(p), 0);
  const std::int32_t columns[2] = {0, 1};
  EXPECT_EQ(k::prepareTableQuery(table_, query_, 3, columns), -6);
  EXPECT_EQ(table_.loaded, 0);

  // A query that was never prepared leaves the table alone.
  k::TableQuery fresh;
  ASSERT_EQ(k::createTableQuery(fresh), 0);
  EXPECT_EQ(k::interpolateTable(table_, fresh), 0);
  EXPECT_EQ(k::getInterpolatedValue(table_), 0.0);

  // A header that announces far more values than the file holds is refused
  // before anything is allocated for them.
  std::string huge = path("huge.dat");
  writeFile(huge,
            "% ASCII_IO Format --\nNUMBER_OF_CHANNELS = 2000000000;\nNUMBER_OF_VALUES = 2000000000;\n"
            "DATA = [\n0.0 1.0\n];");
  EXPECT_EQ(load(huge), -5);
  EXPECT_EQ(k::SCopenCount(), 0);

  // Missing and malformed files give the reader's codes.
  EXPECT_EQ(load(path("missing.dat")), -1);
  std::string bad = path("bad.dat");
  writeFile(bad, "no table here\n");
  EXPECT_EQ(load(bad), -5);
  EXPECT_EQ(table_.loaded, 0);
}

}  // namespace
