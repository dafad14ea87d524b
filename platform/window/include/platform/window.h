// Window-system interface used by the deliverables in place of the
// platform's own window functions.
//
// The interface follows what callers expect of those functions: windows are
// opaque handles, window classes are registered by name and identified by a
// non-zero atom, failed calls leave an error code for the calling thread
// that errorMessage() turns into text. Window procedures get the close
// request and the destroy notification; postQuitMessage leaves a quit
// message for the thread's message loop.
//
// Two halves, chosen by the build. On Windows every function forwards to
// the system's own (windows, classes, procedures, the thread's message
// queue and last error are the system's). Elsewhere windows are records in
// a process-wide table; while an X display can be opened each window also
// has an X window (children inside their parent's X window), so the table
// works without a display and windows are real when one is there.
#pragma once

#include <platform/export.h>

#include <cstdint>
#include <functional>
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
  kTopLevelChild = 1406,
  kClassNotFound = 1407,
  kClassAlreadyExists = 1410,
  kClassDoesNotExist = 1411,
  kClassHasWindows = 1412,
};

// Messages a window procedure receives (the numbers the host knows).
enum Message : uint32_t {
  kMsgDestroy = 0x0002,  // the window is being destroyed (before its children)
  kMsgSize = 0x0005,     // new client size: lParam low word width, high word height
  kMsgClose = 0x0010,    // close request (window manager's close, or sent)
  kMsgQuit = 0x0012,
};

// Flags of setWindowPos (the X11 half ignores them).
enum WindowPosFlags : uint32_t {
  kPosNoZOrder = 0x0004,    // keep the window's place among its siblings
  kPosNoActivate = 0x0010,  // do not activate the window
};

// Window styles the layer interprets.
enum WindowStyle : uint32_t {
  kStyleOverlappedWindow = 0x00CF0000,  // caption, system menu, sizing border, boxes
  kStyleClipSiblings = 0x04000000,
  kStyleClipChildren = 0x02000000,
  kStyleVisible = 0x10000000,
  kStyleChild = 0x40000000,
};

// Class styles.
constexpr uint32_t kClassOwnDC = 0x0020;

// A window procedure; on Windows it is the system's own (callee-pops), so
// procedures are written with the marker:
//   intptr_t CALLEE_POPS procedure(WindowHandle, uint32_t, uintptr_t, intptr_t);
using WindowProcedure = intptr_t(CALLEE_POPS*)(WindowHandle window, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam);

// Stock resources a class record may name (kept, not drawn).
constexpr uintptr_t kApplicationIcon = 32512;
constexpr uintptr_t kArrowCursor = 32512;
constexpr uintptr_t kWindowColorBrush = 5 + 1;  // system colour "window" plus one

// A window class record; only the fields the callers use.
struct WindowClass {
  uint32_t style = 0;
  WindowProcedure procedure = nullptr;  // null: default handling only
  int32_t classExtraBytes = 0;
  int32_t windowExtraBytes = 0;
  // The module the class belongs to; null: the module that holds this layer
  // (below).
  void* instance = nullptr;
  uintptr_t icon = 0;
  uintptr_t cursor = 0;
  uintptr_t background = 0;
  const char* menuName = nullptr;
  const char* name = nullptr;
};

struct WindowInfo {
  std::string className;
  std::string title;
  uint32_t style = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  WindowHandle parent = nullptr;
  bool visible = false;
};

// Classes belong to a module. On Windows a class registered, looked for,
// unregistered or used for a window without an instance is the one of the
// module that holds this layer (the library linking it, not the host's
// program), so each loaded copy of a library has classes of its own and
// never finds one that an unloaded copy left behind. The X11 half keeps one
// registry per module that links it, and takes no instance.
//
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
// What a live window is: class, title, style, position (in its parent's
// client area; top-level windows on the screen), outer size, parent (for a
// top-level window its owner) and whether it is shown itself; false for any
// other handle.
bool windowInfo(WindowHandle window, WindowInfo& info);
// The size of a live window's client area (where its children and drawing
// go); false for any other handle.
bool clientSize(WindowHandle window, int32_t& width, int32_t& height);
// Shows (maps) or hides a window; false for a handle that is not live.
bool showWindow(WindowHandle window, bool show);
// The parent of a live child window, else null.
WindowHandle parentWindow(WindowHandle window);
// The live direct children of a window (in creation order).
std::vector<WindowHandle> childWindows(WindowHandle window);
// Whether a class of that name is registered.
bool isClassRegistered(const char* name);

// Calls the window's procedure (default handling when its class has none);
// 0 for a handle that is not live.
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Default handling: a close request destroys the window; others return 0.
intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
// Leaves a quit message with the exit code for the calling thread's message
// loop; takeQuitMessage removes it (false when none is pending).
void postQuitMessage(int32_t exitCode);
bool takeQuitMessage(int32_t* exitCode);

// Notifications for code that lives in a window (render areas): new client
// sizes, the destroy notification (sent while the window still exists, before
// the window's procedure hears of it) and, with X11, the raw events of the
// display (an XEvent*).
struct Notification {
  enum Kind { kResized, kDestroying, kDisplayEvent } kind;
  int32_t width = 0, height = 0;
  const void* displayEvent = nullptr;
};
using Listener = std::function<void(WindowHandle, const Notification&)>;
// Returns an id for removeListener; listeners of a window go with it.
int32_t addListener(WindowHandle window, Listener listener);
void removeListener(int32_t id);

// True when a window that runs code of the module this layer is linked into
// (a window of one of its classes, or one it listens to) belongs to a thread
// other than the calling one, or is the child of a window of another
// thread: the calling thread can neither destroy it nor take the module's
// code off it without waiting for that thread or sending to it. Windows
// belong to no thread on X11: always false there.
bool windowsServedOnOtherThreads();

// A message of the system's queue as a window hears it (Windows: the raw
// event a window's code gets in place of an XEvent).
struct WindowMessage {
  WindowHandle window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// The display: whether one could be opened (tried once per process, on the
// first call of any function that needs it; Windows always has one), and
// event handling over it.
bool hasDisplay();
// Dispatches the pending events (X11: close requests to the window
// procedures, the rest to the listeners; Windows: the thread's queued
// messages to their windows, a quit message kept for takeQuitMessage);
// the number handled.
int32_t processPendingEvents();
// Waits up to timeoutMs for events (sleeps without a display); true when
// events are waiting.
bool waitForEvents(int32_t timeoutMs);
// The number of errors the display reported since the last call (after a
// round trip). The handler records them instead of ending the process, and
// leaves an invalid-window-handle or invalid-parameter code as the thread's
// last error.
int32_t takeDisplayErrorCount();

// The calling thread's last error code.
uint32_t lastError();
void setLastError(uint32_t code);
// The system's message text for an error code (empty for unknown codes).
std::string errorMessage(uint32_t code);

// Message boxes never block here: each one is written to standard error as
// "[caption] text" followed by a line end and recorded for tests. On Windows
// they are the system's (modal) message boxes, and nothing is recorded.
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
