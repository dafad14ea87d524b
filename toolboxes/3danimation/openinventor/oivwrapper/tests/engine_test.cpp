// The rotation product engine inside a scene, through the library's C++
// interface and the engine's own exports.
#include <gtest/gtest.h>

#include <Inventor/SbVec3f.h>
#include <Inventor/SoDB.h>
#include <Inventor/fields/SoSFRotation.h>
#include <Inventor/nodes/SoRotation.h>

#include <cmath>

#include "extensions/engines/sorotationmultengine/SoRotationMultEngine.h"
#include "scenebridge_api.h"
#include "wrapper_support.h"

// Tests reach the field's private status word to mark a field read-only, as
// the library does for fields it must not write.
using StatusWord = unsigned int SoField::*;
// Defined as a friend inside StatusWordAccess. An explicit instantiation may name a private
// member, so instantiating it with &SoField::statusbits hands the tests a pointer to the field's
// private status word.
StatusWord statusWordOf();
template <StatusWord W>
struct StatusWordAccess {
  friend StatusWord statusWordOf() { return W; }
};
template struct StatusWordAccess<&SoField::statusbits>;

namespace {

constexpr unsigned int kReadOnlyBit = 0x0100;
// A quarter turn in radians, π/2.
const float kQuarter = static_cast<float>(M_PI / 2);

class RotationMultEngine : public testing::Test {
 protected:
  // Runs once for the suite; the bad-type check has to come before registration, while the class
  // is still unregistered.
  static void SetUpTestSuite() {
    // Before registration the class type is the bad type.
    EXPECT_EQ(SoRotationMultEngine::getClassTypeId(), SoType::badType());
    SoDB::init();
    scenebridge::initOwnClassesOnce();
  }

  // Each test gets a fresh engine and target, both referenced so that the unrefs in TearDown
  // destroy them, the target before the engine.
  void SetUp() override {
    engine = static_cast<SoRotationMultEngine*>(SoRotationMultEngine_create());
    engine->ref();
    target = new SoRotation;
    target->ref();
  }

  void TearDown() override {
    target->unref();
    engine->unref();
  }

  // Reading the connected field makes the engine evaluate, so this returns the current product.
  SbRotation product() { return target->rotation.getValue(); }

  SoRotationMultEngine* engine = nullptr;
  SoRotation* target = nullptr;
};

TEST_F(RotationMultEngine, IsRegisteredOnceUnderItsName) {
  const SoType type = SoRotationMultEngine::getClassTypeId();
  EXPECT_EQ(SbName("SoRotationMultEngine"), type.getName());
  EXPECT_EQ(type.getParent(), SoEngine::getClassTypeId());
  // Initialising again, by either route, must keep the type already registered.
  SoRotationMultEngine_init();
  scenebridge::initOwnClassesOnce();
  EXPECT_EQ(SoRotationMultEngine::getClassTypeId(), type);
  EXPECT_EQ(engine->getTypeId(), type);

  // The export returns a heap copy of the type, which Wrapper_delete_StringPointer frees.
  auto* copy = static_cast<SoType*>(SoRotationMultEngine_getClassTypeId());
  EXPECT_EQ(*copy, type);
  Wrapper_delete_StringPointer(copy);

  // The factory makes engines too.
  auto* made = static_cast<SoEngine*>(type.createInstance());
  ASSERT_NE(made, nullptr);
  made->ref();
  EXPECT_TRUE(made->isOfType(type));
  made->unref();
}

TEST_F(RotationMultEngine, ExportsHandOutItsFieldsAndOutput) {
  EXPECT_EQ(SoRotationMultEngine_getRotationA(engine), &engine->rotationA);
  EXPECT_EQ(SoRotationMultEngine_getRotationB(engine), &engine->rotationB);
  EXPECT_EQ(SoRotationMultEngine_getOutput(engine), &engine->product);
  SbName name;
  EXPECT_TRUE(engine->getOutputName(&engine->product, name));
  EXPECT_EQ(name, SbName("product"));
  EXPECT_EQ(engine->getField("rotationA"), &engine->rotationA);
  EXPECT_EQ(engine->getField("rotationB"), &engine->rotationB);
}

TEST_F(RotationMultEngine, FreshEngineGivesTheIdentity) {
  // The target holds a non-identity rotation before the connection; afterwards it shows the
  // identity, because a fresh engine's two inputs give identity times identity.
  target->rotation.setValue(SbRotation(SbVec3f(0, 0, 1), 1.0f));
  target->rotation.connectFrom(&engine->product);
  EXPECT_TRUE(product().equals(SbRotation::identity(), 1e-6f));
}

TEST_F(RotationMultEngine, ProductTakesRotationAFirst) {
  // Quarter turns about x and about y do not commute, so a * b differs from b * a by far more than
  // 1e-3.
  const SbRotation a(SbVec3f(1, 0, 0), kQuarter);
  const SbRotation b(SbVec3f(0, 1, 0), kQuarter);
  engine->rotationA.setValue(a);
  engine->rotationB.setValue(b);
  target->rotation.connectFrom(&engine->product);
  EXPECT_TRUE(product().equals(a * b, 1e-6f));
  EXPECT_FALSE(product().equals(b * a, 1e-3f));

  // The output follows its inputs.
  engine->rotationB.setValue(SbRotation::identity());
  // With B set to the identity, the product is a * identity = a.
  EXPECT_TRUE(product().equals(a, 1e-6f));
}

TEST_F(RotationMultEngine, WritesEveryConnectedFieldButReadOnlyOnes) {
  SoSFRotation other;
  SoSFRotation locked;
  const SbRotation kept(SbVec3f(0, 0, 1), 0.5f);
  locked.setValue(kept);
  other.connectFrom(&engine->product);
  locked.connectFrom(&engine->product);
  target->rotation.connectFrom(&engine->product);
  // Marked read-only after connecting: the evaluation writes the target and `other` but leaves
  // `locked` at its half radian about z.
  locked.*statusWordOf() |= kReadOnlyBit;

  const SbRotation a(SbVec3f(1, 0, 0), kQuarter);
  engine->rotationA.setValue(a);
  // Evaluated directly, so every connected field is written in one pass.
  engine->evaluateWrapper();

  EXPECT_TRUE(product().equals(a, 1e-6f));
  EXPECT_TRUE(other.getValue().equals(a, 1e-6f));
  EXPECT_TRUE(locked.getValue().equals(kept, 1e-6f));
  other.disconnect();
  locked.disconnect();
}

TEST_F(RotationMultEngine, DisabledOutputWritesNothing) {
  const SbRotation start(SbVec3f(0, 1, 0), 0.25f);
  target->rotation.setValue(start);
  target->rotation.connectFrom(&engine->product);
  // With the output disabled, the field keeps its start value after an input changes.
  engine->product.enable(FALSE);
  engine->rotationA.setValue(SbRotation(SbVec3f(1, 0, 0), kQuarter));
  EXPECT_TRUE(product().equals(start, 1e-6f));
}

}  // namespace
