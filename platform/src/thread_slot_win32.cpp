#include <windows.h>

#include "platform/thread_slot.h"

namespace platform {

namespace {
DWORD indexOf(std::uintptr_t slot) { return static_cast<DWORD>(slot - 1); }
}  // namespace

ThreadSlot::~ThreadSlot() {
  if (const std::uintptr_t slot = slot_.load(std::memory_order_acquire)) TlsFree(indexOf(slot));
}

bool ThreadSlot::allocate() {
  if (slot_.load(std::memory_order_acquire) != 0) return true;
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return slot_.load(std::memory_order_acquire) != 0;
  // A thread that took an index at the same time keeps the one it published.
  std::uintptr_t none = 0;
  if (!slot_.compare_exchange_strong(none, static_cast<std::uintptr_t>(index) + 1,
                                     std::memory_order_acq_rel)) {
    TlsFree(index);
  }
  return true;
}

bool ThreadSlot::set(void* value) {
  const std::uintptr_t slot = slot_.load(std::memory_order_acquire);
  return slot != 0 && TlsSetValue(indexOf(slot), value) != 0;
}

}  // namespace platform
