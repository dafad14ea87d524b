#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/thread.h"
#include "thread_state.h"

namespace platform {

void* Thread::startTask(Task* task) {
  void* reserve = std::malloc(detail::kThreadStartReserve);
  if (reserve != nullptr) {
    try {
      return new std::thread([task, reserve] {
        std::free(reserve);
        claimThreadState();
        task->run();
        delete task;
      });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    std::free(reserve);
  }
  delete task;
  return nullptr;
}

void Thread::joinTask(void* state) {
  auto* thread = static_cast<std::thread*>(state);
  if (thread->get_id() == std::this_thread::get_id()) {
    thread->detach();
  } else {
    thread->join();
  }
  delete thread;
}

bool detail::roomForClaim() {
  void* room = std::malloc(kThreadStartReserve);
  if (room == nullptr) return false;
  std::free(room);
  return true;
}

// Threads live on while a process runs its exit handlers here.
bool processIsEnding() { return false; }

}  // namespace platform
