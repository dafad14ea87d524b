// Counting semaphore with an initial and a maximum count.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class Semaphore {
 public:
  Semaphore(int initial, int maximum) : count_(initial), maximum_(maximum) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits until the count is above zero, then decrements it.
  void acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return count_ > 0; });
    --count_;
  }

  // Increments the count; fails (returns false) at the maximum.
  bool release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= maximum_) return false;
    ++count_;
    ready_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  int count_;
  int maximum_;
};

}  // namespace platform
