// A plug-in file cut short, loaded by "daba getm": refused before the system's
// loader maps it, and the kernel goes on to load an intact plug-in. Each cut
// runs in a process of its own, so a loader that dies on the file fails the
// case instead of ending the suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cut_library.h"
#include "kernel_host.h"

namespace kerneltest {
namespace {

using testsupport::LibraryCut;

const Reply kLoaded{1, "TRUE\n\n"};
const Reply kRefused{-1, "FALSE\nerror occured: unable to load model.\n"};

// Makes the cut copy of loadrig, loads it through the kernel and then the
// intact plug-in, both named by their paths less `extension`; ends the
// process with status 0 when every reply was the expected one, else writes
// what differed and ends with status 1.
[[noreturn]] void loadCutThenIntact(const LibraryCut& cut, const std::string& extension = "") {
  int mismatches = 0;
  {
    const testsupport::TempDir dir("kinetra_cut_");
    const std::string intact = testsupport::libraryPath("loadrig.so");
    const std::string copy = dir.file(testsupport::platformFileName("loadrig.so"));
    testsupport::writeCut(intact, copy, cut.size(testsupport::mappedEnd(intact)));
    auto named = [&](const std::string& path) { return path.substr(0, path.size() - extension.size()); };
    KernelHost host;
    const std::int32_t handle = host.crSimulator();
    auto expect = [&](const std::string& command, const Reply& wanted) {
      const Reply r = host.run(handle, command);
      if (r.code == wanted.code && r.text == wanted.text) return;
      std::fprintf(stderr, "%s: %d \"%s\", expected %d \"%s\"\n", command.c_str(), r.code,
                   r.text.c_str(), wanted.code, wanted.text.c_str());
      ++mismatches;
    };
    expect("daba getm#" + named(copy), cut.loads ? kLoaded : kRefused);
    expect("daba getm#" + named(intact), kLoaded);
    expect("daba free", kLoaded);
  }
  std::fflush(stderr);
  std::exit(mismatches == 0 ? 0 : 1);
}

class CutPlugin : public ::testing::TestWithParam<LibraryCut> {};

TEST_P(CutPlugin, IsRefusedAndAnIntactOneLoadsAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadCutThenIntact(GetParam()), ::testing::ExitedWithCode(0), "");
}

#ifdef _WIN32
// The system's loader adds ".dll" to a file name without an extension: that
// file is the one checked.
TEST_P(CutPlugin, NamedWithoutItsExtensionIsRefusedAsWell) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loadCutThenIntact(GetParam(), ".dll"), ::testing::ExitedWithCode(0), "");
}
#endif

INSTANTIATE_TEST_SUITE_P(Cuts, CutPlugin, ::testing::ValuesIn(testsupport::kLibraryCuts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kerneltest
