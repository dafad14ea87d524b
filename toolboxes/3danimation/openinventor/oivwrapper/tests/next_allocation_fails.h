// A test program's operator new that fails one chosen allocation of the
// calling thread (next_allocation_fails.cpp replaces the global operators
// of the program that links it): the allocation of index n from the moment
// it is armed (0 is the next) throws std::bad_alloc (the nothrow forms answer
// null), the others go through. The allocations of this program's own code
// count (the C++ library's on its behalf included), and on request those of
// the scene library; those of the other libraries it calls (the GL driver,
// whose code cannot pass an exception on) are left alone. (The scene
// library's own state does not come through an exception in every place: a
// lock of its own may stay held.)
#pragma once

namespace allocfail {

enum class Libraries { own, sceneLibraryToo };

// Arms the calling thread: its allocation of index `n` fails.
void failAt(long n, Libraries counted = Libraries::own);

// Disarms it; true when the chosen allocation was reached (and failed).
bool disarm();

// Within its scope the calling thread's allocations neither count nor fail
// (what a test makes around the call it sweeps).
class WithMemory {
 public:
  WithMemory();
  ~WithMemory();
  WithMemory(const WithMemory&) = delete;
  WithMemory& operator=(const WithMemory&) = delete;

 private:
  long saved_;
};

// Runs `call` with the calling thread's allocation of index `n` failing.
// True when that allocation was reached; `escaped` tells whether an
// exception left the call (it is caught here).
template <typename Call>
bool runFailingAt(long n, Call&& call, bool& escaped, Libraries counted = Libraries::own) {
  escaped = false;
  failAt(n, counted);
  try {
    call();
  } catch (...) {
    escaped = true;
  }
  return disarm();
}

}  // namespace allocfail
