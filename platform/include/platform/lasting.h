// Process-wide state of a library that a host may load and release again
// and again: objects that serve every caller for as long as the library is
// loaded, and what the library gives back when it goes.
#pragma once

#include <platform/module_release.h>  // OnRelease: what such a library gives back

#include <new>

namespace platform {

// The one object of type T (each caller names a type of its own), made on
// first use and never destroyed, so that it serves callers also while the
// process ends. It lies in the library's own static storage rather than on
// the heap, so a library released and loaded again leaves no block of it
// behind; what the object itself puts on the heap is its owner's to give
// back (OnRelease, module_release.h).
template <typename T>
T& lastingObject() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T;
  return *object;
}

}  // namespace platform
