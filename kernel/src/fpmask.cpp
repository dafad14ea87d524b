/*
 * Masks the underflow trap of the calling thread: through the runtime's control word on Windows,
 * through fenv elsewhere.
 */
#include "fpmask.h"

#if defined(_WIN32)
#include <float.h>
#else
#include <fenv.h>
#endif

namespace kinetra {

void maskUnderflowException() {
#if defined(_WIN32)
  unsigned int current = 0;
  _controlfp_s(&current, _EM_UNDERFLOW, _EM_UNDERFLOW);
#else
  fedisableexcept(FE_UNDERFLOW);
#endif
}

}  // namespace kinetra
