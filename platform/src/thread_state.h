// Per-thread state of the platform layers, claimed by claimThreadState
// (platform/thread.h) together with the C++ runtime's.
#pragma once

#include <cerrno>
#include <cstddef>

namespace platform::detail {

// Memory set aside for a claim in each heap that the claim's allocations come
// from; a few hundred bytes are taken of it. A claim goes ahead only when a
// block of this size can be had from each.
constexpr std::size_t kThreadStartReserve = 64 * 1024;

// The room of one claim: a block of kThreadStartReserve from each heap that
// the claim's allocations come from, taken before the claim (by the thread
// that starts a new one, or by the claim itself) and there for the claim's
// allocations while it runs. A thread that has not used the C library yet
// may be taking it: on Windows the C library makes its record of a thread
// from the heap at the thread's first use of it (the first error it records,
// say), and ends the process when it cannot. So the room is asked of the
// system's heaps directly, with nothing of the C library that needs that
// record. (heap_room_posix.cpp, heap_room_win32.cpp)
class ClaimRoom {
 public:
  ClaimRoom() = default;
  ~ClaimRoom() { giveBack(); }
  ClaimRoom(const ClaimRoom&) = delete;
  ClaimRoom& operator=(const ClaimRoom&) = delete;

  // Takes the room; false, with nothing held, when not all of it can be had.
  bool take();
  // Makes the room the claim's, just before the claim takes its memory.
  // Where a heap keeps a freed block for the next allocation (the C
  // library's on Linux), the room goes back now. Where a heap gives a part
  // it grew by back to the system once the part is free, and grows by more
  // at each new part (the heaps of Windows: 2 MB, then 4 MB, ...), the room
  // stays held until giveBack: given back now, it would leave the claim's
  // few small blocks needing a new part twice as large, which a nearly full
  // address space may not have (and the first heap's new part may take
  // what the second one's needs); held, each heap keeps the part the room
  // lies in, and the claim's blocks find the rest of it.
  void open();
  // Gives back what is still held.
  void giveBack();

 private:
  void* runtime_ = nullptr;  // from the C library's heap
#ifdef _WIN32
  void* process_ = nullptr;  // from the system's heap of the process
#endif
};

// Has the C library make its record of the calling thread, which the
// Windows one makes at the thread's first use of it (its error number is
// kept there) and ends the process when it cannot: only with room for it.
inline void makeCLibraryRecord() {
  volatile int error = errno;
  static_cast<void>(error);
}

// Claims the calling thread's state (claimThreadState) with `room` taken for
// it, and gives the room back. (thread_state.cpp)
bool claimThreadStateWith(ClaimRoom& room);

// Touches the calling thread's text of the last loading failure (dynlib).
void claimLoadErrorText();

}  // namespace platform::detail
