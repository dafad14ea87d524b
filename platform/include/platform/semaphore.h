// Counting semaphore with an initial and a maximum count.
#pragma once

namespace platform {

class Semaphore {
 public:
  Semaphore(int initial, int maximum);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits until the count is above zero, then decrements it.
  void acquire();

  // Increments the count; fails (returns false) at the maximum.
  bool release();

 private:
  struct State;
  State* state_;
};

}  // namespace platform
