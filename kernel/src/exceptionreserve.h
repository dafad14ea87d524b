// The kernel's exception reserve is the platform's (platform/host_call.h):
// held by every export and by the worker after each of its steps.
#pragma once

#include "platform/host_call.h"

namespace kinetra {

using platform::holdExceptionReserve;

}  // namespace kinetra
