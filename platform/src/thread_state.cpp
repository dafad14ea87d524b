#include <cerrno>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/thread.h"
#include "platform/thread_slot.h"
#include "thread_state.h"

namespace platform {

// Taken at the first claim, given back when the library goes. A thread whose
// mark cannot be set claims again at its next call.
ThreadSlot detail::claimMark;

namespace {

// What the process takes for good at its first claim, while memory is there.
// Its first exception takes memory of its own (the unwinder's tables, the
// runtime's first locks): one is thrown here. The C library makes a stream's
// lock from the heap at the stream's first use, and the Windows one ends the
// process when it cannot: standard error, which the libraries write to when
// a call fails ("Numeric Error!"), and standard output, which takes the
// kernel's replies in output mode 1, are used once here.
bool prepareProcess() {
  try {
    throw 0;
  } catch (...) {
  }
  std::fflush(stderr);
  std::fflush(stdout);
  return true;
}

}  // namespace

bool claimThreadState() {
  if (detail::claimMark.get() != nullptr) return true;
  // What the claim takes comes from the heap, and where the system cannot
  // have it, it ends the process: the claim goes ahead only while a block
  // far larger than all of it can be had.
  if (!detail::roomForClaim()) return false;
  // The C library's record of the thread, which the Windows one makes at
  // the thread's first use of it (its error number is kept there) and ends
  // the process when it cannot: made now, while memory is there.
  volatile int error = errno;
  static_cast<void>(error);
  static const bool prepared = prepareProcess();
  static_cast<void>(prepared);
  // The exception state is made at the thread's first use of it, which is
  // the first exception the thread throws; asking for the count of uncaught
  // exceptions uses it. The identity record is made by the threads library
  // of the Windows build at a foreign thread's first request for it. Both
  // calls are pure to the compiler: their results go where it cannot drop
  // them.
  volatile int uncaught = std::uncaught_exceptions();
  volatile bool identified = std::this_thread::get_id() != std::thread::id();
  static_cast<void>(uncaught);
  static_cast<void>(identified);
  detail::claimLoadErrorText();
  if (detail::claimMark.allocate()) detail::claimMark.set(&detail::claimMark);
  return true;
}

}  // namespace platform
