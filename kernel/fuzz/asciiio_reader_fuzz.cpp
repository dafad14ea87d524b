// Fuzzes the ASCII_IO reader with its lexer through both of its users: the
// interpolation-table load (with a query evaluated over the table's range)
// and the channel-name reading, one INFO block at a time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "asciiio.h"
#include "interpolation.h"
#include "textreader.h"

namespace {

// The path is built once per process: a directory under the system temp directory named with the
// process id, holding one input.dat that every run overwrites. The directory is removed at exit,
// with errors ignored.
const std::string& inputPath() {
  static const std::string path = [] {
    auto dir = std::filesystem::temp_directory_path() /
               ("kinetra_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Static, so that the capture-free lambda given to atexit can reach the directory; a capturing
    // lambda would not convert to the function pointer atexit takes.
    static const std::filesystem::path scratch = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    });
    return (dir / "input.dat").string();
  }();
  return path;
}

void readChannelNames(const char* path) {
  // When the open fails nothing is closed, so the open-count check afterwards still sees zero.
  if (kinetra::openAsciiIoInput(path) != 0) return;
  std::optional<std::string> comment;
  std::int32_t channels = 0;
  std::int32_t values = 0;
  if (kinetra::readAsciiIoComment(comment) == 0 &&
      kinetra::readAsciiIoCounts(&channels, &values) == 0) {
    char p[kinetra::kMaxInfoText + 1];
    char n[kinetra::kMaxInfoText + 1];
    char u[kinetra::kMaxInfoText + 1];
    // The channel count comes from the input, so reading stops after 64 INFO blocks whatever the
    // file announces, and at the first block that fails.
    for (std::int32_t i = 0; i < channels && i < 64; ++i) {
      if (kinetra::readAsciiIoInfo(p, n, u) != 0) break;
    }
  }
  kinetra::closeAsciiIoInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = inputPath();
  {
    // The loaders take a path, so the bytes go through a file; a run whose file cannot be opened
    // is skipped.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

  kinetra::InterpolationTable table;
  kinetra::TableQuery query;
  kinetra::createTableQuery(query);
  // The first byte picks value column 0, 1 or 2; empty input uses column 1.
  kinetra::setTableValueColumn(query, size > 0 ? data[0] % 3 : 1);
  if (kinetra::loadInterpolationTable(path.c_str(), table) == 0) {
    const std::int32_t argumentColumns[1] = {0};
    if (kinetra::prepareTableQuery(table, query, 2, argumentColumns) == 0) {
      const double lo = table.argumentMin[0];
      const double hi = table.argumentMax[0];
      // Both ends of the argument range, one unit outside each end, a third of the way in, and the
      // middle.
      for (double x : {lo, hi, lo - 1.0, hi + 1.0, lo + (hi - lo) / 3.0, (lo + hi) / 2.0}) {
        kinetra::setTableQueryArguments(query, &x);
        kinetra::interpolateTable(table, query);
      }
    }
  }
  readChannelNames(path.c_str());
  // Every reading ends with the reader closed.
  if (kinetra::SCopenCount() != 0) __builtin_trap();
  return 0;
}
