// The exported clib_ functions: argument checks, the process-wide last-error
// store, the wrapper's own address tables and board description slots.
//
// Memory that runs out never ends the host: every export that takes memory,
// a lock or a call into the vendor's libraries runs through the platform's
// armour (platform::hostCall, platform/host_call.h), which reports what is left of it as 2004
// ("MEMORY_ALLOCATION_FAILED") with the export's failure result; so does a
// thread whose first call comes while the heap is exhausted.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "board_client.h"
#include "board_codes.h"
#include "build_config.h"
#include "platform/board/addr_table.h"
#include "platform/export.h"
#include "platform/host_call.h"
#include "platform/thread.h"

namespace {

using namespace boardlink;

// The largest byte block a transfer takes (its window is rounded up to an
// even size, which must still be a positive 32-bit count).
constexpr int32_t kMaxBlockBytes = INT32_MAX - 1;

std::atomic<int32_t> lastError{0};

// The wrapper's address tables (built by clib_get_board_index) and the board
// description slots; the lock keeps a lookup from using a table that another
// thread is replacing.
std::mutex slotsLock;
VarTableHandle addressTables[kAddressTableSlots] = {};
BoardDescription boardSpecs[kBoardRecords] = {};

// The tables belong to this library and go when it is unloaded (the map-file
// library it imports is still there then). At process end the system takes
// the memory back, and a thread that is gone may have held the lock.
struct AddressTablesRelease {
  ~AddressTablesRelease() {
    if (platform::processIsEnding()) return;
    std::lock_guard<std::mutex> guard(slotsLock);
    for (VarTableHandle& table : addressTables) {
      if (table != nullptr) VAR_dispose_addr_table(table);
      table = nullptr;
    }
  }
} addressTablesRelease;

int32_t store(int32_t code) {
  lastError.store(code);
  return code;
}

// The failure value of an export (platform::hostCall) that answers `result`
// when memory ran out, recorded as the last error.
template <typename Result>
auto outOfMemory(Result result) {
  return [result] {
    store(kMemoryAllocationFailed);
    return result;
  };
}

bool tableSlot(int32_t board) { return board >= 0 && board < kAddressTableSlots; }

// The address of a variable in the wrapper's table of `board`, or the code.
int32_t lookUpVariable(int32_t board, const char* name, uint32_t* address) {
  if (!tableSlot(board)) return kInvalidBoardIndex;
  if (name == nullptr) return kInvalidParameter;
  std::lock_guard<std::mutex> guard(slotsLock);
  if (addressTables[board] == nullptr) return kNoGlobalMapfileSymbols;
  if (VAR_get_addr(name, address, addressTables[board]) != 0) return kNoGlobalMapfileSymbols;
  return kNoError;
}

}  // namespace

extern "C" {

SIM_EXPORT int32_t CALLER_POPS clib_register_application(int32_t application) {
  return platform::hostCall(
      [&] {
        int32_t handle = 0;
        return store(registerThread(&handle, application, &application));
      },
      outOfMemory(kMemoryAllocationFailed));
}

// 0 unless the board library refused to release the thread's handle; the
// thread is unregistered either way (see unregisterThread).
SIM_EXPORT int32_t CALLER_POPS clib_unregister_application(void) {
  return platform::hostCall(
      [] {
        int32_t handle = 0;
        return store(unregisterThread(&handle));
      },
      outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT int32_t CALLER_POPS clib_get_board_index(const char* boardName, const char* mapFile) {
  return platform::hostCall(
      [&]() -> int32_t {
        store(-1);
        if (boardName == nullptr || mapFile == nullptr) {
          store(kInvalidParameter);
          return -1;
        }
        int32_t index = -1;
        if (int32_t code = requestBoardIndex(boardName, &index)) {
          store(code);
          return -1;
        }
        if (!tableSlot(index)) {
          // The board exists, but this build keeps no address table for it.
          store(kInvalidBoardIndex);
          return index;
        }
        VarTableHandle table = nullptr;
        if (VAR_init_addr_table(mapFile, &table) != 0) {
          if (table != nullptr) VAR_dispose_addr_table(table);
          table = nullptr;
        }
        VarTableHandle old;
        {
          std::lock_guard<std::mutex> guard(slotsLock);
          old = addressTables[index];
          addressTables[index] = table;
        }
        if (old != nullptr) VAR_dispose_addr_table(old);
        store(table != nullptr ? kNoError : kNoGlobalMapfileSymbols);
        return index;
      },
      outOfMemory(-1));
}

SIM_EXPORT const char* CALLER_POPS clib_get_board_type(int32_t board) {
  return platform::hostCall(
      [&]() -> const char* {
        store(-1);
        BoardDescription description{};
        int32_t code = requestDescription(board, &description);
        store(code);
        if (code != kNoError) return "";
        return boardTypeText(description.typeCode);
      },
      outOfMemory(""));
}

SIM_EXPORT int32_t CALLER_POPS clib_fill_board_spec(int32_t board) {
  return platform::hostCall(
      [&]() -> int32_t {
        BoardDescription description{};
        int32_t code = requestDescription(board, &description);
        if (code == kNoError) {
          std::lock_guard<std::mutex> guard(slotsLock);
          boardSpecs[board] = description;
        }
        return store(code);
      },
      outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT int32_t CALLER_POPS clib_board_is_running(int32_t board) {
  return platform::hostCall(
      [&]() -> int32_t {
        int32_t state = 0;
        int32_t code = store(requestState(board, &state));
        return (code == kNoError && state != 1) ? 1 : 0;
      },
      outOfMemory(0));
}

SIM_EXPORT int32_t CALLER_POPS clib_lock_program(int32_t board) {
  return platform::hostCall([&] { return store(lockProgram(board)); },
                            outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT int32_t CALLER_POPS clib_unlock_program(int32_t board) {
  return platform::hostCall([&] { return store(unlockProgram(board)); },
                            outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT uint32_t CALLER_POPS clib_get_addr(int32_t board, const char* variableName) {
  return platform::hostCall(
      [&]() -> uint32_t {
        uint32_t address = 0;
        if (int32_t code = lookUpVariable(board, variableName, &address)) {
          store(code);
          return 0;
        }
        return address;
      },
      outOfMemory(uint32_t{0}));
}

SIM_EXPORT int32_t CALLER_POPS clib_get_int32(int32_t board, uint32_t address) {
  return platform::hostCall(
      [&]() -> int32_t {
        int32_t value = 0;
        if (store(readBoard(board, address, 1, 4, &value)) != kNoError) return 0;
        return value;
      },
      outOfMemory(0));
}

SIM_EXPORT int32_t CALLER_POPS clib_set_int32(int32_t board, uint32_t address, int32_t value) {
  return platform::hostCall(
      [&]() -> int32_t {
        return store(writeBoard(board, address, 1, 4, &value));
      },
      outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT double CALLER_POPS clib_get_float64(int32_t board, uint32_t address) {
  return platform::hostCall(
      [&]() -> double {
        double value = 0.0;
        if (store(readBoard(board, address, 1, 8, &value)) != kNoError) return 0.0;
        return value;
      },
      outOfMemory(0.0));
}

SIM_EXPORT int32_t CALLER_POPS clib_set_float64(int32_t board, uint32_t address, double value) {
  return platform::hostCall(
      [&]() -> int32_t {
        return store(writeBoard(board, address, 1, 8, &value));
      },
      outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT double CALLER_POPS clib_get_float64_named(int32_t board, const char* variableName) {
  return platform::hostCall(
      [&]() -> double {
        uint32_t address = 0;
        if (int32_t code = lookUpVariable(board, variableName, &address)) {
          store(code);
          return 0.0;
        }
        return clib_get_float64(board, address);
      },
      outOfMemory(0.0));
}

SIM_EXPORT int32_t CALLER_POPS clib_get_block(int32_t board, int32_t byteCount, uint32_t address,
                                              void* buffer) {
  return platform::hostCall(
      [&]() -> int32_t {
        if (byteCount < 0 || byteCount > kMaxBlockBytes || buffer == nullptr) {
          return store(kInvalidParameter);
        }
        return store(readBoard(board, address, byteCount, 1, buffer));
      },
      outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT int32_t CALLER_POPS clib_set_block(int32_t board, int32_t byteCount, uint32_t address,
                                              const void* buffer) {
  return platform::hostCall(
      [&]() -> int32_t {
        if (byteCount < 0 || byteCount > kMaxBlockBytes || buffer == nullptr) {
          return store(kInvalidParameter);
        }
        return store(writeBoard(board, address, byteCount, 1, buffer));
      },
      outOfMemory(kMemoryAllocationFailed));
}

SIM_EXPORT const char* CALLER_POPS clib_get_error_message(int32_t code) {
  // The texts are constants that live as long as the library: a text handed
  // out is never overwritten, by this thread or another, so nothing can tear
  // it and no per-thread copy is needed.
  return errorText(code);
}

SIM_EXPORT int32_t CALLER_POPS clib_get_last_error(void) { return lastError.load(); }

}  // extern "C"
