// Windows: what a load and release of a library could leave behind in the
// process (thread-local storage slots, heap blocks, handles), counted by a
// test before and after.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host_library.h"

namespace testsupport {

struct ProcessCounts {
  int freeSlots = 0;
  long heapBlocks = 0;
  long heapBytes = 0;
  DWORD handles = 0;
};

inline std::ostream& operator<<(std::ostream& out, const ProcessCounts& c) {
  return out << c.freeSlots << " free slots, " << c.heapBlocks << " heap blocks of "
             << c.heapBytes << " bytes, " << c.handles << " handles";
}

// Takes every thread-local storage slot the system has free but `leaveFree`
// of them; gives them back when it goes.
class SlotsTaken {
 public:
  explicit SlotsTaken(int leaveFree = 0) {
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) slots_.push_back(slot);
    for (; leaveFree > 0 && !slots_.empty(); --leaveFree) {
      TlsFree(slots_.back());
      slots_.pop_back();
    }
  }
  ~SlotsTaken() {
    for (DWORD slot : slots_) TlsFree(slot);
  }
  SlotsTaken(const SlotsTaken&) = delete;
  SlotsTaken& operator=(const SlotsTaken&) = delete;
  int count() const { return static_cast<int>(slots_.size()); }

 private:
  std::vector<DWORD> slots_;
};

// The free slots, the busy blocks of every heap of the process (the C
// runtime's among them) and the process's handles.
inline ProcessCounts countNow() {
  ProcessCounts c;
  c.freeSlots = SlotsTaken().count();
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
        ++c.heapBlocks;
        c.heapBytes += static_cast<long>(entry.cbData);
      }
    }
    HeapUnlock(heap);
  }
  // The process's handles, found by value (Wine does not count them for
  // GetProcessHandleCount).
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++c.handles;
  }
  return c;
}

// Holds every library of the system that is loaded now until the process
// ends, as a host that goes on using them holds them: the counts then show
// what our libraries leave, not what the system's leave when they are
// unloaded with a deliverable that imports them (the sound libraries).
inline void holdSystemLibraries() {
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  const std::string ours = lower(libraryDir() + "\\");
  std::vector<HMODULE> modules(1024);
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), modules.data(),
                                 static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes));
  modules.resize(std::min<std::size_t>(modules.size(), bytes / sizeof(HMODULE)));
  for (HMODULE module : modules) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length > 0 && length < sizeof path && lower(path).rfind(ours, 0) != 0) LoadLibraryA(path);
  }
}

}  // namespace testsupport
