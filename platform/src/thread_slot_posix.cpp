/*
 * Keeps a pthread key in slot_ as the key plus one, so zero means no key yet. allocate publishes a
 * single key across racing threads, set stores the calling thread's value under it, and the
 * destructor deletes it.
 */
#include <pthread.h>

#include "platform/thread_slot.h"

namespace platform {

namespace {
pthread_key_t keyOf(std::uintptr_t slot) { return static_cast<pthread_key_t>(slot - 1); }
}  // namespace

ThreadSlot::~ThreadSlot() {
  if (const std::uintptr_t slot = slot_.load(std::memory_order_acquire)) {
    pthread_key_delete(keyOf(slot));
  }
}

bool ThreadSlot::allocate() {
  if (slot_.load(std::memory_order_acquire) != 0) return true;
  pthread_key_t key;
  // When creation fails, the call still succeeds if another thread published a key meanwhile.
  if (pthread_key_create(&key, nullptr) != 0) return slot_.load(std::memory_order_acquire) != 0;
  // A thread that took a key at the same time keeps the one it published.
  std::uintptr_t none = 0;
  if (!slot_.compare_exchange_strong(none, static_cast<std::uintptr_t>(key) + 1,
                                     std::memory_order_acq_rel)) {
    pthread_key_delete(key);
  }
  return true;
}

bool ThreadSlot::set(void* value) {
  const std::uintptr_t slot = slot_.load(std::memory_order_acquire);
  return slot != 0 && pthread_setspecific(keyOf(slot), value) == 0;
}

}  // namespace platform
