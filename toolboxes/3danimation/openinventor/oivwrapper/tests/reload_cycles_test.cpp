// The bridge loaded, used and released again and again in one process, as
// a host that is stopped and started over does (Linux): every load draws,
// and a release gives back what the load, the start and the viewer took
// (the display connection, the GL driver's threads, descriptors). The heap
// a cycle leaves is measured and reported ("heap_bytes_per_cycle"): what
// stays is the scene library's own.
#include <gtest/gtest.h>
// X11 after the test framework: Xlib defines macros (None, Bool) it uses.
#include <X11/Xlib.h>
#include <dirent.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>

#include "drawing_session.h"

namespace {

// What a cycle could leave behind in the process.
struct ProcessCounts {
  int descriptors = 0;
  int threads = 0;
  int mappings = 0;
  long heapBytes = 0;
};

std::ostream& operator<<(std::ostream& out, const ProcessCounts& c) {
  return out << c.descriptors << " descriptors, " << c.threads << " threads, " << c.mappings
             << " mappings, " << c.heapBytes << " heap bytes";
}

int entries(const char* folder) {
  int n = 0;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

ProcessCounts countNow() {
  ProcessCounts c;
  c.descriptors = entries("/proc/self/fd");
  c.threads = entries("/proc/self/task");
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) ++c.mappings;
  const struct mallinfo2 heap = mallinfo2();
  c.heapBytes = static_cast<long>(heap.uordblks + heap.hblkhd);
  return c;
}

// The GL driver's settings for this process, before its first load (a
// setting already in the environment is kept). Each cycle makes two driver
// screens, one for the bridge's display connection and one for the scene
// library's own, and a context:
// - no shader cache on disk: the cache has a writer thread at idle
//   priority, and the release waits for it to end, which beside busy cores
//   (where an idle-priority thread hardly runs) took 0.15 to 0.25 s of a
//   cycle of 0.3 to 0.45 s; the cache also lives in the user's home folder;
// - without the cache every cycle compiles its shaders anew: they are
//   compiled without optimisation passes, and vertices are processed
//   without compiled code (the scene is one cube);
// - two rasteriser threads per context whatever the number of cores, so
//   that a cycle makes, and must give back, the same threads everywhere.
void setDriverEnvironment() {
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  setenv("GALLIVM_PERF", "nopt", 0);
  setenv("DRAW_USE_LLVM", "0", 0);
  setenv("LP_NUM_THREADS", "2", 0);
}

// Five hundred cycles, twice the point where a connection per cycle
// exhausts the X server's clients (255) and past the point where the GL
// libraries, loaded anew each cycle, exhaust the process's static
// thread-local storage (about 200); fewer where SCENEBRIDGE_RELOAD_CYCLES
// says so (the sanitizer build, where a cycle takes about three times as
// long). The first cycles take what stays for the process (the GL libraries
// that the bridge keeps loaded, the test's own first allocations); from then
// on the counts are checked every 50 cycles, so that a leak is caught early.
TEST(ReloadCycles, EveryCycleDrawsAndGivesBackWhatItTook) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  setDriverEnvironment();
  const char* setting = std::getenv("SCENEBRIDGE_RELOAD_CYCLES");
  const int cycles = setting != nullptr ? std::atoi(setting) : 500;
  // The host's own connection, as a host with windows of its own has one
  // (it also keeps the X server from starting over between cycles).
  Display* own = bridgetest::openOwnDisplay();
  ASSERT_NE(own, nullptr);
  const std::string path = testsupport::libraryPath("libscenebridge.so");

  constexpr int kWarmUp = 10;
  constexpr int kCheckEvery = 50;
  // Mappings may grow by a few where an allocator takes a new region for
  // what stays (the scene library's heap per cycle); a cycle that keeps one
  // of its own (a GL context, a library) passes this within a check. Under
  // the sanitizers their runtime's own regions grow with every load, so
  // mappings are only reported there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kMappingsSlack = std::numeric_limits<int>::max() / 2;
#else
  constexpr int kMappingsSlack = 16;
#endif
  const auto start = std::chrono::steady_clock::now();
  ASSERT_GT(cycles, kWarmUp + kCheckEvery);
  ProcessCounts before;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    {
      const bridgetest::LoadedBridge bridge(path);
      const bridgetest::Frame frame = bridgetest::drawRedCube(bridge);
      ASSERT_TRUE(frame.showsRedCubeOnBlack()) << "cycle " << cycle << ": " << describe(frame);
    }
    if (cycle + 1 == kWarmUp) before = countNow();
    if (cycle + 1 > kWarmUp && (cycle + 1 - kWarmUp) % kCheckEvery == 0) {
      const ProcessCounts now = countNow();
      ASSERT_EQ(now.descriptors, before.descriptors)
          << "after cycle " << cycle << "\nbefore: " << before << "\nnow: " << now;
      ASSERT_EQ(now.threads, before.threads)
          << "after cycle " << cycle << "\nbefore: " << before << "\nnow: " << now;
      ASSERT_LE(now.mappings, before.mappings + kMappingsSlack)
          << "after cycle " << cycle << "\nbefore: " << before << "\nnow: " << now;
    }
  }
  const ProcessCounts after = countNow();
  EXPECT_EQ(after.descriptors, before.descriptors) << "before: " << before << "\nafter: " << after;
  EXPECT_EQ(after.threads, before.threads) << "before: " << before << "\nafter: " << after;
  EXPECT_LE(after.mappings, before.mappings + kMappingsSlack)
      << "before: " << before << "\nafter: " << after;
  const long perCycle = (after.heapBytes - before.heapBytes) / (cycles - kWarmUp);
  RecordProperty("heap_bytes_per_cycle", static_cast<int>(perCycle));
  RecordProperty("mappings_added", after.mappings - before.mappings);
  std::cout << cycles << " cycles in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << " s; after cycle " << kWarmUp << ": " << before << "; at the end: " << after
            << "; heap per cycle: " << perCycle << " bytes\n";
  XCloseDisplay(own);
}

}  // namespace
