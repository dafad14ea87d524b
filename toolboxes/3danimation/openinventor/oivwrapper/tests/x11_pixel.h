// One pixel of an X window as read back from the display (x from the left,
// y from the top), as red, green and blue from 0 to 255.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

namespace displaytest {

inline void x11Pixel(Display* d, ::Window window, int x, int y, int rgb[3]) {
  XImage* image = XGetImage(d, window, x, y, 1, 1, AllPlanes, ZPixmap);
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
