#include <windows.h>

#include <cfenv>
#include <cstdint>

#include "platform/thread.h"
#include "thread_state.h"

namespace platform {
namespace {

struct Start {
  void (*run)(void*);
  void* task;
  HMODULE library;
  std::fenv_t environment;
  detail::ClaimRoom room;  // the new thread's, for its claim
  HANDLE left;  // set once the thread has left the task (the thread's own copy)
};

// The thread's first and last code: it holds the library that started it and
// drops it in the same call that ends the thread, so no code of the library
// runs after the library may have gone. What the thread does after its task
// (its end, the system's thread notices) needs the loader's lock, which a
// library's static destructors run under: so it marks the task's end first,
// and a join waits for that mark, never for the end. A new thread of Windows
// starts with the system's floating-point settings; like a POSIX thread,
// this one takes over those of the thread that started it (the precision of
// the x87 unit, which the maths library computes with, and the exception
// masks).
DWORD WINAPI threadMain(void* argument) {
  auto* start = static_cast<Start*>(argument);
  std::fesetenv(&start->environment);
  detail::claimThreadStateWith(start->room);
  const auto run = start->run;
  void* const task = start->task;
  const HANDLE left = start->left;
  const HMODULE library = start->library;
  delete start;
  run(task);
  SetEvent(left);
  CloseHandle(left);
  FreeLibraryAndExitThread(library, 0);
}

struct State {
  HANDLE thread;
  HANDLE left;  // the joining side's copy
  DWORD id;
};

}  // namespace

void* Thread::startTask(Task* task) {
  HMODULE library = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<const char*>(&threadMain), &library)) {
    delete task;
    return nullptr;
  }
  auto* start = new (std::nothrow) Start{[](void* t) {
                                           Task* owned = static_cast<Task*>(t);
                                           owned->run();
                                           delete owned;
                                         },
                                         task, library, {}, {}, nullptr};
  auto* state = new (std::nothrow) State{nullptr, nullptr, 0};
  if (start != nullptr && state != nullptr && start->room.take()) {
    std::fegetenv(&start->environment);
    const HANDLE self = GetCurrentProcess();
    state->left = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state->left != nullptr &&
        DuplicateHandle(self, state->left, self, &start->left, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      state->thread = CreateThread(nullptr, 0, threadMain, start, 0, &state->id);
      if (state->thread != nullptr) return state;
      CloseHandle(start->left);
    }
    if (state->left != nullptr) CloseHandle(state->left);
  }
  delete start;
  delete state;
  delete task;
  FreeLibrary(library);
  return nullptr;
}

// Waits until the thread has left its task or has ended (it was ended from
// outside, say). A library's static destructors run with the loader's lock
// held, which a thread needs to end, and the library's release comes only
// once every thread it started has dropped its hold on it, which each does
// after its mark: so a join from the destructors finds the mark set and
// returns at once.
void Thread::joinTask(void* opaque) {
  auto* state = static_cast<State*>(opaque);
  if (state->id != GetCurrentThreadId()) {
    const HANDLE either[] = {state->left, state->thread};
    WaitForMultipleObjects(2, either, FALSE, INFINITE);
  }
  CloseHandle(state->left);
  CloseHandle(state->thread);
  delete state;
}

bool Thread::taskEnded(const void* opaque) {
  const auto* state = static_cast<const State*>(opaque);
  const HANDLE either[] = {state->left, state->thread};
  return WaitForMultipleObjects(2, either, FALSE, 0) != WAIT_TIMEOUT;
}

bool processIsEnding() {
  using Query = BOOLEAN(WINAPI*)();
  static const Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return query != nullptr && query() != 0;
}

}  // namespace platform
