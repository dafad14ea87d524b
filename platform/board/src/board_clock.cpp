/*
 * Supplies the board link's seconds clock and yield, with a test switch that replaces the steady
 * clock by a manual one advancing a fixed step on each read.
 */
#include "platform/board/board_clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/export.h"

namespace {
std::atomic<bool> manualClock{false};
std::atomic<int64_t> manualNow{0};
std::atomic<int64_t> manualStep{0};
}  // namespace

extern "C" {

SIM_EXPORT int64_t boardclock_seconds(void) {
  // fetch_add returns the value before the step: start 100 with step 30 reads 100, 130, 160.
  if (manualClock.load()) return manualNow.fetch_add(manualStep.load());
  using namespace std::chrono;
  return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

SIM_EXPORT void boardclock_yield(void) { std::this_thread::yield(); }

SIM_EXPORT void boardclock_set_manual(int32_t manual, int64_t start, int64_t stepPerRead) {
  manualNow.store(start);
  manualStep.store(stepPerRead);
  manualClock.store(manual != 0);
}

}  // extern "C"
