// The end of the process that a library decides on, where memory may have
// run out.
#pragma once

namespace platform {

// Writes `message` and a line feed straight to the process's standard error
// (its file descriptor 2, its standard error handle) and ends the process
// with `status` at once. Takes no memory and no lock of the C library, so it
// does what it says whatever the heap holds and on a thread that has never
// used the C library (whose Windows version makes its record of a thread
// from the heap at the thread's first use of it). Nothing else runs: no exit
// handler, no static destructor, no flush of the C library's streams.
[[noreturn]] void endProcess(const char* message, int status);

}  // namespace platform
