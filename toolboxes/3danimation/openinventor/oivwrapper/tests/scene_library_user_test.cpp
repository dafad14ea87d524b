// A component of the host that uses the scene library itself (this program:
// it links the library and starts it) shares it with the bridge loaded
// beside it. Released, the bridge leaves the library to that component
// started and working, with nothing registered in it that points into the
// released bridge: the bridge's engine type is gone, a scene naming it reads
// as one with an unknown node, and the component's own finish calls no
// function of the bridge. Loaded again, the bridge registers its engine
// again.
#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/engines/SoEngine.h>
#include <Inventor/lists/SoTypeList.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstring>

#include "bridge_host.h"

namespace {

using bridgetest::bind;
using testsupport::HostLibrary;

bool engineTypeRegistered() {
  SoTypeList engines;
  SoType::getAllDerivedFrom(SoEngine::getClassTypeId(), engines);
  for (int i = 0; i < engines.getLength(); ++i)
    if (engines[i].getName() == "SoRotationMultEngine") return true;
  return false;
}

SoSeparator* hostReads(const char* text) {
  SoInput in;
  in.setBuffer(text, std::strlen(text));
  return SoDB::readAll(&in);
}

TEST(SceneLibraryUser, KeepsTheLibraryWorkingWithNothingOfTheReleasedBridgeInIt) {
  SoDB::init();
  for (int load = 0; load < 2; ++load) {
    {
      HostLibrary lib("libscenebridge.so");
      bind<void (*)(int32_t)>(lib, "SoWin_init_widget")(0);
      EXPECT_TRUE(engineTypeRegistered()) << "load " << load;
      ASSERT_NO_FATAL_FAILURE(bridgetest::expectEngineEvaluates(lib)) << "load " << load;
      bind<void (*)()>(lib, "SoWin_close")();
    }
    ASSERT_TRUE(SoDB::isInitialized()) << "load " << load;
    EXPECT_FALSE(engineTypeRegistered()) << "load " << load;

    SoSeparator* cube = hostReads(bridgetest::kRedCube);
    ASSERT_NE(cube, nullptr);
    cube->ref();
    SoGetBoundingBoxAction box(SbViewportRegion(100, 100));
    box.apply(cube);
    float dx = 0, dy = 0, dz = 0;
    box.getBoundingBox().getSize(dx, dy, dz);
    EXPECT_FLOAT_EQ(dx, 2.0f);
    cube->unref();

    testing::internal::CaptureStderr();
    SoSeparator* engine = hostReads(bridgetest::kEngineScene);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(engine, nullptr);
    EXPECT_NE(messages.find("SoRotationMultEngine"), std::string::npos) << messages;
  }
  SoDB::finish();
}

}  // namespace
