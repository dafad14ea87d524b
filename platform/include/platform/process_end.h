// The end of the process that a library decides on, where memory may have
// run out.
#pragma once

namespace platform {

// Writes `message` and a line feed straight to the process's standard error
// (its file descriptor 2, its standard error handle), taking no memory and
// no lock of the C library, and ends the process with `status`. On Linux
// the end is exit's: the process's exit handlers run and its streams are
// flushed. On Windows the process ends at once and nothing else runs: the C
// library makes its stream locks and its record of a thread from the heap
// (at the thread's first use of it), so on an exhausted heap its exit would
// crash or end with another status.
[[noreturn]] void endProcess(const char* message, int status);

}  // namespace platform
