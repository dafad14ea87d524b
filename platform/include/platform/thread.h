// A thread of execution that its owner joins explicitly.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace platform {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept : thread_(std::move(other.thread_)) {}
  Thread& operator=(Thread&& other) noexcept {
    join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread still running when its owner goes is waited for.
  ~Thread() { join(); }

  // Starts `body` on a new thread; false when no thread can be created. A
  // thread started before is joined first.
  template <typename Body>
  bool start(Body&& body) {
    join();
    try {
      thread_ = std::thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // True from start until join.
  bool started() const { return thread_.joinable(); }

  // Waits for the thread to end; nothing when none was started.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace platform
