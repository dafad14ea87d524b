// Per-thread storage, clock and yield of the board link.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace platform::board {

// One pointer per thread, null in every thread until that thread stores one.
// Nothing runs when a thread ends: a value a thread leaves behind is only
// forgotten. Constant-initialised, so it exists before any thread calls in.
class ThreadSlot {
 public:
  constexpr ThreadSlot() = default;
  // Gives the slot back to the system: a slot of a library's own goes when
  // the library is unloaded, after the last of its code that reads it.
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // Takes the slot from the system (once; it is kept while the slot exists,
  // so a thread that reads it never meets an index given back and reused
  // elsewhere). False when the system has none left. Callers serialise
  // allocate(); get() may run concurrently with it.
  bool allocate();
  // The calling thread's value; null before allocate().
  void* get() const;
  // Stores the calling thread's value; false when it cannot be stored.
  bool set(void* value);

 private:
  std::atomic<bool> allocated_{false};
  std::uintptr_t index_ = 0;
};

// Whole seconds of a steady clock.
inline std::int64_t steadySeconds() { return platform::coarseElapsedMilliseconds() / 1000; }

// Gives up the rest of the calling thread's time slice (a sleep of 0 ms).
void yieldProcessor();

}  // namespace platform::board
