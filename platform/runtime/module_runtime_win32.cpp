// The C++ runtime that a DLL links statically belongs to that DLL: what it
// needs is taken when the DLL is loaded (a load that cannot have it fails),
// and what it holds goes when the DLL is unloaded, so a host may load and
// release the DLL any number of times.
//
// The runtime's own start code calls DllEntryPoint once the C library is
// set up and before any static constructor runs; returning FALSE there
// fails the load (LoadLibrary returns null) without running any code of
// the DLL. Everything goes in a function registered with atexit there,
// before every constructor: it runs after every static destructor, once no
// code of the DLL needs the runtime any more.
#include <windows.h>

#include <cstdlib>

#include "threads/module_threads.h"

// Each part is there only when the DLL links it: a DLL without threads or
// without exceptions has no thread layer or exception pool to hold.
extern "C" int module_threads_attach() __attribute__((weak));
extern "C" void module_threads_release() __attribute__((weak));
namespace __gnu_cxx {
// Frees the C++ runtime's reserve for exceptions thrown while the heap is
// exhausted (allocated by a static constructor of the runtime, never freed
// otherwise).
void __freeres() noexcept __attribute__((weak));
}  // namespace __gnu_cxx

namespace {

// While the process ends, other threads were stopped wherever they were
// (holding locks of the runtime, maybe) and the system takes everything
// back: nothing is released then.
bool processEnding = false;

void releaseRuntime() {
  if (processEnding) return;
  if (__gnu_cxx::__freeres != nullptr) __gnu_cxx::__freeres();
  if (module_threads_release != nullptr) module_threads_release();
}

}  // namespace

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (module_threads_attach != nullptr && module_threads_attach() == 0) return FALSE;
    if (std::atexit(releaseRuntime) != 0) {
      if (module_threads_release != nullptr) module_threads_release();
      return FALSE;
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    // Null when the DLL is released (FreeLibrary or a failed load), not
    // null when the process ends.
    processEnding = reserved != nullptr;
  }
  return TRUE;
}
