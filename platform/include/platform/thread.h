// A thread of execution that its owner joins explicitly.
//
// A library that starts threads must not go away under them: while a thread
// runs, the library whose code started it stays loaded. On Windows the thread
// holds a reference to that library and drops it as its very last act, so a
// host that unloads the library during a run unloads it when the thread
// ends; there a library's static destructors run inside the loader, where
// waiting for a thread to end would never end: a join there waits only until
// the thread has left its body, which it marks before it drops the library.
//
// A thread started here claims its per-thread state (claimThreadState) before
// anything else. The starting thread sets memory aside for that, which the
// new thread's claim has for its own allocations, so a thread that could be
// started finds that memory even when the memory ran out meanwhile; without
// the memory to set aside no thread is started.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "platform/thread_slot.h"

namespace platform {

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Thread& operator=(Thread&& other) noexcept {
    join();
    state_ = std::exchange(other.state_, nullptr);
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread still running when its owner goes is waited for.
  ~Thread() { join(); }

  // Starts `body` on a new thread; false when no thread can be created. A
  // thread started before is joined first.
  template <typename Body>
  bool start(Body&& body) {
    join();
    auto* task = new (std::nothrow) BodyTask<std::decay_t<Body>>(std::forward<Body>(body));
    if (task == nullptr) return false;
    state_ = startTask(task);
    return state_ != nullptr;
  }

  // True from start until join.
  bool started() const { return state_ != nullptr; }

  // True once the thread has left its body, or has ended without running it
  // (the system of the Windows build ends a new thread before its first
  // instruction where memory to set the thread up cannot be had); false
  // while it runs, or when none was started. Does not wait.
  bool ended() const { return state_ != nullptr && taskEnded(state_); }

  // Waits until the thread has run its body; nothing when none was started.
  // On Windows the thread may then still be on its way out, in the system's
  // code and holding the library until it has ended. Called on the thread
  // itself, it only lets go of it.
  void join() {
    if (state_ != nullptr) joinTask(std::exchange(state_, nullptr));
  }

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
  };
  template <typename Body>
  struct BodyTask final : Task {
    explicit BodyTask(Body&& b) : body(std::move(b)) {}
    explicit BodyTask(const Body& b) : body(b) {}
    void run() override { body(); }
    Body body;
  };

  // Runs the task (and deletes it) on a new thread; the thread's state, or
  // null (the task deleted) when no thread can be made.
  static void* startTask(Task* task);
  static void joinTask(void* state);
  static bool taskEnded(const void* state);

  void* state_ = nullptr;
};

// Takes now the memory that the C++ runtime and these layers take for the
// calling thread at its first use of them: the runtime's exception state, the
// thread's identity record (Windows), the text of the last loading failure;
// the first call of the process also throws the process's first exception,
// which takes memory of its own for good.
// Where that memory cannot be had later, the system ends the process instead
// of reporting the failure; a thread that has it reports running out of
// memory like any other failure. A library calls this on every entry from its
// host (the first call of a thread is the one that takes the memory); later
// calls cost a lookup or two.
// False when the thread has no such state yet and the memory to make it is
// not there now (nothing is touched then that would end the process without
// it): the thread must not throw, take an identity or load a library, and
// its call fails. A thread that was refused so claims again at its next
// call.
bool claimThreadState();

namespace detail {
// The mark of the threads that have claimed their state in this copy of the
// layers (set by claimThreadState).
extern ThreadSlot claimMark;
}  // namespace detail

// True when the calling thread has claimed its state in this library before:
// a read of its mark, inline, for the exports' armour (host_call.h), which
// calls claimThreadState only when this is false.
inline bool threadStateClaimed() { return detail::claimMark.get() != nullptr; }

// True once the process has begun to end: its other threads are gone then
// (on Windows they are stopped before libraries are told), and a lock one of
// them held stays held.
bool processIsEnding();

}  // namespace platform
