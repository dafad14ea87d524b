// Registration, board requests, board records, map loading and selection.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "board_codes.h"
#include "client_state.h"
#include "platform/board/board_loader.h"
#include "platform/board/board_threads.h"

namespace boardlink {
namespace detail {

// Constant-initialised, so they exist before any thread can call in.
std::mutex libraryLock;
std::mutex transferLock;
std::mutex addressTableLock;
ClientState client;

}  // namespace detail

using namespace detail;

namespace {

// The calling thread's registration, in a heap cell that the thread's value
// of `registrationSlot` points to: its host handle and how often it
// registered without unregistering (it is registered with the board library
// once). The slot runs nothing when a thread ends.
struct ThreadRegistration {
  int32_t handle;
  int32_t depth;
};
platform::board::ThreadSlot registrationSlot;

ThreadRegistration* thisThread() { return static_cast<ThreadRegistration*>(registrationSlot.get()); }

template <typename Fn>
bool bindOrdinal(int ordinal, Fn* fn) {
  *fn = reinterpret_cast<Fn>(platform::board::boardLibraryOrdinal(client.library, ordinal));
  return *fn != nullptr;
}

bool bindLibrary() {
  BoardLibrary& f = client.fns;
  bool ok = bindOrdinal(1, &f.registerHost) && bindOrdinal(2, &f.unregisterHost) &&
            bindOrdinal(85, &f.boardIndex) && bindOrdinal(25, &f.description) &&
            bindOrdinal(15, &f.applicationState) && bindOrdinal(4, &f.lockBoard) &&
            bindOrdinal(5, &f.unlockBoard) && bindOrdinal(6, &f.lockProgram) &&
            bindOrdinal(7, &f.unlockProgram) && bindOrdinal(91, &f.applicationInfo) &&
            bindOrdinal(45, &f.openWindow) && bindOrdinal(46, &f.closeWindow) &&
            bindOrdinal(44, &f.read32) && bindOrdinal(42, &f.write32) &&
            bindOrdinal(103, &f.read16) && bindOrdinal(101, &f.write16) &&
            bindOrdinal(107, &f.read64) && bindOrdinal(105, &f.write64);
  const int unused[5] = {95, 14, 16, 27, 28};
  for (int i = 0; ok && i < 5; ++i) ok = bindOrdinal(unused[i], &f.unused[i]);
  // The simulated board library lends its clock, so tests can let a long
  // wait pass quickly; the vendor's library has none.
  f.clock = reinterpret_cast<ClockFn>(platform::board::boardLibrarySymbol(client.library, "boardsim_clock_seconds"));
  return ok;
}

void releaseLibrary() {
  platform::board::freeBoardLibrary(client.library);
  client.library = nullptr;
  client.fns = BoardLibrary{};
}

void setUpTables() {
  client.currentBoard = kNoBoard;
  client.commandQueueVariable = 0;
  client.answerQueueVariable = 0;
  client.commandList.clear();
  for (BoardRecord& rec : client.records) rec = BoardRecord{};
}

void tearDownTables() {
  {
    std::lock_guard<std::mutex> guard(addressTableLock);
    for (BoardRecord& rec : client.records) {
      if (rec.addressTable != nullptr) VAR_dispose_addr_table(rec.addressTable);
      rec = BoardRecord{};
    }
  }
  client.currentBoard = kNoBoard;
  client.commandQueueVariable = 0;
  client.answerQueueVariable = 0;
  std::vector<HostCommand>().swap(client.commandList);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t civilSeconds(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
  return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// The application file must be the one the board runs: its local
// modification time and the board's stamp may differ by two seconds at most
// (the board's file system keeps coarser times). Both are compared as times,
// so the window reaches across minute, hour and day boundaries.
int32_t checkMapTime(const char* path, const char* stamp) {
  std::tm file{};
  if (!platform::board::fileLocalModificationTime(path, &file)) return kApplicationNotFound;
  int64_t fields[6];
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  const char* p = stamp;
  for (int i = 0; i < 6; ++i) {
    int64_t v = 0;
    for (int k = 0; k < widths[i]; ++k, ++p) {
      if (*p < '0' || *p > '9') return kInvalidApplication;
      v = v * 10 + (*p - '0');
    }
    fields[i] = v;
  }
  int64_t stamped = civilSeconds(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
  int64_t modified = civilSeconds(file.tm_year + 1900, file.tm_mon + 1, file.tm_mday, file.tm_hour,
                                  file.tm_min, file.tm_sec);
  int64_t diff = stamped - modified;
  return (diff >= -2 && diff <= 2) ? kNoError : kInvalidApplication;
}

// The map file lies beside the application file, with the extension "map":
// the first three characters after the file name's last '.' become "map" (a
// shorter extension is replaced whole). A '.' in a folder name does not
// count; a name without extension is used as it is.
bool deriveMapPath(const char* appPath, char (&mapPath)[256]) {
  std::string path(appPath, strnlen(appPath, 255));
  std::size_t nameAt = path.find_last_of("/\\");
  nameAt = nameAt == std::string::npos ? 0 : nameAt + 1;
  std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot >= nameAt) {
    if (path.size() - dot - 1 >= 3) {
      path.replace(dot + 1, 3, "map");
    } else {
      path.replace(dot + 1, std::string::npos, "map");
    }
  }
  if (path.size() >= sizeof mapPath) return false;
  std::memcpy(mapPath, path.c_str(), path.size() + 1);
  return true;
}

int32_t loadMap(int32_t handle, int32_t board) {
  char path[256] = {};
  char stamp[15] = {};
  if (int32_t code = client.fns.applicationInfo(handle, board, path, stamp)) return code;
  path[255] = '\0';
  stamp[14] = '\0';
  if (int32_t code = checkMapTime(path, stamp)) return code;
  BoardRecord& rec = client.records[board];
  if (!deriveMapPath(path, rec.mapPath)) return kInvalidMapfile;
  std::lock_guard<std::mutex> guard(addressTableLock);
  VarTableHandle table = nullptr;
  int32_t code = VAR_init_addr_table(rec.mapPath, &table);
  if (code != 0) {
    if (table != nullptr) VAR_dispose_addr_table(table);
    return mapVarError(code);
  }
  rec.addressTable = table;
  return kNoError;
}

int32_t lookUp(int32_t board, const char* name, uint32_t* address) {
  std::lock_guard<std::mutex> guard(addressTableLock);
  return VAR_get_addr(name, address, client.records[board].addressTable);
}

// On a multi-processor board (type 2) every command names the processor
// whose entry in the start table is -1. Raw host-library or board codes.
int32_t determineTargetProcessor(int32_t handle, int32_t board) {
  BoardRecord& rec = client.records[board];
  rec.targetProcessor = 0;
  if constexpr (kOlderBuild) return kNoError;
  BoardDescription description{};
  if (int32_t code = client.fns.description(handle, board, &description)) return code;
  if (description.typeCode != 2 || rec.addressTable == nullptr) return kNoError;
  uint32_t at = 0;
  if (int32_t code = lookUp(board, "ds_num_cpu", &at)) return code;
  int32_t count = 0;
  if (int32_t code = client.fns.read32(handle, board, at, 1, &count)) return code;
  if (count <= 1) return kNoError;
  count = std::min(count, 32);
  if (int32_t code = lookUp(board, "_cfg_STRP", &at)) return code;
  uint32_t table = 0;
  if (int32_t code = client.fns.read32(handle, board, at, 1, &table)) return code;
  if (table == 0) return kNoError;
  int32_t starts[32] = {};
  if (int32_t code = client.fns.read32(handle, board, table, count, starts)) return code;
  for (int32_t i = 0; i < count; ++i) {
    if (starts[i] == -1) {
      rec.targetProcessor = i;
      break;
    }
  }
  return kNoError;
}

}  // namespace

namespace detail {

int32_t selectBoard(int32_t handle, int32_t board) {
  BoardRecord& rec = client.records[board];
  if (rec.addressTable == nullptr) {
    if (int32_t code = loadMap(handle, board)) return code;
    if (rec.addressTable == nullptr) return kInvalidMapfile;
    if (int32_t code = determineTargetProcessor(handle, board)) return mapVarError(code);
  }
  if (client.currentBoard == board) return kNoError;
  client.commandQueueVariable = 0;
  client.answerQueueVariable = 0;
  uint32_t init = 0, commands = 0, answers = 0;
  bool found = lookUp(board, "master_cmd_server_init", &init) == 0 &&
               ((lookUp(board, "__cfg_CQP", &commands) == 0 && lookUp(board, "__cfg_AQP", &answers) == 0) ||
                (lookUp(board, "_cfg_CQP", &commands) == 0 && lookUp(board, "_cfg_AQP", &answers) == 0));
  if (!found) {
    // No board stays selected, so the next transfer to any board looks its
    // server up again instead of using cleared queue variables.
    client.currentBoard = kNoBoard;
    return mapCommandError(kQueueServerNotFound);
  }
  client.commandQueueVariable = commands;
  client.answerQueueVariable = answers;
  client.currentBoard = board;
  return kNoError;
}

}  // namespace detail

int32_t registerThread(int32_t* handle, int32_t application, int32_t* applicationOut) {
  std::lock_guard<std::mutex> guard(libraryLock);
  if (ThreadRegistration* own = thisThread()) {
    ++own->depth;
    *handle = own->handle;
    return kNoError;
  }
  *handle = 0;
  // The thread's slot and cell are had first, so running out of either
  // (2004) loads nothing and leaves no handle behind in the library.
  std::unique_ptr<ThreadRegistration> cell;
  if (registrationSlot.allocate()) cell.reset(new (std::nothrow) ThreadRegistration{0, 1});
  if (cell == nullptr) return kMemoryAllocationFailed;
  // Bound once per load: the addresses do not change while the library stays
  // loaded, and rebinding them under registered threads would race.
  if (client.library == nullptr) {
    client.library = platform::board::loadBoardLibrary(
        kBoardLibraryName, reinterpret_cast<const void*>(&registerThread));
    if (client.library == nullptr || !bindLibrary()) {
      releaseLibrary();
      return kDeviceDriverNotFound;
    }
  }
  int32_t code = client.fns.registerHost(handle, application, applicationOut);
  if (code == kNoError) {
    cell->handle = *handle;
    if (!registrationSlot.set(cell.get())) {
      int32_t own = *handle;
      client.fns.unregisterHost(&own);
      code = kMemoryAllocationFailed;
    }
  }
  if (code != kNoError) {
    *handle = 0;
    if (client.registrationCount == 0) releaseLibrary();
    return code;
  }
  cell.release();
  if (client.registrationCount == 0) setUpTables();
  ++client.registrationCount;
  return kNoError;
}

int32_t unregisterThread(int32_t* handle) {
  std::lock_guard<std::mutex> guard(libraryLock);
  *handle = 0;
  ThreadRegistration* own = thisThread();
  if (client.library == nullptr || own == nullptr) return kNoError;
  if (own->depth > 1) {
    --own->depth;
    return kNoError;
  }
  // When the board library refuses to let the handle go it has usually lost
  // it already (a restarted driver): keeping the registration would leave the
  // thread with a dead handle that no later registration replaces. So the
  // registration is undone whatever the library answers, and its code is
  // passed on.
  int32_t released = own->handle;
  const int32_t code = client.fns.unregisterHost(&released);
  registrationSlot.set(nullptr);
  delete own;
  if (--client.registrationCount == 0) {
    tearDownTables();
    releaseLibrary();
  }
  return code;
}

int32_t threadHandle(int32_t* handle) {
  const ThreadRegistration* own = thisThread();
  if (own == nullptr || own->handle == 0) return kDeviceDriverNotFound;
  *handle = own->handle;
  return kNoError;
}

int32_t requestBoardIndex(const char* boardName, int32_t* index) {
  int32_t handle;
  if (int32_t code = threadHandle(&handle)) return code;
  if (boardName == nullptr || index == nullptr) return kInvalidParameter;
  return client.fns.boardIndex(handle, boardName, index);
}

int32_t requestDescription(int32_t board, BoardDescription* description) {
  int32_t handle;
  if (int32_t code = threadHandle(&handle)) return code;
  if (!validBoard(board)) return kInvalidBoardIndex;
  return client.fns.description(handle, board, description);
}

int32_t requestState(int32_t board, int32_t* state) {
  int32_t handle;
  if (int32_t code = threadHandle(&handle)) return code;
  if (!validBoard(board)) return kInvalidBoardIndex;
  return client.fns.applicationState(handle, board, state);
}

namespace {
int32_t withProgramLock(int32_t board, bool lock) {
  int32_t handle;
  if (int32_t code = threadHandle(&handle)) return code;
  if (!validBoard(board)) return kInvalidBoardIndex;
  int32_t code = client.fns.lockBoard(handle, board);
  if (code != kNoError) return code;
  code = lock ? client.fns.lockProgram(handle, board) : client.fns.unlockProgram(handle, board);
  client.fns.unlockBoard(handle, board);
  return code;
}
}  // namespace

int32_t lockProgram(int32_t board) { return withProgramLock(board, true); }
int32_t unlockProgram(int32_t board) { return withProgramLock(board, false); }

}  // namespace boardlink
