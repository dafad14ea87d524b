// Host-style tests of both board link builds against the simulated board:
// each export is bound by name from the library file, and every case runs
// for both builds with that build's expected results.
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

#include "board_fixture.h"
#include "exported_symbols.h"

namespace boardtest {
namespace {

// The result code of a call that succeeded.
constexpr int32_t kOk = 0;

TEST_P(BoardTest, ExportsExactlyTheClibFunctions) {
  const std::set<std::string> expected = {
      "clib_register_application", "clib_unregister_application", "clib_get_board_index",
      "clib_get_board_type",       "clib_fill_board_spec",        "clib_board_is_running",
      "clib_lock_program",         "clib_unlock_program",         "clib_get_addr",
      "clib_get_int32",            "clib_set_int32",              "clib_get_float64",
      "clib_set_float64",          "clib_get_float64_named",      "clib_get_block",
      "clib_set_block",            "clib_get_error_message",      "clib_get_last_error"};
  // The comparison is of whole sets, so any missing or extra export fails the check.
  EXPECT_EQ(expected, testsupport::exportedSymbols(link->lib.path()));
}

// The stand-ins export what the board link and the tests bind, and nothing
// else: the board library its functions by ordinal (by the number alone on
// Windows) and its control calls by name, the map-file library its three
// functions and its control calls.
TEST_P(BoardTest, StandInsExportExactlyTheirNames) {
  // Ordinals 1 and 2 and the others here match the numbers that BoardLibrary lists beside its
  // fields.
  const std::set<int> ordinals = {1,  2,  4,  5,  6,  7,  14, 15,  16,  25,  27, 28,
                                  42, 44, 45, 46, 85, 91, 95, 101, 103, 105, 107};
  std::set<std::string> boardNames = {
      "boardsim_reset",          "boardsim_add_board",         "boardsim_set_application",
      "boardsim_set_stamp",      "boardsim_set_state",         "boardsim_layout",
      "boardsim_status",         "boardsim_peek",              "boardsim_poke",
      "boardsim_read_word",      "boardsim_write_word",        "boardsim_set_server",
      "boardsim_set_ring_capacity", "boardsim_set_answer_code", "boardsim_fail_ordinal",
      "boardsim_set_next_handle", "boardsim_drop_hosts",       "boardsim_calls",
      "boardsim_set_clock",      "boardsim_clock_seconds"};
#ifndef _WIN32
  // Only off Windows do the ordinals appear as named symbols, so only there do they join the
  // expected name set.
  for (int n : ordinals) boardNames.insert("ordinal_" + std::to_string(n));
#endif
  EXPECT_EQ(boardNames, testsupport::exportedSymbols(sim->lib.path()));
  // Every number from 1 to the highest ordinal (107) is checked, so an ordinal that is exported
  // but not listed also fails.
  for (int n = 1; n <= *ordinals.rbegin(); ++n) {
    EXPECT_EQ(ordinals.count(n) != 0, ordinalSymbol(sim->lib, n) != nullptr) << "ordinal " << n;
  }
  const std::set<std::string> mapNames = {"VAR_init_addr_table", "VAR_get_addr", "VAR_dispose_addr_table",
                                          "addrtable_fail_next_init", "addrtable_live_tables"};
  EXPECT_EQ(mapNames, testsupport::exportedSymbols(mapLibrary().lib.path()));
}

TEST_P(BoardTest, MessageTextsAndUnknownCodes) {
  // Known codes map to their texts. Unlisted codes inside and around the known ranges, and a
  // negative code, all give "UNKNOWN ERROR".
  const std::pair<int32_t, const char*> cases[] = {
      {0, "NO_ERROR"},
      {1000, "NO_FREE_HOST_APP_IDX"},
      {1027, "INVALID_OFFSET"},
      {1038, "PROTOCOL_ERROR"},
      {2000, "APPLICATION_NOT_STARTED"},
      {2004, "MEMORY_ALLOCATION_FAILED"},
      {2103, "NO_GLOBAL_MAPFILE_SYMBOLS"},
      {2105, "UNKNOWN_MAPFILE_FORMAT"},
      {2200, "CMD_COMMUNICATION_ERROR"},
      {2205, "CMD_TIMEOUT"},
      {3001, "DEVICE_DRIVER_NOT_FOUND or NOT_CONNECTED_TO_DAEMON"},
      {3011, "INVALID_CLIENT"},
      {4001, "ADDRESS_ERROR"},
      {4006, "RESOURCE_CONFLICT"},
      {-1, "UNKNOWN ERROR"},
      {1039, "UNKNOWN ERROR"},
      {2202, "UNKNOWN ERROR"},
      {2206, "UNKNOWN ERROR"},
      {3010, "UNKNOWN ERROR"},
      {4002, "UNKNOWN ERROR"},
      {8018, "UNKNOWN ERROR"},
  };
  // Board 25 is outside the valid range, so this call sets the last error to 1003 before any text
  // is read.
  link->setInt32(25, 0, 0);
  for (const auto& [code, text] : cases) EXPECT_STREQ(text, link->getErrorMessage(code)) << code;
  EXPECT_EQ(1003, link->getLastError()) << "reading texts leaves the last error alone";
}

// Registration belongs to each thread: a new thread starts unregistered even while the fixture's
// thread is registered.
TEST_P(BoardTest, UnregisteredThreadGetsDriverNotFoundFromEveryBoardOperation) {
  Board b = addBoard(0, 10);
  std::thread other([&] {
    double value = 1.0;
    char bytes[4];
    EXPECT_EQ(3001, link->setInt32(0, b.var(0), 5));
    // Value-returning calls report failure through a fixed sentinel and the last error: 0 for
    // reads, -1 for an index, an empty string for a type, and 0 for running.
    EXPECT_EQ(0, link->getInt32(0, b.var(0)));
    EXPECT_EQ(3001, link->getLastError());
    EXPECT_EQ(3001, link->setFloat64(0, b.var(0), value));
    EXPECT_EQ(3001, link->getBlock(0, 4, b.var(0), bytes));
    EXPECT_EQ(-1, link->getBoardIndex("board0", b.mapPath.c_str()));
    EXPECT_EQ(3001, link->getLastError());
    EXPECT_STREQ("", link->getBoardType(0));
    EXPECT_EQ(3001, link->getLastError());
    EXPECT_EQ(0, link->boardIsRunning(0));
    EXPECT_EQ(3001, link->lockProgram(0));
    EXPECT_EQ(3001, link->fillBoardSpec(0));
    // Unregistering a thread that is not registered returns 0 and clears its last error.
    EXPECT_EQ(0, link->unregisterApplication());
    EXPECT_EQ(0, link->getLastError());
  });
  other.join();
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 5)) << "the registered thread is unaffected";
}

TEST_P(BoardTest, RegisteringTwiceRegistersOnceAndNeedsTwoUnregistrations) {
  Board b = addBoard(0, 10);
  // A second registration on the same thread only counts up; the simulation still sees a single
  // host.
  EXPECT_EQ(kOk, link->registerApplication(1));
  EXPECT_EQ(1, sim->statusOf(0).registeredHosts);
  EXPECT_EQ(0, link->unregisterApplication());
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 11)) << "still registered once";
  EXPECT_EQ(0, link->unregisterApplication());
  EXPECT_EQ(0, sim->statusOf(0).registeredHosts);
  EXPECT_EQ(3001, link->setInt32(0, b.var(0), 12));

  // A new first registration starts from empty records: the map is read again.
  int32_t infoCalls = sim->calls(91);
  // calls(91) counts applicationInfo calls. A first registration after a full unregistration
  // starts with empty records, so the next transfer queries the application again, which raises
  // the count by one.
  EXPECT_EQ(kOk, link->registerApplication(1));
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 13));
  EXPECT_EQ(infoCalls + 1, sim->calls(91));
  EXPECT_EQ(13, link->getInt32(0, b.var(0)));
}

TEST_P(BoardTest, FailedRegistrationLeavesTheThreadUnregistered) {
  Board b = addBoard(0, 10);
  // Arranges for the library's registration (ordinal 1) to fail with 1000. The next registration
  // in the test then succeeds.
  sim->failOrdinal(1, 1000, 0, 1);
  std::thread other([&] {
    EXPECT_EQ(1000, link->registerApplication(1));
    EXPECT_EQ(1000, link->getLastError());
    EXPECT_EQ(3001, link->setInt32(0, b.var(0), 1));
    EXPECT_EQ(kOk, link->registerApplication(1)) << "the next registration works";
    EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 2));
    EXPECT_EQ(0, link->unregisterApplication());
  });
  other.join();
  // Only the fixture's registration remains: neither the failed registration nor the completed one
  // on the other thread left a host behind.
  EXPECT_EQ(1, sim->statusOf(0).registeredHosts);
}

// The board library refuses to release a handle mostly when it has lost it
// already (its driver restarted). The thread is unregistered all the same and
// gets the code; its next registration asks the library for a new handle.
TEST_P(BoardTest, RefusedHandleReleaseStillUnregistersTheThread) {
  // Each case ends with a refused release: either the simulation forgot every host, or ordinal 2
  // fails with 3002.
  Board b = addBoard(0, 10);
  const struct {
    const char* what;
    bool handleLost;  // else the release fails once
    bool ownThread;   // another registration of the process stays
    int32_t code;
  } cases[] = {
      {"the library lost the handle", true, false, 3011},
      {"the release fails", false, false, 3002},
      {"the release fails while another thread stays registered", false, true, 3002},
  };
  int32_t value = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs on the fixture's thread, or, when `ownThread` is set, on a new thread that registers
    // itself while the fixture's registration stays in place.
    auto refused = [&] {
      if (c.ownThread) {
        ASSERT_EQ(kOk, link->registerApplication(2));
      }
      ASSERT_EQ(kOk, link->setInt32(0, b.var(0), ++value));
      if (c.handleLost) {
        // dropHosts makes the simulation forget all handles, so the next transfer fails with 3011
        // before the release is even tried.
        sim->dropHosts();
        EXPECT_EQ(3011, link->setInt32(0, b.var(0), 1)) << "the handle is dead";
      } else {
        sim->failOrdinal(2, 3002, 0, 1);
      }
      EXPECT_EQ(c.code, link->unregisterApplication());
      EXPECT_EQ(c.code, link->getLastError());
      EXPECT_EQ(3001, link->setInt32(0, b.var(0), 1)) << "unregistered all the same";

      // calls(1) counts the library's registrations. One more call proves the link did not keep
      // the refused handle.
      const int32_t registrations = sim->calls(1);
      EXPECT_EQ(kOk, link->registerApplication(1));
      EXPECT_EQ(registrations + 1, sim->calls(1)) << "a new handle from the library";
      EXPECT_EQ(kOk, link->setInt32(0, b.var(0), ++value));
      EXPECT_EQ(value, link->getInt32(0, b.var(0)));
      if (c.ownThread) {
        EXPECT_EQ(0, link->unregisterApplication());
      }
    };
    if (c.ownThread) {
      std::thread other(refused);
      other.join();
      // The fixture's thread was registered the whole time, so its handle must still work after
      // the other thread's refused release.
      EXPECT_EQ(kOk, link->setInt32(0, b.var(1), 7)) << "the other registration is untouched";
      EXPECT_EQ(7, link->getInt32(0, b.var(1)));
    } else {
      refused();
    }
  }
}

// The command queue takes host handles 0..49 only, so handles must be reused
// however often a process registers.
TEST_P(BoardTest, ManyRegistrationsInOneProcessKeepTransferring) {
  // The fixture's registration is dropped first, so each loop pass is a first registration that
  // takes a handle from the library. 120 passes are far more than the 50 handles the queue takes.
  Board b = addBoard(0, 10);
  ASSERT_EQ(0, link->unregisterApplication());
  for (int32_t i = 0; i < 120; ++i) {
    ASSERT_EQ(kOk, link->registerApplication(1)) << i;
    ASSERT_EQ(kOk, link->setInt32(0, b.var(0), i)) << i;
    ASSERT_EQ(i, link->getInt32(0, b.var(0))) << i;
    ASSERT_EQ(0, link->unregisterApplication()) << i;
  }
}

TEST_P(BoardTest, SimulatedBoardHandsOutTheLowestFreeHandle) {
  // The fixture's registration holds handle 1.
  int32_t handles[4] = {};
  // With handle 1 held, the four calls get 2, 3, 4 and 5. Releasing 4 and 2 then makes the next
  // three calls get 2, 4 and 6, the lowest free handle each time.
  for (int32_t& h : handles) ASSERT_EQ(0, sim->registerHost(&h, 1, nullptr));
  EXPECT_EQ(2, handles[0]);
  EXPECT_EQ(5, handles[3]);
  ASSERT_EQ(0, sim->unregisterHost(&handles[2]));
  ASSERT_EQ(0, sim->unregisterHost(&handles[0]));
  for (int32_t expected : {2, 4, 6}) {
    int32_t h = 0;
    ASSERT_EQ(0, sim->registerHost(&h, 1, nullptr));
    EXPECT_EQ(expected, h);
  }
}

TEST_P(BoardTest, AddressTablesOfTheWrapper) {
  Board b = addBoard(3, 10);
  const uint32_t speed = b.var(1);
  // The map is rewritten with only two symbols, and getBoardIndex builds board 3's address table
  // from that file.
  writeMap(b.mapPath, {{"speed", speed}, {"gain", b.var(2)}});

  EXPECT_EQ(3, link->getBoardIndex("board3", b.mapPath.c_str()));
  EXPECT_EQ(0, link->getLastError());
  EXPECT_EQ(speed, link->getAddr(3, "speed"));
  EXPECT_EQ(0u, link->getAddr(3, "missing"));
  EXPECT_EQ(2103, link->getLastError());
  EXPECT_EQ(speed, link->getAddr(3, "speed"));
  // A missing name sets 2103, and a later successful lookup does not clear it.
  EXPECT_EQ(2103, link->getLastError()) << "a found address leaves the last error as it was";

  // An unknown board name returns -1 and sets 1001.
  EXPECT_EQ(-1, link->getBoardIndex("no such board", b.mapPath.c_str()));
  EXPECT_EQ(1001, link->getLastError());

  // A named read needs the server's map (the board records use the
  // application's map), so give the board one with the variable.
  Board served = addBoard(4, 10);
  writeMap(served.mapPath, {{"master_cmd_server_init", served.layout.serverInit},
                            {"__cfg_CQP", served.layout.commandQueueVar},
                            {"__cfg_AQP", served.layout.answerQueueVar},
                            {"speed", served.var(1)}});
  EXPECT_EQ(4, link->getBoardIndex("board4", served.mapPath.c_str()));
  EXPECT_EQ(kOk, link->setFloat64(4, served.var(1), 42.5));
  EXPECT_EQ(42.5, link->getFloat64Named(4, "speed"));
  EXPECT_EQ(0, link->getLastError());
  EXPECT_EQ(0.0, link->getFloat64Named(4, "missing"));
  EXPECT_EQ(2103, link->getLastError());

  // A map that cannot be read: the index comes back, the table is gone.
  EXPECT_EQ(3, link->getBoardIndex("board3", dir.file("absent.map").c_str()));
  EXPECT_EQ(2103, link->getLastError());
  EXPECT_EQ(0u, link->getAddr(3, "speed"));
  EXPECT_EQ(2103, link->getLastError());
}

TEST_P(BoardTest, AddressTableSlotsOfEachBuild) {
  Board b = addBoard(9, 10);
  writeMap(b.mapPath, {{"level", b.var(3)}});
  EXPECT_EQ(9, link->getBoardIndex("board9", b.mapPath.c_str()));
  // The older build refuses board 9's table with 1003, even though getBoardIndex still returns 9;
  // the newer build keeps the table and finds the address.
  if (older()) {
    EXPECT_EQ(1003, link->getLastError());
    EXPECT_EQ(0u, link->getAddr(9, "level"));
    EXPECT_EQ(1003, link->getLastError());
  } else {
    EXPECT_EQ(0, link->getLastError());
    EXPECT_EQ(b.var(3), link->getAddr(9, "level"));
  }
}

TEST_P(BoardTest, BoardTypeTexts) {
  const std::pair<int32_t, const char*> cases[] = {
      {2, "DS1003"}, {4, "DS1102"}, {8, "DS1103"},  {9, "DS1401"},
      {10, "DS1005"}, {11, "UNKNOWN"}, {12, older() ? "UNKNOWN" : "DS1006"}, {3, "UNKNOWN"},
  };
  // Each type gets a board of its own, at indices 0 to 7. The older build has no text for type 12.
  int32_t index = 0;
  for (const auto& [type, text] : cases) {
    ASSERT_EQ(0, sim->addBoard(index, "b", type));
    EXPECT_STREQ(text, link->getBoardType(index)) << type;
    EXPECT_EQ(0, link->getLastError());
    EXPECT_EQ(0, link->fillBoardSpec(index));
    ++index;
  }
  // Board 19 was never added, so the type text is empty and both calls report 1001.
  EXPECT_STREQ("", link->getBoardType(19));
  EXPECT_EQ(1001, link->getLastError());
  EXPECT_EQ(1001, link->fillBoardSpec(19));
}

TEST_P(BoardTest, RunningMeansEveryStateButOne) {
  addBoard(0, 10);
  // Only state 1 reads as not running. An unadded board reads as not running and sets 1001.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 0}, {2, 1}, {7, 1}};
  for (const auto& [state, running] : cases) {
    ASSERT_EQ(0, sim->setState(0, state));
    EXPECT_EQ(running, link->boardIsRunning(0)) << state;
    EXPECT_EQ(0, link->getLastError());
  }
  EXPECT_EQ(0, link->boardIsRunning(5));
  EXPECT_EQ(1001, link->getLastError());
}

// Round trips of every transfer on every board type; the bytes in board
// memory show the board's byte order, and byte blocks keep host order.
TEST_P(BoardTest, RoundTripsWithByteOrderPerBoardType) {
  struct TypeCase {
    int32_t type;
    bool bigEndian;
    bool wordMachine;  // types 2 and 4: 4-byte elements only
  };
  // Under the older build, types above 10 are refused with 1010 for every transfer. Word machines
  // (types 2 and 4) are refused with 1010 for 8-byte values and blocks.
  const TypeCase cases[] = {{2, false, true},  {4, false, true}, {8, true, false}, {9, true, false},
                            {10, true, false}, {11, true, false}, {12, false, false}};
  int32_t index = 0;
  for (const TypeCase& tc : cases) {
    SCOPED_TRACE("board type " + std::to_string(tc.type));
    Board b = addBoard(index, tc.type);
    const bool refused = older() && tc.type > 10;
    const int32_t typeCode = refused ? 1010 : kOk;

    // The distinct bytes of 0x01020304 show the order in board memory: 01 02 03 04 on big-endian
    // boards, and 04 03 02 01 otherwise.
    EXPECT_EQ(typeCode, link->setInt32(index, b.var(0), 0x01020304));
    EXPECT_EQ(typeCode, link->getLastError());
    if (!refused) {
      EXPECT_EQ(0x01020304, link->getInt32(index, b.var(0)));
      EXPECT_EQ(0, link->getLastError());
      uint8_t raw[4];
      ASSERT_EQ(0, sim->peek(index, b.var(0), raw, 4));
      const uint8_t big[4] = {1, 2, 3, 4}, little[4] = {4, 3, 2, 1};
      EXPECT_EQ(0, std::memcmp(raw, tc.bigEndian ? big : little, 4));
      // The comma operator writes -7 and then compares the value read back.
      EXPECT_EQ(-7, (link->setInt32(index, b.var(0), -7), link->getInt32(index, b.var(0))));
    }

    const double value = -1234.5e-7;
    const int32_t wideCode = (refused || tc.wordMachine) ? 1010 : kOk;
    EXPECT_EQ(wideCode, link->setFloat64(index, b.var(1), value));
    if (wideCode == kOk) {
      EXPECT_EQ(value, link->getFloat64(index, b.var(1)));
      uint8_t raw[8], host[8];
      std::memcpy(host, &value, 8);
      ASSERT_EQ(0, sim->peek(index, b.var(1), raw, 8));
      // On big-endian boards, byte i in board memory is byte 7 - i of the host's double; on the
      // others the bytes appear in the same order.
      for (int i = 0; i < 8; ++i) EXPECT_EQ(host[tc.bigEndian ? 7 - i : i], raw[i]);
    } else {
      EXPECT_EQ(0.0, link->getFloat64(index, b.var(1)));
      EXPECT_EQ(1010, link->getLastError());
    }

    // An odd block: a window of the next even size, only 7 bytes move.
    const uint8_t guard = 0xEE;
    if (!tc.wordMachine) {
      // The guard sits in the eighth byte, which the window covers. After the 7-byte write it must
      // still be there.
      ASSERT_EQ(0, sim->poke(index, b.var(2) + 7, &guard, 1));
    }
    EXPECT_EQ(wideCode, link->setBlock(index, 7, b.var(2), "abcdefg"));
    if (wideCode == kOk) {
      uint8_t raw[8];
      ASSERT_EQ(0, sim->peek(index, b.var(2), raw, 8));
      EXPECT_EQ(0, std::memcmp(raw, "abcdefg", 7));
      EXPECT_EQ(guard, raw[7]);
      char back[8];
      // Filling `back` with 0x55 shows that the 7-byte read wrote nothing past its seventh byte.
      std::memset(back, 0x55, sizeof back);
      EXPECT_EQ(kOk, link->getBlock(index, 7, b.var(2), back));
      EXPECT_EQ(0, std::memcmp(back, "abcdefg", 7));
      EXPECT_EQ(0x55, static_cast<uint8_t>(back[7]));
    }
    // Every transfer on the board, refused or not, must leave no window open and the board
    // unlocked.
    EXPECT_EQ(0, sim->statusOf(index).openWindows);
    EXPECT_EQ(0, sim->statusOf(index).boardLocked);
    ++index;
  }
}

TEST_P(BoardTest, ManyTransfersWrapAroundASmallRing) {
  Board b = addBoard(0, 10);
  // A ring of capacity 5, combined with alternating writes and reads, makes the 25 transfers wrap
  // around the ring many times.
  ASSERT_EQ(0, sim->setRingCapacity(0, 5));
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(kOk, link->setInt32(0, b.var(i % 4), 1000 + i)) << i;
    ASSERT_EQ(1000 + i, link->getInt32(0, b.var(i % 4))) << i;
  }
  // A ring with 3 free entries takes a transfer (two records) in one batch.
  ASSERT_EQ(0, sim->setRingCapacity(0, 4));
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 77));
  EXPECT_EQ(77, link->getInt32(0, b.var(0)));
}

TEST_P(BoardTest, ProtectedRangesRefuseWritesThatTouchThem) {
  struct RangeCase {
    int32_t type;
    const char* what;
    uint32_t address;
    int32_t bytes;  // 4 int32, 8 float64, else a block
    bool write;
    int32_t expected;
  };
  // The cases show a protected range for type 9 from 0x2000000 up to 0x3000000, and one for type
  // 10 from 0x18000000 up to 0x19000000. Only writes are checked. Spans whose end passes 2^32 are
  // refused: 0xFFFFFFFC plus 8 bytes wraps around.
  const RangeCase cases[] = {
      {9, "ends at the lower bound", 0x2000000 - 4, 4, true, 1027},
      {9, "ends below the lower bound", 0x2000000 - 8, 4, true, kOk},
      {9, "starts inside", 0x2FFFFFC, 4, true, 1027},
      {9, "starts at the upper bound", 0x3000000, 8, true, kOk},
      {9, "straddles the whole range", 0x1FFFFF0, 0x1000020, true, 1027},
      {9, "wraps past 2^32", 0xFFFFFFFC, 8, true, 1027},
      {9, "reads are not checked", 0x2000000, 4, false, kOk},
      {10, "ends at the lower bound", 0x18000000 - 8, 8, true, 1027},
      {10, "starts inside", 0x18FFFFF0, 3, true, 1027},
      {10, "straddles the whole range", 0x17FFFFFE, 0x1000004, true, 1027},
      {10, "above the range", 0x19000000, 8, true, kOk},
      {10, "wraps past 2^32", 0xFFFFFFFE, 4, true, 1027},
  };
  addBoard(0, 9);
  addBoard(1, 10);
  // Large enough for the biggest straddling block (0x1000020 bytes).
  std::vector<char> block(0x1000020, 'x');
  for (const RangeCase& rc : cases) {
    SCOPED_TRACE(std::to_string(rc.type) + ": " + rc.what);
    const int32_t board = rc.type == 9 ? 0 : 1;
    int32_t code;
    if (rc.bytes == 4) {
      // A read returns a value, so its code is taken from the last error through the comma
      // operator.
      code = rc.write ? link->setInt32(board, rc.address, 1) : (link->getInt32(board, rc.address), link->getLastError());
    } else if (rc.bytes == 8) {
      code = link->setFloat64(board, rc.address, 1.0);
    } else {
      code = link->setBlock(board, rc.bytes, rc.address, block.data());
    }
    EXPECT_EQ(rc.expected, code);
    EXPECT_EQ(rc.expected, link->getLastError());
  }
}

TEST_P(BoardTest, TransfersNeedAStartedApplication) {
  Board b = addBoard(0, 10);
  // Both states 1 and 2 refuse transfers with 2000, although state 2 counts as running. Only state
  // 0 transfers.
  for (int32_t state : {1, 2}) {
    ASSERT_EQ(0, sim->setState(0, state));
    char bytes[4] = {};
    EXPECT_EQ(2000, link->setInt32(0, b.var(0), 1));
    EXPECT_EQ(0.0, link->getFloat64(0, b.var(0)));
    EXPECT_EQ(2000, link->getLastError());
    EXPECT_EQ(2000, link->getBlock(0, 4, b.var(0), bytes));
  }
  ASSERT_EQ(0, sim->setState(0, 0));
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 1));
}

TEST_P(BoardTest, ProgramLockAndLockFailures) {
  Board b = addBoard(0, 10);
  EXPECT_EQ(kOk, link->lockProgram(0));
  EXPECT_EQ(1, sim->statusOf(0).programLocked);
  // The program lock takes the board lock only for its own call and releases it again.
  EXPECT_EQ(0, sim->statusOf(0).boardLocked);
  EXPECT_EQ(kOk, link->unlockProgram(0));
  EXPECT_EQ(0, sim->statusOf(0).programLocked);

  // A failing program lock still releases the board lock.
  sim->failOrdinal(6, 1005, 0, 1);
  EXPECT_EQ(1005, link->lockProgram(0));
  EXPECT_EQ(1005, link->getLastError());
  EXPECT_EQ(0, sim->statusOf(0).boardLocked);

  // A board lock that fails is not released by this host.
  int32_t unlocks = sim->calls(5);
  sim->failOrdinal(4, 1004, 0, 1);
  EXPECT_EQ(1004, link->lockProgram(0));
  EXPECT_EQ(unlocks, sim->calls(5));
  sim->failOrdinal(4, 1004, 0, 1);
  EXPECT_EQ(1004, link->setInt32(0, b.var(0), 1));
  EXPECT_EQ(unlocks, sim->calls(5));
  EXPECT_EQ(0, sim->statusOf(0).openWindows);

  // Failures inside a transfer close the window and unlock the board.
  struct Failure {
    int32_t ordinal;
    int32_t code;
    bool write;
  };
  // The failing ordinals are openWindow (45), write64 (105), read64 (107) and write32 (42). After
  // each failure, the window must be closed and the board unlocked.
  const Failure failures[] = {{45, 1012, false}, {105, 4001, true}, {107, 4004, false}, {42, 4005, true}};
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.ordinal);
    sim->failOrdinal(f.ordinal, f.code, 0, 1);
    if (f.write) {
      EXPECT_EQ(f.code, link->setFloat64(0, b.var(0), 2.0));
    } else {
      EXPECT_EQ(0.0, link->getFloat64(0, b.var(0)));
      EXPECT_EQ(f.code, link->getLastError());
    }
    EXPECT_EQ(0, sim->statusOf(0).openWindows);
    EXPECT_EQ(0, sim->statusOf(0).boardLocked);
  }
  EXPECT_EQ(kOk, link->setFloat64(0, b.var(0), 3.0));
  EXPECT_EQ(3.0, link->getFloat64(0, b.var(0)));
}

TEST_P(BoardTest, FullOrBrokenRingRefusesAndDropsTheRecords) {
  Board b = addBoard(0, 10);
  uint32_t ring = 0;
  ASSERT_EQ(0, sim->readWord(0, b.layout.commandQueueVar, &ring));

  // A transfer needs three free entries, so two are too few: the call returns 2203 and writes no
  // entry.
  ASSERT_EQ(0, sim->setRingCapacity(0, 3));  // two free entries
  EXPECT_EQ(2203, link->setInt32(0, b.var(0), 5));
  uint32_t w = 99;
  ASSERT_EQ(0, sim->readWord(0, ring + 2 * b.layout.addressUnit, &w));
  EXPECT_EQ(0u, w) << "nothing was written into the ring";
  EXPECT_EQ(0, sim->statusOf(0).openWindows);
  EXPECT_EQ(0, sim->statusOf(0).boardLocked);

  ASSERT_EQ(0, sim->setRingCapacity(0, 64));
  // A read index of 64 is outside a ring of 64 entries, and the call reports 2200. The index is
  // reset to 0 afterwards.
  ASSERT_EQ(0, sim->writeWord(0, ring + b.layout.addressUnit, 64));  // read index outside the ring
  EXPECT_EQ(2200, link->setInt32(0, b.var(0), 6));
  ASSERT_EQ(0, sim->writeWord(0, ring + b.layout.addressUnit, 0));
  // A command queue variable of 0 means there is no ring, and the call reports 2204.
  ASSERT_EQ(0, sim->writeWord(0, b.layout.commandQueueVar, 0));  // no ring
  EXPECT_EQ(2204, link->setInt32(0, b.var(0), 7));
  ASSERT_EQ(0, sim->writeWord(0, b.layout.commandQueueVar, ring));

  // None of the refused records reaches the ring later.
  const int32_t copies = sim->statusOf(0).copiesServed;
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 8));
  EXPECT_EQ(copies + 1, sim->statusOf(0).copiesServed);
  EXPECT_EQ(8, link->getInt32(0, b.var(0)));
}

TEST_P(BoardTest, HostHandleOutsideTheQueueRangeIsRefused) {
  Board b = addBoard(0, 10);
  ASSERT_EQ(kOk, link->setInt32(0, b.var(0), 1));
  link->unregisterApplication();
  // Handle 60 is outside 0..49, so the transfer is refused with 2201. Handle 49 is the last
  // accepted value.
  sim->setNextHandle(60);
  ASSERT_EQ(kOk, link->registerApplication(1));
  const int32_t copies = sim->statusOf(0).copiesServed;
  EXPECT_EQ(2201, link->setInt32(0, b.var(0), 2));
  EXPECT_EQ(0, sim->statusOf(0).openWindows);
  link->unregisterApplication();
  sim->setNextHandle(49);
  ASSERT_EQ(kOk, link->registerApplication(1));
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 3));
  EXPECT_EQ(copies + 1, sim->statusOf(0).copiesServed) << "the refused records were dropped";
  EXPECT_EQ(3, link->getInt32(0, b.var(0)));
}

TEST_P(BoardTest, CommandServerSymbols) {
  Board healthy = addBoard(0, 10);
  Board noInit = addBoard(1, 10, {}, Server::kNoInit);
  Board noQueues = addBoard(2, 10, {}, Server::kNoQueues);
  Board single = addBoard(3, 10, {}, Server::kSingleUnderscore);
  // A missing command-server symbol gives 18 under the older build and 2206 under the newer one.
  // Single-underscore queue names are accepted.
  const int32_t missing = older() ? 18 : 2206;

  EXPECT_EQ(kOk, link->setInt32(0, healthy.var(0), 1));
  EXPECT_EQ(missing, link->setInt32(1, noInit.var(0), 1));
  EXPECT_EQ(kOk, link->setInt32(0, healthy.var(0), 2)) << "the healthy board keeps working";
  EXPECT_EQ(2, link->getInt32(0, healthy.var(0)));
  EXPECT_EQ(missing, link->setInt32(2, noQueues.var(0), 1));
  EXPECT_EQ(missing, link->getLastError());
  EXPECT_EQ(kOk, link->setInt32(3, single.var(0), 3));
  EXPECT_EQ(3, link->getInt32(3, single.var(0)));
  EXPECT_EQ(0, sim->statusOf(1).openWindows);
}

TEST_P(BoardTest, SilentServerTimesOutWithNothingLeftOpen) {
  Board b = addBoard(0, 10);
  ASSERT_EQ(kOk, link->setInt32(0, b.var(0), 1));
  // With the simulated clock set and the server told not to answer, the wait ends with 2205. No
  // window may be left open and the board must be unlocked.
  sim->setClock(1, 1000, 1);
  ASSERT_EQ(0, sim->setServer(0, 1, 0));
  EXPECT_EQ(2205, link->setInt32(0, b.var(0), 2));
  EXPECT_EQ(2205, link->getLastError());
  BoardSimStatus s = sim->statusOf(0);
  EXPECT_EQ(0, s.openWindows);
  EXPECT_EQ(0, s.boardLocked);
}

TEST_P(BoardTest, AnswerInTheLastPollCycleStillTimesOut) {
  Board b = addBoard(0, 10);
  ASSERT_EQ(kOk, link->setInt32(0, b.var(0), 1));
  uint32_t answers = 0;
  ASSERT_EQ(0, sim->readWord(0, b.layout.answerQueueVar, &answers));
  // With a clock that moves a second per read, the wait times out in poll
  // cycle 2501; the server answers inside the board lock call of a chosen
  // cycle (lock call 1 is the transfer's own, cycle k makes call k + 1).
  struct Case {
    int32_t serveAtLock;
    int32_t expected;
  };
  // Serving at lock call 2501 answers in poll cycle 2500, within the deadline. Serving at 2502
  // answers in cycle 2501, the cycle that times out, so the call returns 2205 anyway.
  for (const Case& c : {Case{2501, kOk}, Case{2502, 2205}}) {
    sim->setClock(1, 5000, 1);
    ASSERT_EQ(0, sim->setServer(0, 1, c.serveAtLock));
    EXPECT_EQ(c.expected, link->setInt32(0, b.var(0), c.serveAtLock)) << c.serveAtLock;
    uint32_t word = 1;
    // The answer word is reset to 0 even after a timeout.
    ASSERT_EQ(0, sim->readWord(0, answers + static_cast<uint32_t>(1 * b.layout.addressUnit), &word));
    EXPECT_EQ(0u, word) << "the answer word is acknowledged";
    EXPECT_EQ(0, sim->statusOf(0).boardLocked);
  }
  sim->setClock(0, 0, 0);
  ASSERT_EQ(0, sim->setServer(0, 0, 0));
  // With the clock and server back to normal, the read returns 2502: the write that reported a
  // timeout still reached board memory.
  EXPECT_EQ(2502, link->getInt32(0, b.var(0)));
}

TEST_P(BoardTest, ApplicationStampWithinTwoSecondsOfTheFileTime) {
  struct StampCase {
    const char* fileTime;
    const char* stamp;
    int32_t expected;
  };
  // The stamp must be within two seconds of the file time, in either direction, across minute and
  // year boundaries too. A three-second gap, a non-digit or an empty stamp gives 2002.
  const StampCase cases[] = {
      {"20240305120058", "20240305120058", kOk},
      {"20240305120058", "20240305120056", kOk},
      {"20240305120058", "20240305120059", kOk},
      {"20240305120058", "20240305120100", kOk},  // across the minute
      {"20240305120058", "20240305120101", 2002},
      {"20240305120058", "20240305120055", 2002},
      {"20240305120059", "20240305120101", kOk},
      {"20240305120100", "20240305120058", kOk},
      {"20241231235959", "20250101000001", kOk},  // across the year
      {"20240305120058", "20240305120158", 2002},
      {"20240305120058", "2024030512005x", 2002},
      {"20240305120058", "", 2002},
  };
  int32_t index = 0;
  for (const StampCase& sc : cases) {
    SCOPED_TRACE(std::string(sc.fileTime) + " / " + sc.stamp);
    Board b = addBoard(index, 10);
    // The file time is set in local time, the same form as the stamp.
    ASSERT_TRUE(setLocalModificationTime(b.appPath, sc.fileTime));
    ASSERT_EQ(0, sim->setStamp(index, sc.stamp));
    EXPECT_EQ(sc.expected, link->setInt32(index, b.var(0), 1));
    ++index;
  }
  Board gone = addBoard(index, 10);
  std::filesystem::remove(gone.appPath);
  // Without the application file, the transfer fails with 2001.
  EXPECT_EQ(2001, link->setInt32(index, gone.var(0), 1));
}

TEST_P(BoardTest, MapPathBesideTheApplication) {
  struct PathCase {
    const char* app;
    const char* map;
  };
  // Up to three characters after the last dot are replaced by "map", and any later ones are kept:
  // "b.x" gives "b.map" and "c.abcd" gives "c.mapd". A name without a dot in its last part, even
  // inside a dotted folder, is its own map path.
  const PathCase cases[] = {
      {"a.x86", "a.map"},
      {"b.x", "b.map"},
      {"c.abcd", "c.mapd"},
      {"noext", "noext"},
      {"dir.d/plain", "dir.d/plain"},
  };
  std::filesystem::create_directory(dir.path() / "dir.d");
  int32_t index = 0;
  for (const PathCase& pc : cases) {
    SCOPED_TRACE(pc.app);
    Board b = addBoard(index, 10);
    const std::string app = dir.file(pc.app), map = dir.file(pc.map);
    std::filesystem::copy_file(b.mapPath, map, std::filesystem::copy_options::overwrite_existing);
    // When the map path equals the application path, the copied map is the application file, so
    // writing the image there would destroy the map.
    if (app != map) writeText(app, "application image\n");
    ASSERT_EQ(0, sim->setApplication(index, app.c_str()));
    EXPECT_EQ(kOk, link->setInt32(index, b.var(0), 10 + index));
    EXPECT_EQ(10 + index, link->getInt32(index, b.var(0)));
    ++index;
  }
}

TEST_P(BoardTest, MapErrorsThroughTheAddressTableCodes) {
  Board absent = addBoard(0, 10);
  std::filesystem::remove(absent.mapPath);
  // An absent map gives 2100, an unknown header gives 2104, and a malformed symbol line gives
  // 2105.
  EXPECT_EQ(2100, link->setInt32(0, absent.var(0), 1));

  Board badType = addBoard(1, 10);
  writeText(badType.mapPath, "something else\n");
  EXPECT_EQ(2104, link->setInt32(1, badType.var(0), 1));

  Board badLine = addBoard(2, 10);
  writeText(badLine.mapPath, "BOARDMAP 1\nspeed\n");
  EXPECT_EQ(2105, link->setInt32(2, badLine.var(0), 1));

  Board injected = addBoard(3, 10);
  mapLibrary().failNextInit(1040);
  // An injected 1040 comes back as 8040 under the older build. An injected 9 comes back as 7009
  // under both builds.
  EXPECT_EQ(older() ? 8040 : 1040, link->setInt32(3, injected.var(0), 1));
  mapLibrary().failNextInit(9);
  EXPECT_EQ(7009, link->setInt32(3, injected.var(0), 1));
  EXPECT_EQ(kOk, link->setInt32(3, injected.var(0), 1)) << "the map is loaded again at the next selection";
}

TEST_P(BoardTest, TargetProcessorOfMultiProcessorBoards) {
  Board b = addBoard(0, 2, {{"_cfg_STRP", 0}});
  const uint32_t starts = b.var(10);
  writeMap(b.mapPath, {{"master_cmd_server_init", b.layout.serverInit},
                       {"__cfg_CQP", b.layout.commandQueueVar},
                       {"__cfg_AQP", b.layout.answerQueueVar},
                       {"ds_num_cpu", b.var(60)},
                       {"_cfg_STRP", b.var(61)}});
  // Three processors, with the word at variable 61 pointing to a table of three entries whose
  // values are 5, 0 and 0xFFFFFFFF.
  ASSERT_EQ(0, sim->writeWord(0, b.var(60), 3));
  ASSERT_EQ(0, sim->writeWord(0, b.var(61), starts));
  ASSERT_EQ(0, sim->writeWord(0, starts, 5));
  ASSERT_EQ(0, sim->writeWord(0, starts + 1, 0));
  ASSERT_EQ(0, sim->writeWord(0, starts + 2, 0xFFFFFFFF));
  EXPECT_EQ(kOk, link->setInt32(0, b.var(0), 9));
  // The newer build names processor 2 in the copied record, while the older build always names 0.
  EXPECT_EQ(older() ? 0u : 2u, sim->statusOf(0).lastCopy[1]);
  EXPECT_EQ(15u, sim->statusOf(0).lastCopy[0]);

  // Without "ds_num_cpu" the newer build cannot name the processor.
  Board bare = addBoard(1, 2);
  writeMap(bare.mapPath, {{"master_cmd_server_init", bare.layout.serverInit},
                          {"__cfg_CQP", bare.layout.commandQueueVar},
                          {"__cfg_AQP", bare.layout.answerQueueVar}});
  // Without "ds_num_cpu", the newer build fails with 2103, while the older build still transfers.
  EXPECT_EQ(older() ? kOk : 2103, link->setInt32(1, bare.var(0), 9));
}

TEST_P(BoardTest, BadBoardIndicesAndArguments) {
  Board b = addBoard(0, 10);
  char bytes[8] = {};
  // Out-of-range indices, including 34 (kNoBoard), give 1003 from every call, with each call's
  // sentinel result.
  for (int32_t board : {-1, 20, 34, 100000}) {
    SCOPED_TRACE(board);
    EXPECT_EQ(1003, link->setInt32(board, b.var(0), 1));
    EXPECT_EQ(0.0, link->getFloat64(board, b.var(0)));
    EXPECT_EQ(1003, link->getLastError());
    EXPECT_EQ(1003, link->getBlock(board, 4, b.var(0), bytes));
    EXPECT_EQ(0, link->boardIsRunning(board));
    EXPECT_EQ(1003, link->getLastError());
    EXPECT_EQ(1003, link->lockProgram(board));
    EXPECT_EQ(1003, link->fillBoardSpec(board));
    EXPECT_STREQ("", link->getBoardType(board));
    EXPECT_EQ(0u, link->getAddr(board, "x"));
    EXPECT_EQ(1003, link->getLastError());
  }
  EXPECT_EQ(0u, link->getAddr(8, "x"));
  // Under the older build, board 8 has no table slot (1003); under the newer build it has a slot
  // but no table yet (2103).
  EXPECT_EQ(older() ? 1003 : 2103, link->getLastError());

  // Null names, paths and buffers give 1032. Negative or oversized counts also give 1032, while a
  // zero-length block succeeds.
  EXPECT_EQ(-1, link->getBoardIndex(nullptr, b.mapPath.c_str()));
  EXPECT_EQ(1032, link->getLastError());
  EXPECT_EQ(-1, link->getBoardIndex("board0", nullptr));
  EXPECT_EQ(1032, link->getLastError());
  EXPECT_EQ(0, link->getBoardIndex("board0", b.mapPath.c_str()));
  EXPECT_EQ(0u, link->getAddr(0, nullptr));
  EXPECT_EQ(1032, link->getLastError());
  EXPECT_EQ(0.0, link->getFloat64Named(0, nullptr));
  EXPECT_EQ(1032, link->getLastError());
  EXPECT_EQ(1032, link->getBlock(0, 4, b.var(0), nullptr));
  EXPECT_EQ(1032, link->setBlock(0, 4, b.var(0), nullptr));
  EXPECT_EQ(1032, link->setBlock(0, -1, b.var(0), bytes));
  EXPECT_EQ(1032, link->getBlock(0, INT32_MIN, b.var(0), bytes));
  EXPECT_EQ(1032, link->setBlock(0, INT32_MAX, b.var(0), bytes));
  EXPECT_EQ(kOk, link->setBlock(0, 0, b.var(0), bytes));
}

// Every BoardTest case runs once per build and is named after that build.
INSTANTIATE_TEST_SUITE_P(Builds, BoardTest, ::testing::ValuesIn(kBuilds), buildName);

}  // namespace
}  // namespace boardtest
