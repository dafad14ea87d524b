// The node and scene-file exports as the host binds them: the separator
// checks raise the bridge's exception out of the library, texts built by the
// bridge are released with the generic release export, and a missing scene
// file is reported on standard output.
#include "bridge_host.h"

namespace {

using bridgetest::bind;
using bridgetest::run;

const char* const kException = "scenebridge::WrapperException";

TEST(FamiliesFromTheHost, SeparatorChecksRaiseOutOfTheLibrary) {
  bind<void (*)()>("SoDB_init")();
  void* made = reinterpret_cast<void*>(1);
  auto out = run([&] { made = bind<void* (*)(int32_t)>("SoSeparator_createChildren")(-1); });
  EXPECT_EQ(out.thrown, kException);
  EXPECT_EQ(out.stderrText, "runtime error : child number not valid  SoSeparator_createChildren");
  EXPECT_EQ(made, reinterpret_cast<void*>(1));

  auto getCaches = bind<int32_t (*)(int32_t)>("SoSeparator_getNumRenderCaches");
  const int32_t caches = getCaches(0);
  out = run([&] { bind<void (*)(int32_t, int32_t)>("SoSeparator_setNumRenderCaches")(0, -2); });
  EXPECT_EQ(out.thrown, kException);
  EXPECT_EQ(out.stderrText,
            "runtime error : number of render caches not valid  SoSeparator_setNumRenderCaches");
  EXPECT_EQ(getCaches(0), caches);
}

TEST(FamiliesFromTheHost, BuiltTextsAreReleasedWithTheGenericRelease) {
  using Convert = char* (*)(const char*, const char*, const char*);
  char* text = bind<Convert>("SoNodeExt_convertIVString")("width 1 width 2", "width", "depth");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "depth 1 depth 2");
  bind<void (*)(void*)>("Wrapper_delete_StringPointer")(text);
}

TEST(FamiliesFromTheHost, MissingSceneFileIsReportedOnStandardOutput) {
  bind<void (*)()>("SoDB_init")();
  const char* name = "no-such-dir/no-such-scene.iv";
  testing::internal::CaptureStdout();
  void* root = nullptr;
  const auto out = run([&] { root = bind<void* (*)(const char*)>("SoNodeExt_loadIVFile")(name); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("cannot find file : ") + name);
  EXPECT_EQ(out.thrown, "");
  EXPECT_EQ(root, nullptr);
}

}  // namespace
