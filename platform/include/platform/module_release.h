// What a library gives back when it goes, in one place: the rule every
// library of this system follows, and the two ways a library hooks into it.
//
// The rule: what a library holds goes back when its host releases it
// (FreeLibrary, dlclose), so that a host may load and release it again and
// again; while the process ends nothing is given back (its other threads
// were stopped wherever they were, a lock one of them held stays held, and
// the system takes everything back). processIsEnding (thread.h) tells the
// two apart wherever a library needs to ask.
//
// - OnRelease: a static object whose action runs as the library's static
//   objects go (on Linux the process's exit counts as a release).
// - onModuleRelease: the library's own release, run before any of its
//   static objects is destroyed, never while the process ends; on Windows
//   it may also keep the library loaded instead (below).
#pragma once

#include <platform/thread.h>

namespace platform {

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

// The release of a whole library.
struct ModuleRelease {
  // Runs once when the host releases the library, before the library's
  // static objects are destroyed; never while the process ends.
  //   Linux: from a destructor function, which dlclose runs before the
  //   static objects go (a process that ends destroys the static objects
  //   first, and the release does not run then).
  //   Windows: from the library's entry point (see keep), before the C++
  //   runtime's end of the library.
  void (*release)();
  // Windows only, may be null: asked first, from the library's entry point
  // when the host releases it (the loader lock is held, and the system has
  // decided to unload it). True when the library cannot give back what it
  // holds from the releasing thread (windows of another thread, code of it
  // under way there): the library then stays loaded for the rest of the
  // process, as it is (neither `release` nor any static destructor runs,
  // its C++ runtime stays), and with it every library it imports, whose
  // counts the release has already lowered. Such a library must be linked
  // with the platform's entry point (the platform_module_release target).
  // Linux has no such answer: its loader unmaps a released library whatever
  // its code does then, so a library that must outlive its release takes a
  // hold on itself beforehand (holdLibraryOf, dynlib.h).
  bool (*keep)() = nullptr;
};

// Sets the library's release; called once, from a static initialiser of the
// library (the last call holds).
void onModuleRelease(const ModuleRelease& release);

}  // namespace platform
