#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace platform {

std::int64_t elapsedMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t coarseElapsedMilliseconds() {
#ifdef CLOCK_MONOTONIC_COARSE
  // Read from the vDSO without a system call; ticks in steps of one timer
  // interrupt (1 to 4 ms).
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0)
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
#endif
  return elapsedMilliseconds();
}

void sleepMilliseconds(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool localCalendarTime(std::int64_t seconds, std::tm& out) {
  const time_t when = static_cast<time_t>(seconds);
  return localtime_r(&when, &out) != nullptr;
}

}  // namespace platform
