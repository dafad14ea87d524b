#include <pthread.h>
#include <sched.h>

#include "platform/board/board_threads.h"

namespace platform::board {

ThreadSlot::~ThreadSlot() {
  if (allocated_.load(std::memory_order_acquire)) {
    pthread_key_delete(static_cast<pthread_key_t>(index_));
  }
}

bool ThreadSlot::allocate() {
  if (allocated_.load(std::memory_order_acquire)) return true;
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return false;
  index_ = static_cast<std::uintptr_t>(key);
  allocated_.store(true, std::memory_order_release);
  return true;
}

void* ThreadSlot::get() const {
  if (!allocated_.load(std::memory_order_acquire)) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(index_));
}

bool ThreadSlot::set(void* value) {
  if (!allocated_.load(std::memory_order_acquire)) return false;
  return pthread_setspecific(static_cast<pthread_key_t>(index_), value) == 0;
}

void yieldProcessor() { sched_yield(); }

}  // namespace platform::board
