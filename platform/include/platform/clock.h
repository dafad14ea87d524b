// Elapsed wall time with millisecond resolution (a steady clock).
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds since an arbitrary fixed point; never goes backwards.
std::int64_t elapsedMilliseconds();

// As above, from a coarse clock that is cheap enough to read on every pass of
// a tight loop (a few nanoseconds); its resolution may be a few milliseconds.
std::int64_t coarseElapsedMilliseconds();

// Sleeps the calling thread for at least `ms` milliseconds.
void sleepMilliseconds(std::int64_t ms);

// The local calendar time of `seconds` since 1970-01-01 UTC, thread-safe;
// false when the C library cannot represent it.
bool localCalendarTime(std::int64_t seconds, std::tm& out);

}  // namespace platform
