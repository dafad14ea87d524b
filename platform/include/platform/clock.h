// Elapsed wall time with millisecond resolution (a steady clock).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary fixed point; never goes backwards.
std::int64_t elapsedMilliseconds();

// Sleeps the calling thread for at least `ms` milliseconds.
void sleepMilliseconds(std::int64_t ms);

}  // namespace platform
