// Finding, loading and releasing the board library. This process loads no
// board library of its own: each link is a copy in a folder of its own, at
// first without the board library beside it.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>

#include "board_fixture.h"
#include "library_presence.h"

namespace boardtest {
namespace {

using testsupport::isLoaded;

class BoardLibraryLoading : public ::testing::TestWithParam<BuildCase> {};

// The file of `file` (a Linux file name) in `dir`, in this platform's form.
std::string fileIn(const TempDir& dir, const std::string& file) {
  return dir.file(testsupport::platformFileName(file));
}

void copyBeside(const std::string& file, const TempDir& dir) {
  std::filesystem::copy_file(testsupport::libraryPath(file), fileIn(dir, file),
                             std::filesystem::copy_options::overwrite_existing);
}

// While it lives, the system's search for the board library by plain name
// cannot find the build's copy: on Windows that search goes through the PATH,
// which holds the build's library folder for the imports of the link.
class BuildFolderOutOfTheSearch {
 public:
#ifdef _WIN32
  BuildFolderOutOfTheSearch() {
    const DWORD length = GetEnvironmentVariableA("PATH", nullptr, 0);
    if (length > 0) {
      saved_.resize(length);
      saved_.resize(GetEnvironmentVariableA("PATH", saved_.data(), length));
    }
    char system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryA(system, MAX_PATH);
    if (systemLength == 0 || systemLength >= MAX_PATH || !SetEnvironmentVariableA("PATH", system))
      ADD_FAILURE() << "cannot set PATH";
  }
  ~BuildFolderOutOfTheSearch() { SetEnvironmentVariableA("PATH", saved_.c_str()); }

 private:
  std::string saved_;
#endif
};

TEST_P(BoardLibraryLoading, LoadedAtFirstRegistrationAndReleasedAtTheLast) {
  TempDir dir;
  for (const char* file : {GetParam().link, "libdscoml32.so"}) copyBeside(file, dir);
  std::string error;
  void* lib = testsupport::openLibrary(fileIn(dir, GetParam().link), error);
  ASSERT_NE(nullptr, lib) << error;
  [[maybe_unused]] const BuildFolderOutOfTheSearch search;
  auto registerApplication =
      reinterpret_cast<int32_t(CALLER_POPS*)(int32_t)>(testsupport::librarySymbol(lib, "clib_register_application"));
  auto unregisterApplication =
      reinterpret_cast<int32_t(CALLER_POPS*)()>(testsupport::librarySymbol(lib, "clib_unregister_application"));
  auto lastError = reinterpret_cast<int32_t(CALLER_POPS*)()>(testsupport::librarySymbol(lib, "clib_get_last_error"));
  auto setInt32 = reinterpret_cast<int32_t(CALLER_POPS*)(int32_t, uint32_t, int32_t)>(
      testsupport::librarySymbol(lib, "clib_set_int32"));
  ASSERT_TRUE(registerApplication && unregisterApplication && lastError && setInt32);

  const std::string board = fileIn(dir, GetParam().sim);
  EXPECT_EQ(3001, registerApplication(1));
  EXPECT_EQ(3001, lastError());
  EXPECT_EQ(3001, setInt32(0, 0, 0));
  EXPECT_EQ(3001, registerApplication(1)) << "every registration tries again";

  copyBeside(GetParam().sim, dir);
  EXPECT_EQ(0, registerApplication(1));
  EXPECT_TRUE(isLoaded(board)) << "the board library beside the link";
  EXPECT_EQ(1001, setInt32(0, 0, 0)) << "the simulated library has no boards configured";
  EXPECT_EQ(0, unregisterApplication());
  EXPECT_FALSE(isLoaded(board)) << "released at the last unregistration";

  EXPECT_EQ(0, registerApplication(1)) << "and loaded again at the next registration";
  EXPECT_TRUE(isLoaded(board));
  EXPECT_EQ(0, unregisterApplication());
  EXPECT_FALSE(isLoaded(board));
  testsupport::closeLibrary(lib);
}

INSTANTIATE_TEST_SUITE_P(Builds, BoardLibraryLoading, ::testing::ValuesIn(kBuilds), buildName);

}  // namespace
}  // namespace boardtest
