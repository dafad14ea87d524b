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
  Display* d = pw::x11Display();
  XImage* image = XGetImage(d, pw::x11Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  const unsigned long p = XGetPixel(image, 0, 0);
  auto channel = [&](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>((p >> shift) & mask) * 255 / static_cast<int>(mask);
  };
  rgb[0] = channel(image->red_mask);
  rgb[1] = channel(image->green_mask);
  rgb[2] = channel(image->blue_mask);
  XDestroyImage(image);
}

}  // namespace displaytest
