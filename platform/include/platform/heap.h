// Blocks of the C library's heap for code that must learn, on any thread,
// that memory ran out.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace platform {

// std::malloc and std::realloc (the block goes back with std::free): null
// where the memory cannot be had, on any thread. The C library of Windows
// records a failed allocation as an error of the calling thread, in its
// record of the thread, which it makes from the heap at the thread's first
// use of it, and where it cannot, it ends the process (status 255, no
// message): a thread new to the C library that asked while the heap is
// exhausted would end the process instead of getting null. There these have
// that record made first, with room for it set aside as for a claim
// (platform/thread.h), and ask nothing of the C library where that room
// cannot be had; a few heap calls more than std::malloc, for allocations
// outside hot paths. Elsewhere they are std::malloc and std::realloc.
#ifdef _WIN32
void* allocateBlock(std::size_t bytes);
void* reallocateBlock(void* block, std::size_t bytes);
#else
inline void* allocateBlock(std::size_t bytes) { return std::malloc(bytes); }
inline void* reallocateBlock(void* block, std::size_t bytes) { return std::realloc(block, bytes); }
#endif

}  // namespace platform
