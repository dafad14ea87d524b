// Module start functions and the engine's registration through the exports.
#include "bridge_host.h"

namespace {

using bridgetest::bind;

TEST(BridgeModule, EngineClassRegistersOnceAndKeepsItsTypeKey) {
  auto classType = bind<void* (*)()>("SoRotationMultEngine_getClassTypeId");
  auto release = bind<void (*)(void*)>("Wrapper_delete_StringPointer");
  auto init = bind<void (*)()>("SoRotationMultEngine_init");

  void* before = classType();
  const int16_t badKey = bridgetest::typeKey(before);
  release(before);

  // Without the scene database the engine base class is not registered yet:
  // registration waits for it.
  init();
  void* waiting = classType();
  EXPECT_EQ(bridgetest::typeKey(waiting), badKey);
  release(waiting);

  bind<void (*)()>("SoInteraction_init")();
  bind<void (*)()>("SoDB_init")();  // started already: harmless
  init();
  void* first = classType();
  const int16_t key = bridgetest::typeKey(first);
  EXPECT_NE(key, badKey);
  init();
  void* second = classType();
  EXPECT_EQ(bridgetest::typeKey(second), key);
  release(first);
  release(second);

}

}  // namespace
