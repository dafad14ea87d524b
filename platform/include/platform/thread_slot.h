// One pointer per thread, in a slot of the system's thread-local storage (a
// pthread key, a Win32 TLS index): read and set without the C++ runtime's
// per-thread state and without the heap (past the process's first 32 keys
// glibc takes a block for a thread's first value, and a set that cannot have
// it fails).
#pragma once

#include <atomic>
#include <cstdint>

#ifdef _WIN32
// From the system's headers (windows.h), which this header does not pull in.
extern "C" __declspec(dllimport) void* __stdcall TlsGetValue(unsigned long index);
#else
#include <pthread.h>
#endif

namespace platform {

// Null in every thread until that thread stores a value. Nothing runs when a
// thread ends: a value a thread leaves behind is only forgotten.
// Constant-initialised, so it exists before any thread calls in.
class ThreadSlot {
 public:
  constexpr ThreadSlot() = default;
  // Gives the slot back to the system: a slot of a library's own goes when
  // the library is unloaded, after the last of its code that reads it.
  ~ThreadSlot();
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // Takes the slot from the system (once; it is kept while the slot exists,
  // so a thread that reads it never meets an index given back and reused
  // elsewhere). False when the system has none left. Any thread may call it,
  // also while others read the slot.
  bool allocate();
  // The calling thread's value; null before allocate(). Inline: the armour
  // of every export reads a slot on each call (host_call.h).
  void* get() const {
    const std::uintptr_t slot = slot_.load(std::memory_order_acquire);
    if (slot == 0) return nullptr;
#ifdef _WIN32
    return TlsGetValue(static_cast<unsigned long>(slot - 1));
#else
    return pthread_getspecific(static_cast<pthread_key_t>(slot - 1));
#endif
  }
  // Stores the calling thread's value; false when it cannot be stored.
  bool set(void* value);

 private:
  // The system's index plus 1; 0 before allocate().
  std::atomic<std::uintptr_t> slot_{0};
};

}  // namespace platform
