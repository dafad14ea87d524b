// The window layer on Windows: every call forwards to the system's own
// window functions. Window classes, windows, procedures, the message queue
// and the last error are the system's; the layer adds only the listeners,
// which hear a window's messages through a subclass of the window.
#include <windows.h>
#include <commctrl.h>

#include <platform/host_call.h>
#include <platform/thread_slot.h>
#include <platform/window.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "listener_list.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the linker's: this module's own header

namespace platform::window {
namespace {

HWND hwnd(WindowHandle window) { return static_cast<HWND>(window); }

// A quit message that processPendingEvents took off the queue, kept for
// takeQuitMessage in slots of the system's thread-local storage: the
// compiler's thread-local variables are made from the heap at a thread's
// first use of them, and where the heap has nothing left the process ends.
platform::ThreadSlot quitPending;  // not null while a quit message is kept
platform::ThreadSlot quitCode;     // its exit code

bool quitKept() { return quitPending.get() != nullptr; }

int32_t keptQuitCode() {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(quitCode.get()));
}

// Keeps a quit message with `code`; where the slots cannot hold it, the
// thread's queue keeps it again (the system's quit flag).
void keepQuit(int32_t code) {
  if (quitPending.allocate() && quitCode.allocate() &&
      quitCode.set(reinterpret_cast<void*>(static_cast<intptr_t>(code))) &&
      quitPending.set(&quitPending)) {
    return;
  }
  PostQuitMessage(code);
}

void dropKeptQuit() {
  if (quitKept()) quitPending.set(nullptr);
}

struct Listeners {
  std::recursive_mutex lock;
  ListenerList entries;
};

Listeners& listeners() {
  static Listeners* l = new Listeners;  // outlives every caller, also at exit
  return *l;
}

constexpr UINT_PTR kSubclassId = 0x504C5753;  // the layer's one subclass

// Runs from the window's procedure, which the system calls from whatever
// loop dispatches the window's messages, the host's own too: nothing thrown
// may leave it (it cannot unwind through the system's frames and would end
// the host). Takes no memory itself, and runs each listener in the
// platform's armour: one that fails (memory ran out in it) has not heard
// the message, and the others still do.
void notify(WindowHandle window, const Notification& n) {
  Listeners& l = listeners();
  for (int32_t after = 0;;) {
    std::shared_ptr<const Listener> listener;
    {
      std::lock_guard<std::recursive_mutex> guard(l.lock);
      listener = l.entries.next(window, after);
    }
    if (listener == nullptr) return;
    platform::hostCall([&] { (*listener)(window, n); });
  }
}

// Hears a window's messages before its own procedure does.
LRESULT CALLBACK listenerSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED)
        notify(window, Notification{Notification::kResized, LOWORD(lParam), HIWORD(lParam)});
      break;
    case WM_DESTROY:
      notify(window, Notification{Notification::kDestroying});
      break;
    case WM_NCDESTROY: {
      // The window's last message: its listeners go with it.
      RemoveWindowSubclass(window, listenerSubclass, id);
      Listeners& l = listeners();
      std::lock_guard<std::recursive_mutex> guard(l.lock);
      l.entries.removeWindow(window);
      break;
    }
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

// The system's stock icon or cursor for a resource number, or none.
HICON stockIcon(uintptr_t id) {
  return id != 0 ? LoadIconA(nullptr, MAKEINTRESOURCEA(id)) : nullptr;
}
HCURSOR stockCursor(uintptr_t id) {
  return id != 0 ? LoadCursorA(nullptr, MAKEINTRESOURCEA(id)) : nullptr;
}

// A class registered without an instance belongs to the module this layer
// is linked into: its procedure lives there, and the class goes with it.
// (The system would take the host's program, where a class outlives the
// library that registered it.)
HINSTANCE classInstance(void* instance) {
  return instance != nullptr ? static_cast<HINSTANCE>(instance)
                             : reinterpret_cast<HINSTANCE>(&__ImageBase);
}

}  // namespace

ClassAtom registerClass(const WindowClass& windowClass) {
  WNDCLASSA wc{};
  wc.style = windowClass.style;
  // The layer's procedures are the system's (same arguments, callee-pops).
  auto* procedure = reinterpret_cast<void (*)()>(windowClass.procedure);
  wc.lpfnWndProc =
      procedure != nullptr ? reinterpret_cast<WNDPROC>(procedure) : DefWindowProcA;
  wc.cbClsExtra = windowClass.classExtraBytes;
  wc.cbWndExtra = windowClass.windowExtraBytes;
  wc.hInstance = classInstance(windowClass.instance);
  wc.hIcon = stockIcon(windowClass.icon);
  wc.hCursor = stockCursor(windowClass.cursor);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(windowClass.background);
  wc.lpszMenuName = windowClass.menuName;
  wc.lpszClassName = windowClass.name;
  return RegisterClassA(&wc);
}

bool unregisterClass(const char* name, void* instance) {
  return UnregisterClassA(name, classInstance(instance)) != 0;
}

bool isClassRegistered(const char* name) {
  WNDCLASSA wc;
  return name != nullptr && GetClassInfoA(classInstance(nullptr), name, &wc) != 0;
}

WindowHandle createWindow(const char* className, const char* title, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height,
                          WindowHandle parent, void* menu, void* instance,
                          void* creationData) {
  return CreateWindowExA(0, className, title, style, x, y, width, height, hwnd(parent),
                         static_cast<HMENU>(menu), classInstance(instance), creationData);
}

bool destroyWindow(WindowHandle window) { return DestroyWindow(hwnd(window)) != 0; }

bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t flags) {
  return SetWindowPos(hwnd(window), hwnd(insertAfter), x, y, width, height, flags) != 0;
}

bool isWindow(WindowHandle window) { return window != nullptr && IsWindow(hwnd(window)) != 0; }

bool windowInfo(WindowHandle window, WindowInfo& info) {
  HWND w = hwnd(window);
  if (!isWindow(window)) return false;
  char name[256];
  const int nameLength = GetClassNameA(w, name, sizeof name);
  std::string title(static_cast<size_t>(GetWindowTextLengthA(w)) + 1, '\0');
  const int titleLength = GetWindowTextA(w, title.data(), static_cast<int>(title.size()));
  title.resize(static_cast<size_t>(std::max(titleLength, 0)));
  const auto style = static_cast<uint32_t>(GetWindowLongA(w, GWL_STYLE));
  RECT r;
  if (!GetWindowRect(w, &r)) return false;
  HWND parent = hwnd(parentWindow(window));
  if ((style & WS_CHILD) != 0)
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  info.className.assign(name, static_cast<size_t>(std::max(nameLength, 0)));
  info.title = title;
  info.style = style;
  info.x = r.left;
  info.y = r.top;
  info.width = r.right - r.left;
  info.height = r.bottom - r.top;
  info.parent = parent;
  info.visible = (style & WS_VISIBLE) != 0;
  return true;
}

bool clientSize(WindowHandle window, int32_t& width, int32_t& height) {
  RECT r;
  if (!isWindow(window) || !GetClientRect(hwnd(window), &r)) return false;
  width = r.right - r.left;
  height = r.bottom - r.top;
  return true;
}

bool showWindow(WindowHandle window, bool show) {
  if (!isWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ShowWindow(hwnd(window), show ? SW_SHOW : SW_HIDE);  // answers the old state, not success
  return true;
}

WindowHandle parentWindow(WindowHandle window) {
  if (!isWindow(window)) return nullptr;
  HWND w = hwnd(window);
  return (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) != 0 ? GetAncestor(w, GA_PARENT)
                                                        : GetWindow(w, GW_OWNER);
}

std::vector<WindowHandle> childWindows(WindowHandle window) {
  std::vector<WindowHandle> children;
  if (!isWindow(window)) return children;
  // Top of the stacking order first; new windows go on top, so the bottom
  // one is the oldest.
  for (HWND c = GetWindow(hwnd(window), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    children.push_back(c);
  std::reverse(children.begin(), children.end());
  return children;
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendMessageA(hwnd(window), message, wParam, lParam);
}

intptr_t defaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
  return DefWindowProcA(hwnd(window), message, wParam, lParam);
}

void postQuitMessage(int32_t exitCode) { PostQuitMessage(exitCode); }

bool takeQuitMessage(int32_t* exitCode) {
  int32_t code = 0;
  if (quitKept()) {
    code = keptQuitCode();
    dropKeptQuit();
  } else {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return false;
    code = static_cast<int32_t>(msg.wParam);
  }
  if (exitCode != nullptr) *exitCode = code;
  return true;
}

int32_t addListener(WindowHandle window, Listener listener) {
  if (!isWindow(window)) return 0;
  Listeners& l = listeners();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  // The entry first (it takes memory), then the subclass, added once per
  // window; a window of another thread cannot be subclassed and gets no
  // listener.
  const int32_t id = l.entries.add(window, std::move(listener));
  if (!SetWindowSubclass(hwnd(window), listenerSubclass, kSubclassId, 0)) {
    l.entries.remove(id);
    return 0;
  }
  return id;
}

// The subclass goes with a window's last listener: a window of the host
// outlives the library, and its messages must not come through a procedure
// of the library once that is released.
void removeListener(int32_t id) {
  Listeners& l = listeners();
  std::lock_guard<std::recursive_mutex> guard(l.lock);
  const WindowHandle window = l.entries.remove(id);
  if (window == nullptr || l.entries.listensTo(window)) return;
  if (isWindow(window)) RemoveWindowSubclass(hwnd(window), listenerSubclass, kSubclassId);
}

namespace {

// Whether a window of the process is one the calling thread cannot take
// down; goes through its children too. Reads only: nothing is sent.
struct ForeignSearch {
  DWORD thread = GetCurrentThreadId();
  bool found = false;
};

bool ownThread(HWND window, const ForeignSearch& search) {
  return GetWindowThreadProcessId(window, nullptr) == search.thread;
}

void checkWindow(HWND window, ForeignSearch& search) {
  if (reinterpret_cast<HINSTANCE>(GetClassLongPtrA(window, GCLP_HMODULE)) !=
      reinterpret_cast<HINSTANCE>(&__ImageBase))
    return;
  if (!ownThread(window, search)) {
    search.found = true;
    return;
  }
  HWND parent = GetAncestor(window, GA_PARENT);
  if (parent != nullptr && parent != GetDesktopWindow() && !ownThread(parent, search))
    search.found = true;
}

BOOL CALLBACK checkChild(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<ForeignSearch*>(data);
  checkWindow(window, search);
  return !search.found;
}

BOOL CALLBACK checkTopLevel(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<ForeignSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  checkWindow(window, search);
  if (!search.found) EnumChildWindows(window, checkChild, data);  // every depth
  return !search.found;
}

}  // namespace

bool windowsServedOnOtherThreads() {
  ForeignSearch search;
  {
    Listeners& l = listeners();
    std::lock_guard<std::recursive_mutex> guard(l.lock);
    if (l.entries.anyWindow([&](WindowHandle window) {
          return isWindow(window) && !ownThread(hwnd(window), search);
        }))
      return true;
  }
  EnumWindows(checkTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool hasDisplay() { return true; }

int32_t processPendingEvents() {
  int32_t handled = 0;
  MSG msg;
  while (!quitKept() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      keepQuit(static_cast<int32_t>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++handled;
  }
  return handled;
}

bool waitForEvents(int32_t timeoutMs) {
  if (quitKept()) return true;
  const auto timeout = static_cast<DWORD>(std::max(timeoutMs, 0));
  const DWORD wait =
      MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  return wait == WAIT_OBJECT_0;
}

int32_t takeDisplayErrorCount() { return 0; }  // the system reports through the last error

uint32_t lastError() { return GetLastError(); }
void setLastError(uint32_t code) { SetLastError(code); }

std::string errorMessage(uint32_t code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
      nullptr);
  std::string message(text != nullptr ? text : "", text != nullptr ? length : 0);
  if (text != nullptr) LocalFree(text);
  return message;
}

}  // namespace platform::window
