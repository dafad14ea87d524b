// Windows: what a load and release of a library could leave behind in the
// process (thread-local storage slots, heap blocks, handles), counted by a
// test before and after.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "host_library.h"

namespace testsupport {

struct ProcessCounts {
  int freeSlots = 0;
  long heapBlocks = 0;
  long heapBytes = 0;
  long handles = 0;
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

// The handles of this process, from the system's table of all handles: one
// request to the Wine server (a look at every possible handle value would
// be some 16,000, under a second here but minutes where the server is slow,
// under an emulator or busy with other programs). -1 when the table cannot
// be had.
inline long processHandles() {
  using Query = LONG(WINAPI*)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> table(1 << 16);
  LONG status;
  while ((status = query(SystemHandleInformation, table.data(), static_cast<ULONG>(table.size()),
                         nullptr)) == kLengthMismatch &&
         table.size() < (std::size_t{1} << 26)) {
    table.resize(table.size() * 2);
  }
  if (status != 0) return -1;
  const auto* handles = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(table.data());
  long mine = 0;
  for (ULONG i = 0; i < handles->Count; ++i) {
    if (handles->Handle[i].OwnerPid == GetCurrentProcessId()) ++mine;
  }
  return mine;
}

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
  c.handles = processHandles();
  EXPECT_GE(c.handles, 0) << "the system's table of handles cannot be had";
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
