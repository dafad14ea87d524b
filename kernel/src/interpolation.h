// Interpolation tables: an ASCII_IO file held in memory and evaluated by
// linear interpolation over one argument column. The kernel drives model
// inputs with them (one table per excited input, the first channel being the
// time).
//
// Calling order: createTableQuery, setTableValueColumn, loadInterpolationTable
// and, only if the load succeeded, prepareTableQuery with column count 2; then
// per evaluation setTableQueryArguments, interpolateTable, getInterpolatedValue.
// A table is used only while `loaded` is 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafiles.h"

namespace kinetra {

struct InterpolationTable {
  std::optional<std::string> comment;
  std::int32_t channelCount = 0;
  std::int32_t valueCount = 0;
  ChannelData channelData;
  // Per argument column: the rows in ascending order of that column's values,
  // rows with equal values in file order.
  std::vector<std::vector<std::int32_t>> sortedRows;
  std::vector<double> argumentMin;
  std::vector<double> argumentMax;
  std::int32_t lowerRow = 0;
  std::int32_t upperRow = 0;
  double interpolatedValue = 0.0;  // result of the last successful evaluation
  std::int32_t loaded = 0;
};

struct TableQuery {
  std::int32_t columnCount = 0;      // 2 for one argument column
  std::vector<double> arguments;     // one per argument column
  std::int32_t argumentColumn = 0;   // 0-based channel
  std::int32_t valueColumn = 0;      // 0-based channel
};

// Reads the file into the table (everything it held before is released).
// 0; the reader's codes -1, -2, -5; -5 also for a file without values.
std::int32_t loadInterpolationTable(const char* path, InterpolationTable& table);
// As above, and refuses (-6) a value column the file does not hold.
std::int32_t loadInterpolationTable(const char* path, InterpolationTable& table,
                                    std::int32_t valueColumn);
void freeInterpolationTable(InterpolationTable& table);

// 0; -5 out of memory.
std::int32_t createTableQuery(TableQuery& query);
void setTableValueColumn(TableQuery& query, std::int32_t valueColumn);
// Sorts the rows by the argument column. 0; -5 out of memory; -6 a column
// count other than 2, a table that is not loaded, or an argument or value
// column the table does not hold. On failure the table is marked not loaded.
std::int32_t prepareTableQuery(InterpolationTable& table, TableQuery& query,
                               std::int32_t columnCount, const std::int32_t* argumentColumns);
void setTableQueryArguments(TableQuery& query, const double* arguments);
// 0 a value was produced; -2 the argument lies outside the table (or is not a
// number, or the table is not prepared for this query): the value stays.
std::int32_t interpolateTable(InterpolationTable& table, const TableQuery& query);
double getInterpolatedValue(const InterpolationTable& table);

}  // namespace kinetra
