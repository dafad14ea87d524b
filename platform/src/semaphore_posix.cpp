/*
 * A counting semaphore built from a mutex and a condition variable in a heap-held State. acquire
 * waits until count is positive and takes one, and release adds one unless count has reached
 * maximum.
 */
#include <condition_variable>
#include <mutex>

#include "platform/semaphore.h"

namespace platform {

struct Semaphore::State {
  std::mutex mutex;
  std::condition_variable ready;
  int count;
  int maximum;
};

Semaphore::Semaphore(int initial, int maximum) : state_(new State{{}, {}, initial, maximum}) {}

Semaphore::~Semaphore() { delete state_; }

void Semaphore::acquire() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ready.wait(lock, [this] { return state_->count > 0; });
  --state_->count;
}

bool Semaphore::release() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->count >= state_->maximum) return false;
  ++state_->count;
  // One waiter is woken for each unit added.
  state_->ready.notify_one();
  return true;
}

}  // namespace platform
