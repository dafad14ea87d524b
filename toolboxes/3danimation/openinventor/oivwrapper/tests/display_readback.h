// Helpers of the window tests that run against a real display: letting the
// display catch up and reading pixels back from a window.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <platform/window_x11.h>
#include <scenewindow/SoWin.h>

#include <chrono>
#include <thread>

#include "x11_pixel.h"

namespace displaytest {

// Lets the display catch up: events are handled and sensors run.
inline void settle() {
  namespace pw = platform::window;
  for (int i = 0; i < 5; ++i) {
    XSync(pw::x11Display(), False);
    pw::processPendingEvents();
    SoWin::processSensorQueues();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// One pixel of a window as read back from the display (x from the left,
// y from the top), as red, green and blue from 0 to 255.
inline void pixel(SoWinWindow window, int x, int y, int rgb[3]) {
  namespace pw = platform::window;
  x11Pixel(pw::x11Display(), pw::x11Window(window), x, y, rgb);
}

}  // namespace displaytest
