// State shared by the parts of the board client (registration and records in
// board_client.cpp, transfers in board_transfer.cpp).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "board_client.h"
#include "build_config.h"
#include "platform/board/addr_table.h"
#include "platform/export.h"

namespace boardlink::detail {

// The board library's functions; each returns a result code.
using RegisterFn = int32_t(CALLEE_POPS*)(int32_t* handle, int32_t application, int32_t* applicationOut);
using UnregisterFn = int32_t(CALLEE_POPS*)(int32_t* handle);
using BoardIndexFn = int32_t(CALLEE_POPS*)(int32_t handle, const char* name, int32_t* index);
using DescriptionFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board, void* description);
using StateFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board, int32_t* state);
using BoardFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board);
using ApplicationInfoFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board, char* path, char* stamp);
using OpenWindowFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board, int32_t size, uint32_t* address);
using CloseWindowFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board, uint32_t address);
using MemoryFn = int32_t(CALLEE_POPS*)(int32_t handle, int32_t board, uint32_t address, int32_t count,
                                       void* buffer);
using UnusedFn = int32_t(CALLEE_POPS*)(int32_t handle);
// Whole seconds of the board library's own clock (offered by the simulated
// board library only).
using ClockFn = int64_t(CALLER_POPS*)(void);

struct BoardLibrary {
  RegisterFn registerHost;         // 1
  UnregisterFn unregisterHost;     // 2
  BoardIndexFn boardIndex;         // 85
  DescriptionFn description;       // 25
  StateFn applicationState;        // 15
  BoardFn lockBoard;               // 4
  BoardFn unlockBoard;             // 5
  BoardFn lockProgram;             // 6
  BoardFn unlockProgram;           // 7
  ApplicationInfoFn applicationInfo;  // 91
  OpenWindowFn openWindow;         // 45
  CloseWindowFn closeWindow;       // 46
  MemoryFn read32;                 // 44
  MemoryFn write32;                // 42
  MemoryFn read16;                 // 103
  MemoryFn write16;                // 101
  MemoryFn read64;                 // 107
  MemoryFn write64;                // 105
  UnusedFn unused[5];              // 95, 14, 16, 27, 28
  ClockFn clock;                   // by name, optional (null: a steady clock)
};

inline constexpr int32_t kNoBoard = 34;

struct BoardRecord {
  char mapPath[256];
  VarTableHandle addressTable;
  int32_t targetProcessor;  // always 0 in the older build
};

// `library` and `fns` change only under libraryLock while no thread is
// registered; a registered thread took libraryLock to register, so it sees
// them complete and they stay put until the last thread unregisters.
struct ClientState {
  void* library = nullptr;
  BoardLibrary fns{};
  int32_t registrationCount = 0;
  int32_t currentBoard = kNoBoard;
  BoardRecord records[kBoardRecords]{};
  uint32_t commandQueueVariable = 0;
  uint32_t answerQueueVariable = 0;
  std::vector<HostCommand> commandList;
};

// Library set-up, binding, the count and teardown.
extern std::mutex libraryLock;
// Whole transfers, including board selection and the command list.
extern std::mutex transferLock;
// Address-table builds and lookups of the board records.
extern std::mutex addressTableLock;
extern ClientState client;

inline bool validBoard(int32_t board) { return board >= 0 && board < kBoardRecords; }

// Makes `board` the board whose command server is current (transfer lock held).
int32_t selectBoard(int32_t handle, int32_t board);

}  // namespace boardlink::detail
