#include <windows.h>

#include "platform/board/board_threads.h"

namespace platform::board {

ThreadSlot::~ThreadSlot() {
  if (allocated_.load(std::memory_order_acquire)) TlsFree(static_cast<DWORD>(index_));
}

bool ThreadSlot::allocate() {
  if (allocated_.load(std::memory_order_acquire)) return true;
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return false;
  index_ = index;
  allocated_.store(true, std::memory_order_release);
  return true;
}

void* ThreadSlot::get() const {
  if (!allocated_.load(std::memory_order_acquire)) return nullptr;
  return TlsGetValue(static_cast<DWORD>(index_));
}

bool ThreadSlot::set(void* value) {
  if (!allocated_.load(std::memory_order_acquire)) return false;
  return TlsSetValue(static_cast<DWORD>(index_), value) != 0;
}

void yieldProcessor() { Sleep(0); }

}  // namespace platform::board
