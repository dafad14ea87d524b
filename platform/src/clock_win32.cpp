#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::int64_t elapsedMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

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
