// A library's release on Linux: dlclose runs the library's destructor
// functions before its static objects are destroyed; a process that ends
// destroys the static objects first (its exit handlers) while its other
// threads still run, and only then the destructor functions. So the
// release runs from a destructor function, and only while the static
// objects are still there.
#include <platform/module_release.h>

namespace platform {
namespace {

ModuleRelease moduleRelease{};

bool staticObjectsGone = false;
struct StaticObjectsWatch {
  StaticObjectsWatch() = default;
  StaticObjectsWatch(const StaticObjectsWatch&) = delete;
  StaticObjectsWatch& operator=(const StaticObjectsWatch&) = delete;
  ~StaticObjectsWatch() { staticObjectsGone = true; }
} staticObjectsWatch;

__attribute__((destructor)) void releaseAtUnload() {
  if (!staticObjectsGone && moduleRelease.release != nullptr) moduleRelease.release();
}

}  // namespace

void onModuleRelease(const ModuleRelease& release) { moduleRelease = release; }

}  // namespace platform
