// The exception reserve of the Windows build (platform/host_call.h).
//
// Every library is linked with the runtime's __cxa_allocate_exception
// wrapped (--wrap, see platform/CMakeLists.txt): each exception, whatever
// throws it (operator new, a lock of the runtime, a library function), is
// made after the reserve went back to the heap, so the runtime's own
// allocation finds that memory even when the heap is exhausted.
#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "platform/host_call.h"

namespace platform {
namespace {

// Enough for any exception and what making it takes (a text of a system
// error, say).
constexpr std::size_t kReserveSize = 4096;

struct Reserve {
  std::atomic<void*> block{nullptr};
  // A library that is released gives its block back.
  ~Reserve() { std::free(block.exchange(nullptr)); }
};
Reserve reserve;

}  // namespace

void holdExceptionReserve() {
  if (reserve.block.load(std::memory_order_relaxed) != nullptr) return;
  void* held = std::malloc(kReserveSize);
  void* none = nullptr;
  if (held != nullptr && !reserve.block.compare_exchange_strong(none, held)) std::free(held);
}

}  // namespace platform

extern "C" void* __real___cxa_allocate_exception(std::size_t size) noexcept;

extern "C" void* __wrap___cxa_allocate_exception(std::size_t size) noexcept {
  std::free(platform::reserve.block.exchange(nullptr));
  return __real___cxa_allocate_exception(size);
}
