// An engine of the bridge's own type lives in the code of the copy of the
// bridge that made it. Two copies share the scene library: copy A's engine
// drives a rotation in copy B's scene, made by A's export or read by B while
// A's code makes the type's engines. A is stopped and released; B then
// changes the engine's input, reads the rotation the engine drives and drops
// its scene, which destroys the engine. A's code must still be there for all
// of it: A stays loaded while its engine lives. A copy whose engines are all
// gone is released as before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge_host.h"
#include "library_presence.h"
#include "temp_dir.h"

namespace {

using bridgetest::bind;
using testsupport::HostLibrary;

using Void0 = void (*)();
using Void1 = void (*)(void*);

constexpr const char* kRotationScene =
    "#Inventor V2.1 ascii\n"
    "Separator { Rotation {} }\n";

// How the engine in B's scene came to be.
enum class Made {
  ByExportOfA,      // A's SoRotationMultEngine_create, connected by B
  ReadByBWithACode  // read by B from a scene while the type makes A's engines
};

struct EngineCase {
  const char* name;
  Made made;
};

std::ostream& operator<<(std::ostream& out, const EngineCase& c) { return out << c.name; }

class EngineOutlivesItsCopy : public testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    const HostLibrary original("libscenebridge.so");
    // A file of its own for each case: a copy that must stay loaded stays
    // for the rest of the process.
    copyA_ = dir_.file(testsupport::platformFileName(std::string("libscenebridge_a_") +
                                                     GetParam().name + ".so"));
    std::filesystem::copy_file(original.path(), copyA_);
  }

  // The rotation the field holds, as a quaternion, read through `lib`.
  static void quaternion(const HostLibrary& lib, void* field, float out[4]) {
    void* value = bind<void* (*)(void*)>(lib, "SoSFRotation_getValue")(field);
    std::memcpy(out, bind<const float* (*)(void*)>(lib, "SbRotation_getValue_Array")(value),
                sizeof(float) * 4);
  }

  // The product a * b of two rotations given as quaternions, by the scene
  // library (through `lib`).
  static void product(const HostLibrary& lib, const float a[4], const float b[4], float out[4]) {
    auto make = bind<void* (*)(float, float, float, float)>(lib, "SbRotation_create_float");
    void* ra = make(a[0], a[1], a[2], a[3]);
    void* rb = make(b[0], b[1], b[2], b[3]);
    void* rab = bind<void* (*)(void*, void*)>(lib, "SbRotation_mult")(ra, rb);
    std::memcpy(out, bind<const float* (*)(void*)>(lib, "SbRotation_getValue_Array")(rab),
                sizeof(float) * 4);
    for (void* r : {ra, rb, rab}) bind<Void1>(lib, "Wrapper_delete_StringPointer")(r);
  }

  testsupport::TempDir dir_{"scenebridge_engines_"};
  std::string copyA_;
};

TEST_P(EngineOutlivesItsCopy, TheCopyStaysWhileItsEngineLivesInAnotherCopysScene) {
  std::optional<HostLibrary> a(std::in_place, HostLibrary::Path{copyA_});
  HostLibrary b("libscenebridge.so");
  bind<void (*)(int32_t)>(b, "SoWin_init_widget")(0);
  bind<void (*)(int32_t)>(*a, "SoWin_init_widget")(0);

  void* root = nullptr;
  void* rotationField = nullptr;
  void* engine = nullptr;
  if (GetParam().made == Made::ByExportOfA) {
    root = bridgetest::readScene(b, kRotationScene);
    ASSERT_NE(root, nullptr);
    bind<Void1>(b, "SoBase_ref")(root);
    void* rotation = bind<void* (*)(void*, int32_t)>(b, "SoGroup_getChild")(root, 0);
    rotationField = bind<void* (*)(void*)>(b, "SoRotation_getRotation")(rotation);
    engine = bind<void* (*)()>(*a, "SoRotationMultEngine_create")();
    ASSERT_NE(engine, nullptr);
    void* output = bind<void* (*)(void*)>(*a, "SoRotationMultEngine_getOutput")(engine);
    ASSERT_TRUE(
        bind<int32_t (*)(void*, void*)>(b, "SoField_connectFrom_SoEngineOutput")(rotationField,
                                                                                  output));
  } else {
    // B registered the type first and A took it since: the type makes A's
    // engines, also for a scene that B reads.
    bind<Void0>(*a, "SoRotationMultEngine_init")();
    root = bridgetest::readScene(b, bridgetest::kEngineScene);
    ASSERT_NE(root, nullptr);
    bind<Void1>(b, "SoBase_ref")(root);
    void* rotation = bind<void* (*)(void*, int32_t)>(b, "SoGroup_getChild")(root, 0);
    rotationField = bind<void* (*)(void*)>(b, "SoRotation_getRotation")(rotation);
    void* output = nullptr;
    ASSERT_TRUE(bind<int32_t (*)(void*, void**)>(b, "SoField_getConnected_SoEngineOutput")(
        rotationField, &output));
    engine = b.bind<void*(CALLER_POPS*)(void*)>("SoEngineOutput_getContainer")(output);
    ASSERT_NE(engine, nullptr);
  }
  // The engine's inputs, by address (the objects outlive the release).
  void* inputA = bind<void* (*)(void*)>(*a, "SoRotationMultEngine_getRotationA")(engine);
  void* inputB = bind<void* (*)(void*)>(*a, "SoRotationMultEngine_getRotationB")(engine);

  bind<Void0>(*a, "SoWin_close")();
  const std::string pathA = a->path();
  a.reset();
  EXPECT_TRUE(testsupport::isLoaded(pathA)) << "the copy went while its engine lives";

  // B changes the engine's inputs, reads what it drives and drops its scene
  // (and with it the engine).
  const float half = std::sqrt(0.5f);
  const float aboutZ[4] = {0, 0, half, half};
  const float aboutX[4] = {half, 0, 0, half};
  auto set = bind<void (*)(void*, float, float, float, float)>(b, "SoSFRotation_setValue_float");
  set(inputA, aboutZ[0], aboutZ[1], aboutZ[2], aboutZ[3]);
  set(inputB, aboutX[0], aboutX[1], aboutX[2], aboutX[3]);
  float got[4], expected[4];
  quaternion(b, rotationField, got);
  product(b, aboutZ, aboutX, expected);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;
  bind<Void1>(b, "SoBase_unref")(root);

  // B goes on with engines of its own.
  bind<Void0>(b, "SoRotationMultEngine_init")();
  ASSERT_NO_FATAL_FAILURE(bridgetest::expectEngineEvaluates(b));
  bind<Void0>(b, "SoWin_close")();
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineOutlivesItsCopy,
                         testing::Values(EngineCase{"made_by_its_export", Made::ByExportOfA},
                                         EngineCase{"read_by_the_other_copy",
                                                    Made::ReadByBWithACode}),
                         [](const testing::TestParamInfo<EngineCase>& info) {
                           return std::string(info.param.name);
                         });

// Without an engine alive at its release, a copy that made engines goes as
// before.
TEST(EngineOfACopy, GoneBeforeTheReleaseLeavesTheCopyFreeToGo) {
  testsupport::TempDir dir("scenebridge_engines_");
  const std::string copy = dir.file(testsupport::platformFileName("libscenebridge_gone.so"));
  std::filesystem::copy_file(HostLibrary("libscenebridge.so").path(), copy);
  std::optional<HostLibrary> lib(std::in_place, HostLibrary::Path{copy});
  bind<void (*)(int32_t)>(*lib, "SoWin_init_widget")(0);
  ASSERT_NO_FATAL_FAILURE(bridgetest::expectEngineEvaluates(*lib));
  void* engine = bind<void* (*)()>(*lib, "SoRotationMultEngine_create")();
  bind<Void1>(*lib, "SoBase_ref")(engine);
  bind<Void1>(*lib, "SoBase_unref")(engine);
  bind<Void0>(*lib, "SoWin_close")();
  lib.reset();
  EXPECT_FALSE(testsupport::isLoaded(copy));
}

}  // namespace
