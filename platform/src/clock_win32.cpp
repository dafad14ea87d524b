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

}  // namespace platform
