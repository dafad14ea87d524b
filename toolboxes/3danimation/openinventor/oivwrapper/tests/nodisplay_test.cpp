// Without a display: the window binding's start reports that once through
// the message sink, and the viewer and its container still work as records.
#include <cstdlib>

#include "bridge_host.h"

namespace {

using bridgetest::bind;
using Fn = void (*)();

TEST(NoDisplay, StartReportsOnceAndTheViewerStillWorks) {
  unsetenv("DISPLAY");  // before the bridge first looks for one
  const auto start = bridgetest::run([] {
    bind<Fn>("SoWin_init")();
    bind<Fn>("SoWin_close")();
    bind<Fn>("SoWin_init")();
  });
  EXPECT_EQ(start.thrown, "");
  EXPECT_EQ(start.stderrText,
            "[SoWin] no display could be opened: scene windows are not shown\n");

  void* hidden = bind<void* (*)(int32_t)>("UbSoWinShadowWidget_getWidget")(0);
  ASSERT_NE(hidden, nullptr);
  void* viewer = nullptr;
  void* container = nullptr;
  const auto made = bridgetest::run([&] {
    container = bind<void* (*)(void**, void*)>("SoWinExaminerViewer_create_widget")(&viewer,
                                                                                   hidden);
  });
  EXPECT_EQ(made.stderrText, "");
  ASSERT_NE(viewer, nullptr);
  EXPECT_NE(container, nullptr);
  bind<void (*)(void*, int32_t)>("SoWinExaminerViewer_setFeedbackSize")(viewer, 12);
  EXPECT_EQ(bind<int32_t (*)(void*)>("SoWinExaminerViewer_getFeedbackSize")(viewer), 12);
  EXPECT_EQ(bind<int32_t (*)()>("Wrapper_glGetError")(), 0);

  // Deleting it leaves the quit message that ends the next main loop.
  const auto gone = bridgetest::run([&] {
    bind<void (*)(void*)>("SoWinExaminerViewer_delete")(viewer);
    bind<Fn>("SoWin_mainLoop")();
    bind<Fn>("SoWin_close")();
  });
  EXPECT_EQ(gone.stderrText, "");
}

}  // namespace
