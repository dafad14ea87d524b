// Simulated board library (see board_sim_control.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/board/board_loader.h"
#include "platform/board/board_sim_control.h"
#include "platform/board/board_threads.h"
#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/host_call.h"
#include "platform/thread.h"

namespace {

// Result codes this library reports (shared with the board link's table).
enum : int32_t {
  kOk = 0,
  kNoFreeHostIndex = 1000,
  kBoardNotPresent = 1001,
  kInvalidBoardIndex = 1003,
  kBoardIsLocked = 1004,
  kProgramIsLocked = 1005,
  kBoardNotLocked = 1006,
  kNoFreeMem = 1012,
  kNoMemAllocated = 1017,
  kInvalidParameter = 1032,
  kApplicationNotFound = 2001,
  kInvalidClient = 3011,
  kAddressError = 4001,
  kNotEnoughMemory = 4005,
};

// Board indices run 0..31, which also bounds how many boards a BoardList must hold.
constexpr int32_t kMaxBoards = 32;
constexpr int32_t kMaxHosts = 64;
// Only ordinals below 128 are counted; injections work for any ordinal, and boardsim_calls gives 0
// outside the range.
constexpr int kMaxOrdinal = 128;

// Board memory map, in byte offsets.
constexpr uint32_t kMemoryBytes = 0x100000;
// These byte offsets are turned into board addresses with addressOf wherever they are published,
// so one layout serves both address units.
constexpr uint32_t kServerInitAt = 0x100;
constexpr uint32_t kCommandQueueVarAt = 0x104;
constexpr uint32_t kAnswerQueueVarAt = 0x108;
// The ring starts with three words (capacity, read index, write index), followed by six words per
// entry.
constexpr uint32_t kRingAt = 0x1000;
constexpr uint32_t kAnswersAt = 0x3000;
// Transfer windows are handed out between here and kWindowsEnd, and the user area begins where
// they end.
constexpr uint32_t kWindowsAt = 0x4000;
constexpr uint32_t kWindowsEnd = 0x40000;
constexpr uint32_t kUserAt = 0x40000;
constexpr uint32_t kDefaultRingCapacity = 64;
// Room before the answer table: (0x3000 - 0x1000) / 4 = 2048 words, / 6 = 341, less one entry for
// the three header words gives 340, and 3 + 6 * 340 = 2043 words fit.
constexpr uint32_t kMaxRingCapacity = (kAnswersAt - kRingAt) / 4 / 6 - 1;

// A board lock call waits this long for the holder to release the lock before it gives 1004.
constexpr auto kBoardLockWait = std::chrono::seconds(2);
// How often the start of a board's server looks whether its thread ended.
constexpr auto kServerStartLook = std::chrono::milliseconds(10);

// One simulated board: the fields from mu on are guarded by mu, and the server thread and the host
// calls touch them only while holding it.
struct Board {
  int32_t index = 0;
  std::string name;
  uint16_t type = 0;
  // Address units per 32-bit word, 4 on byte-addressed boards and 1 on word-addressed ones; a
  // board address is the byte offset * unit / 4.
  uint32_t unit = 4;
  bool bigEndian = false;

  std::mutex mu;
  std::condition_variable changed;      // host wrote memory, or stopping
  std::condition_variable lockFreed;    // board lock released
  std::vector<uint8_t> memory = std::vector<uint8_t>(kMemoryBytes, 0);
  // Bumped by each host write; the server compares it with the value it last served to know there
  // is work.
  uint64_t generation = 0;
  bool stopping = false;
  bool silent = false;
  bool serving = false;  // the server thread has begun to run
  // Counts down in board lock calls, and the call that brings it to 0 runs one ring pass.
  int32_t serveAtLock = 0;
  int32_t answerCode = 0;
  // -1 while free, otherwise the handle of the host holding the lock; programLockOwner works the
  // same way.
  int32_t boardLockOwner = -1;
  int32_t programLockOwner = -1;
  int32_t state = 0;
  std::string appPath;
  std::string stamp;
  std::vector<std::pair<uint32_t, uint32_t>> windows;  // byte offset, bytes
  int32_t copiesServed = 0;
  int32_t answersPosted = 0;
  std::array<uint32_t, 6> lastCopy{};
  platform::Thread server;

  // Byte offset of a board address; false when [address, +bytes) is outside.
  bool offsetOf(uint64_t address, uint64_t bytes, uint32_t* offset) const {
    // With unit 1, address 0x100 is byte 0x400; with unit 4 it is byte 0x100. Bytes are compared
    // with the room left after at, so at + bytes cannot overflow, and an empty span at the very
    // end passes.
    uint64_t at = address * 4 / unit;
    if (at > memory.size() || bytes > memory.size() - at) return false;
    *offset = static_cast<uint32_t>(at);
    return true;
  }
  // The inverse of offsetOf for offsets that are multiples of 4 when unit is 1.
  uint32_t addressOf(uint32_t offset) const { return static_cast<uint32_t>(uint64_t{offset} * unit / 4); }

  // size is 2, 4 or 8. The bytes 12 34 56 78 load as 0x12345678 on a big-endian board and as
  // 0x78563412 on a little-endian one.
  uint64_t loadWord(uint32_t at, int size) const {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
      int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
      v |= uint64_t{memory[at + i]} << shift;
    }
    return v;
  }
  void storeWord(uint32_t at, int size, uint64_t v) {
    for (int i = 0; i < size; ++i) {
      int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
      memory[at + i] = static_cast<uint8_t>(v >> shift);
    }
  }
  uint32_t load32(uint32_t at) const { return static_cast<uint32_t>(loadWord(at, 4)); }
  void store32(uint32_t at, uint32_t v) { storeWord(at, 4, v); }

  // Called with mu held; waking the server here is what makes a host write start a ring pass.
  void hostWrote() {
    ++generation;
    changed.notify_all();
  }

  // Only the header is rewritten; the old entry words stay, but with both indices 0 none of them
  // is pending.
  void resetRing(uint32_t capacity) {
    store32(kRingAt, capacity);
    store32(kRingAt + 4, 0);
    store32(kRingAt + 8, 0);
  }

  // One pass of the application's command server over the ring (mu held).
  void serveRing() {
    // The ring is found through the word at kCommandQueueVarAt, which is a board address, so a
    // host that rewrites that variable moves the ring; an unreachable header leaves everything
    // untouched.
    uint32_t ring;
    if (!offsetOf(load32(kCommandQueueVarAt), 12, &ring)) return;
    uint32_t m = load32(ring), r = load32(ring + 4), w = load32(ring + 8);
    uint32_t entries;
    // A capacity of 0, an index at or past the capacity, or a ring whose 3 + 6 * m words run past
    // memory ends the pass before any entry is read.
    if (m == 0 || r >= m || w >= m || !offsetOf(addressOf(ring), (3 + 6ull * m) * 4, &entries)) return;
    int32_t pending = 0;
    // Entries from the read index up to the write index are consumed in order, wrapping at m. The
    // read index is stored after each entry, so the host sees progress during the pass.
    while (r != w) {
      uint32_t words[6];
      for (int k = 0; k < 6; ++k) words[k] = load32(ring + (3 + 6 * r + k) * 4);
      // Commands 15 and 24 copy words[5] bytes from board address words[2] to words[4], and
      // memmove allows the two ranges to overlap. A copy out of range is skipped but is still
      // counted and recorded, and it leaves 4001 pending for the next answer.
      if (words[0] == 15 || words[0] == 24) {
        uint32_t from, to;
        if (offsetOf(words[2], words[5], &from) && offsetOf(words[4], words[5], &to)) {
          std::memmove(&memory[to], &memory[from], words[5]);
        } else {
          pending = kAddressError;
        }
        std::copy(words, words + 6, lastCopy.begin());
        ++copiesServed;
      } else if (words[0] == 2) {
        uint32_t answer;
        uint32_t table = load32(kAnswerQueueVarAt);
        // Command 2 answers in slot words[2] of the table whose address is held at
        // kAnswerQueueVarAt, one word per slot. The word is code << 16 | 1, so with 4001 pending
        // it is 0x0FA10001.
        if (offsetOf(uint64_t{table} + uint64_t{words[2]} * unit, 4, &answer)) {
          int32_t code = pending != 0 ? pending : answerCode;
          store32(answer, (static_cast<uint32_t>(code) << 16) | 1u);
          ++answersPosted;
        }
        // The pending code is cleared after every answer, even one whose slot lies outside memory
        // and is not written, so an error only reaches the first answer after it.
        pending = 0;
      }
      // Commands other than 15, 24 and 2 are consumed without effect.
      r = (r + 1) % m;
      store32(ring + 4, r);
    }
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mu);
    serving = true;
    changed.notify_all();
    // Writes made before this thread first ran count as well.
    uint64_t seen = 0;
    while (!stopping) {
      // A silent server lets writes pile up without serving them; because generation stays unseen,
      // the notify that clears silent brings one pass.
      changed.wait(lock, [&] { return stopping || (generation != seen && !silent); });
      if (stopping) break;
      seen = generation;
      serveRing();
    }
  }

  // Returns true once the server runs: a thread takes memory as it begins
  // (on Windows the C library's record of it, from the heap, and the
  // process ends when that cannot be had), which must not come after a host
  // has exhausted the heap. False when no thread could be started, or when
  // the thread ended without running the server (the system of the Windows
  // build ends a new thread before it runs where memory to set it up cannot
  // be had): what ends it gives no signal, so the wait looks at the thread
  // as well.
  bool start() {
    if (!server.start([this] { serve(); })) return false;
    std::unique_lock<std::mutex> lock(mu);
    // Looks every 10 ms whether serve has set serving; a thread that ended before that gives false
    // instead of a wait without end.
    while (!changed.wait_for(lock, kServerStartLook, [&] { return serving; })) {
      if (server.ended()) return false;
    }
    return true;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
      changed.notify_all();
    }
    // The join comes after mu is released, since the server must take mu again to leave its wait.
    server.join();
  }
  ~Board() { stop(); }
};

// Lets skip calls pass, then fails times calls with code; a negative times never runs out.
struct Injection {
  int32_t code = 0;
  int32_t skip = 0;
  int32_t times = 0;
};

using BoardMap = std::map<int32_t, std::shared_ptr<Board>>;

struct Registry {
  std::mutex mu;
  // Made with the first board and never destroyed. The servers run this
  // library's code, so the library stays loaded from then on, however often
  // the board link loads and releases it; and the boards must not be
  // destroyed as the library's statics are: that stops and joins the
  // servers, which on Windows runs under the loader's lock (a thread cannot
  // end then) or after the other threads were killed (their locks stay
  // taken). Servers are stopped by boardsim_reset and by replacing a board.
  BoardMap* boardMap = nullptr;
  // Kept sorted by std::set, which lowestFreeHandle relies on.
  std::set<int32_t> hosts;
  // The handle the next registration receives instead of the lowest free
  // one (0: none); set by tests.
  int32_t forcedHandle = 0;
  std::map<int32_t, Injection> injections;
  // Atomic, so enter can count a call before it takes reg.mu, and boardsim_calls can read a count
  // without the lock.
  std::array<std::atomic<int32_t>, kMaxOrdinal> calls{};
  // The simulated clock (see boardsim_set_clock).
  std::atomic<bool> manualClock{false};
  std::atomic<int64_t> manualNow{0};
  std::atomic<int64_t> manualStep{0};

  // The boards (none before the first one is added); mu held.
  const BoardMap& boards() const {
    static const BoardMap none;
    return boardMap != nullptr ? *boardMap : none;
  }
};

// Built on first use as a function-local static.
Registry& registry() {
  static Registry r;
  return r;
}

// Handles are host indices from 1 (0 means "no handle" to the link); a freed
// index is handed out again, as the vendor's library does, so the indices
// stay within the range the command queue accepts however often hosts come
// and go.
int32_t lowestFreeHandle(const Registry& reg) {
  // Walks the sorted handles: {1, 2, 4} gives 3, {2, 3} gives 1, and an empty set gives 1.
  int32_t h = 1;
  for (int32_t taken : reg.hosts) {
    if (taken > h) break;
    if (taken == h) ++h;
  }
  return h;
}

// The boards at one moment, held without taking memory (a host that leaves
// must be able to, whatever the heap holds); reg.mu held to fill it.
struct BoardList {
  // At most kMaxBoards boards exist, since boardsim_add_board limits indices to 0..31, so the
  // fixed array always has room; copying a shared_ptr only raises its count.
  std::array<std::shared_ptr<Board>, kMaxBoards> items;
  std::size_t count = 0;

  explicit BoardList(const Registry& reg) {
    for (auto& entry : reg.boards()) items[count++] = entry.second;
  }
  const std::shared_ptr<Board>* begin() const { return items.data(); }
  const std::shared_ptr<Board>* end() const { return items.data() + count; }
};

// A host that leaves (or is dropped) gives up the locks it holds.
void releaseLocksOf(const BoardList& boards, int32_t handle) {
  // Takes each board's mu in turn and is called without reg.mu held. Releasing a board lock wakes
  // hosts waiting in ordinal 4; the program lock has no waiters.
  for (auto& board : boards) {
    std::lock_guard<std::mutex> lock(board->mu);
    if (board->boardLockOwner == handle) {
      board->boardLockOwner = -1;
      board->lockFreed.notify_all();
    }
    if (board->programLockOwner == handle) board->programLockOwner = -1;
  }
}

// Counts a call of `ordinal` and applies an injected failure.
int32_t enter(int ordinal) {
  Registry& reg = registry();
  // Counted before the injection is looked at, so failing calls are counted too.
  if (ordinal >= 0 && ordinal < kMaxOrdinal) reg.calls[ordinal].fetch_add(1);
  std::lock_guard<std::mutex> lock(reg.mu);
  auto it = reg.injections.find(ordinal);
  if (it == reg.injections.end()) return kOk;
  Injection& inj = it->second;
  // With skip 2 and times 1, the first two calls pass, the third fails, and the injection is then
  // removed.
  if (inj.skip > 0) {
    --inj.skip;
    return kOk;
  }
  int32_t code = inj.code;
  if (inj.times > 0 && --inj.times == 0) reg.injections.erase(it);
  return code;
}

bool registered(int32_t handle) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  return reg.hosts.count(handle) != 0;
}

// The shared_ptr it returns keeps the board alive through a call even if a reset or replacement
// removes it from the map meanwhile.
std::shared_ptr<Board> findBoard(int32_t index) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mu);
  auto it = reg.boards().find(index);
  return it == reg.boards().end() ? nullptr : it->second;
}

// Common checks of a host call on a board: injection, handle, board.
int32_t begin(int ordinal, int32_t handle, int32_t index, std::shared_ptr<Board>* board) {
  // The order of checks decides the code: an injected failure comes before an unknown handle
  // (3011), which comes before a bad index (1003) and then a missing board (1001).
  if (int32_t code = enter(ordinal)) return code;
  if (!registered(handle)) return kInvalidClient;
  if (index < 0 || index >= kMaxBoards) return kInvalidBoardIndex;
  *board = findBoard(index);
  return *board ? kOk : kBoardNotPresent;
}

// Gives 14 digits from year to second, which with the terminator fill the 15 bytes ordinal_91
// copies; a missing file gives an empty stamp.
std::string stampOf(const std::string& path) {
  std::tm tm{};
  if (!platform::board::fileLocalModificationTime(path.c_str(), &tm)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Moves count elements of size bytes between a host buffer and board memory, converting each one
// between host order and the board's byte order. The whole span is range-checked first, so a
// transfer either happens in full or gives 4001. A write bumps generation and so wakes the server.
int32_t transfer(int ordinal, int32_t handle, int32_t index, uint32_t address, int32_t count,
                 void* buffer, int size, bool write) {
  std::shared_ptr<Board> board;
  if (int32_t code = begin(ordinal, handle, index, &board)) return code;
  // A count of 0 may come with a null buffer.
  if (count < 0 || (count > 0 && buffer == nullptr)) return kInvalidParameter;
  std::lock_guard<std::mutex> lock(board->mu);
  uint32_t at;
  if (!board->offsetOf(address, uint64_t(count) * size, &at)) return kAddressError;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t where = at + static_cast<uint32_t>(i * size);
    if (write) {
      uint64_t v = 0;
      std::memcpy(&v, bytes + i * size, size);  // host order (little-endian)
      board->storeWord(where, size, v);
    } else {
      uint64_t v = board->loadWord(where, size);
      std::memcpy(bytes + i * size, &v, size);
    }
  }
  if (write) board->hostWrote();
  return kOk;
}

}  // namespace

// Every export runs through the platform's armour: memory that runs out gives
// 4005 ("NOT_ENOUGH_MEMORY"), as from the vendor's library, also to a thread
// whose first call comes while the heap is exhausted, and the host goes on.
using platform::hostCall;

extern "C" {

// --- the board library's functions, bound by ordinal -----------------------

SIM_EXPORT int32_t CALLEE_POPS ordinal_1(int32_t* handle, int32_t application, int32_t* applicationOut) {
  return hostCall([&]() -> int32_t {
    if (int32_t code = enter(1)) return code;
    if (handle == nullptr) return kInvalidParameter;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    if (static_cast<int32_t>(reg.hosts.size()) >= kMaxHosts) return kNoFreeHostIndex;
    // The forced handle is used up by this registration whether or not it is taken. One that is 0
    // or less, or already held, gives way to the lowest free handle. The limit check comes first,
    // so a full table fails even with a forced handle.
    int32_t h = reg.forcedHandle;
    reg.forcedHandle = 0;
    if (h <= 0 || reg.hosts.count(h) != 0) h = lowestFreeHandle(reg);
    reg.hosts.insert(h);
    *handle = h;
    if (applicationOut != nullptr) *applicationOut = application;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_2(int32_t* handle) {
  return hostCall([&]() -> int32_t {
    if (int32_t code = enter(2)) return code;
    if (handle == nullptr) return kInvalidParameter;
    Registry& reg = registry();
    std::unique_lock<std::mutex> lock(reg.mu);
    // The handle is erased before its locks are released, so calls made with it from now on fail
    // with 3011.
    if (reg.hosts.erase(*handle) == 0) return kInvalidClient;
    const BoardList boards(reg);
    // reg.mu is released before releaseLocksOf takes the boards' mutexes, so here the two are
    // never held together.
    lock.unlock();
    releaseLocksOf(boards, *handle);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_85(int32_t handle, const char* name, int32_t* index) {
  return hostCall([&]() -> int32_t {
    if (int32_t code = enter(85)) return code;
    if (!registered(handle)) return kInvalidClient;
    if (name == nullptr || index == nullptr) return kInvalidParameter;
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    // Boards are visited in index order, so when names repeat the lowest index is the one found.
    for (auto& entry : reg.boards()) {
      if (entry.second->name == name) {
        *index = entry.first;
        return kOk;
      }
    }
    return kBoardNotPresent;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_25(int32_t handle, int32_t index, void* description) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(25, handle, index, &board)) return code;
    if (description == nullptr) return kInvalidParameter;
    // Value-initialised, so the reserved words are 0; revision is always 1.
    BoardSimDescription d{};
    d.typeCode = board->type;
    d.revision = 1;
    d.boardIndex = static_cast<uint32_t>(index);
    d.memoryBytes = kMemoryBytes;
    d.addressUnit = board->unit;
    std::memcpy(description, &d, sizeof d);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_15(int32_t handle, int32_t index, int32_t* state) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(15, handle, index, &board)) return code;
    if (state == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    *state = board->state;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_4(int32_t handle, int32_t index) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(4, handle, index, &board)) return code;
    std::unique_lock<std::mutex> lock(board->mu);
    // The countdown runs before the wait and under the board's mu, so its ring pass happens inside
    // this lock call even when the lock is then not granted.
    if (board->serveAtLock > 0 && --board->serveAtLock == 0) board->serveRing();
    const auto unlocked = [&] { return board->boardLockOwner == -1; };
    // The wait does not look at who holds the lock, so a host that already holds it also waits and
    // then gets 1004.
    if (!board->lockFreed.wait_for(lock, kBoardLockWait, unlocked)) return kBoardIsLocked;
    board->boardLockOwner = handle;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_5(int32_t handle, int32_t index) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(5, handle, index, &board)) return code;
    std::lock_guard<std::mutex> lock(board->mu);
    if (board->boardLockOwner != handle) return kBoardNotLocked;
    board->boardLockOwner = -1;
    board->lockFreed.notify_all();
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_6(int32_t handle, int32_t index) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(6, handle, index, &board)) return code;
    std::lock_guard<std::mutex> lock(board->mu);
    // The program lock never waits: a second call by the holder succeeds, and any other host gets
    // 1005 at once.
    if (board->programLockOwner != -1 && board->programLockOwner != handle) return kProgramIsLocked;
    board->programLockOwner = handle;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_7(int32_t handle, int32_t index) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(7, handle, index, &board)) return code;
    std::lock_guard<std::mutex> lock(board->mu);
    // Only the holder can release it; any other host gets 1006.
    if (board->programLockOwner != handle) return kBoardNotLocked;
    board->programLockOwner = -1;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_91(int32_t handle, int32_t index, char* path, char* stamp) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(91, handle, index, &board)) return code;
    if (path == nullptr || stamp == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    if (board->appPath.empty()) return kApplicationNotFound;
    // The buffers are taken as 256 and 15 bytes, and a longer path or stamp is cut.
    std::snprintf(path, 256, "%s", board->appPath.c_str());
    std::snprintf(stamp, 15, "%s", board->stamp.c_str());
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_45(int32_t handle, int32_t index, int32_t size, uint32_t* address) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(45, handle, index, &board)) return code;
    if (size < 0 || address == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    // size is in address units: 10 means 10 bytes on a unit-4 board and 10 words, or 40 bytes, on
    // a unit-1 board. The byte count is rounded up to a multiple of 8 (10 bytes become 16), and
    // size 0 takes 8.
    uint64_t bytes = (uint64_t(size) * 4 / board->unit + 7) / 8 * 8;
    if (bytes == 0) bytes = 8;
    auto& open = board->windows;
    // First fit over the windows sorted by offset: with windows [0x4000, 8) and [0x4010, 8), a
    // request of 8 bytes lands at 0x4008.
    std::sort(open.begin(), open.end());
    uint64_t at = kWindowsAt;
    for (auto& w : open) {
      if (at + bytes <= w.first) break;
      at = std::max<uint64_t>(at, uint64_t{w.first} + w.second);
    }
    // Gives 1012 once no gap before 0x40000 is large enough.
    if (at + bytes > kWindowsEnd) return kNoFreeMem;
    open.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(bytes));
    *address = board->addressOf(static_cast<uint32_t>(at));
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLEE_POPS ordinal_46(int32_t handle, int32_t index, uint32_t address) {
  return hostCall([&]() -> int32_t {
    std::shared_ptr<Board> board;
    if (int32_t code = begin(46, handle, index, &board)) return code;
    std::lock_guard<std::mutex> lock(board->mu);
    auto& open = board->windows;
    for (auto it = open.begin(); it != open.end(); ++it) {
      // Only a window's start address frees it; an address inside a window gives 1017.
      if (board->addressOf(it->first) == address) {
        open.erase(it);
        return kOk;
      }
    }
    return kNoMemAllocated;
  }, kNotEnoughMemory);
}

// Read and write ordinals for 32-bit (44, 42), 16-bit (103, 101) and 64-bit (107, 105) elements,
// all through transfer.
SIM_EXPORT int32_t CALLEE_POPS ordinal_44(int32_t h, int32_t b, uint32_t a, int32_t n, void* buf) {
  return hostCall([&] { return transfer(44, h, b, a, n, buf, 4, false); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_42(int32_t h, int32_t b, uint32_t a, int32_t n, void* buf) {
  return hostCall([&] { return transfer(42, h, b, a, n, buf, 4, true); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_103(int32_t h, int32_t b, uint32_t a, int32_t n, void* buf) {
  return hostCall([&] { return transfer(103, h, b, a, n, buf, 2, false); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_101(int32_t h, int32_t b, uint32_t a, int32_t n, void* buf) {
  return hostCall([&] { return transfer(101, h, b, a, n, buf, 2, true); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_107(int32_t h, int32_t b, uint32_t a, int32_t n, void* buf) {
  return hostCall([&] { return transfer(107, h, b, a, n, buf, 8, false); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_105(int32_t h, int32_t b, uint32_t a, int32_t n, void* buf) {
  return hostCall([&] { return transfer(105, h, b, a, n, buf, 8, true); }, kNotEnoughMemory);
}

// Bound by the link but not used by any of its operations.
SIM_EXPORT int32_t CALLEE_POPS ordinal_95(int32_t) {
  // These only count the call and apply an injected failure.
  return hostCall([] { return enter(95); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_14(int32_t) {
  return hostCall([] { return enter(14); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_16(int32_t) {
  return hostCall([] { return enter(16); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_27(int32_t) {
  return hostCall([] { return enter(27); }, kNotEnoughMemory);
}
SIM_EXPORT int32_t CALLEE_POPS ordinal_28(int32_t) {
  return hostCall([] { return enter(28); }, kNotEnoughMemory);
}

// --- test control ------------------------------------------------------------

SIM_EXPORT void CALLER_POPS boardsim_reset(void) {
  hostCall([] {
    Registry& reg = registry();
    std::map<int32_t, std::shared_ptr<Board>> gone;
    {
      std::lock_guard<std::mutex> lock(reg.mu);
      // The boards are swapped out under reg.mu and stopped after it is released, since stopping
      // joins their server threads; the map object itself stays allocated.
      if (reg.boardMap != nullptr) gone.swap(*reg.boardMap);
      // Handles are forgotten without releasing their locks, since the boards that held those
      // locks leave with the map.
      reg.hosts.clear();
      reg.forcedHandle = 0;
      reg.injections.clear();
      for (auto& c : reg.calls) c.store(0);
    }
    boardsim_set_clock(0, 0, 0);
    for (auto& entry : gone) entry.second->stop();
  });
}

SIM_EXPORT int32_t CALLER_POPS boardsim_add_board(int32_t index, const char* name, int32_t type) {
  return hostCall([&]() -> int32_t {
    if (index < 0 || index >= kMaxBoards || name == nullptr) return kInvalidParameter;
    auto board = std::make_shared<Board>();
    board->index = index;
    board->name = name;
    board->type = static_cast<uint16_t>(type);
    // Types 1, 2 and 4 address words (unit 1) and all others address bytes; types 8 to 11 are
    // big-endian.
    board->unit = (type == 1 || type == 2 || type == 4) ? 1 : 4;
    board->bigEndian = type >= 8 && type <= 11;
    // Memory is written before the board enters the map, without its mu, since no other thread can
    // reach the board yet.
    board->store32(kServerInitAt, 0x4E800020u);
    board->store32(kCommandQueueVarAt, board->addressOf(kRingAt));
    board->store32(kAnswerQueueVarAt, board->addressOf(kAnswersAt));
    board->resetRing(kDefaultRingCapacity);
    Registry& reg = registry();
    std::shared_ptr<Board> replaced;
    {
      std::lock_guard<std::mutex> lock(reg.mu);
      if (reg.boardMap == nullptr) {
        // Pinned once, with the first board, because the servers run this library's code; the map
        // is never deleted, for the reasons given at Registry.
        platform::pinLibraryOf(reinterpret_cast<const void*>(&boardsim_reset));
        reg.boardMap = new BoardMap;
      }
      auto& slot = (*reg.boardMap)[index];
      // The board it replaces is stopped after reg.mu is released, since stopping joins that
      // board's server.
      replaced = slot;
      slot = board;
    }
    if (replaced) replaced->stop();
    if (!board->start()) {
      // A board that no server serves is not added (and goes outside the
      // registry's lock).
      std::shared_ptr<Board> failed;
      {
        std::lock_guard<std::mutex> lock(reg.mu);
        const auto found = reg.boardMap->find(index);
        // Removed only if the slot still holds this board, since another add may have replaced it
        // meanwhile.
        if (found != reg.boardMap->end() && found->second == board) {
          failed = std::move(found->second);
          reg.boardMap->erase(found);
        }
      }
      return kNotEnoughMemory;
    }
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_set_application(int32_t index, const char* path) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || path == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    board->appPath = path;
    // A missing file still sets the path, so ordinal_91 then succeeds with an empty stamp.
    board->stamp = stampOf(path);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_set_stamp(int32_t index, const char* stamp) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || stamp == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    board->stamp = stamp;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_set_state(int32_t index, int32_t state) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    board->state = state;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_layout(int32_t index, BoardSimLayout* layout) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || layout == nullptr) return kInvalidParameter;
    layout->serverInit = board->addressOf(kServerInitAt);
    layout->commandQueueVar = board->addressOf(kCommandQueueVarAt);
    layout->answerQueueVar = board->addressOf(kAnswerQueueVarAt);
    layout->userBase = board->addressOf(kUserAt);
    layout->userEnd = board->addressOf(kMemoryBytes);
    layout->addressUnit = static_cast<int32_t>(board->unit);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_status(int32_t index, BoardSimStatus* status) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || status == nullptr) return kInvalidParameter;
    Registry& reg = registry();
    {
      std::lock_guard<std::mutex> lock(reg.mu);
      // Read under reg.mu, apart from the board fields, so the status is not a single snapshot.
      status->registeredHosts = static_cast<int32_t>(reg.hosts.size());
    }
    std::lock_guard<std::mutex> lock(board->mu);
    status->boardLocked = board->boardLockOwner != -1;
    status->programLocked = board->programLockOwner != -1;
    status->openWindows = static_cast<int32_t>(board->windows.size());
    status->copiesServed = board->copiesServed;
    status->answersPosted = board->answersPosted;
    std::copy(board->lastCopy.begin(), board->lastCopy.end(), status->lastCopy);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_peek(int32_t index, uint32_t address, void* bytes, int32_t count) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || bytes == nullptr || count < 0) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    uint32_t at;
    // count bytes in memory order, with no byte-order conversion.
    if (!board->offsetOf(address, uint32_t(count), &at)) return kAddressError;
    std::memcpy(bytes, &board->memory[at], count);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_poke(int32_t index, uint32_t address, const void* bytes, int32_t count) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || bytes == nullptr || count < 0) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    uint32_t at;
    // Unlike the host transfers, a poke does not bump generation, so a poked ring entry is served
    // only at the next host write or serveAtLock pass.
    if (!board->offsetOf(address, uint32_t(count), &at)) return kAddressError;
    std::memcpy(&board->memory[at], bytes, count);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_read_word(int32_t index, uint32_t address, uint32_t* value) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board || value == nullptr) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    uint32_t at;
    if (!board->offsetOf(address, 4, &at)) return kAddressError;
    *value = board->load32(at);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_write_word(int32_t index, uint32_t address, uint32_t value) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    uint32_t at;
    if (!board->offsetOf(address, 4, &at)) return kAddressError;
    // Converted to the board's byte order, but like a poke it does not wake the server.
    board->store32(at, value);
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_set_server(int32_t index, int32_t silent, int32_t serveAtLock) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    // The notify lets a server that has unseen writes resume at once when silent is cleared.
    board->silent = silent != 0;
    board->serveAtLock = serveAtLock;
    board->changed.notify_all();
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_set_ring_capacity(int32_t index, int32_t capacity) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    // Capacity 0 is accepted and makes serveRing do nothing; any capacity also drops the entries
    // still pending.
    if (!board || capacity < 0 || uint32_t(capacity) > kMaxRingCapacity) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    board->resetRing(static_cast<uint32_t>(capacity));
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT int32_t CALLER_POPS boardsim_set_answer_code(int32_t index, int32_t code) {
  return hostCall([&]() -> int32_t {
    auto board = findBoard(index);
    if (!board) return kInvalidParameter;
    std::lock_guard<std::mutex> lock(board->mu);
    board->answerCode = code;
    return kOk;
  }, kNotEnoughMemory);
}

SIM_EXPORT void CALLER_POPS boardsim_fail_ordinal(int32_t ordinal, int32_t code, int32_t skip, int32_t times) {
  hostCall([&] {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    if (times == 0) {
      reg.injections.erase(ordinal);
    } else {
      // Replaces any injection already set for that ordinal.
      reg.injections[ordinal] = Injection{code, skip, times};
    }
  });
}

SIM_EXPORT void CALLER_POPS boardsim_set_next_handle(int32_t handle) {
  hostCall([&] {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mu);
    reg.forcedHandle = handle;
  });
}

SIM_EXPORT void CALLER_POPS boardsim_drop_hosts(void) {
  hostCall([&] {
    Registry& reg = registry();
    std::set<int32_t> dropped;
    std::unique_lock<std::mutex> lock(reg.mu);
    // The whole handle set is swapped out under reg.mu, so a later unregistration of a dropped
    // handle finds nothing and gets 3011.
    dropped.swap(reg.hosts);
    const BoardList boards(reg);
    lock.unlock();
    for (int32_t handle : dropped) releaseLocksOf(boards, handle);
  });
}

SIM_EXPORT int32_t CALLER_POPS boardsim_calls(int32_t ordinal) {
  // Read from the atomic counter, outside hostCall and without a lock.
  if (ordinal < 0 || ordinal >= kMaxOrdinal) return 0;
  return registry().calls[ordinal].load();
}

SIM_EXPORT void CALLER_POPS boardsim_set_clock(int32_t manual, int64_t start, int64_t stepPerRead) {
  Registry& reg = registry();
  // Start and step are stored before the flag, so a reader that sees manual mode on reads the new
  // start.
  reg.manualNow.store(start);
  reg.manualStep.store(stepPerRead);
  reg.manualClock.store(manual != 0);
}

SIM_EXPORT int64_t CALLER_POPS boardsim_clock_seconds(void) {
  Registry& reg = registry();
  // fetch_add returns the reading before the step: start 100 with step 30 reads 100, 130, 160.
  if (reg.manualClock.load()) return reg.manualNow.fetch_add(reg.manualStep.load());
  return platform::board::steadySeconds();
}

}  // extern "C"
