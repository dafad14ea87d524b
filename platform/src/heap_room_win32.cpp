// Room in the heaps of Windows: the room of a claim (thread_state.h), and
// blocks of the C library's heap that any thread may ask for
// (platform/heap.h).
#include <windows.h>

#include <malloc.h>

#include <cstdlib>

#include "platform/heap.h"
#include "thread_state.h"

namespace platform {
namespace {

// The heap of the C library (malloc, and so operator new) and the system's
// heap of the process, which the C library takes its record of each thread
// from; either can be the one that has run out. Asking for the C library's
// heap touches no record of the calling thread.
HANDLE runtimeHeap() {
  const auto heap = reinterpret_cast<HANDLE>(_get_heap_handle());
  return heap != nullptr ? heap : GetProcessHeap();
}

// The C library's record of the calling thread, made now where it is not
// there yet; false, with nothing of the C library touched, where the room
// for it cannot be had.
bool haveCLibraryRecord() {
  detail::ClaimRoom room;
  if (!room.take()) return false;
  room.open();
  detail::makeCLibraryRecord();
  return true;
}

}  // namespace

bool detail::ClaimRoom::take() {
  runtime_ = HeapAlloc(runtimeHeap(), 0, kThreadStartReserve);
  process_ = HeapAlloc(GetProcessHeap(), 0, kThreadStartReserve);
  if (runtime_ != nullptr && process_ != nullptr) return true;
  giveBack();
  return false;
}

// Held until the claim is over (thread_state.h).
void detail::ClaimRoom::open() {}

void detail::ClaimRoom::giveBack() {
  if (runtime_ != nullptr) HeapFree(runtimeHeap(), 0, runtime_);
  if (process_ != nullptr) HeapFree(GetProcessHeap(), 0, process_);
  runtime_ = process_ = nullptr;
}

void* allocateBlock(std::size_t bytes) { return haveCLibraryRecord() ? std::malloc(bytes) : nullptr; }

void* reallocateBlock(void* block, std::size_t bytes) {
  return haveCLibraryRecord() ? std::realloc(block, bytes) : nullptr;
}

}  // namespace platform
