// A board library beside the link that is cut short: the registration finds
// no board library (3001), without the system's loader mapping the file and
// without a search for another one; an intact file put there afterwards
// loads. Each case runs in a process of its own, so a loader that dies on
// the file fails the case instead of ending the suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include "board_fixture.h"
#include "cut_library.h"
#include "library_presence.h"

namespace boardtest {

inline void PrintTo(const BuildCase& build, std::ostream* out) { *out << build.name; }

namespace {

using testsupport::LibraryCut;

std::string fileIn(const TempDir& dir, const std::string& file) {
  return dir.file(testsupport::platformFileName(file));
}

// Copies the link and the board library, this one cut, into a folder of
// their own, registers through the link, then again with an intact board
// library; ends the process with status 0 when every result was the
// expected one, else writes what differed and ends with status 1.
[[noreturn]] void registerBesideCutLibrary(const BuildCase& build, const LibraryCut& cut) {
  int mismatches = 0;
  auto expect = [&](const char* what, long got, long wanted) {
    if (got == wanted) return;
    std::fprintf(stderr, "%s: %ld, expected %ld\n", what, got, wanted);
    ++mismatches;
  };
  {
    const TempDir dir;
    for (const char* file : {build.link, "libdscoml32.so"}) {
      std::filesystem::copy_file(testsupport::libraryPath(file), fileIn(dir, file));
    }
    const std::string intact = testsupport::libraryPath(build.sim);
    const std::string board = fileIn(dir, build.sim);
    testsupport::writeCut(intact, board, cut.size(testsupport::mappedEnd(intact)));

    std::string error;
    void* lib = testsupport::openLibrary(fileIn(dir, build.link), error);
    if (lib == nullptr) {
      std::fprintf(stderr, "cannot load the link: %s\n", error.c_str());
      std::exit(1);
    }
    auto registerApplication = reinterpret_cast<int32_t(CALLER_POPS*)(int32_t)>(
        testsupport::librarySymbol(lib, "clib_register_application"));
    auto unregisterApplication = reinterpret_cast<int32_t(CALLER_POPS*)()>(
        testsupport::librarySymbol(lib, "clib_unregister_application"));

    expect("registration beside the cut file", registerApplication(1), cut.loads ? 0 : 3001);
    expect("cut file loaded", testsupport::isLoaded(board), cut.loads);
    if (cut.loads) expect("unregistration", unregisterApplication(), 0);

    std::filesystem::copy_file(intact, board, std::filesystem::copy_options::overwrite_existing);
    expect("registration beside the intact file", registerApplication(1), 0);
    expect("intact file loaded", testsupport::isLoaded(board), true);
    expect("unregistration", unregisterApplication(), 0);
    testsupport::closeLibrary(lib);
  }
  std::fflush(stderr);
  std::exit(mismatches == 0 ? 0 : 1);
}

class CutBoardLibrary : public ::testing::TestWithParam<std::tuple<BuildCase, LibraryCut>> {};

TEST_P(CutBoardLibrary, IsRefusedAndAnIntactOneLoadsAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto& [build, cut] = GetParam();
  EXPECT_EXIT(registerBesideCutLibrary(build, cut), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutBoardLibrary,
    ::testing::Combine(::testing::ValuesIn(kBuilds), ::testing::ValuesIn(testsupport::kLibraryCuts)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace boardtest
