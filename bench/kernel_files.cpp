// Rows per second of the ASCII_IO writer against a plain snprintf("%24.17E ")
// loop writing the same numbers to a file of its own: rows handed to the
// system as the room for held rows fills (the writer's own pace, as the
// snprintf loop's stream buffer does), and each row handed over as it is
// written (as the kernel records results: one system call a row).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "asciiio.h"

namespace {

constexpr int kChannels = 8;
constexpr int kRows = 4096;

// Values of mixed signs and magnitudes, as simulation results have them.
const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    std::vector<double> out(static_cast<std::size_t>(kChannels) * kRows);
    for (double& x : out) x = mantissa(rng) * std::pow(10.0, exponent(rng));
    return out;
  }();
  return v;
}

std::string scratchFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("bench_kernel_files_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

void writerRows(benchmark::State& state, bool eachHandedOver) {
  const std::string path = scratchFile("writer.dat");
  std::int32_t h = 0;
  if (kinetra::createAsciiIoFile(path.c_str(), &h) != 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  kinetra::writeAsciiIoComment(h, "bench");
  kinetra::writeAsciiIoCounts(h, kChannels, 0);
  for (int c = 0; c < kChannels; ++c) kinetra::writeAsciiIoInfo(h, "rig", "y", "m");
  kinetra::beginAsciiIoData(h);
  const std::vector<double>& v = values();
  std::size_t row = 0;
  for (auto _ : state) {
    if (kinetra::writeAsciiIoRow(h, kChannels, v.data() + row * kChannels) != 0 ||
        (eachHandedOver && kinetra::handOverAsciiIoRows(h) != 0)) {
      state.SkipWithError("write failed");
      break;
    }
    row = (row + 1) % kRows;
  }
  kinetra::endAsciiIoData(h);
  kinetra::closeAsciiIoFile(h);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/row"] = kChannels;
}

void BM_AsciiIoWriterRows(benchmark::State& state) { writerRows(state, false); }
void BM_AsciiIoWriterRowsEachHandedOver(benchmark::State& state) { writerRows(state, true); }

void BM_SnprintfRows(benchmark::State& state) {
  const std::string path = scratchFile("printf.dat");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    state.SkipWithError("cannot create the file");
    return;
  }
  const std::vector<double>& v = values();
  std::size_t row = 0;
  char line[kChannels * 40 + 2];
  for (auto _ : state) {
    std::size_t used = 0;
    const double* r = v.data() + row * kChannels;
    for (int c = 0; c < kChannels; ++c) {
      used += static_cast<std::size_t>(std::snprintf(line + used, sizeof line - used, "%24.17E ", r[c]));
    }
    line[used++] = '\n';
    std::fwrite(line, 1, used, f);
    row = (row + 1) % kRows;
  }
  std::fclose(f);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations());
  state.counters["values/row"] = kChannels;
}

BENCHMARK(BM_AsciiIoWriterRows);
BENCHMARK(BM_AsciiIoWriterRowsEachHandedOver);
BENCHMARK(BM_SnprintfRows);

}  // namespace

BENCHMARK_MAIN();
