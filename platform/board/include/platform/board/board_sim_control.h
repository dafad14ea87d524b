// Simulated processor boards: our own stand-in for the board vendor's board
// library. It exports the library's functions (callee-pops) by ordinal
// number, which the board link binds them by (on Windows by the number
// alone; elsewhere as ordinal_<N>), and, by name, the boardsim_ control calls
// below (caller-pops) for tests.
//
// Each configured board has its own memory, board and program locks, an
// application state, path and time stamp, transfer windows, and a command
// server thread that serves the board ring the way the application's server
// does: it copies blocks between board addresses and posts an answer word per
// host handle. Types 8 to 11 keep words in big-endian byte order, all others
// in little-endian order; types 2 and 4 address 32-bit words (address unit
// 1), all others bytes (address unit 4 per word).
#pragma once

#include <cstdint>

#include "platform/export.h"

extern "C" {

// The board description record returned by ordinal 25.
struct BoardSimDescription {
  uint16_t typeCode;
  uint16_t revision;
  uint32_t boardIndex;
  uint32_t memoryBytes;
  uint32_t addressUnit;
  uint32_t reserved[2];
};
static_assert(sizeof(BoardSimDescription) == 24, "board description is 24 bytes");

// Where the command server lives, in board addresses of the board.
struct BoardSimLayout {
  uint32_t serverInit;         // "master_cmd_server_init"
  uint32_t commandQueueVar;    // holds the ring address ("__cfg_CQP")
  uint32_t answerQueueVar;     // holds the answer table address ("__cfg_AQP")
  uint32_t userBase;           // first address free for test variables
  uint32_t userEnd;            // one past the last such address
  int32_t addressUnit;         // 1 or 4
};

struct BoardSimStatus {
  int32_t boardLocked;         // 1 while some host holds the board lock
  int32_t programLocked;
  int32_t openWindows;
  int32_t registeredHosts;     // over all boards
  int32_t copiesServed;        // copy commands done by the server
  int32_t answersPosted;
  uint32_t lastCopy[6];        // the words of the last copy command
};

// Removes every board, stops the servers, drops registrations and injected
// failures; the next host handle is 1 again.
void CALLER_POPS boardsim_reset(void);
// Adds board `index` (0..31) named `name` of board type `type` with a running
// server, a ring of 64 entries and application state 0.
int32_t CALLER_POPS boardsim_add_board(int32_t index, const char* name, int32_t type);
// Sets the application file loaded on the board; its time stamp is taken
// from the file's modification time (empty when the file does not exist).
int32_t CALLER_POPS boardsim_set_application(int32_t board, const char* path);
int32_t CALLER_POPS boardsim_set_stamp(int32_t board, const char* stamp);
int32_t CALLER_POPS boardsim_set_state(int32_t board, int32_t state);
int32_t CALLER_POPS boardsim_layout(int32_t board, BoardSimLayout* layout);
int32_t CALLER_POPS boardsim_status(int32_t board, BoardSimStatus* status);
// Raw bytes of board memory at a board address, in the board's byte order.
int32_t CALLER_POPS boardsim_peek(int32_t board, uint32_t address, void* bytes, int32_t count);
int32_t CALLER_POPS boardsim_poke(int32_t board, uint32_t address, const void* bytes, int32_t count);
// 32-bit words of board memory, converted from and to the board's byte order.
int32_t CALLER_POPS boardsim_read_word(int32_t board, uint32_t address, uint32_t* value);
int32_t CALLER_POPS boardsim_write_word(int32_t board, uint32_t address, uint32_t value);
// A silent server leaves the ring alone. With `serveAtLock` > 0 a silent
// server serves the ring once, inside the serveAtLock-th board lock call
// counted from now.
int32_t CALLER_POPS boardsim_set_server(int32_t board, int32_t silent, int32_t serveAtLock);
// Rebuilds the ring with `capacity` entries and both indices 0.
int32_t CALLER_POPS boardsim_set_ring_capacity(int32_t board, int32_t capacity);
// The code the server posts in the high 16 bits of its answers.
int32_t CALLER_POPS boardsim_set_answer_code(int32_t board, int32_t code);
// Ordinal `ordinal` fails with `code` after `skip` further successful calls,
// `times` times (-1: always; 0 removes the injection).
void CALLER_POPS boardsim_fail_ordinal(int32_t ordinal, int32_t code, int32_t skip, int32_t times);
// Registrations receive the lowest free host handle from 1 on; this makes the
// next one receive `handle` instead (when it is free).
void CALLER_POPS boardsim_set_next_handle(int32_t handle);
// Forgets every registered host handle, as when the board's driver restarts:
// their locks are released, and every call with one of them, their
// unregistration included, fails with 3011.
void CALLER_POPS boardsim_drop_hosts(void);
// Number of calls of `ordinal` since the last reset.
int32_t CALLER_POPS boardsim_calls(int32_t ordinal);

// The simulated clock. The board link waits for the command server's answers
// by this clock when the board library offers it (the vendor's library does
// not; the link then uses a steady clock of its own), so tests can let a long
// timeout pass in a few polls. It is a steady clock until a test makes it
// manual: with `manual` nonzero it reads `start` and then advances by
// `stepPerRead` seconds after every read; 0 makes it steady again (also
// boardsim_reset does).
void CALLER_POPS boardsim_set_clock(int32_t manual, int64_t start, int64_t stepPerRead);
// Whole seconds of the simulated clock.
int64_t CALLER_POPS boardsim_clock_seconds(void);
}
