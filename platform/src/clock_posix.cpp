#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

std::int64_t elapsedMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMilliseconds(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool localCalendarTime(std::int64_t seconds, std::tm& out) {
  const time_t when = static_cast<time_t>(seconds);
  return localtime_r(&when, &out) != nullptr;
}

}  // namespace platform
