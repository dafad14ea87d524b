#include "kernellock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

namespace kinetra {
namespace {

// A ticket lock: holders are served in the order they asked. A host call
// that has to wait is counted in `waitingHosts` from the moment it holds its
// ticket until its turn comes, so a holder that sees the count above zero
// knows that the next turn after its own is already taken.
class TicketLock {
 public:
  void lock(LockRole role, std::atomic<bool>* queued) {
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint64_t ticket = next_++;
    if (queued != nullptr) queued->store(true);
    if (serving_ == ticket) return;
    const bool counted = role == LockRole::Host;
    if (counted) waitingHosts.fetch_add(1);
    turn_.wait(guard, [&] { return serving_ == ticket; });
    if (counted) waitingHosts.fetch_sub(1);
  }
  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    ++serving_;
    turn_.notify_all();
  }

  std::atomic<std::int32_t> waitingHosts{0};

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

// The lock, its holder and the holder's depth. `depth` is touched only by
// the holder. The library keeps no thread-local storage, so it can be
// unloaded cleanly while other threads live on.
struct LockState {
  TicketLock lock;
  std::atomic<std::thread::id> holder{};
  int depth = 0;
};

// Made in static storage and never destroyed: worker threads and the
// destructors of static records still take it while the process or the
// library goes away, and nothing of it needs releasing.
LockState& state() {
  alignas(LockState) static unsigned char storage[sizeof(LockState)];
  static LockState* s = new (storage) LockState;
  return *s;
}

}  // namespace

KernelLock::KernelLock() : KernelLock(LockRole::Host, nullptr) {}

KernelLock::KernelLock(LockRole role, std::atomic<bool>* queued) {
  LockState& s = state();
  const std::thread::id me = std::this_thread::get_id();
  if (s.holder.load() == me) {
    ++s.depth;
    if (queued != nullptr) queued->store(true);
    return;
  }
  s.lock.lock(role, queued);
  s.holder.store(me);
  s.depth = 1;
}

KernelLock::~KernelLock() {
  LockState& s = state();
  if (--s.depth == 0) {
    s.holder.store(std::thread::id());
    s.lock.unlock();
  }
}

bool kernelLockHeld() { return state().holder.load() == std::this_thread::get_id(); }

const std::atomic<std::int32_t>& hostCallsWaiting() { return state().lock.waitingHosts; }

namespace detail {

int releaseKernelLockFully() {
  if (!kernelLockHeld()) return 0;
  LockState& s = state();
  const int depth = s.depth;
  s.depth = 0;
  s.holder.store(std::thread::id());
  s.lock.unlock();
  return depth;
}

void retakeKernelLock(int depth) {
  if (depth <= 0) return;
  LockState& s = state();
  s.lock.lock(LockRole::Host, nullptr);
  s.holder.store(std::this_thread::get_id());
  s.depth = depth;
}

}  // namespace detail
}  // namespace kinetra
