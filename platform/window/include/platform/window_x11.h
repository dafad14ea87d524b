// X11 access to the window layer, for the scene-window binding and tests:
// the shared display connection, the X window behind a handle, and windows
// made with a given visual (OpenGL windows).
#pragma once

#include <X11/Xlib.h>

#include <platform/window.h>

namespace platform::window {

// The process's display connection, null when none could be opened.
Display* x11Display();
// The X window of a live handle, 0 when it has none.
::Window x11Window(WindowHandle window);
// Creates a window like createWindow, with the given visual and depth for
// its X window (null visual: the parent's).
WindowHandle createWindowWithVisual(const char* className, const char* title, uint32_t style,
                                    int32_t x, int32_t y, int32_t width, int32_t height,
                                    WindowHandle parent, Visual* visual, int depth);

}  // namespace platform::window
