// Elapsed wall time with millisecond resolution (a steady clock).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary fixed point; never goes backwards.
std::int64_t elapsedMilliseconds();

// As above, from a coarse clock that is cheap enough to read on every pass of
// a tight loop (a few nanoseconds); its resolution may be a few milliseconds.
std::int64_t coarseElapsedMilliseconds();

// Sleeps the calling thread for at least `ms` milliseconds.
void sleepMilliseconds(std::int64_t ms);

}  // namespace platform
