// Process-wide state of a library that a host may load and release again
// and again: objects that serve every caller for as long as the library is
// loaded, and what the library gives back when it goes.
#pragma once

#include <platform/thread.h>

#include <new>

namespace platform {

// The one object of type T (each caller names a type of its own), made on
// first use and never destroyed, so that it serves callers also while the
// process ends. It lies in the library's own static storage rather than on
// the heap, so a library released and loaded again leaves no block of it
// behind; what the object itself puts on the heap is its owner's to give
// back (OnRelease).
template <typename T>
T& lastingObject() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T;
  return *object;
}

// A static object of a library whose action runs when the library is
// released by its host (as its static objects go), but not while the
// process ends: other threads are stopped then, and a lock one of them
// held stays held (on Linux the process's exit counts as a release).
class OnRelease {
 public:
  explicit constexpr OnRelease(void (*action)()) : action_(action) {}
  OnRelease(const OnRelease&) = delete;
  OnRelease& operator=(const OnRelease&) = delete;
  ~OnRelease() {
    if (!processIsEnding()) action_();
  }

 private:
  void (*action_)();
};

}  // namespace platform
