// Calls from the host, when memory runs out.
//
// The host is no C++ program: an exception that left an export would end it.
// An export runs its body through hostCall, which claims the calling
// thread's per-thread state of the C++ runtime first (claimThreadState, so
// that a thread whose first call came while memory was there can report
// running out of it later) and the library's exception reserve, and turns
// anything thrown, which is memory that ran out, into the export's failure
// value. A thread whose state cannot be had (its first call comes while the
// heap is exhausted) gets that failure value without the body running.
#pragma once

#include "platform/thread.h"

namespace platform {

// Windows build: the C++ runtime makes the exception that reports memory
// running out, when the heap has nothing left, from an emergency store
// behind a lock that the threads library makes from the heap at its first
// use; when it cannot, the runtime reports that failure with another
// exception, and so on until the stack is gone. So each library keeps a
// block of its own, which it gives back just before it makes any exception
// (the exception is made from it), and takes again with this before every
// export returns, so that the host's own allocations in between cannot take
// it. Takes the block unless it is held already (or no memory is left for
// it). Linux needs no block: the runtime's store there is ready from the
// start.
#ifdef _WIN32
void holdExceptionReserve();
#else
inline void holdExceptionReserve() {}
#endif

// A call from the host for as long as it runs: its thread's state claimed
// and the exception reserve held, at the start and again at the end.
class HostCallScope {
 public:
  HostCallScope() noexcept : claimed_(claimThreadState()) {
    if (claimed_) holdExceptionReserve();
  }
  ~HostCallScope() {
    if (claimed_) holdExceptionReserve();
  }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
  // False when the thread's state could not be had: nothing may throw then.
  bool claimed() const { return claimed_; }

 private:
  bool claimed_;
};

// Runs `body` as the whole of an export and returns what it returns; returns
// what `failure` returns when the thread's state cannot be had or when the
// body throws.
template <typename Body, typename Failure>
auto hostCall(Body&& body, Failure&& failure) noexcept -> decltype(body()) {
  const HostCallScope scope;
  if (!scope.claimed()) return failure();
  try {
    return body();
  } catch (...) {
    return failure();
  }
}

}  // namespace platform
