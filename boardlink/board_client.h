// The board client: the board library bound by ordinal, per-thread
// registration, the board records with their map files and address tables,
// board selection, and the transfers with the command queue to the board
// application's command server.
//
// Every operation returns a result code (0 success). A thread that has not
// registered gets 3001 from every board operation.
#pragma once

#include <cstdint>

namespace boardlink {

// The board description record of the board library; only the type code in
// its first 16-bit field is used.
struct BoardDescription {
  uint16_t typeCode;
  uint16_t reserved16;
  uint32_t reserved[5];
};
static_assert(sizeof(BoardDescription) == 24, "board description is 24 bytes");

// One record of the command list and of the board ring: six 32-bit words.
struct HostCommand {
  uint32_t words[6];
};
static_assert(sizeof(HostCommand) == 24, "a command record is six words");

// --- registration ---
int32_t registerThread(int32_t* handle, int32_t application, int32_t* applicationOut);
// Undoes one registration of the calling thread; its last one also releases
// the thread's host handle with the board library. The thread is unregistered
// even when the library refuses, and the library's code is returned.
int32_t unregisterThread(int32_t* handle);
int32_t threadHandle(int32_t* handle);

// --- board requests, with the calling thread's handle ---
int32_t requestBoardIndex(const char* boardName, int32_t* index);
int32_t requestDescription(int32_t board, BoardDescription* description);
int32_t requestState(int32_t board, int32_t* state);
int32_t lockProgram(int32_t board);
int32_t unlockProgram(int32_t board);

// --- transfers of `count` elements of `size` bytes (1, 4 or 8) ---
int32_t readBoard(int32_t board, uint32_t address, int32_t count, int32_t size, void* buffer);
int32_t writeBoard(int32_t board, uint32_t address, int32_t count, int32_t size, const void* buffer);

// The range and type check of a transfer (exposed for tests of the rules).
int32_t checkRange(bool write, int32_t typeCode, uint32_t address, int32_t count, int32_t size);

// --- the command list (exposed for tests of the ring protocol) ---
// Queues one record; false when the list cannot grow (the list is emptied).
bool queueCommand(const HostCommand& command);
// Sends the queued records to the current board's command server; the list
// is empty afterwards, whatever the result (a raw queue or board code).
// The caller holds the transfer lock and the board lock (`boardLocked`).
int32_t flushCommands(int32_t handle, int32_t board, uint32_t addressUnit, bool* boardLocked,
                      int32_t* answer);

}  // namespace boardlink
