// The process-wide kernel lock.
//
// The kernel keeps its token buffers, error text, contexts, data-file
// registry and every Simulator without locks of their own. Every exported
// call that reaches them and every output step of a worker thread holds this
// lock, so a command sent during a run never meets the worker inside the
// kernel or a plug-in.
//
// The lock is fair (first come, first served), and it counts the host calls
// that wait for it. A worker hands the lock over at its next internal step
// while that count is above zero (its output step ends early and goes on
// after the host call), and it cannot take the lock again ahead of the
// waiting call, so a host call waits about one internal step.
#pragma once

#include <atomic>
#include <cstdint>

namespace kinetra {

// Who takes the lock: a host call (an export) or a worker's output step.
// Only waiting host calls make a worker hand the lock over.
enum class LockRole { Host, Worker };

// Holds the lock for its lifetime. A thread that already holds it may take
// it again (the lock is released when the outermost holder goes).
class KernelLock {
 public:
  KernelLock();
  // `queued` (may be null) is set as soon as this thread has its place in
  // the queue for the lock (before it waits for its turn).
  KernelLock(LockRole role, std::atomic<bool>* queued);
  ~KernelLock();
  KernelLock(const KernelLock&) = delete;
  KernelLock& operator=(const KernelLock&) = delete;
};

// True while the calling thread holds the lock.
bool kernelLockHeld();

// Number of host calls waiting for the lock now; read without the lock.
const std::atomic<std::int32_t>& hostCallsWaiting();

// Runs `wait` with the lock released when the calling thread holds it (and
// takes it again afterwards), so that a thread being waited for can finish
// its output step; runs it as it is otherwise.
template <typename Wait>
void waitWithoutKernelLock(Wait&& wait);

namespace detail {
int releaseKernelLockFully();
void retakeKernelLock(int depth);
}  // namespace detail

template <typename Wait>
void waitWithoutKernelLock(Wait&& wait) {
  const int depth = detail::releaseKernelLockFully();
  try {
    wait();
  } catch (...) {
    detail::retakeKernelLock(depth);
    throw;
  }
  detail::retakeKernelLock(depth);
}

}  // namespace kinetra
