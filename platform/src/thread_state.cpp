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
  // have it, it ends the process: the claim goes ahead only with room far
  // larger than all of it set aside.
  detail::ClaimRoom room;
  return room.take() && detail::claimThreadStateWith(room);
}

bool detail::claimThreadStateWith(ClaimRoom& room) {
  room.open();
  detail::makeCLibraryRecord();
  // The identity record, which the threads library of the Windows build
  // makes at a foreign thread's first request for it, and which its other
  // calls for the thread (its keys, which the runtime's thread-local
  // variables live in) take for granted: without it (its memory could not
  // be had after all) the claim goes no further.
  if (std::this_thread::get_id() == std::thread::id()) {
    room.giveBack();
    return false;
  }
  static const bool prepared = prepareProcess();
  static_cast<void>(prepared);
  // The exception state is made at the thread's first use of it, which is
  // the first exception the thread throws; asking for the count of uncaught
  // exceptions uses it. The call is pure to the compiler: its result goes
  // where it cannot drop it.
  volatile int uncaught = std::uncaught_exceptions();
  static_cast<void>(uncaught);
  detail::claimLoadErrorText();
  if (detail::claimMark.allocate()) detail::claimMark.set(&detail::claimMark);
  room.giveBack();
  return true;
}

}  // namespace platform
