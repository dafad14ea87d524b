// Per-thread storage, clock and yield of the board link.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/thread_slot.h"

namespace platform::board {

// Per-thread storage: a slot of the system's (platform/thread_slot.h).
using platform::ThreadSlot;

// Whole seconds of a steady clock.
inline std::int64_t steadySeconds() { return platform::coarseElapsedMilliseconds() / 1000; }

// Gives up the rest of the calling thread's time slice (a sleep of 0 ms).
void yieldProcessor();

}  // namespace platform::board
