#include "next_allocation_fails.h"

#include <execinfo.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace allocfail {
namespace {

// The code of the objects whose allocations may count: this program and the
// scene library, and the C++ and C libraries and the unwinder on their
// behalf.
enum class Code { program, sceneLibrary, passesThrough };
struct Range {
  std::uintptr_t begin, end;
  Code code;
};
Range counted[64];
int countedRanges = 0;

bool named(const char* name, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    if (std::strstr(name, part) != nullptr) return true;
  return false;
}

void findCountedCode() {
  countedRanges = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        Code code = Code::program;
        if (named(name, {"libCoin.so"}))
          code = Code::sceneLibrary;
        else if (named(name, {"libstdc++.so", "libc.so", "libgcc_s.so"}))
          code = Code::passesThrough;
        else if (name[0] != '\0')
          return 0;
        for (int i = 0; i < info->dlpi_phnum && countedRanges < 64; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          counted[countedRanges++] = Range{begin, begin + segment.p_memsz, code};
        }
        return 0;
      },
      nullptr);
}

const Range* rangeOf(void* address) {
  const auto a = reinterpret_cast<std::uintptr_t>(address);
  for (int i = 0; i < countedRanges; ++i)
    if (a >= counted[i].begin && a < counted[i].end) return &counted[i];
  return nullptr;
}

thread_local long countdown = -1;  // allocations to go before the failing one; -1: disarmed
thread_local Libraries countedLibraries = Libraries::own;
thread_local bool reached = false;
thread_local bool looking = false;

// Whether code of that kind makes allocations that count.
bool makesCounted(Code code) {
  return code == Code::program ||
         (code == Code::sceneLibrary && countedLibraries == Libraries::sceneLibraryToo);
}

// Whether the allocation that `caller` (the return address of operator new)
// makes counts: from there on, the first caller that is not a library that
// passes through is code whose allocations count.
bool counts(void* caller) {
  void* frames[20];
  looking = true;
  const int depth = backtrace(frames, 20);
  looking = false;
  int i = 0;
  while (i < depth && frames[i] != caller) ++i;
  if (i == depth) return rangeOf(caller) != nullptr && makesCounted(rangeOf(caller)->code);
  for (; i < depth; ++i) {
    const Range* range = rangeOf(frames[i]);
    if (range == nullptr) return false;
    if (range->code != Code::passesThrough) return makesCounted(range->code);
  }
  return true;
}

// True when this allocation is the one that fails.
bool failsNow(void* caller) {
  if (countdown < 0 || looking || !counts(caller)) return false;
  if (countdown-- > 0) return false;
  reached = true;
  return true;
}

void* allocate(std::size_t size, void* caller) {
  if (failsNow(caller)) throw std::bad_alloc();
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocateOrNull(std::size_t size, void* caller) noexcept {
  if (failsNow(caller)) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}

}  // namespace

void failAt(long n, Libraries libraries) {
  countedLibraries = libraries;
  if (countedRanges == 0) {
    findCountedCode();
    void* frame;
    backtrace(&frame, 1);  // loads the unwinder now, not inside an allocation
  }
  reached = false;
  countdown = n;
}

bool disarm() {
  countdown = -1;
  return reached;
}

WithMemory::WithMemory() : saved_(countdown) { countdown = -1; }
WithMemory::~WithMemory() { countdown = saved_; }

}  // namespace allocfail

// Each takes its caller's address itself (they must not be inlined into
// one another).
[[gnu::noinline]] void* operator new(std::size_t size) {
  return allocfail::allocate(size, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
  return allocfail::allocate(size, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocfail::allocateOrNull(size, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocfail::allocateOrNull(size, __builtin_return_address(0));
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
