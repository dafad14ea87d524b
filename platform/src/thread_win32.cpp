#include <windows.h>

#include <cfenv>
#include <cstdlib>

#include "platform/thread.h"
#include "thread_state.h"

namespace platform {
namespace {

struct Start {
  void (*run)(void*);
  void* task;
  HMODULE library;
  std::fenv_t environment;
  void* reserve;  // set aside for the thread's claim (thread.h)
};

// The thread's first and last code: it holds the library that started it and
// drops it in the same call that ends the thread, so no code of the library
// runs after the library may have gone. A new thread of Windows starts with
// the system's floating-point settings; like a POSIX thread, this one takes
// over those of the thread that started it (the precision of the x87 unit,
// which the maths library computes with, and the exception masks).
DWORD WINAPI threadMain(void* argument) {
  Start start = *static_cast<Start*>(argument);
  delete static_cast<Start*>(argument);
  std::fesetenv(&start.environment);
  std::free(start.reserve);
  claimThreadState();
  start.run(start.task);
  FreeLibraryAndExitThread(start.library, 0);
}

struct State {
  HANDLE handle;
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
  auto* start = new (std::nothrow)
      Start{[](void* t) {
              Task* owned = static_cast<Task*>(t);
              owned->run();
              delete owned;
            },
            task, library, {}, std::malloc(detail::kThreadStartReserve)};
  if (start != nullptr) std::fegetenv(&start->environment);
  auto* state = new (std::nothrow) State{};
  if (start != nullptr && start->reserve != nullptr && state != nullptr) {
    state->handle = CreateThread(nullptr, 0, threadMain, start, 0, &state->id);
    if (state->handle != nullptr) return state;
  }
  if (start != nullptr) std::free(start->reserve);
  delete start;
  delete state;
  delete task;
  FreeLibrary(library);
  return nullptr;
}

void Thread::joinTask(void* opaque) {
  auto* state = static_cast<State*>(opaque);
  if (state->id != GetCurrentThreadId()) WaitForSingleObject(state->handle, INFINITE);
  CloseHandle(state->handle);
  delete state;
}

bool processIsEnding() {
  using Query = BOOLEAN(WINAPI*)();
  static const Query query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return query != nullptr && query() != 0;
}

}  // namespace platform
