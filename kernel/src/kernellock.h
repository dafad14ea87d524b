// The process-wide kernel lock.
//
// The kernel keeps its token buffers, error text, contexts, data-file
// registry and every Simulator without locks of their own. Every exported
// call and every output step of a worker thread holds this lock, so a command
// sent during a run never meets the worker inside the kernel or a plug-in.
// The lock is fair (first come, first served): a worker that releases it
// between output steps cannot take it again ahead of a waiting host call, so
// the host waits at most one output step (one time slice).
#pragma once

#include <atomic>

namespace kinetra {

// Holds the lock for its lifetime. A thread that already holds it may take
// it again (the lock is released when the outermost holder goes).
class KernelLock {
 public:
  KernelLock();
  // As above; `queued` is set as soon as this thread has its place in the
  // queue for the lock (before it waits for its turn).
  explicit KernelLock(std::atomic<bool>* queued);
  ~KernelLock();
  KernelLock(const KernelLock&) = delete;
  KernelLock& operator=(const KernelLock&) = delete;
};

// True while the calling thread holds the lock.
bool kernelLockHeld();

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
