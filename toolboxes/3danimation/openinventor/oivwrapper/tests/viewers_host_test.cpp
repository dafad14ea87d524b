// Render areas and plane viewers as the host uses them (bound by name), in a
// process without a display: they are made inside the hidden main window,
// keep their scene, colour and camera, and render without drawing.
#include <cstdlib>

#include "bridge_host.h"

namespace {

using bridgetest::bind;
using Fn = void (*)();
using Handle = void*;

TEST(ViewersHost, RenderAreaAndPlaneViewerWorkWithoutADisplay) {
  unsetenv("DISPLAY");  // before the bridge first looks for one
  bridgetest::run([] { bind<Fn>("SoWin_init")(); });  // reports the missing display
  Handle hidden = bind<Handle (*)(int32_t)>("UbSoWinShadowWidget_getWidget")(0);
  ASSERT_NE(hidden, nullptr);

  // The area and the viewer hold the scene: it goes with the last of them.
  Handle scene = bind<Handle (*)()>("SoSeparator_create")();
  bind<void (*)(Handle, Handle)>("SoGroup_addChild")(scene, bind<Handle (*)()>("SoCube_create")());

  Handle area = nullptr;
  Handle window = nullptr;
  const auto made = bridgetest::run([&] {
    window = bind<Handle (*)(Handle*, Handle)>("SoWinRenderArea_create")(&area, hidden);
  });
  EXPECT_EQ(made.stderrText, "");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(bind<Handle (*)(Handle)>("SoWinComponent_getWidget")(area), window);
  EXPECT_EQ(bind<Handle (*)(Handle)>("SoWinComponent_getParentWidget")(area), hidden);
  bind<void (*)(Handle, Handle)>("SoWinRenderArea_setSceneGraph")(area, scene);
  EXPECT_EQ(bind<Handle (*)(Handle)>("SoWinRenderArea_getSceneGraph")(area), scene);
  const float blue[3] = {0, 0, 1};
  bind<void (*)(Handle, const float*)>("SoWinRenderArea_setBackgroundColor")(area, blue);
  const auto* colour =
      static_cast<const float*>(bind<Handle (*)(Handle)>("SoWinRenderArea_getBackgroundColor")(area));
  EXPECT_EQ(colour[2], 1.0f);
  bind<void (*)(Handle)>("SoWinRenderArea_render")(area);

  Handle viewer = bind<Handle (*)(Handle, const char*, int32_t, int32_t, int32_t)>(
      "SoWinPlaneViewer_create")(hidden, nullptr, 1, 3, 0);
  ASSERT_NE(viewer, nullptr);
  bind<void (*)(Handle, Handle)>("SoWinViewer_setSceneGraph")(viewer, scene);
  EXPECT_NE(bind<Handle (*)(Handle)>("SoWinViewer_getCamera")(viewer), nullptr);
  bind<void (*)(Handle, int32_t)>("SoWinViewer_setStereoViewing")(viewer, 5);
  EXPECT_EQ(bind<int32_t (*)(Handle)>("SoWinViewer_getStereoType")(viewer), 1);
  bind<void (*)(Handle, float)>("SoWinViewer_setSeekTime")(viewer, 1.5f);
  EXPECT_EQ(bind<float (*)(Handle)>("SoWinViewer_getSeekTime")(viewer), 1.5f);
  bind<void (*)(Handle)>("SoWinRenderArea_render")(viewer);

  const auto gone = bridgetest::run([&] {
    bind<void (*)(Handle)>("SoWinRenderArea_delete")(viewer);
    bind<void (*)(Handle)>("SoWinRenderArea_delete")(area);
    bind<Fn>("SoWin_close")();
  });
  EXPECT_EQ(gone.stderrText, "");
}

}  // namespace
