// Per-thread state of the platform layers, claimed by claimThreadState
// (platform/thread.h) together with the C++ runtime's.
#pragma once

#include <cstddef>

namespace platform::detail {

// Memory the starting thread sets aside for a new thread's claim; a few
// hundred bytes are taken of it. A claim goes ahead only when a block of
// this size can be had.
constexpr std::size_t kThreadStartReserve = 64 * 1024;

// Whether the memory a claim takes can be had now: a block of
// kThreadStartReserve from each heap that the claim's allocations come from.
// A thread that has not used the C library yet may be asking: on Windows
// the C library makes its record of a thread from the heap at the thread's
// first use of it (the first error it records, say), and ends the process
// when it cannot. So this asks the system's heaps directly and nothing of
// the C library that needs that record. (thread_posix.cpp, thread_win32.cpp)
bool roomForClaim();

// Touches the calling thread's text of the last loading failure (dynlib).
void claimLoadErrorText();

}  // namespace platform::detail
