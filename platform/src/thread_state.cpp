#include <exception>
#include <thread>

#include "platform/thread.h"
#include "thread_state.h"

namespace platform {

namespace {

// The first exception of the process takes memory of its own for good (the
// unwinder's tables, the runtime's first locks); it is thrown here once.
bool throwFirstException() {
  try {
    throw 0;
  } catch (...) {
  }
  return true;
}

}  // namespace

void claimThreadState() {
  static const bool thrown = throwFirstException();
  static_cast<void>(thrown);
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
}

}  // namespace platform
