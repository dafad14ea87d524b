// How every export of the kernel runs its body (exports/kinetra_exports.cpp).
//
// No exception leaves an export: the host is no C++ program, and one that
// reached it would end it. hostCall first claims the calling thread's
// runtime state (so that a thread whose first call came while memory was
// there can report running out of it later) and the kernel's exception
// reserve (exceptionreserve.h), and turns anything the body throws, which
// is memory that ran out, into the export's failure value.
#pragma once

#include "exceptionreserve.h"
#include "platform/thread.h"

namespace kinetra {

template <typename Body, typename Failure>
auto hostCall(Body&& body, Failure&& failure) noexcept -> decltype(body()) {
  platform::claimThreadState();
  holdExceptionReserve();
  // Taken again once a caught exception is gone, before the host goes on.
  struct HoldAgain {
    ~HoldAgain() { holdExceptionReserve(); }
  } holdAgain;
  try {
    return body();
  } catch (...) {
    return failure();
  }
}

}  // namespace kinetra
