// Transfers between host buffers and board variables through a transfer
// window and the board application's command server.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "board_codes.h"
#include "client_state.h"
#include "platform/board/board_threads.h"

namespace boardlink {

using namespace detail;

namespace {

constexpr int32_t kHighestHostHandle = 49;
constexpr uint32_t kCopyWordMachine = 15;  // boards of types 2 and 4
constexpr uint32_t kCopy = 24;             // all other boards
constexpr uint32_t kEndOfBatch = 2;
constexpr int64_t kTimeoutSeconds = 10;
constexpr int32_t kTimeoutPolls = 2500;
constexpr int32_t kListGrowth = 16;

// Protected ranges of board memory (byte addresses) that writes must not touch.
constexpr uint64_t kDs1401ProtectedLow = 0x2000000, kDs1401ProtectedHigh = 0x3000000;
constexpr uint64_t kDs1005ProtectedLow = 0x18000000, kDs1005ProtectedHigh = 0x19000000;

bool usesWordCopy(int32_t type) { return type == 2 || type == 4; }
bool usesByteCopy(int32_t type) { return type >= 8 && type <= kHighestBoardType; }

// Byte blocks go through 16-bit transfers, which the big-endian boards turn
// around; swapping each pair keeps the bytes in host order on the board.
bool swapsBytePairs(int32_t type) { return kOlderBuild || (type >= 8 && type <= 11); }

uint32_t addressUnit(int32_t type) { return (type == 1 || type == 2 || type == 4) ? 1 : 4; }

// The whole range written, [address, address + count x size), must stay
// clear of the protected range and must not wrap past 2^32. A range that
// ends exactly at the protected range's lower bound is refused as well.
int32_t checkProtected(uint64_t address, uint64_t bytes, uint64_t low, uint64_t high) {
  uint64_t end = address + bytes;
  if (end > (uint64_t{1} << 32)) return kInvalidOffset;
  if (address < high && end >= low) return kInvalidOffset;
  return kNoError;
}

void swapPairs(uint8_t* bytes, int64_t n) {
  for (int64_t i = 0; i + 1 < n; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Whole seconds of the board library's clock when it offers one, else of a
// steady clock.
int64_t clockSeconds() {
  return client.fns.clock != nullptr ? client.fns.clock() : platform::board::steadySeconds();
}

void dropCommands() { std::vector<HostCommand>().swap(client.commandList); }

int32_t writeRecords(int32_t handle, int32_t board, uint32_t ring, uint32_t unit, uint32_t at,
                     const HostCommand* records, uint32_t count) {
  if (count == 0) return kNoError;
  return client.fns.write32(handle, board, ring + 3 * unit + 6 * unit * at, static_cast<int32_t>(6 * count),
                            const_cast<HostCommand*>(records));
}

// Writes `count` records at entry `w` of a ring of `m` entries, split at the
// ring's end, and returns the advanced write index in `w`.
int32_t writeAround(int32_t handle, int32_t board, uint32_t ring, uint32_t unit, uint32_t m, uint32_t* w,
                    const HostCommand* records, uint32_t count) {
  uint32_t first = std::min(count, m - *w);
  if (int32_t code = writeRecords(handle, board, ring, unit, *w, records, first)) return code;
  if (int32_t code = writeRecords(handle, board, ring, unit, 0, records + first, count - first)) return code;
  *w = static_cast<uint32_t>((uint64_t{*w} + count) % m);
  return kNoError;
}

// Reads the ring header; `freeEntries` is what the host may fill. Indices
// outside the ring are a communication error: the board's values cannot be
// trusted to address ring entries.
int32_t readHeader(int32_t handle, int32_t board, uint32_t ring, uint32_t* m, uint32_t* w,
                   int64_t* freeEntries) {
  uint32_t header[3] = {};
  if (int32_t code = client.fns.read32(handle, board, ring, 3, header)) return code;
  *m = header[0];
  uint32_t r = header[1];
  *w = header[2];
  if (*m == 0) return kQueueNotInitialised;
  if (r >= *m || *w >= *m) return kQueueCommunicationError;
  if (r == *w) {
    *freeEntries = int64_t{*m} - 1;
  } else if (*w < r) {
    *freeEntries = int64_t{r} - *w - 1;
  } else {
    *freeEntries = int64_t{r} - *w + *m - 1;
  }
  return kNoError;
}

// Waits for the server's answer to this host's batch. The board lock is given
// up around every pause so that other users of the board get their turn.
int32_t waitAnswer(int32_t handle, int32_t board, uint32_t unit, bool* boardLocked, int32_t* answer) {
  if (handle < 0 || handle > kHighestHostHandle) return kQueueIllegalHostIndex;
  uint32_t table = 0;
  if (int32_t code = client.fns.read32(handle, board, client.answerQueueVariable, 1, &table)) return code;
  const uint32_t word = table + static_cast<uint32_t>(handle) * unit;
  uint32_t value = 0;
  if (int32_t code = client.fns.read32(handle, board, word, 1, &value)) return code;
  if (value == 0) {
    const int64_t start = clockSeconds();
    int32_t polls = 0;
    bool timedOut = false;
    do {
      if (*boardLocked) {
        client.fns.unlockBoard(handle, board);
        *boardLocked = false;
      }
      platform::board::yieldProcessor();
      ++polls;
      if (clockSeconds() - start > kTimeoutSeconds && polls > kTimeoutPolls) timedOut = true;
      if (client.fns.lockBoard(handle, board) == kNoError) {
        *boardLocked = true;
        if (int32_t code = client.fns.read32(handle, board, word, 1, &value)) return code;
      }
    } while (value == 0 && !timedOut);
    if (timedOut) {
      // An answer that came too late must not be taken for the next batch's.
      uint32_t zero = 0;
      client.fns.write32(handle, board, word, 1, &zero);
      return kQueueTimeout;
    }
  }
  uint32_t zero = 0;
  if (int32_t code = client.fns.write32(handle, board, word, 1, &zero)) return code;
  *answer = static_cast<int16_t>(value >> 16);
  return kNoError;
}

int32_t sendCommands(int32_t handle, int32_t board, uint32_t unit, bool* boardLocked, int32_t* answer) {
  const auto& list = client.commandList;
  if (client.commandQueueVariable == 0 || client.answerQueueVariable == 0) return kQueueNotInitialised;
  uint32_t ring = 0;
  if (int32_t code = client.fns.read32(handle, board, client.commandQueueVariable, 1, &ring)) return code;
  if (ring == 0) return kQueueNotInitialised;
  uint32_t m = 0, w = 0;
  int64_t free = 0;
  if (int32_t code = readHeader(handle, board, ring, &m, &w, &free)) return code;
  if (free <= 2) return kQueueFull;
  const uint32_t n = static_cast<uint32_t>(list.size());
  if (free >= n) {
    if (int32_t code = writeAround(handle, board, ring, unit, m, &w, list.data(), n)) return code;
    if (int32_t code = client.fns.write32(handle, board, ring + 2 * unit, 1, &w)) return code;
    return waitAnswer(handle, board, unit, boardLocked, answer);
  }
  // More records than free entries: send batches that fill the ring, each
  // closed by a copy of the end record, and wait for each one.
  const HostCommand last = list.back();
  uint32_t sent = 0;
  while (sent < n - 1) {
    const uint32_t room = static_cast<uint32_t>(free - 1);
    if (n - sent > room) {
      if (int32_t code = writeAround(handle, board, ring, unit, m, &w, list.data() + sent, room)) return code;
      if (int32_t code = writeAround(handle, board, ring, unit, m, &w, &last, 1)) return code;
      if (int32_t code = client.fns.write32(handle, board, ring + 2 * unit, 1, &w)) return code;
      sent += room;
      if (int32_t code = waitAnswer(handle, board, unit, boardLocked, answer)) return code;
      if (int32_t code = readHeader(handle, board, ring, &m, &w, &free)) return code;
      if (free <= 4) return kQueueFull;
    } else {
      if (int32_t code = writeAround(handle, board, ring, unit, m, &w, list.data() + sent, n - sent)) return code;
      if (int32_t code = client.fns.write32(handle, board, ring + 2 * unit, 1, &w)) return code;
      if (int32_t code = waitAnswer(handle, board, unit, boardLocked, answer)) return code;
      sent = n;
    }
  }
  return kNoError;
}

}  // namespace

int32_t checkRange(bool write, int32_t type, uint32_t address, int32_t count, int32_t size) {
  const uint64_t bytes = static_cast<uint64_t>(count < 0 ? 0 : count) * static_cast<uint64_t>(size);
  switch (type) {
    case 2:
    case 4:
      return size == 4 ? kNoError : kInvalidBoardType;
    case 8:
      return kNoError;
    case 9:
      return write ? checkProtected(address, bytes, kDs1401ProtectedLow, kDs1401ProtectedHigh) : kNoError;
    case 10:
      return write ? checkProtected(address, bytes, kDs1005ProtectedLow, kDs1005ProtectedHigh) : kNoError;
    case 11:
    case 12:
      return type <= kHighestBoardType ? kNoError : kInvalidBoardType;
    default:
      return kInvalidBoardType;
  }
}

bool queueCommand(const HostCommand& command) {
  auto& list = client.commandList;
  try {
    if (list.size() % kListGrowth == 0) list.reserve(list.size() + kListGrowth);
    list.push_back(command);
  } catch (const std::bad_alloc&) {
    dropCommands();
    return false;
  }
  return true;
}

int32_t flushCommands(int32_t handle, int32_t board, uint32_t unit, bool* boardLocked, int32_t* answer) {
  if (client.commandList.empty()) return kNoError;
  // Records are dropped whatever happens, so a failed batch never reaches the
  // ring together with a later one.
  int32_t code = (handle < 0 || handle > kHighestHostHandle)
                     ? kQueueIllegalHostIndex
                     : sendCommands(handle, board, unit, boardLocked, answer);
  dropCommands();
  return code;
}

namespace {

int32_t transfer(bool write, int32_t board, uint32_t address, int32_t count, int32_t size, void* buffer) {
  int32_t handle;
  if (int32_t code = threadHandle(&handle)) return code;
  if (!validBoard(board)) return kInvalidBoardIndex;
  if (count < 0 || buffer == nullptr || (size != 1 && size != 4 && size != 8)) return kInvalidParameter;
  const BoardLibrary& f = client.fns;

  int32_t state = 0;
  if (int32_t code = f.applicationState(handle, board, &state)) return code;
  if (state != 0) return kApplicationNotStarted;

  // Byte blocks go through 16-bit words, so their window is rounded up to
  // an even size; only `count` bytes reach the variable or the caller.
  const int64_t n = size == 1 ? (int64_t{count} + 1) / 2 * 2 : count;
  if (n * size > INT32_MAX) return kInvalidParameter;
  std::unique_ptr<uint8_t[]> temp;
  if (size == 1) {
    temp.reset(new (std::nothrow) uint8_t[std::max<int64_t>(n, 2)]);
    if (!temp) return kMemoryAllocationFailed;
  }

  BoardDescription description{};
  int32_t early = f.description(handle, board, &description);
  if (early == kNoError) early = checkRange(write, description.typeCode, address, count, size);
  const int32_t type = description.typeCode;

  std::lock_guard<std::mutex> guard(transferLock);
  bool boardLocked = false;
  bool windowOpen = false;
  uint32_t window = 0;
  auto run = [&]() -> int32_t {
    if (early != kNoError) return early;
    if (int32_t code = f.lockBoard(handle, board)) return code;
    boardLocked = true;

    uint32_t copyCode;
    int64_t windowSize;
    if (usesWordCopy(type)) {
      copyCode = kCopyWordMachine;
      windowSize = n;
    } else if (usesByteCopy(type)) {
      copyCode = kCopy;
      windowSize = n * size;
    } else {
      return kInvalidBoardType;
    }
    if (int32_t code = f.openWindow(handle, board, static_cast<int32_t>(windowSize), &window)) return code;
    windowOpen = true;

    if (write) {
      int32_t code;
      if (size == 1) {
        std::memcpy(temp.get(), buffer, static_cast<std::size_t>(count));
        if (n > count) temp[count] = 0;
        if (swapsBytePairs(type)) swapPairs(temp.get(), n);
        code = f.write16(handle, board, window, static_cast<int32_t>(n / 2), temp.get());
      } else if (size == 4) {
        code = f.write32(handle, board, window, count, buffer);
      } else {
        code = f.write64(handle, board, window, count, buffer);
      }
      if (code != kNoError) return code;
    }

    if (int32_t code = selectBoard(handle, board)) return code;

    const uint32_t processor = static_cast<uint32_t>(client.records[board].targetProcessor);
    const uint32_t bytes = static_cast<uint32_t>(int64_t{count} * size);
    HostCommand copy{{copyCode, processor, write ? window : address, 0, write ? address : window, bytes}};
    HostCommand end{{kEndOfBatch, processor, static_cast<uint32_t>(handle), 0, 0, 0}};
    if (!queueCommand(copy) || !queueCommand(end)) return kMemoryAllocationFailed;
    int32_t answer = 0;
    if (int32_t code = flushCommands(handle, board, addressUnit(type), &boardLocked, &answer))
      return mapCommandError(code);

    if (!write) {
      if (size == 1) {
        if (int32_t code = f.read16(handle, board, window, static_cast<int32_t>(n / 2), temp.get())) return code;
        if (swapsBytePairs(type)) swapPairs(temp.get(), n);
        std::memcpy(buffer, temp.get(), static_cast<std::size_t>(count));
        return kNoError;
      }
      return size == 4 ? f.read32(handle, board, window, count, buffer)
                       : f.read64(handle, board, window, count, buffer);
    }
    return kNoError;
  };
  const int32_t code = run();
  // The window is closed and the board unlocked whatever happened, each only
  // when this transfer holds it.
  if (windowOpen) f.closeWindow(handle, board, window);
  if (boardLocked) f.unlockBoard(handle, board);
  return code;
}

}  // namespace

int32_t readBoard(int32_t board, uint32_t address, int32_t count, int32_t size, void* buffer) {
  return transfer(false, board, address, count, size, buffer);
}

int32_t writeBoard(int32_t board, uint32_t address, int32_t count, int32_t size, const void* buffer) {
  return transfer(true, board, address, count, size, const_cast<void*>(buffer));
}

}  // namespace boardlink
