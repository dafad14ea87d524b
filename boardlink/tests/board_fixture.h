// Shared pieces of the board link tests: both builds with their simulated
// board library, the bound exports, and boards with an application and a map
// file in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/time.h>
#endif

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_library.h"
#include "platform/board/board_sim_control.h"
#include "platform/export.h"
#include "temp_dir.h"

namespace boardtest {

// One parameter of the build-parameterized suites. `older` picks the slot that linkOf and simOf
// keep for the build, so each build's link and simulated library are loaded once and stay side by
// side in the process.
struct BuildCase {
  const char* name;
  const char* link;  // the deliverable
  const char* sim;   // the board library it loads
  bool older;        // the build for boards up to the DS1005
};

// Every parameterized suite runs once per entry. The two entries differ in `older`, and linkOf and
// simOf depend on that to give each build a slot of its own.
inline const BuildCase kBuilds[] = {
    {"rtlink", "librtlink.so", "libdsp32.so", false},
    {"rtlink1005", "librtlink1005.so", "libdsp32n.so", true},
};

// The suffix of each instance's test name is the case's `name`, so results read per build.
inline std::string buildName(const ::testing::TestParamInfo<BuildCase>& info) { return info.param.name; }

// The 18 exports, bound by name as the host binds them.
struct LinkApi {
  // Each export is bound by its exact name. Its pointer type comes from the member through
  // decltype, so the member declarations below are the only statement of each export's signature.
  explicit LinkApi(const std::string& file) : lib(file) {
    registerApplication = lib.bind<decltype(registerApplication)>("clib_register_application");
    unregisterApplication = lib.bind<decltype(unregisterApplication)>("clib_unregister_application");
    getBoardIndex = lib.bind<decltype(getBoardIndex)>("clib_get_board_index");
    getBoardType = lib.bind<decltype(getBoardType)>("clib_get_board_type");
    fillBoardSpec = lib.bind<decltype(fillBoardSpec)>("clib_fill_board_spec");
    boardIsRunning = lib.bind<decltype(boardIsRunning)>("clib_board_is_running");
    lockProgram = lib.bind<decltype(lockProgram)>("clib_lock_program");
    unlockProgram = lib.bind<decltype(unlockProgram)>("clib_unlock_program");
    getAddr = lib.bind<decltype(getAddr)>("clib_get_addr");
    getInt32 = lib.bind<decltype(getInt32)>("clib_get_int32");
    setInt32 = lib.bind<decltype(setInt32)>("clib_set_int32");
    getFloat64 = lib.bind<decltype(getFloat64)>("clib_get_float64");
    setFloat64 = lib.bind<decltype(setFloat64)>("clib_set_float64");
    getFloat64Named = lib.bind<decltype(getFloat64Named)>("clib_get_float64_named");
    getBlock = lib.bind<decltype(getBlock)>("clib_get_block");
    setBlock = lib.bind<decltype(setBlock)>("clib_set_block");
    getErrorMessage = lib.bind<decltype(getErrorMessage)>("clib_get_error_message");
    getLastError = lib.bind<decltype(getLastError)>("clib_get_last_error");
  }
  // Constructed in the initializer list, before the body binds the pointers below into it; the
  // pointers are usable only while this object lives.
  testsupport::HostLibrary lib;
  // The exports use the CALLER_POPS convention, while the board library's own ordinal functions in
  // SimApi use CALLEE_POPS.
  int32_t (CALLER_POPS* registerApplication)(int32_t);
  int32_t (CALLER_POPS* unregisterApplication)();
  int32_t (CALLER_POPS* getBoardIndex)(const char*, const char*);
  const char* (CALLER_POPS* getBoardType)(int32_t);
  int32_t (CALLER_POPS* fillBoardSpec)(int32_t);
  int32_t (CALLER_POPS* boardIsRunning)(int32_t);
  int32_t (CALLER_POPS* lockProgram)(int32_t);
  int32_t (CALLER_POPS* unlockProgram)(int32_t);
  uint32_t (CALLER_POPS* getAddr)(int32_t, const char*);
  int32_t (CALLER_POPS* getInt32)(int32_t, uint32_t);
  int32_t (CALLER_POPS* setInt32)(int32_t, uint32_t, int32_t);
  double (CALLER_POPS* getFloat64)(int32_t, uint32_t);
  int32_t (CALLER_POPS* setFloat64)(int32_t, uint32_t, double);
  double (CALLER_POPS* getFloat64Named)(int32_t, const char*);
  int32_t (CALLER_POPS* getBlock)(int32_t, int32_t, uint32_t, void*);
  int32_t (CALLER_POPS* setBlock)(int32_t, int32_t, uint32_t, const void*);
  const char* (CALLER_POPS* getErrorMessage)(int32_t);
  int32_t (CALLER_POPS* getLastError)();
};

// The function a board library exports under an ordinal number, bound the
// way the board link binds it (by the number alone on Windows); null when
// there is none.
inline void* ordinalSymbol(const testsupport::HostLibrary& lib, int ordinal) {
#ifdef _WIN32
  // MAKEINTRESOURCEA turns the number into a pseudo-name, so GetProcAddress looks the function up
  // by ordinal alone, with no name involved.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(lib.handle()), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
#else
  // Off Windows, the simulated library exports each ordinal as a plain symbol, so ordinal 45 is
  // found as "ordinal_45".
  return lib.symbol(("ordinal_" + std::to_string(ordinal)).c_str());
#endif
}
// The throwing form, for set-up that cannot go on without the function. When it throws inside
// SimApi's constructor, simOf's slot stays null, and the next simOf call tries to load again.
inline void* ordinalOf(const testsupport::HostLibrary& lib, int ordinal) {
  void* fn = ordinalSymbol(lib, ordinal);
  if (fn == nullptr) throw std::runtime_error("missing ordinal " + std::to_string(ordinal));
  return fn;
}

// Test control of the simulated board library.
struct SimApi {
  // BIND is defined only for this body and undefined after it. Each use binds one control call by
  // name, taking the pointer type from the field.
  explicit SimApi(const std::string& file) : lib(file) {
#define BIND(field, name) field = lib.bind<decltype(field)>(name)
    BIND(reset, "boardsim_reset");
    BIND(addBoard, "boardsim_add_board");
    BIND(setApplication, "boardsim_set_application");
    BIND(setStamp, "boardsim_set_stamp");
    BIND(setState, "boardsim_set_state");
    BIND(layout, "boardsim_layout");
    BIND(status, "boardsim_status");
    BIND(peek, "boardsim_peek");
    BIND(poke, "boardsim_poke");
    BIND(readWord, "boardsim_read_word");
    BIND(writeWord, "boardsim_write_word");
    BIND(setServer, "boardsim_set_server");
    BIND(setRingCapacity, "boardsim_set_ring_capacity");
    BIND(setAnswerCode, "boardsim_set_answer_code");
    BIND(failOrdinal, "boardsim_fail_ordinal");
    BIND(setNextHandle, "boardsim_set_next_handle");
    BIND(dropHosts, "boardsim_drop_hosts");
    BIND(calls, "boardsim_calls");
    BIND(setClock, "boardsim_set_clock");
#undef BIND
    // Ordinals 1 and 2 are the same pair that BoardLibrary binds as registerHost and
    // unregisterHost. Binding them here lets a test call the library's registration without going
    // through the link.
    registerHost = reinterpret_cast<decltype(registerHost)>(ordinalOf(lib, 1));
    unregisterHost = reinterpret_cast<decltype(unregisterHost)>(ordinalOf(lib, 2));
  }
  // A nonzero result from `status` records a non-fatal failure and still returns the
  // zero-initialized struct, so later field checks compare against zeros.
  BoardSimStatus statusOf(int32_t board) {
    BoardSimStatus s{};
    EXPECT_EQ(0, status(board, &s));
    return s;
  }
  testsupport::HostLibrary lib;
  void (CALLER_POPS* reset)();
  int32_t (CALLER_POPS* addBoard)(int32_t, const char*, int32_t);
  int32_t (CALLER_POPS* setApplication)(int32_t, const char*);
  int32_t (CALLER_POPS* setStamp)(int32_t, const char*);
  int32_t (CALLER_POPS* setState)(int32_t, int32_t);
  int32_t (CALLER_POPS* layout)(int32_t, BoardSimLayout*);
  int32_t (CALLER_POPS* status)(int32_t, BoardSimStatus*);
  int32_t (CALLER_POPS* peek)(int32_t, uint32_t, void*, int32_t);
  int32_t (CALLER_POPS* poke)(int32_t, uint32_t, const void*, int32_t);
  int32_t (CALLER_POPS* readWord)(int32_t, uint32_t, uint32_t*);
  int32_t (CALLER_POPS* writeWord)(int32_t, uint32_t, uint32_t);
  int32_t (CALLER_POPS* setServer)(int32_t, int32_t, int32_t);
  int32_t (CALLER_POPS* setRingCapacity)(int32_t, int32_t);
  int32_t (CALLER_POPS* setAnswerCode)(int32_t, int32_t);
  void (CALLER_POPS* failOrdinal)(int32_t, int32_t, int32_t, int32_t);
  void (CALLER_POPS* setNextHandle)(int32_t);
  void (CALLER_POPS* dropHosts)();
  int32_t (CALLER_POPS* calls)(int32_t);
  void (CALLER_POPS* setClock)(int32_t, int64_t, int64_t);
  // The board library's own registration, called directly.
  int32_t (CALLEE_POPS* registerHost)(int32_t*, int32_t, int32_t*);
  int32_t (CALLEE_POPS* unregisterHost)(int32_t*);
};


// The address-table library, loaded by its plain file name. failNextInit makes the next table
// set-up fail with the given code, and liveTables reports how many tables exist.
struct MapApi {
  MapApi() : lib("libdscoml32.so") {
    failNextInit = lib.bind<decltype(failNextInit)>("addrtable_fail_next_init");
    liveTables = lib.bind<decltype(liveTables)>("addrtable_live_tables");
  }
  testsupport::HostLibrary lib;
  void (CALLER_POPS* failNextInit)(int32_t);
  int32_t (CALLER_POPS* liveTables)();
};

// Loaded once per process and kept, as the host keeps its libraries.
inline LinkApi& linkOf(const BuildCase& build) {
  // One slot per build, indexed by `older`. Each LinkApi is created on first use and never
  // deleted, so the library stays loaded until the process ends.
  static LinkApi* apis[2] = {};
  LinkApi*& api = apis[build.older ? 1 : 0];
  if (api == nullptr) api = new LinkApi(build.link);
  return *api;
}
inline SimApi& simOf(const BuildCase& build) {
  static SimApi* apis[2] = {};
  SimApi*& api = apis[build.older ? 1 : 0];
  if (api == nullptr) api = new SimApi(build.sim);
  return *api;
}
inline MapApi& mapLibrary() {
  // A function-local static is initialized once, even with concurrent first calls, and is never
  // deleted.
  static MapApi* api = new MapApi;
  return *api;
}

// A temporary folder of its own, removed with its contents.
struct TempDir : testsupport::TempDir {
  // Each folder's name starts with "boardlink-".
  TempDir() : testsupport::TempDir("boardlink-") {}
};

using Symbols = std::vector<std::pair<std::string, uint32_t>>;

// Writes the header line "BOARDMAP 1", a comment line, then one "name 0x<hex>" line per symbol, in
// the given order; for example {"speed", 0x40} becomes "speed 0x40". std::dec restores decimal
// output after each address. Opening the file truncates it, so a second call replaces the whole
// map.
inline void writeMap(const std::string& path, const Symbols& symbols) {
  std::ofstream out(path);
  out << "BOARDMAP 1\n# board application symbols\n";
  for (const auto& [name, address] : symbols) out << name << " 0x" << std::hex << address << std::dec << "\n";
}

// Binary mode writes the bytes as given, with no newline translation, and any earlier content is
// truncated.
inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Sets the modification time of the file at `path` to the local time
// "YYYYMMDDhhmmss", as the system's own tools would.
inline bool setLocalModificationTime(const std::string& path, const char* digits) {
  // The field widths split the digits into a four-digit year and five two-digit fields. If fewer
  // than six fields parse, the call returns false before the file is touched.
  int fields[6] = {};
  if (std::sscanf(digits, "%4d%2d%2d%2d%2d%2d", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                  &fields[5]) != 6)
    return false;
#ifdef _WIN32
  // The local time is converted to UTC under the current time-zone rules, then to a FILETIME.
  // Either conversion failing returns false.
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(fields[0]);
  local.wMonth = static_cast<WORD>(fields[1]);
  local.wDay = static_cast<WORD>(fields[2]);
  local.wHour = static_cast<WORD>(fields[3]);
  local.wMinute = static_cast<WORD>(fields[4]);
  local.wSecond = static_cast<WORD>(fields[5]);
  SYSTEMTIME utc;
  FILETIME time;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &time)) return false;
  // FILE_WRITE_ATTRIBUTES is the access needed to set the times. OPEN_EXISTING makes a missing
  // file fail, which returns false.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Creation time is left unchanged (null); the last-access and last-write times both get the new
  // value.
  const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
  CloseHandle(file);
  return set;
#else
  // mktime reads the fields as local time. tm_isdst = -1 lets it decide whether daylight saving
  // applies, and tm_year and tm_mon take their offsets from 1900 and from 0.
  std::tm tm{};
  tm.tm_year = fields[0] - 1900;
  tm.tm_mon = fields[1] - 1;
  tm.tm_mday = fields[2];
  tm.tm_hour = fields[3];
  tm.tm_min = fields[4];
  tm.tm_sec = fields[5];
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // utimes sets access and modification time together, to the same second with zero microseconds.
  struct timeval times[2] = {{t, 0}, {t, 0}};
  return utimes(path.c_str(), times) == 0;
#endif
}

struct Board {
  int32_t index = 0;
  BoardSimLayout layout{};
  std::string appPath;
  std::string mapPath;
  // The k-th test variable: 64 bytes apart, in the board's address units.
  uint32_t var(int k) const { return layout.userBase + static_cast<uint32_t>(k) * 16u * layout.addressUnit; }
};

// What a board's map file lists.
enum class Server { kDoubleUnderscore, kSingleUnderscore, kNoInit, kNoQueues };

// Each test starts with the simulated library reset and the test's own thread registered once
// through the link. Each test also gets a fresh temporary folder for the application and map
// files.
class BoardTest : public ::testing::TestWithParam<BuildCase> {
 protected:
  void SetUp() override {
    link = &linkOf(GetParam());
    sim = &simOf(GetParam());
    sim->reset();
    // An ASSERT in SetUp stops the test before its body runs when the first registration fails.
    ASSERT_EQ(0, link->registerApplication(1));
  }
  void TearDown() override {
    // Extra calls are no-ops, so a test may leave itself registered twice.
    for (int i = 0; i < 4; ++i) link->unregisterApplication();
    // After the unregistrations, the reset leaves no boards or hosts behind for the next test.
    sim->reset();
  }

  bool older() const { return GetParam().older; }

  // A board with a started application whose map lists the command server
  // (as `server` says), "ds_num_cpu" (one processor) and `extra`.
  Board addBoard(int32_t index, int32_t type, const Symbols& extra = {}, Server server = Server::kDoubleUnderscore,
                 const std::string& appName = "") {
    // The simulated board is named "board<index>", the name getBoardIndex looks for. The layout
    // returned by the simulation supplies every address written into the map.
    Board b;
    b.index = index;
    std::string name = "board" + std::to_string(index);
    EXPECT_EQ(0, sim->addBoard(index, name.c_str(), type));
    EXPECT_EQ(0, sim->layout(index, &b.layout));
    // Without `appName`, the application is "app<index>.x86" in the test's folder.
    std::string app = appName.empty() ? "app" + std::to_string(index) + ".x86" : appName;
    b.appPath = dir.file(app);
    // The map path is the application path with everything from its last dot replaced by ".map",
    // so ".../app3.x86" gives ".../app3.map". The dot is searched over the whole path, folders
    // included.
    std::string stem = b.appPath.substr(0, b.appPath.rfind('.'));
    b.mapPath = stem + ".map";
    Symbols symbols;
    // kNoInit leaves out the init symbol, and kNoQueues leaves out both queue symbols.
    // kSingleUnderscore uses the "_cfg_" queue names instead of the "__cfg_" ones.
    if (server != Server::kNoInit) symbols.emplace_back("master_cmd_server_init", b.layout.serverInit);
    if (server == Server::kDoubleUnderscore) {
      symbols.emplace_back("__cfg_CQP", b.layout.commandQueueVar);
      symbols.emplace_back("__cfg_AQP", b.layout.answerQueueVar);
    } else if (server != Server::kNoQueues) {
      symbols.emplace_back("_cfg_CQP", b.layout.commandQueueVar);
      symbols.emplace_back("_cfg_AQP", b.layout.answerQueueVar);
    }
    // The processor-count word sits at test variable 60, far from the low variables the tests use,
    // and is set to one processor.
    uint32_t cpus = b.var(60);
    EXPECT_EQ(0, sim->writeWord(index, cpus, 1));
    symbols.emplace_back("ds_num_cpu", cpus);
    // `extra` entries come after the standard symbols in the written map.
    symbols.insert(symbols.end(), extra.begin(), extra.end());
    // The application file's content is arbitrary; what the tests depend on is that it exists and
    // what its modification time is.
    writeText(b.appPath, "application image\n");
    writeMap(b.mapPath, symbols);
    // The application is named to the simulation only after both files exist.
    EXPECT_EQ(0, sim->setApplication(index, b.appPath.c_str()));
    return b;
  }

  LinkApi* link = nullptr;
  SimApi* sim = nullptr;
  // A member, so each test's folder is removed when the fixture object is destroyed, after
  // TearDown.
  TempDir dir;
};

}  // namespace boardtest
