#include "exceptionreserve.h"

#ifdef _WIN32

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kinetra {
namespace {

// Enough for any exception the kernel's allocations throw.
constexpr std::size_t kReserveSize = 4096;

struct Reserve {
  std::atomic<void*> block{nullptr};
  // A kernel that is released gives its block back.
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

}  // namespace kinetra

// The kernel's allocations: as the runtime's own, except that the reserve
// goes back to the heap just before bad_alloc is thrown. The runtime's
// operator new[] and the nothrow forms come here too.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  if (void* memory = std::malloc(size)) return memory;
  std::free(kinetra::reserve.block.exchange(nullptr));
  throw std::bad_alloc();
}

#else

namespace kinetra {
void holdExceptionReserve() {}
}  // namespace kinetra

#endif
