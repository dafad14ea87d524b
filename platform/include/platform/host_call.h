// Calls from the host: the armour around every export.
//
// The host is no C++ program: an exception that left an export would end it.
// Every export of every library runs its body through hostCall, which claims
// the calling thread's per-thread state of the C++ runtime first
// (claimThreadState, so that a thread whose first call came while memory was
// there can report running out of it later) and the library's exception
// reserve, and turns anything thrown (memory that ran out, a lock whose state
// could not be made, anything else) into the export's failure value. A
// thread whose state cannot be had (its first call comes while the heap is
// exhausted) gets that failure value without the body running.
//
// A thread that has claimed before in this library pays for the armour only
// an inline read of its mark in a slot of the system's (thread_slot.h); the
// claim itself runs out of line, at a thread's first call.
#pragma once

#include <type_traits>
#include <utility>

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
  HostCallScope() noexcept : claimed_(threadStateClaimed() || claimThreadState()) {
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

namespace detail {

// The export's failure value: `failure` itself, or what it returns when it
// is a function (one that also records the failure, say).
template <typename Result, typename Failure>
Result failureOf(Failure& failure) {
  if constexpr (std::is_invocable_v<Failure&>) {
    return static_cast<Result>(failure());
  } else if constexpr (!std::is_void_v<Result>) {
    return static_cast<Result>(failure);
  }
}

}  // namespace detail

// Runs `body` as the whole of an export and returns what it returns; returns
// the failure value (`failure`, or what `failure()` returns) when the
// thread's state cannot be had or when the body throws. An exception of the
// type `Passing` (a library's own error that must reach the host) goes on
// unchanged; with none (void), nothing leaves.
template <typename Passing = void, typename Body, typename Failure>
auto hostCall(Body&& body, Failure&& failure) noexcept(std::is_void_v<Passing>)
    -> decltype(body()) {
  using Result = decltype(body());
  const HostCallScope scope;
  if (!scope.claimed()) return detail::failureOf<Result>(failure);
  if constexpr (std::is_void_v<Passing>) {
    try {
      return body();
    } catch (...) {
      return detail::failureOf<Result>(failure);
    }
  } else {
    try {
      return body();
    } catch (const Passing&) {
      throw;
    } catch (...) {
      return detail::failureOf<Result>(failure);
    }
  }
}

// An export without a result: nothing happens when the body cannot run or
// throws.
template <typename Passing = void, typename Body>
void hostCall(Body&& body) noexcept(std::is_void_v<Passing>) {
  hostCall<Passing>(std::forward<Body>(body), [] {});
}

}  // namespace platform
