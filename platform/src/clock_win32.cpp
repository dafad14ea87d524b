#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::int64_t elapsedMilliseconds() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::int64_t ticks = static_cast<std::int64_t>(now.QuadPart);
  return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

// Read from memory the system keeps current, without a system call; ticks
// with the timer interrupt (about 16 ms by default).
std::int64_t coarseElapsedMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

void sleepMilliseconds(std::int64_t ms) {
  while (ms > 0) {
    const DWORD slice = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
    Sleep(slice);
    ms -= slice;
  }
}

bool localCalendarTime(std::int64_t seconds, std::tm& out) {
  const __time64_t when = static_cast<__time64_t>(seconds);
  return _localtime64_s(&out, &when) == 0;
}

}  // namespace platform
