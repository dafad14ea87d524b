#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

void* Thread::startTask(Task* task) {
  try {
    return new std::thread([task] {
      task->run();
      delete task;
    });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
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

// Threads live on while a process runs its exit handlers here.
bool processIsEnding() { return false; }

}  // namespace platform
