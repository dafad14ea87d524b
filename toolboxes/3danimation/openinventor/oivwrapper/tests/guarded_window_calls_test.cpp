// Guarded window-system calls: each failure shows one "Win32API" message box
// with the system's text for the last error and hands the failed result on.
#include <gtest/gtest.h>

#include "extensions/windows/guarded_window_calls.h"

namespace {

namespace pw = platform::window;
using namespace scenebridge;

class GuardedWindowCalls : public testing::Test {
 protected:
  // Both resets are needed: the recorded boxes are cleared so counts start at zero, and the last
  // error is set to 0 so no code from an earlier test is left for the report to show.
  void SetUp() override {
    pw::clearShownMessageBoxes();
    pw::setLastError(0);
  }

  // Exactly one box must have been shown, with no owner and a task-modal OK box with a stop icon.
  // The record is then cleared so the next check in the same test counts only later boxes.
  static void expectOneBox(const char* text) {
    const auto boxes = pw::shownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Win32API");
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].style, pw::kTaskModal | pw::kIconStop | pw::kOk);
    EXPECT_EQ(boxes[0].owner, nullptr);
    pw::clearShownMessageBoxes();
  }
};

TEST_F(GuardedWindowCalls, SucceedingCallsShowNothing) {
  pw::WindowClass wc;
  wc.name = "GuardedTestClass";
  ASSERT_NE(registerClassChecked(wc), 0);
  WindowHandle w = createWindowChecked("GuardedTestClass", "t", 0, 1, 2, 30, 40, nullptr, nullptr,
                                       nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(isWindowAlive(w));
  EXPECT_TRUE(setWindowPosChecked(w, nullptr, 5, 6, 70, 80, 0));
  pw::WindowInfo info;
  ASSERT_TRUE(pw::windowInfo(w, info));
  // The width read back is 70, the value passed to setWindowPosChecked, so the move took effect.
  EXPECT_EQ(info.width, 70);
  EXPECT_TRUE(destroyWindowChecked(w));
  EXPECT_FALSE(isWindowAlive(w));
  EXPECT_TRUE(unregisterClassChecked("GuardedTestClass"));
  EXPECT_TRUE(pw::shownMessageBoxes().empty());
}

TEST_F(GuardedWindowCalls, EachFailureIsReportedOnceWithItsText) {
  pw::WindowClass wc;
  wc.name = "GuardedTwice";
  ASSERT_NE(registerClassChecked(wc), 0);
  // The second registration of the same name answers 0 and shows exactly one box.
  EXPECT_EQ(registerClassChecked(wc), 0);
  expectOneBox("Class already exists.\r\n");

  EXPECT_EQ(createWindowChecked("NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                nullptr),
            nullptr);
  expectOneBox("Cannot find window class.\r\n");

  // The address of a local int is a handle the window layer never made, so each checked call given
  // it fails.
  int notAWindow = 0;
  EXPECT_FALSE(destroyWindowChecked(&notAWindow));
  expectOneBox("Invalid window handle.\r\n");
  EXPECT_FALSE(setWindowPosChecked(&notAWindow, nullptr, 0, 0, 1, 1, 0));
  expectOneBox("Invalid window handle.\r\n");
  // isWindowAlive answers false here without showing any box.
  EXPECT_FALSE(isWindowAlive(&notAWindow));
  EXPECT_TRUE(pw::shownMessageBoxes().empty());

  EXPECT_TRUE(unregisterClassChecked("GuardedTwice"));
  EXPECT_FALSE(unregisterClassChecked("GuardedTwice"));
  expectOneBox("Class does not exist.\r\n");
}

TEST_F(GuardedWindowCalls, NoErrorCodeShowsNothing) {
  // SetUp left the last error at 0, so this report has no code to show.
  reportWin32Error();
  EXPECT_TRUE(pw::shownMessageBoxes().empty());
}

}  // namespace
