// Windows: a bound on a step of a test that waits on others: the Wine
// server, which every program of a suite shares (a blocking wait is a
// request to it that it answers when the wait ends), and the windows of
// other threads and programs. A step still running at its deadline ends the
// test program at once, failed, with a message that names the step, instead
// of holding the suite until the runner's own limit.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace testsupport {

// The watch is a thread of its own, running once the deadline is made (what
// the system makes for a thread is there then, for counts of the process's
// heap blocks).
class StepDeadline {
 public:
  StepDeadline(std::string step, DWORD seconds)
      : step_(std::move(step)),
        seconds_(seconds),
        done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        running_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        watcher_(done_ != nullptr && running_ != nullptr
                     ? CreateThread(nullptr, 0, watch, this, 0, nullptr)
                     : nullptr) {
    if (watcher_ != nullptr) {
      const HANDLE either[] = {running_, watcher_};
      WaitForMultipleObjects(2, either, FALSE, INFINITE);
    }
  }
  ~StepDeadline() {
    if (watcher_ != nullptr) {
      SetEvent(done_);
      WaitForSingleObject(watcher_, INFINITE);
      CloseHandle(watcher_);
    }
    if (done_ != nullptr) CloseHandle(done_);
    if (running_ != nullptr) CloseHandle(running_);
  }
  StepDeadline(const StepDeadline&) = delete;
  StepDeadline& operator=(const StepDeadline&) = delete;

 private:
  static DWORD WINAPI watch(void* self) {
    const auto* deadline = static_cast<const StepDeadline*>(self);
    SetEvent(deadline->running_);
    if (WaitForSingleObject(deadline->done_, deadline->seconds_ * 1000) == WAIT_TIMEOUT) {
      std::fprintf(stderr, "%s did not end within %lu s: the test program ends here, failed\n",
                   deadline->step_.c_str(), static_cast<unsigned long>(deadline->seconds_));
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
  }

  const std::string step_;
  const DWORD seconds_;
  const HANDLE done_;
  const HANDLE running_;
  const HANDLE watcher_;
};

}  // namespace testsupport
