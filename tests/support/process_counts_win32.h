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

// The handles of this process. Windows counts them (GetProcessHandleCount).
// Wine answers 0 there, so they are found by value: a handle of the process
// is (index + 1) * 4 in its table, and Wine gives the table's size (the
// entries it has room for, not those in use) as the process's handle count
// in the list of processes. That is one request for the list and one per
// entry (the table starts at 32 and doubles), not one for each of the
// 16,000 possible values (under a second here, minutes where the server is
// slow).
//
// The system's table of all handles (SystemHandleInformation) is not asked
// for: Wine 8.0 makes it by walking every process's table up to its last
// entry, compared without sign, so the empty table of a program that has
// only just connected to the server (last entry -1) is walked on past its
// end until the server crashes. Every program on that server then stops,
// without a message, in whatever it waits on; a host of the heap suite
// starts for each case, so beside that suite it happened every few runs.
//
// -1 when the count cannot be had.
inline long processHandles() {
  const DWORD counted = [] {
    DWORD n = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &n) ? n : 0;
  }();
  if (counted != 0) return static_cast<long>(counted);

  using Query = LONG(WINAPI*)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> list(1 << 16);
  LONG status;
  while ((status = query(SystemProcessInformation, list.data(), static_cast<ULONG>(list.size()),
                         nullptr)) == kLengthMismatch &&
         list.size() < (std::size_t{1} << 26)) {
    list.resize(list.size() * 2);
  }
  if (status != 0) return -1;
  ULONG tableSize = 0;
  bool found = false;
  for (std::size_t at = 0; at + sizeof(SYSTEM_PROCESS_INFORMATION) <= list.size();) {
    const auto* process = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + at);
    if (reinterpret_cast<std::uintptr_t>(process->UniqueProcessId) == GetCurrentProcessId()) {
      tableSize = process->HandleCount;
      found = true;
      break;
    }
    if (process->NextEntryOffset == 0) break;
    at += process->NextEntryOffset;
  }
  if (!found) return -1;
  long mine = 0;
  for (std::uintptr_t value = 4; value <= std::uintptr_t{tableSize} * 4; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++mine;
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
  EXPECT_GE(c.handles, 0) << "the process's handles cannot be counted";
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
