// Support code shared by every wrapper of the bridge: the error exception,
// the registry of heap blocks handed to the host, and small helpers that the
// generated wrappers use to hand out addresses.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "platform/host_call.h"

namespace scenebridge {

// Memory that runs out in an export never ends the host: every export (the
// generated ones and those written by hand) runs its body in the platform's
// armour, platform::hostCall<WrapperException>
// (platform/host_call.h: the calling thread's runtime state claimed, the
// exception reserve held), and answers its failure result (0, null or
// nothing) when the body throws anything but a WrapperException, or without
// running the body when the thread's state cannot be had (its first call
// comes while the heap is exhausted). A raised WrapperException goes on to
// the host.

// The bridge's exception. Constructing one writes "runtime error : ", the
// first text, two blanks and the second text to standard error, with no line
// end, whether or not it is thrown.
class WrapperException {
 public:
  WrapperException(const char* first, const char* second);
};

// Constructs a WrapperException (so its text is written) and raises it out
// of the export to the host. On Linux the exception object itself is thrown.
// On 32-bit Windows no C++ exception may leave the DLL (the host is no C++
// program): the error is raised as a structured exception with the code
// kWrapperExceptionCode, not continuable, whose two arguments are the
// addresses of the first and the second text. The texts must outlive the
// raise (the checks pass string literals).
[[noreturn]] void raiseWrapperException(const char* first, const char* second);

// The structured-exception code of a raised WrapperException on Windows: an
// error (bits 31 and 30) of an application (bit 29), "WEX" below.
constexpr unsigned long kWrapperExceptionCode = 0xE0574558UL;

// Heap registry: every block the bridge hands to the host is entered here
// with the function that releases it, so that Wrapper_delete_StringPointer
// releases only blocks the bridge gave out, each exactly once.
using Releaser = void (*)(void*);
// Throws std::bad_alloc (the registry unchanged) when memory runs out.
void registerBlock(void* block, Releaser release);
// Removes a block from the registry; true when it was there.
bool forgetBlock(void* block);
// Releases a registered block; false (and nothing done) for any other address.
bool releaseBlock(void* block);
// Number of registered blocks (tests).
std::size_t registeredBlockCount();
// The library is being released: the registry goes (the blocks the host has
// not released are the host's).
void releaseRegistry();

template <typename T>
void releaseAs(void* block) {
  delete static_cast<T*>(block);
}

// Hands a new object to the host: registers it and returns its address. An
// object that cannot be registered (no memory for the entry) is destroyed
// again before the failure goes on.
template <typename T>
void* give(T* object) {
  try {
    registerBlock(static_cast<void*>(object), &releaseAs<T>);
  } catch (...) {
    delete object;
    throw;
  }
  return static_cast<void*>(object);
}

// Zero-filled storage for one T, for placement construction: some value
// classes leave their members unset in the default constructor, and the host
// must never read indeterminate values.
template <typename T>
void* zeroed() {
  void* block = ::operator new(sizeof(T));
  __builtin_memset(block, 0, sizeof(T));
  // The fill must reach memory even though an object's life starts there
  // next (the build also turns off lifetime-based store removal).
  asm volatile("" : : "r"(block) : "memory");
  return block;
}

// Makes a new object on zero-filled storage, not yet registered.
template <typename T, typename... Args>
T* construct(Args&&... args) {
  void* block = zeroed<T>();
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
}

// Makes a new object on zero-filled storage, registers it and returns its
// address (the create exports of value classes).
template <typename T, typename... Args>
void* make(Args&&... args) {
  return give(construct<T>(std::forward<Args>(args)...));
}

// A new registered object assigned from `from` (the copy exports: fields
// are copied by assignment); registered only once the copy is whole.
template <typename T>
void* makeCopy(const T& from) {
  T* object = construct<T>();
  try {
    *object = from;
  } catch (...) {
    delete object;
    throw;
  }
  return give(object);
}

// A new zero-terminated text block of `capacity` bytes (made empty), released
// by the host with Wrapper_delete_StringPointer. Throws std::bad_alloc, with
// nothing left allocated, when memory runs out.
char* giveText(std::size_t capacity);
// A registered copy of a text.
char* giveText(const std::string& text);

// The delete exports: a null handle does nothing; otherwise the object leaves
// the registry (so it cannot be released twice through it) and is destroyed.
template <typename T>
void release(T* object) {
  if (object == nullptr) return;
  forgetBlock(static_cast<void*>(object));
  delete object;
}

template <typename T>
void* address(const T& object) {
  return const_cast<void*>(static_cast<const void*>(&object));
}

template <typename T>
void* pointer(const T* object) {
  return const_cast<void*>(static_cast<const void*>(object));
}

}  // namespace scenebridge
