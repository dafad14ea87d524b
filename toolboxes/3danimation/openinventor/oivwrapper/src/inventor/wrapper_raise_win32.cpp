#include <windows.h>

#include "wrapper_support.h"

namespace scenebridge {

// The exports raise before any effect and hold nothing that needs cleaning
// up, so a host's handler may unwind the stack past them.
void raiseWrapperException(const char* first, const char* second) {
  WrapperException(first, second);
  const ULONG_PTR texts[2] = {reinterpret_cast<ULONG_PTR>(first),
                              reinterpret_cast<ULONG_PTR>(second)};
  RaiseException(kWrapperExceptionCode, EXCEPTION_NONCONTINUABLE, 2, texts);
  // A handler that asks to continue gets the system's non-continuable
  // exception instead; control never comes back here.
  __builtin_unreachable();
}

}  // namespace scenebridge
