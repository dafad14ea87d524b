// Window-system interface used by the deliverables in place of the
// platform's own window functions.
//
// The interface follows what callers expect of those functions: windows are
// opaque handles, window classes are registered by name and identified by a
// non-zero atom, failed calls leave an error code for the calling thread
// that errorMessage() turns into text. This implementation keeps windows as
// records in a process-wide table (no display needed); a display-backed
// implementation can replace the source files behind the same header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::window {

using WindowHandle = void*;
using ClassAtom = uint16_t;

// Error codes left by failed calls (the numbers the host knows them by).
enum ErrorCode : uint32_t {
  kNoError = 0,
  kInvalidParameter = 87,
  kInvalidWindowHandle = 1400,
  kClassNotFound = 1407,
  kClassAlreadyExists = 1410,
  kClassDoesNotExist = 1411,
  kClassHasWindows = 1412,
};

// A window class record; only the fields the callers use.
struct WindowClass {
  uint32_t style = 0;
  void* procedure = nullptr;  // message procedure, kept for the window
  void* instance = nullptr;   // module instance, kept, not interpreted
  const char* name = nullptr;
};

struct WindowInfo {
  std::string className;
  std::string title;
  uint32_t style = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  WindowHandle parent = nullptr;
};

// Registers a class; 0 (and an error code) when the name is missing or taken.
ClassAtom registerClass(const WindowClass& windowClass);
// Unregisters a class by name; false when it does not exist or has windows.
bool unregisterClass(const char* name, void* instance);
// Creates a window of a registered class; null on failure.
WindowHandle createWindow(const char* className, const char* title, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height,
                          WindowHandle parent, void* menu, void* instance,
                          void* creationData);
// Destroys a window and its child windows; false for a handle that is not
// a live window.
bool destroyWindow(WindowHandle window);
// Moves and sizes a window; false for a handle that is not a live window.
bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t flags);
bool isWindow(WindowHandle window);
// What a live window was made with; false for any other handle.
bool windowInfo(WindowHandle window, WindowInfo& info);

// The calling thread's last error code.
uint32_t lastError();
void setLastError(uint32_t code);
// The system's message text for an error code (empty for unknown codes).
std::string errorMessage(uint32_t code);

// Message boxes never block: each one is written to standard error as
// "[caption] text" followed by a line end and recorded for tests.
enum MessageBoxStyle : uint32_t {
  kOk = 0x0,
  kIconStop = 0x10,
  kIconInformation = 0x40,
  kTaskModal = 0x2000,
};
constexpr int32_t kIdOk = 1;
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  uint32_t style = 0;
  WindowHandle owner = nullptr;
};
int32_t messageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style);
std::vector<MessageBoxRecord> shownMessageBoxes();
void clearShownMessageBoxes();

}  // namespace platform::window
