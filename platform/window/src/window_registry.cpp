/*
 * Keeps classes and windows in a single process-wide Registry guarded by one mutex; no display is
 * involved. Classes map each name to an atom and a copy of the class record, and windows map each
 * handle to the record it owns. A window needs a registered class and a live parent (or none);
 * destroying a window removes its descendants first; a class cannot be unregistered while any
 * window names it. Failed calls leave a code in a per-thread last error, which errorMessage turns
 * into text.
 */
#include <platform/window.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::window {
namespace {

struct Window {
  WindowInfo info;
};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::pair<ClassAtom, WindowClass>> classes;
  std::map<WindowHandle, std::unique_ptr<Window>> windows;
  // Each registration takes the next atom, starting at 0xC000; atoms of unregistered classes are
  // not reused.
  ClassAtom nextAtom = 0xC000;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every caller, also at exit
  return *r;
}

// Per thread, so one thread's failure never changes the error another thread reads.
thread_local uint32_t threadLastError = 0;

// The caller holds the lock. Erasing a child invalidates the iterator, so the scan resumes at the
// first handle after that child's key. Entries before it were already checked, and those of its
// removed descendants are gone. Erasing a handle that is absent does nothing.
void destroyLocked(Registry& r, WindowHandle window) {
  // Children first, like the platform's destroy.
  for (auto it = r.windows.begin(); it != r.windows.end();) {
    if (it->second->info.parent == window) {
      WindowHandle child = it->first;
      destroyLocked(r, child);
      it = r.windows.upper_bound(child);
    } else {
      ++it;
    }
  }
  r.windows.erase(window);
}

}  // namespace

ClassAtom registerClass(const WindowClass& windowClass) {
  // A null or empty name fails before the lock is taken.
  if (windowClass.name == nullptr || windowClass.name[0] == '\0') {
    setLastError(kInvalidParameter);
    return 0;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Names match exactly (case-sensitive); a second registration fails with kClassAlreadyExists.
  if (r.classes.count(windowClass.name) != 0) {
    setLastError(kClassAlreadyExists);
    return 0;
  }
  ClassAtom atom = r.nextAtom++;
  WindowClass copy = windowClass;
  // The stored record keeps no pointer into the caller's memory.
  copy.name = nullptr;  // the map key keeps the name
  r.classes.emplace(windowClass.name, std::make_pair(atom, copy));
  return atom;
}

bool unregisterClass(const char* name, void* /*instance*/) {
  if (name == nullptr) {
    setLastError(kInvalidParameter);
    return false;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.classes.find(name);
  if (it == r.classes.end()) {
    setLastError(kClassDoesNotExist);
    return false;
  }
  // Compares every live window's class name: a class with windows stays registered.
  for (const auto& w : r.windows) {
    if (w.second->info.className == name) {
      setLastError(kClassHasWindows);
      return false;
    }
  }
  r.classes.erase(it);
  return true;
}

WindowHandle createWindow(const char* className, const char* title, uint32_t style,
                          int32_t x, int32_t y, int32_t width, int32_t height,
                          WindowHandle parent, void* /*menu*/, void* /*instance*/,
                          void* /*creationData*/) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // A null or unregistered class name fails with kClassNotFound; an unknown parent fails with
  // kInvalidWindowHandle.
  if (className == nullptr || r.classes.count(className) == 0) {
    setLastError(kClassNotFound);
    return nullptr;
  }
  if (parent != nullptr && r.windows.count(parent) == 0) {
    setLastError(kInvalidWindowHandle);
    return nullptr;
  }
  auto window = std::make_unique<Window>();
  // A null title becomes empty; visible keeps its default of false whatever the style holds.
  window->info = WindowInfo{className, title != nullptr ? title : "", style,
                            x, y, width, height, parent};
  // The handle is the record's address, unique while the window lives.
  WindowHandle handle = window.get();
  r.windows.emplace(handle, std::move(window));
  return handle;
}

bool destroyWindow(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.windows.count(window) == 0) {
    setLastError(kInvalidWindowHandle);
    return false;
  }
  destroyLocked(r, window);
  return true;
}

// Only position and size are stored; insertAfter and flags are ignored.
bool setWindowPos(WindowHandle window, WindowHandle /*insertAfter*/, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t /*flags*/) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.windows.find(window);
  if (it == r.windows.end()) {
    setLastError(kInvalidWindowHandle);
    return false;
  }
  WindowInfo& info = it->second->info;
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  return true;
}

bool isWindow(WindowHandle window) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return window != nullptr && r.windows.count(window) != 0;
}

bool windowInfo(WindowHandle window, WindowInfo& info) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.windows.find(window);
  // An unknown handle answers false without setting the last error.
  if (it == r.windows.end()) return false;
  info = it->second->info;
  return true;
}

uint32_t lastError() { return threadLastError; }
void setLastError(uint32_t code) { threadLastError = code; }

// Texts end with "\r\n"; any other code, kTopLevelChild included, gives an empty string.
std::string errorMessage(uint32_t code) {
  switch (code) {
    case kNoError: return "The operation completed successfully.\r\n";
    case kInvalidParameter: return "The parameter is incorrect.\r\n";
    case kInvalidWindowHandle: return "Invalid window handle.\r\n";
    case kClassNotFound: return "Cannot find window class.\r\n";
    case kClassAlreadyExists: return "Class already exists.\r\n";
    case kClassDoesNotExist: return "Class does not exist.\r\n";
    case kClassHasWindows: return "Class still has open windows.\r\n";
    default: return "";
  }
}

}  // namespace platform::window
