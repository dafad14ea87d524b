// Finding, loading and releasing the board library. This process loads no
// board library of its own: each link is a copy in a folder of its own, at
// first without the board library beside it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board_fixture.h"

namespace boardtest {
namespace {

class BoardLibraryLoading : public ::testing::TestWithParam<BuildCase> {};

void copyBeside(const std::string& file, const TempDir& dir) {
  std::filesystem::copy_file(testsupport::libraryPath(file), dir.file(file),
                             std::filesystem::copy_options::overwrite_existing);
}

bool isLoaded(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return false;
  dlclose(lib);
  return true;
}

TEST_P(BoardLibraryLoading, LoadedAtFirstRegistrationAndReleasedAtTheLast) {
  TempDir dir;
  for (const char* file : {GetParam().link, "libdscoml32.so", "libboardclock.so"}) copyBeside(file, dir);
  void* lib = dlopen(dir.file(GetParam().link).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, lib) << dlerror();
  auto registerApplication = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "clib_register_application"));
  auto unregisterApplication = reinterpret_cast<int32_t (*)()>(dlsym(lib, "clib_unregister_application"));
  auto lastError = reinterpret_cast<int32_t (*)()>(dlsym(lib, "clib_get_last_error"));
  auto setInt32 = reinterpret_cast<int32_t (*)(int32_t, uint32_t, int32_t)>(dlsym(lib, "clib_set_int32"));
  ASSERT_TRUE(registerApplication && unregisterApplication && lastError && setInt32);

  const std::string board = dir.file(GetParam().sim);
  EXPECT_EQ(3001, registerApplication(1));
  EXPECT_EQ(3001, lastError());
  EXPECT_EQ(3001, setInt32(0, 0, 0));
  EXPECT_EQ(3001, registerApplication(1)) << "every registration tries again";

  copyBeside(GetParam().sim, dir);
  EXPECT_EQ(0, registerApplication(1));
  EXPECT_TRUE(isLoaded(board));
  EXPECT_EQ(1001, setInt32(0, 0, 0)) << "the simulated library has no boards configured";
  EXPECT_EQ(0, unregisterApplication());
  EXPECT_FALSE(isLoaded(board)) << "released at the last unregistration";

  EXPECT_EQ(0, registerApplication(1)) << "and loaded again at the next registration";
  EXPECT_TRUE(isLoaded(board));
  EXPECT_EQ(0, unregisterApplication());
  EXPECT_FALSE(isLoaded(board));
  dlclose(lib);
}

INSTANTIATE_TEST_SUITE_P(Builds, BoardLibraryLoading, ::testing::ValuesIn(kBuilds), buildName);

}  // namespace
}  // namespace boardtest
