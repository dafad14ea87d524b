/*
 * Loads an ASCII_IO table through the shared text reader and evaluates it by linear interpolation
 * over one argument column. load clears the table, opens the file and hands it to readOpenedTable,
 * which reads header, comment, counts, channel infos and data, closing the reader on every path.
 * prepareTableQuery then sorts the row indices by the argument column once and stores that
 * column's range, and interpolateTable binary-searches this order for each query argument. A
 * failing load or prepare leaves `loaded` at 0, and interpolateTable refuses any table that is not
 * both loaded and prepared.
 */
#include "interpolation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "asciiio.h"
#include "textreader.h"

namespace kinetra {
namespace {

// The table of the file the reader has open; closes the reader.
std::int32_t readOpenedTable(InterpolationTable& table, std::optional<std::int32_t> valueColumn) {
  std::int32_t result = kFileOk;
  // Each failure closes the reader and resets the table to its empty default, so a half-read table
  // is never left with `loaded` set.
  auto fail = [&table](std::int32_t code) {
    closeAsciiIoInput();
    freeInterpolationTable(table);
    return code;
  };
  if ((result = readAsciiIoHeader()) != kFileOk) return fail(result);
  if ((result = readAsciiIoComment(table.comment)) != kFileOk) return fail(result);
  if ((result = readAsciiIoCounts(&table.channelCount, &table.valueCount)) != kFileOk) {
    return fail(result);
  }
  // An empty table has no range to interpolate in.
  if (table.valueCount <= 0) return fail(kFileBadStructure);
  // Only the three-argument load passes a value column; one outside 0..channelCount-1 is refused
  // before any storage is allocated for the values.
  if (valueColumn && (*valueColumn < 0 || *valueColumn >= table.channelCount)) {
    return fail(kFileBadArgument);
  }
  // Every value takes several characters of the file, so a header that
  // announces more values than the file has bytes is refused before anything
  // is allocated for them.
  if (static_cast<std::int64_t>(table.channelCount) * table.valueCount > SCsize()) {
    return fail(kFileBadStructure);
  }
  if ((result = allocateChannelData(table.channelData, table.valueCount, table.channelCount)) !=
      kFileOk) {
    return fail(result);
  }
  if ((result = readAsciiIoInfos(table.channelData)) != kFileOk) return fail(result);
  if ((result = readAsciiIoData(table.channelData)) != kFileOk) return fail(result);
  // On the success path the reader is closed here; a failing close still discards the table, and
  // `loaded` is set only after the close succeeded.
  if ((result = closeAsciiIoInput()) != kFileOk) {
    freeInterpolationTable(table);
    return result;
  }
  table.loaded = 1;
  return kFileOk;
}

std::int32_t load(const char* path, InterpolationTable& table,
                  std::optional<std::int32_t> valueColumn) {
  // Clearing first means a failed open also leaves the table empty and not loaded, rather than
  // still holding the previous file.
  freeInterpolationTable(table);
  std::int32_t result = openAsciiIoInput(path);
  if (result != kFileOk) return result;
  // After a successful open the reader is closed on every path, memory that
  // runs out while reading included, so that the next load starts with a
  // closed reader.
  try {
    return readOpenedTable(table, valueColumn);
  } catch (...) {
    // The exception is passed on after the cleanup, so the caller still sees the original failure.
    closeAsciiIoInput();
    freeInterpolationTable(table);
    throw;
  }
}

// A column is usable only if it is a channel of the table and its data vector holds exactly
// valueCount values; prepareTableQuery and interpolateTable check both the argument and the value
// column this way.
bool columnInRange(const InterpolationTable& table, std::int32_t column) {
  return column >= 0 && column < table.channelCount &&
         static_cast<std::size_t>(column) < table.channelData.values.size() &&
         table.channelData.values[static_cast<std::size_t>(column)].size() ==
             static_cast<std::size_t>(table.valueCount);
}

}  // namespace

std::int32_t loadInterpolationTable(const char* path, InterpolationTable& table) {
  return load(path, table, std::nullopt);
}

std::int32_t loadInterpolationTable(const char* path, InterpolationTable& table,
                                    std::int32_t valueColumn) {
  return load(path, table, valueColumn);
}

// Assigning a default-constructed table releases the channel data and the sort order and sets
// `loaded` back to 0.
void freeInterpolationTable(InterpolationTable& table) { table = InterpolationTable{}; }

std::int32_t createTableQuery(TableQuery& query) {
  query = TableQuery{};
  try {
    // One slot for the single argument column of column count 2; setTableQueryArguments copies
    // exactly as many values as this vector holds.
    query.arguments.assign(1, 0.0);
  } catch (const std::bad_alloc&) {
    query = TableQuery{};
    return kFileBadStructure;
  }
  return kFileOk;
}

void setTableValueColumn(TableQuery& query, std::int32_t valueColumn) {
  query.valueColumn = valueColumn;
}

std::int32_t prepareTableQuery(InterpolationTable& table, TableQuery& query,
                               std::int32_t columnCount, const std::int32_t* argumentColumns) {
  auto fail = [&table](std::int32_t code) {
    // Dropping the sort order and range as well as the loaded mark makes interpolateTable, which
    // checks all of them, answer kOutside until a new load and prepare.
    table.loaded = 0;
    table.sortedRows.clear();
    table.argumentMin.clear();
    table.argumentMax.clear();
    return code;
  };
  if (columnCount != 2 || argumentColumns == nullptr) return fail(kFileBadArgument);
  std::int32_t argumentColumn = argumentColumns[0];
  if (table.loaded != 1 || table.valueCount <= 0 || !columnInRange(table, argumentColumn) ||
      !columnInRange(table, query.valueColumn)) {
    return fail(kFileBadArgument);
  }
  query.columnCount = columnCount;
  query.argumentColumn = argumentColumn;
  try {
    // Restores the single argument slot for a query that was not set up by createTableQuery.
    if (query.arguments.empty()) query.arguments.assign(1, 0.0);
    const std::vector<double>& x = table.channelData.values[static_cast<std::size_t>(argumentColumn)];
    std::vector<std::int32_t> rows(static_cast<std::size_t>(table.valueCount));
    std::iota(rows.begin(), rows.end(), 0);
    // Ascending by argument; rows of equal value keep their file order. The
    // reader never produces NaN, so this is a strict weak order.
    std::stable_sort(rows.begin(), rows.end(), [&x](std::int32_t a, std::int32_t b) {
      return x[static_cast<std::size_t>(a)] < x[static_cast<std::size_t>(b)];
    });
    // valueCount > 0 was checked above, so `rows` is not empty, and after the sort its first and
    // last entries give the column's least and greatest argument.
    double lowest = x[static_cast<std::size_t>(rows.front())];
    double highest = x[static_cast<std::size_t>(rows.back())];
    table.sortedRows.assign(1, std::move(rows));
    table.argumentMin.assign(1, lowest);
    table.argumentMax.assign(1, highest);
  } catch (const std::bad_alloc&) {
    return fail(kFileBadStructure);
  }
  return kFileOk;
}

void setTableQueryArguments(TableQuery& query, const double* arguments) {
  if (arguments == nullptr) return;
  // The caller must supply at least arguments.size() values; a null pointer leaves the previous
  // arguments in place.
  std::copy(arguments, arguments + query.arguments.size(), query.arguments.begin());
}

std::int32_t interpolateTable(InterpolationTable& table, const TableQuery& query) {
  // Any other column count produces no value yet reports kFileOk, leaving interpolatedValue
  // unchanged.
  if (query.columnCount != 2) return kFileOk;
  constexpr std::int32_t kOutside = -2;
  if (table.loaded != 1 || query.arguments.empty() || table.sortedRows.empty() ||
      table.argumentMin.empty() || table.argumentMax.empty() ||
      table.sortedRows[0].size() != static_cast<std::size_t>(table.valueCount) ||
      table.valueCount <= 0 || !columnInRange(table, query.argumentColumn) ||
      !columnInRange(table, query.valueColumn)) {
    return kOutside;
  }
  const double x = query.arguments[0];
  // Arguments equal to either end of the range are accepted; NaN fails every comparison, so it is
  // tested on its own.
  if (std::isnan(x) || x < table.argumentMin[0] || x > table.argumentMax[0]) return kOutside;

  const std::vector<std::int32_t>& rows = table.sortedRows[0];
  const std::vector<double>& args = table.channelData.values[static_cast<std::size_t>(query.argumentColumn)];
  const std::vector<double>& vals = table.channelData.values[static_cast<std::size_t>(query.valueColumn)];
  auto argAt = [&](std::int32_t pos) { return args[static_cast<std::size_t>(rows[static_cast<std::size_t>(pos)])]; };

  std::int32_t lo = 0;
  std::int32_t hi = table.valueCount - 1;
  std::int32_t mid = 0;
  // Binary search over positions in sorted order; an argument equal to x ends it at once with the
  // value of whichever equal row the search lands on, and lowerRow and upperRow are then left
  // unchanged.
  while (lo <= hi) {
    mid = lo + (hi - lo) / 2;
    double v = argAt(mid);
    if (v > x) {
      hi = mid - 1;
    } else if (v < x) {
      lo = mid + 1;
    } else {
      table.interpolatedValue = vals[static_cast<std::size_t>(rows[static_cast<std::size_t>(mid)])];
      return kFileOk;
    }
  }
  // Without a hit the loop ends with lo = hi + 1, and lower is always hi, the last position below
  // x. Example with arguments 0, 1, 2 and x = 1.5: mid 1 (1 < 1.5) sets lo to 2, mid 2 (2 > 1.5)
  // sets hi to 1, so lower is 1 and upper 2.
  std::int32_t lower = argAt(mid) > x ? mid - 1 : mid;
  std::int32_t upper = lower + 1;
  if (lower < 0 || upper >= table.valueCount) return kOutside;
  std::int32_t r0 = rows[static_cast<std::size_t>(lower)];
  std::int32_t r1 = rows[static_cast<std::size_t>(upper)];
  // These are file rows, not positions in the sorted order.
  table.lowerRow = r0;
  table.upperRow = r1;
  double x0 = args[static_cast<std::size_t>(r0)];
  double x1 = args[static_cast<std::size_t>(r1)];
  double y0 = vals[static_cast<std::size_t>(r0)];
  double y1 = vals[static_cast<std::size_t>(r1)];
  // Here x0 < x < x1 holds strictly, so the divisor is never zero, even with duplicate arguments;
  // with x0 = 1, x1 = 2, y0 = 10, y1 = 20 and x = 1.5 the result is 15.
  table.interpolatedValue = (y1 - y0) / (x1 - x0) * (x - x0) + y0;
  return kFileOk;
}

double getInterpolatedValue(const InterpolationTable& table) { return table.interpolatedValue; }

}  // namespace kinetra
