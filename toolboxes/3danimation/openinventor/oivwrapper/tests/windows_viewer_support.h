// Helpers of the Windows tests that show the bridge's viewers in a host's
// window: the host's window, letting the windows catch up and what a render
// area drew.
#pragma once

#include <windows.h>

#include <GL/gl.h>

#include <string>

#include "bridge_host.h"

namespace bridgetest {

// A top-level window of the host's own, for the bridge's windows to live in.
class HostWindow {
 public:
  HostWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "BridgeTestHost";
    RegisterClassA(&wc);  // a second test finds it registered
    window_ = CreateWindowExA(0, "BridgeTestHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                              0, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~HostWindow() {
    if (IsWindow(window_)) DestroyWindow(window_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Lets the windows catch up: their queued messages are handled.
inline void settle() {
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(20);
  }
}

inline std::string className(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// One pixel of the frame a render area drew (x from the left, y from the top
// of its window), read from its window's frame buffer through a GL context
// of the host's own on the window's device context. (Wine leaves a child
// window's GL output out of what GDI reads back from the screen.)
inline COLORREF drawnPixel(HWND area, int x, int y) {
  HDC dc = GetDC(area);
  HGLRC own = wglCreateContext(dc);
  unsigned char rgba[4] = {0, 0, 0, 0};
  if (own != nullptr && wglMakeCurrent(dc, own)) {
    RECT client;
    GetClientRect(area, &client);
    // The area draws into the back buffer; this driver's swap copies the
    // frame out and leaves it there.
    glReadBuffer(GL_BACK);
    glReadPixels(x, client.bottom - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    wglMakeCurrent(nullptr, nullptr);
  }
  if (own != nullptr) wglDeleteContext(own);
  ReleaseDC(area, dc);
  return RGB(rgba[0], rgba[1], rgba[2]);
}

}  // namespace bridgetest
