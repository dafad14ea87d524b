// The window table over X11. Every window is a record (class, title, style,
// geometry, parent, listeners); while a display is open it also has an X
// window. The table is guarded by one recursive lock, held across window
// procedures and listeners so that they may call back into the layer.
//
// The display connection is the layer's own: its errors are taken on that
// connection alone (the process's X error handler is never changed), and it
// is closed when the module that holds the layer is released.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <platform/lasting.h>
#include <platform/window.h>
#include <platform/window_x11.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "listener_list.h"

// Xlib's interface for extensions (per-connection error hooks), after the
// standard headers: it defines min and max as macros.
#include <X11/Xlibint.h>
#include <X11/extensions/shmproto.h>
#undef min
#undef max

namespace platform::window {
namespace {

// A window's handle is the address of its record.
struct Window {
  WindowInfo info;
  ::Window xwindow = 0;
  WindowProcedure procedure = nullptr;
  Colormap colormap = 0;  // own colormap of a window made with a visual
  bool destroying = false;
  uint64_t order = 0;  // creation order, for childWindows
  Window* nextDestroyed = nullptr;  // the windows destroyWindow takes down, in order
};

struct Registry {
  std::recursive_mutex lock;
  // Looked up by a name as given, without making a text of it.
  std::map<std::string, std::pair<ClassAtom, WindowClass>, std::less<>> classes;
  std::map<WindowHandle, std::unique_ptr<Window>> windows;
  std::map<::Window, WindowHandle> byXWindow;
  ListenerList listeners;
  ClassAtom nextAtom = 0xC000;
  uint64_t nextOrder = 1;

  bool displayTried = false;
  Display* display = nullptr;
  Atom wmProtocols = 0;
  Atom wmDeleteWindow = 0;
  int sharedMemoryRequest = -1;  // major opcode of MIT-SHM on the display, -1 without
};

// What it holds on the heap goes when the module is released
// (releaseDisplay below).
Registry& registry() { return lastingObject<Registry>(); }

thread_local uint32_t threadLastError = 0;
thread_local bool threadQuitPending = false;
thread_local int32_t threadQuitCode = 0;

int displayErrors = 0;

// Errors of the layer's display are recorded, never fatal: a window that
// vanished under a request must not end the host's process. They are taken
// on the connection itself, as Xlib unpacks each error and before it calls
// the process's handler, so that handler (the host's, Xlib's default, or
// one that another library sets for a while) stays what its owner made it,
// and errors of the host's own connections reach it as they always do.
// One error goes on: a failed shared-memory attach, which the GL driver
// provokes on purpose under a handler of its own to learn whether the
// server can share memory with the process (it cannot on a remote display
// or from another IPC namespace), and draws through plain images if not.
Bool recordDisplayError(Display*, XErrorEvent* event, xError*) {
  const Registry& r = registry();
  if (r.sharedMemoryRequest >= 0 && event->request_code == r.sharedMemoryRequest &&
      event->minor_code == X_ShmAttach)
    return True;
  ++displayErrors;
  threadLastError = (event->error_code == BadWindow || event->error_code == BadDrawable)
                        ? kInvalidWindowHandle
                        : kInvalidParameter;
  return False;
}

Display* openDisplayLocked(Registry& r) {
  if (r.displayTried) return r.display;
  r.displayTried = true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return nullptr;
  r.display = XOpenDisplay(nullptr);
  if (r.display != nullptr) {
    // Every error code, those of extensions included (0 is no error).
    for (int code = 1; code < 256; ++code) XESetWireToError(r.display, code, recordDisplayError);
    int event = 0, error = 0;
    if (!XQueryExtension(r.display, "MIT-SHM", &r.sharedMemoryRequest, &event, &error))
      r.sharedMemoryRequest = -1;
    r.wmProtocols = XInternAtom(r.display, "WM_PROTOCOLS", False);
    r.wmDeleteWindow = XInternAtom(r.display, "WM_DELETE_WINDOW", False);
  }
  return r.display;
}

Window* find(Registry& r, WindowHandle handle) {
  auto it = r.windows.find(handle);
  if (it == r.windows.end() || it->second->destroying) return nullptr;
  return it->second.get();
}

void notify(Registry& r, WindowHandle window, const Notification& n) {
  int32_t after = 0;
  while (const auto listener = r.listeners.next(window, after)) (*listener)(window, n);
}

// Links `window` and its live descendants after `tail` (the window first,
// then each child's subtree in creation order), marking them destroyed;
// returns the last one linked. Takes no memory: a window goes also when
// none is left.
Window* linkSubtree(Registry& r, Window* window, Window* tail) {
  if (tail != nullptr) tail->nextDestroyed = window;
  window->nextDestroyed = nullptr;
  window->destroying = true;
  tail = window;
  const WindowHandle handle = window;
  for (uint64_t last = 0;;) {
    Window* child = nullptr;
    for (const auto& [h, w] : r.windows)
      if (w->info.parent == handle && !w->destroying && w->order > last &&
          (child == nullptr || w->order < child->order))
        child = w.get();
    if (child == nullptr) return tail;
    last = child->order;
    tail = linkSubtree(r, child, tail);
  }
}

}  // namespace

ClassAtom registerClass(const WindowClass& windowClass) {
  if (windowClass.name == nullptr || windowClass.name[0] == '\0') {
    setLastError(kInvalidParameter);
    return 0;
  }
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (r.classes.count(windowClass.name) != 0) {
    setLastError(kClassAlreadyExists);
    return 0;
  }
  ClassAtom atom = r.nextAtom++;
  WindowClass copy = windowClass;
  copy.name = nullptr;  // the map key keeps the name
  copy.menuName = nullptr;
  r.classes.emplace(windowClass.name, std::make_pair(atom, copy));
  return atom;
}

bool unregisterClass(const char* name, void* /*instance*/) {
  if (name == nullptr) {
    setLastError(kInvalidParameter);
    return false;
  }
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.classes.find(name);
  if (it == r.classes.end()) {
    setLastError(kClassDoesNotExist);
    return false;
  }
  for (const auto& w : r.windows) {
    if (w.second->info.className == name) {
      setLastError(kClassHasWindows);
      return false;
    }
  }
  r.classes.erase(it);
  return true;
}

bool isClassRegistered(const char* name) {
  if (name == nullptr) return false;
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  return r.classes.count(name) != 0;
}

WindowHandle createWindowWithVisual(const char* className, const char* title, uint32_t style,
                                    int32_t x, int32_t y, int32_t width, int32_t height,
                                    WindowHandle parent, Visual* visual, int depth) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto cls = className != nullptr ? r.classes.find(className) : r.classes.end();
  if (cls == r.classes.end()) {
    setLastError(kClassNotFound);
    return nullptr;
  }
  Window* parentRecord = nullptr;
  if (parent != nullptr) {
    parentRecord = find(r, parent);
    if (parentRecord == nullptr) {
      setLastError(kInvalidWindowHandle);
      return nullptr;
    }
  } else if ((style & kStyleChild) != 0) {
    setLastError(kTopLevelChild);
    return nullptr;
  }
  auto made = std::make_unique<Window>();
  made->info = WindowInfo{className, title != nullptr ? title : "", style,
                          x, y, width, height, parent, (style & kStyleVisible) != 0};
  made->procedure = cls->second.second.procedure;
  made->order = r.nextOrder++;
  // In the table before anything of it is made on the display: what takes
  // memory after that is undone when none is left.
  Window* window = made.get();
  r.windows.emplace(window, std::move(made));
  Display* d = openDisplayLocked(r);
  if (d != nullptr) {
    const int screen = DefaultScreen(d);
    const ::Window xparent =
        parentRecord != nullptr && parentRecord->xwindow != 0 ? parentRecord->xwindow
                                                              : RootWindow(d, screen);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask | CWBorderPixel;
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | FocusChangeMask;
    if (visual != nullptr) {
      attributes.colormap = XCreateColormap(d, xparent, visual, AllocNone);
      mask |= CWColormap;
      window->colormap = attributes.colormap;
    }
    window->xwindow = XCreateWindow(
        d, xparent, x, y, static_cast<unsigned>(std::max(width, 1)),
        static_cast<unsigned>(std::max(height, 1)), 0, visual != nullptr ? depth : CopyFromParent,
        InputOutput, visual != nullptr ? visual : CopyFromParent, mask, &attributes);
    if (window->xwindow != 0) {
      XStoreName(d, window->xwindow, window->info.title.c_str());
      if (parent == nullptr) XSetWMProtocols(d, window->xwindow, &r.wmDeleteWindow, 1);
      if (window->info.visible) XMapWindow(d, window->xwindow);
    }
  }
  try {
    if (window->xwindow != 0) r.byXWindow[window->xwindow] = window;
  } catch (...) {
    XDestroyWindow(d, window->xwindow);
    if (window->colormap != 0) XFreeColormap(d, window->colormap);
    XFlush(d);
    r.windows.erase(window);
    throw;
  }
  if (d != nullptr) XFlush(d);
  return window;
}

WindowHandle createWindow(const char* className, const char* title, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height,
                          WindowHandle parent, void* /*menu*/, void* /*instance*/,
                          void* /*creationData*/) {
  return createWindowWithVisual(className, title, style, x, y, width, height, parent, nullptr,
                                0);
}

bool destroyWindow(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Window* record = find(r, window);
  if (record == nullptr) {
    setLastError(kInvalidWindowHandle);
    return false;
  }
  // The window first, then its children; each still exists while it hears
  // of its destruction. All are marked first, so that a procedure destroying
  // its own window again gets a failure instead of a second round. (Only
  // this call takes their records out of the table.)
  linkSubtree(r, record, nullptr);
  for (Window* w = record; w != nullptr; w = w->nextDestroyed) {
    notify(r, w, Notification{Notification::kDestroying});
    sendMessage(w, kMsgDestroy, 0, 0);
  }
  const ::Window xwindow = record->xwindow;
  if (xwindow != 0 && r.display != nullptr) {
    XDestroyWindow(r.display, xwindow);
    XFlush(r.display);
  }
  for (Window* w = record; w != nullptr;) {
    Window* next = w->nextDestroyed;
    if (w->xwindow != 0) r.byXWindow.erase(w->xwindow);
    if (w->colormap != 0 && r.display != nullptr) XFreeColormap(r.display, w->colormap);
    r.listeners.removeWindow(w);
    r.windows.erase(w);
    w = next;
  }
  return true;
}

bool setWindowPos(WindowHandle window, WindowHandle /*insertAfter*/, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t /*flags*/) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Window* record = find(r, window);
  if (record == nullptr) {
    setLastError(kInvalidWindowHandle);
    return false;
  }
  WindowInfo& info = record->info;
  const bool resized = info.width != width || info.height != height;
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  if (record->xwindow != 0 && r.display != nullptr) {
    XMoveResizeWindow(r.display, record->xwindow, x, y, static_cast<unsigned>(std::max(width, 1)),
                      static_cast<unsigned>(std::max(height, 1)));
    XFlush(r.display);
  }
  if (resized) {
    notify(r, window, Notification{Notification::kResized, width, height});
    const uint32_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
    sendMessage(window, kMsgSize, 0, static_cast<intptr_t>(w | (h << 16)));
  }
  return true;
}

bool isWindow(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  return window != nullptr && find(r, window) != nullptr;
}

bool windowInfo(WindowHandle window, WindowInfo& info) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Window* record = find(r, window);
  if (record == nullptr) return false;
  info = record->info;
  return true;
}

bool clientSize(WindowHandle window, int32_t& width, int32_t& height) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Window* record = find(r, window);
  if (record == nullptr) return false;
  width = record->info.width;  // an X window has no frame of its own
  height = record->info.height;
  return true;
}

bool showWindow(WindowHandle window, bool show) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Window* record = find(r, window);
  if (record == nullptr) {
    setLastError(kInvalidWindowHandle);
    return false;
  }
  record->info.visible = show;
  if (record->xwindow != 0 && r.display != nullptr) {
    if (show)
      XMapWindow(r.display, record->xwindow);
    else
      XUnmapWindow(r.display, record->xwindow);
    XFlush(r.display);
  }
  return true;
}

WindowHandle parentWindow(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Window* record = find(r, window);
  return record != nullptr ? record->info.parent : nullptr;
}

std::vector<WindowHandle> childWindows(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  std::vector<WindowHandle> subtree;
  if (find(r, window) == nullptr) return subtree;
  std::vector<std::pair<uint64_t, WindowHandle>> children;
  for (const auto& [handle, w] : r.windows)
    if (w->info.parent == window && !w->destroying) children.emplace_back(w->order, handle);
  std::sort(children.begin(), children.end());
  for (const auto& c : children) subtree.push_back(c.second);
  return subtree;
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  auto it = r.windows.find(window);
  // The destroy notification reaches a window that is already marked.
  if (it == r.windows.end() || (it->second->destroying && message != kMsgDestroy)) return 0;
  WindowProcedure procedure = it->second->procedure;
  if (procedure == nullptr) return defaultWindowProcedure(window, message, wParam, lParam);
  return procedure(window, message, wParam, lParam);
}

intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t /*wParam*/,
                                intptr_t /*lParam*/) {
  if (message == kMsgClose) destroyWindow(window);
  return 0;
}

void postQuitMessage(int32_t exitCode) {
  threadQuitPending = true;
  threadQuitCode = exitCode;
}

bool takeQuitMessage(int32_t* exitCode) {
  if (!threadQuitPending) return false;
  threadQuitPending = false;
  if (exitCode != nullptr) *exitCode = threadQuitCode;
  return true;
}

int32_t addListener(WindowHandle window, Listener listener) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (find(r, window) == nullptr) return 0;
  return r.listeners.add(window, std::move(listener));
}

void removeListener(int32_t id) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  r.listeners.remove(id);
}

bool windowsServedOnOtherThreads() { return false; }

bool hasDisplay() { return x11Display() != nullptr; }

Display* x11Display() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  return openDisplayLocked(r);
}

::Window x11Window(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  // Also while the window hears of its destruction.
  auto it = r.windows.find(window);
  return it != r.windows.end() ? it->second->xwindow : 0;
}

int32_t processPendingEvents() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Display* d = r.display;
  if (d == nullptr) return 0;
  int32_t handled = 0;
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    ++handled;
    auto it = r.byXWindow.find(event.xany.window);
    if (it == r.byXWindow.end()) continue;  // a window gone already
    WindowHandle window = it->second;
    if (event.type == ClientMessage && event.xclient.message_type == r.wmProtocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == r.wmDeleteWindow) {
      sendMessage(window, kMsgClose, 0, 0);
      continue;
    }
    if (event.type == ConfigureNotify) {
      // Sizes set by others (a window manager resizing a top-level window)
      // reach the record and are announced like our own.
      Window* record = find(r, window);
      const XConfigureEvent& c = event.xconfigure;
      // Child windows are sized only through setWindowPos.
      if (record != nullptr && record->info.parent == nullptr &&
          (record->info.width != c.width || record->info.height != c.height)) {
        record->info.width = c.width;
        record->info.height = c.height;
        notify(r, window, Notification{Notification::kResized, c.width, c.height});
        const uint32_t w = static_cast<uint16_t>(c.width), h = static_cast<uint16_t>(c.height);
        sendMessage(window, kMsgSize, 0, static_cast<intptr_t>(w | (h << 16)));
      }
    }
    Notification n{Notification::kDisplayEvent};
    n.displayEvent = &event;
    notify(r, window, n);
  }
  return handled;
}

bool waitForEvents(int32_t timeoutMs) {
  Display* d = x11Display();
  if (d == nullptr) {
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    XFlush(d);
    if (XPending(d) > 0) return true;
  }
  pollfd fd{ConnectionNumber(d), POLLIN, 0};
  return poll(&fd, 1, timeoutMs) > 0;
}

int32_t takeDisplayErrorCount() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (r.display != nullptr) XSync(r.display, False);
  const int32_t n = displayErrors;
  displayErrors = 0;
  return n;
}

uint32_t lastError() { return threadLastError; }
void setLastError(uint32_t code) { threadLastError = code; }

std::string errorMessage(uint32_t code) {
  switch (code) {
    case kNoError: return "The operation completed successfully.\r\n";
    case kInvalidParameter: return "The parameter is incorrect.\r\n";
    case kInvalidWindowHandle: return "Invalid window handle.\r\n";
    case kTopLevelChild: return "Cannot create a top-level child window.\r\n";
    case kClassNotFound: return "Cannot find window class.\r\n";
    case kClassAlreadyExists: return "Class already exists.\r\n";
    case kClassDoesNotExist: return "Class does not exist.\r\n";
    case kClassHasWindows: return "Class still has open windows.\r\n";
    default: return "";
  }
}

namespace {

// The module that holds the layer is released (or the process ends): what
// the layer took goes back. Windows still open (a host that released the
// module with a viewer open) are destroyed first, as destroyWindow does, so
// that the code living in them gives back what it made on the display (GL
// contexts) while the connection is still open. Then the connection is
// closed, which also ends what the GL driver keeps for it (its screen and
// threads), and the table is emptied. Later calls find no display and no
// window, as without a display.
void releaseDisplay() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  std::vector<WindowHandle> topLevel;
  for (const auto& [handle, w] : r.windows)
    if (w->info.parent == nullptr && !w->destroying) topLevel.push_back(handle);
  for (WindowHandle w : topLevel) destroyWindow(w);
  if (r.display != nullptr) {
    XCloseDisplay(r.display);
    r.display = nullptr;
  }
  r.windows.clear();
  r.byXWindow.clear();
  r.listeners.clear();
  r.classes.clear();
}
OnRelease displayRelease(releaseDisplay);

}  // namespace

}  // namespace platform::window
