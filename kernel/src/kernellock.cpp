#include "kernellock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace kinetra {
namespace {

// A ticket lock: holders are served in the order they asked.
class TicketLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++serving_;
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

// Never destroyed: worker threads and destructors of static records may
// still take it while the process or the library goes away. It lives in the
// library's static storage rather than on the heap, so that unloading the
// library leaves no block behind.
TicketLock& kernelLock() {
  alignas(TicketLock) static unsigned char storage[sizeof(TicketLock)];
  static TicketLock* lock = new (storage) TicketLock;
  return *lock;
}

thread_local int heldDepth = 0;

}  // namespace

KernelLock::KernelLock() {
  if (heldDepth++ == 0) kernelLock().lock();
}

KernelLock::~KernelLock() {
  if (--heldDepth == 0) kernelLock().unlock();
}

bool kernelLockHeld() { return heldDepth > 0; }

namespace detail {

int releaseKernelLockFully() {
  const int depth = heldDepth;
  if (depth > 0) {
    heldDepth = 0;
    kernelLock().unlock();
  }
  return depth;
}

void retakeKernelLock(int depth) {
  if (depth > 0) {
    kernelLock().lock();
    heldDepth = depth;
  }
}

}  // namespace detail
}  // namespace kinetra
