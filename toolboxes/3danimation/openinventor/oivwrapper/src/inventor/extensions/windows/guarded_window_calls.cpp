/*
 * Each checked call forwards to the platform function, then on a null handle, zero atom or false
 * result calls reportWin32Error before handing that result back unchanged; whether a box appears
 * rests on one file-wide switch.
 */
#include "guarded_window_calls.h"

#include <string>

namespace scenebridge {

namespace pw = platform::window;

namespace {
// Starts on; releaseModule turns it off for its whole run and back on at its end.
bool reportsOn = true;
}  // namespace

void setWindowErrorsReported(bool reported) { reportsOn = reported; }

void reportWin32Error() {
  if (!reportsOn) return;
  const uint32_t code = pw::lastError();
  // A failure that set no last error shows no box.
  if (code == 0) return;
  const std::string text = pw::errorMessage(code);
  // Owner null: being task-modal, the box blocks the thread's windows until answered.
  pw::messageBox(nullptr, text.c_str(), "Win32API",
                 pw::kTaskModal | pw::kIconStop | pw::kOk);
}

WindowHandle createWindowChecked(const char* className, const char* title, uint32_t style,
                                 int32_t x, int32_t y, int32_t width, int32_t height,
                                 WindowHandle parent, void* menu, void* instance,
                                 void* creationData) {
  WindowHandle window = pw::createWindow(className, title, style, x, y, width, height, parent,
                                         menu, instance, creationData);
  if (window == nullptr) reportWin32Error();
  return window;
}

bool destroyWindowChecked(WindowHandle window) {
  const bool done = pw::destroyWindow(window);
  if (!done) reportWin32Error();
  return done;
}

ClassAtom registerClassChecked(const WindowClass& windowClass) {
  const ClassAtom atom = pw::registerClass(windowClass);
  if (atom == 0) reportWin32Error();
  return atom;
}

bool unregisterClassChecked(const char* name) {
  const bool done = pw::unregisterClass(name, nullptr);
  if (!done) reportWin32Error();
  return done;
}

bool setWindowPosChecked(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y,
                         int32_t width, int32_t height, uint32_t flags) {
  const bool done = pw::setWindowPos(window, insertAfter, x, y, width, height, flags);
  if (!done) reportWin32Error();
  return done;
}

// Only a query: false is an answer, not a failure, so it is never reported.
bool isWindowAlive(WindowHandle window) { return pw::isWindow(window); }

}  // namespace scenebridge
