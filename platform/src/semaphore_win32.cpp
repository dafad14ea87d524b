/*
 * A counting semaphore backed by a system semaphore object held in State. acquire waits without
 * limit, and release reports whether the count could be raised.
 */
#include <windows.h>

#include <new>

#include "platform/semaphore.h"

namespace platform {

struct Semaphore::State {
  HANDLE handle;
};

Semaphore::Semaphore(int initial, int maximum)
    : state_(new State{CreateSemaphoreA(nullptr, initial, maximum, nullptr)}) {
  if (state_->handle == nullptr) {
    delete state_;
    // State is freed first, and a semaphore that could not be made is reported as bad_alloc.
    throw std::bad_alloc();
  }
}

Semaphore::~Semaphore() {
  CloseHandle(state_->handle);
  delete state_;
}

void Semaphore::acquire() { WaitForSingleObject(state_->handle, INFINITE); }

// ReleaseSemaphore fails when the count would pass the maximum.
bool Semaphore::release() { return ReleaseSemaphore(state_->handle, 1, nullptr) != 0; }

}  // namespace platform
