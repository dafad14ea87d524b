// Support code shared by every wrapper of the bridge: the error exception,
// the registry of heap blocks handed to the host, and small helpers that the
// generated wrappers use to hand out addresses.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>

namespace scenebridge {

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

// Hands a new object to the host: registers it and returns its address.
template <typename T>
void* give(T* object) {
  registerBlock(static_cast<void*>(object), &releaseAs<T>);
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

// Makes a new object on zero-filled storage, registers it and returns its
// address (the create exports of value classes).
template <typename T, typename... Args>
void* make(Args&&... args) {
  void* block = zeroed<T>();
  T* object = nullptr;
  try {
    object = new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  return give(object);
}

// A new zero-terminated text block of `capacity` bytes (made empty), released
// by the host with Wrapper_delete_StringPointer.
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
