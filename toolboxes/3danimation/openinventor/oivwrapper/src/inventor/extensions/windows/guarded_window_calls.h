// Window-system calls for the bridge's own windows. Each reports a failure
// once in a "Win32API" message box with the system's text for the thread's
// last error, and hands the failed result back to the caller.
#pragma once

#include <platform/window.h>

#include <cstdint>

namespace scenebridge {

using platform::window::ClassAtom;
using platform::window::WindowClass;
using platform::window::WindowHandle;

// Creates a window (extended style 0); a null handle is reported.
WindowHandle createWindowChecked(const char* className, const char* title, uint32_t style,
                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                 WindowHandle parent, void* menu, void* instance,
                                 void* creationData);
// Destroys a window; a failure is reported.
bool destroyWindowChecked(WindowHandle window);
// Registers a window class; a zero atom is reported.
ClassAtom registerClassChecked(const WindowClass& windowClass);
// Unregisters a window class by name (instance null); a failure is reported.
bool unregisterClassChecked(const char* name);
// Moves and sizes a window; a failure is reported.
bool setWindowPosChecked(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y,
                         int32_t width, int32_t height, uint32_t flags);
// Whether the handle is a live window; not reported.
bool isWindowAlive(WindowHandle window);

// Shows the thread's last window-system error in a task-modal "Win32API"
// message box with the stop icon and an OK button; does nothing when the
// last error is 0, or while reports are off.
void reportWin32Error();

// Turns the reports off (while the library is being released: a box would
// wait for someone to answer it, under the loader's lock) and on again.
void setWindowErrorsReported(bool reported);

}  // namespace scenebridge
