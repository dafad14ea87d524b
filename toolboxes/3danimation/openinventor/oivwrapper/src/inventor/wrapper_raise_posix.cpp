/*
 * Raises a bridge error by throwing the exception object itself.
 */
#include "wrapper_support.h"

namespace scenebridge {

void raiseWrapperException(const char* first, const char* second) {
  throw WrapperException(first, second);
}

}  // namespace scenebridge
