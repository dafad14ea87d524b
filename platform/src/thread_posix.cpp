#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/thread.h"
#include "thread_state.h"

namespace platform {

namespace {

struct State {
  std::thread thread;
  // Set once the thread has left its task; the thread's own share outlives
  // a join from the task itself, which lets go of the thread.
  std::shared_ptr<std::atomic<bool>> left;
};

}  // namespace

void* Thread::startTask(Task* task) {
  auto* room = new (std::nothrow) detail::ClaimRoom;
  auto* state = new (std::nothrow) State;
  if (room != nullptr && state != nullptr && room->take()) {
    try {
      state->left = std::make_shared<std::atomic<bool>>(false);
      state->thread = std::thread([task, room, left = state->left] {
        detail::claimThreadStateWith(*room);
        delete room;
        task->run();
        delete task;
        left->store(true, std::memory_order_release);
      });
      return state;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  delete state;
  delete room;
  delete task;
  return nullptr;
}

void Thread::joinTask(void* opaque) {
  auto* state = static_cast<State*>(opaque);
  if (state->thread.get_id() == std::this_thread::get_id()) {
    state->thread.detach();
  } else {
    state->thread.join();
  }
  delete state;
}

bool Thread::taskEnded(const void* opaque) {
  return static_cast<const State*>(opaque)->left->load(std::memory_order_acquire);
}

// Threads live on while a process runs its exit handlers here.
bool processIsEnding() { return false; }

}  // namespace platform
