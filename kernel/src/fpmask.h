// Floating-point exception masks of the calling thread.
#pragma once

namespace kinetra {

// Masks (disables the trap of) the underflow exception of the calling
// thread; every other mask, the rounding mode and the precision stay as
// they are.
void maskUnderflowException();

}  // namespace kinetra
