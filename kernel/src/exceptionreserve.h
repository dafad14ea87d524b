// Memory kept for the exception that reports memory running out (Windows
// build; nothing on Linux).
//
// With the heap exhausted, the C++ runtime makes that exception from an
// emergency store of its own, behind a lock that the threads library of the
// Windows build makes at its first use, from the heap: when it cannot, the
// runtime reports that failure with another exception, and so on until the
// stack is gone. So the kernel keeps a block of its own, and its operator new
// gives the block back just before it throws: the exception is made from it.
// Every export takes the block again once the exception is gone, before it
// returns (the worker after each of its steps), so the host's own
// allocations in between cannot take that memory.
#pragma once

namespace kinetra {

// Takes the block unless it is held already (or no memory is left for it).
void holdExceptionReserve();

}  // namespace kinetra
