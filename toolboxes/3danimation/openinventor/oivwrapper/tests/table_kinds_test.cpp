// Every export kind of the export table, generated from table_kinds.tbl and
// called in process: the generated bodies forward, check and hand out
// results as the table says.
#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCone.h>

#include <fstream>
#include <string>

#include "extensions/engines/sorotationmultengine/SoRotationMultEngine.h"
#include "table_kinds_api.h"
#include "wrapper_support.h"

// A hand-written body for a custom row: its prototype comes from the table,
// its checks are its own.
SIM_EXPORT double CALLER_POPS Kinds_callerPops(SoSFFloat* a1, double a2) {
  // A null field answers 0.0, the failure result NullMarksReturnTheRowsFailureResult expects.
  // Otherwise the result is the field's value plus a2, for example 7.0 + 0.5 = 7.5.
  if (a1 == nullptr) return 0.0;
  return a1->getValue() + a2;
}

namespace {

class TableKinds : public testing::Test {
 protected:
  // The library is initialised once for the suite, before any test makes nodes or types.
  static void SetUpTestSuite() { SoDB::init(); }

  // Takes a plain function pointer, so only captureless lambdas fit. That is why a later test goes
  // through a static pointer.
  static std::string captured(void (*call)()) {
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
  }
};

// Reads the key of a type the bridge handed out as an untyped pointer.
int16_t key(void* type) { return static_cast<SoType*>(type)->getKey(); }

TEST_F(TableKinds, InitClassRegistersOnlyWhileTheTypeIsBad) {
  const SoType cone = SoCone::getClassTypeId();
  // SoCone is already registered, so a second registration must leave its type exactly as it was.
  Kinds_SoCone_initClass(0);
  EXPECT_EQ(SoCone::getClassTypeId(), cone) << "a second registration must not re-key the class";

  // The engine's type stays bad until the first initClass call registers it. The call after that
  // must keep the same type.
  EXPECT_EQ(SoRotationMultEngine::getClassTypeId(), SoType::badType());
  Kinds_SoRotationMultEngine_initClass(0);
  const SoType engine = SoRotationMultEngine::getClassTypeId();
  EXPECT_NE(engine, SoType::badType());
  Kinds_SoRotationMultEngine_initClass(0);
  EXPECT_EQ(SoRotationMultEngine::getClassTypeId(), engine);
}

TEST_F(TableKinds, NodesHandOutFieldsTypesAndTakeValueCarriers) {
  auto* cone = static_cast<SoCone*>(Kinds_SoCone_create());
  cone->ref();
  // getHeight hands out the address of the node's own field, not a copy.
  EXPECT_EQ(Kinds_SoCone_getHeight(cone), &cone->height);

  void* carrier = Kinds_SoSFFloat_create();
  Kinds_SoSFFloat_setValue(static_cast<SoSFFloat*>(carrier), 2.5f);
  Kinds_SoCone_setHeight(cone, static_cast<SoSFFloat*>(carrier));
  Kinds_SoSFFloat_setValue(static_cast<SoSFFloat*>(carrier), 7.0f);
  // setHeight copies the carrier's current value, 2.5. The later 7.0 stays in the carrier alone.
  EXPECT_EQ(cone->height.getValue(), 2.5f) << "the node keeps a copy of the carrier's value";
  EXPECT_EQ(Kinds_SoSFFloat_getValue(static_cast<SoSFFloat*>(carrier)), 7.0f);
  EXPECT_EQ(Kinds_callerPops(static_cast<SoSFFloat*>(carrier), 0.5), 7.5);
  Kinds_SoSFFloat_delete(static_cast<SoSFFloat*>(carrier));
  // Deleting null must be accepted without effect.
  Kinds_SoSFFloat_delete(nullptr);

  void* classType = Kinds_SoCone_getClassTypeId(99);
  void* ownType = Kinds_SoCone_getTypeId(cone);
  EXPECT_EQ(key(classType), SoCone::getClassTypeId().getKey());
  EXPECT_EQ(key(ownType), key(classType));
  // The class type and the node's type are two separate heap blocks with the same key, and each
  // must go back through releaseBlock.
  EXPECT_NE(classType, ownType);
  EXPECT_TRUE(scenebridge::releaseBlock(classType));
  EXPECT_TRUE(scenebridge::releaseBlock(ownType));
  cone->unref();
}

TEST_F(TableKinds, RaisingChecksWriteTheirTextAndChangeNothing) {
  auto* cone = static_cast<SoCone*>(Kinds_SoCone_create());
  cone->ref();
  cone->parts.setValue(SoCone::SIDES);
  // 0, 4 and -1 each raise WrapperException with the exact text on standard error. The parts field
  // must still read SIDES afterwards.
  for (int32_t bad : {0, 4, -1}) {
    testing::internal::CaptureStderr();
    bool raised = false;
    try {
      Kinds_SoCone_addPart(cone, bad);
    } catch (const scenebridge::WrapperException&) {
      raised = true;
    }
    EXPECT_TRUE(raised) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "runtime error : not valid enum number  SoCone_addPart");
  }
  EXPECT_EQ(cone->parts.getValue(), static_cast<int>(SoCone::SIDES));
  Kinds_SoCone_addPart(cone, SoCone::BOTTOM);
  EXPECT_EQ(Kinds_SoCone_hasPart(cone, SoCone::BOTTOM), 1);
  // The same enum check guards hasPart, so 0 raises there too.
  EXPECT_THROW(Kinds_SoCone_hasPart(cone, 0), scenebridge::WrapperException);
  cone->unref();
}

TEST_F(TableKinds, MessageOnlyChecksLeaveTheValueAndReturnTheirResult) {
  auto* action = static_cast<SoSearchAction*>(Kinds_SoSearchAction_create());
  Kinds_SoSearchAction_setFind(action, 4);
  // Static, so the captureless lambda handed to captured can reach the action.
  static SoSearchAction* current = nullptr;
  current = action;
  // Find value 3 only writes the message: nothing is raised and the earlier value 4 stays.
  EXPECT_EQ(captured([] { Kinds_SoSearchAction_setFind(current, 3); }),
            "runtime error : SoSearchAction  look for type not defined");
  EXPECT_EQ(Kinds_SoSearchAction_getFind(action), 4);
  Kinds_SoSearchAction_delete(action);
  Kinds_SoSearchAction_delete(nullptr);

  EXPECT_EQ(Kinds_drawType(0, 1), 2);
  int32_t result = 0;
  testing::internal::CaptureStderr();
  // An undefined draw type writes its message and returns -1 instead of raising; draw type 1
  // answers 2.
  result = Kinds_drawType(0, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "runtime error : SoWinViewer  draw type not defined");
  EXPECT_EQ(result, -1);
}

TEST_F(TableKinds, CopiesAreNewFieldsWithTheSourceValue) {
  auto* source = static_cast<SoSFFloat*>(Kinds_SoSFFloat_create());
  source->setValue(4.5f);
  // The copy is a new field. Changing the source to 1.0 afterwards must leave the copy at 4.5.
  auto* copy = static_cast<SoSFFloat*>(Kinds_SoSFFloat_copy(source));
  ASSERT_NE(copy, source);
  EXPECT_EQ(copy->getValue(), 4.5f);
  source->setValue(1.0f);
  EXPECT_EQ(copy->getValue(), 4.5f);
  EXPECT_TRUE(scenebridge::releaseBlock(copy)) << "copies are heap results of the bridge";
  Kinds_SoSFFloat_delete(source);
}

void countCall(void* data, SoAction*) { ++*static_cast<int*>(data); }

TEST_F(TableKinds, CallbackAddressesReachTheLibraryUnchanged) {
  auto* node = new SoCallback;
  node->ref();
  int calls = 0;
  // The function's address and the counter pass through untyped. A single search over the node
  // must call it exactly once.
  Kinds_SoCallback_setCallback(node, reinterpret_cast<void*>(&countCall), &calls);
  SoSearchAction search;
  search.apply(node);
  EXPECT_EQ(calls, 1);
  node->unref();
}

TEST_F(TableKinds, NullMarksReturnTheRowsFailureResult) {
  SoType cone = SoCone::getClassTypeId();
  EXPECT_EQ(Kinds_typeKey(&cone), cone.getKey());
  EXPECT_EQ(Kinds_typeKey(nullptr), -1);
  EXPECT_EQ(Kinds_callerPops(nullptr, 1.0), 0.0);
}

// Whatever the body throws, memory that ran out or anything else, ends in
// the export, which answers the row's failure result; only a raised
// WrapperException goes on (RaisingChecksWriteTheirTextAndChangeNothing).
TEST_F(TableKinds, WhatTheBodyThrowsEndsInTheFailureResult) {
  // 0 returns the body's 7. Each of the four kinds of throw from table_kinds_throwing.h must end
  // inside the export, answering -2 with nothing escaping.
  EXPECT_EQ(Kinds_throwing(0), 7);
  for (int32_t what : {1, 2, 3, 4}) {
    int32_t result = 0;
    EXPECT_NO_THROW(result = Kinds_throwing(what)) << what;
    EXPECT_EQ(result, -2) << what;
  }
}

TEST_F(TableKinds, ShortValuesTravelInTheLowHalf) {
  // Only the low 16 bits count, read as signed: 0x1234fffe keeps 0xfffe, which is -2, while 0x7fff
  // stays 0x7fff.
  EXPECT_EQ(Kinds_shortKey(0x1234fffe), -2);
  EXPECT_EQ(Kinds_shortKey(0x7fff), 0x7fff);
  EXPECT_FLOAT_EQ(Kinds_lineLength(-3.0f), 3.0f);
}

TEST_F(TableKinds, ManifestCarriesThePopsMarker) {
  std::ifstream in(TABLE_KINDS_MANIFEST);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    // A prefix test on the row's name, which is followed by a tab. If the manifest is missing or
    // has no such row, found stays false and the final check fails.
    if (line.rfind("Kinds_callerPops\t", 0) == 0) {
      found = true;
      EXPECT_NE(line.find("\tcaller\tcustom\t"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
