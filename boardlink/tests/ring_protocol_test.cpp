// The command list and the ring protocol of the board client, driven
// directly: more records than the ring holds go in batches that each fill the
// ring and end with a copy of the end record.
#include <gtest/gtest.h>

#include <mutex>

#include "board_client.h"
#include "board_fixture.h"
#include "build_config.h"
#include "client_state.h"

namespace boardtest {
namespace {

using boardlink::HostCommand;

// Each test gets a fresh simulator with one board of type 10, an application whose map ties the
// command server and both queue pointers to the layout's addresses, a registered thread, and the
// ring's address read back from the command queue pointer.
class RingProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset();
    ASSERT_EQ(0, sim.addBoard(0, "board0", 10));
    ASSERT_EQ(0, sim.layout(0, &layout));
    const std::string app = dir.file("ring.x86");
    writeText(app, "application image\n");
    writeMap(dir.file("ring.map"), {{"master_cmd_server_init", layout.serverInit},
                                    {"__cfg_CQP", layout.commandQueueVar},
                                    {"__cfg_AQP", layout.answerQueueVar}});
    ASSERT_EQ(0, sim.setApplication(0, app.c_str()));
    int32_t application = 1;
    ASSERT_EQ(0, boardlink::registerThread(&handle, application, &application));
    // A first transfer selects the board and its command server.
    int32_t value = 1;
    ASSERT_EQ(0, boardlink::writeBoard(0, var(0), 1, 4, &value));
    // ring holds the address stored in the command queue pointer; the tests read the ring's
    // position word at ring + 8.
    ASSERT_EQ(0, sim.readWord(0, layout.commandQueueVar, &ring));
  }
  void TearDown() override {
    int32_t h = 0;
    boardlink::unregisterThread(&h);
    sim.reset();
  }

  // Variables sit 16 bytes apart, so var(3) is userBase + 48, and the copy targets from var(20)
  // onward, 320 bytes above the sources, never overlap sources below k = 20.
  uint32_t var(int k) const { return layout.userBase + 16u * static_cast<uint32_t>(k); }

  // Queues copies var(k) -> var(20 + k) and the end record, and flushes them
  // the way a transfer does.
  int32_t flushCopies(int count, int32_t* answer) {
    // queueCommand and flushCommands are called directly here, so the test takes the transfer lock
    // itself for the whole queue-and-flush sequence.
    std::lock_guard<std::mutex> guard(boardlink::detail::transferLock);
    for (int k = 0; k < count; ++k)
      EXPECT_TRUE(boardlink::queueCommand(HostCommand{{24, 0, var(k), 0, var(20 + k), 4}}));
    EXPECT_TRUE(boardlink::queueCommand(HostCommand{{2, 0, static_cast<uint32_t>(handle), 0, 0, 0}}));
    bool locked = false;
    int32_t code = boardlink::flushCommands(handle, 0, 4, &locked, answer);
    // Unlocking only when flushCommands reports that it locked leaves the board free for the next
    // flush.
    if (locked) boardlink::detail::client.fns.unlockBoard(handle, 0);
    // The list must be empty after a flush whether it returned 0 or 17.
    EXPECT_TRUE(boardlink::detail::client.commandList.empty());
    return code;
  }

  SimApi sim{std::string("lib") + boardlink::kBoardLibraryName + ".so"};
  TempDir dir;
  BoardSimLayout layout{};
  int32_t handle = 0;
  uint32_t ring = 0;
};

TEST_F(RingProtocol, RecordsBeyondTheFreeEntriesGoInBatches) {
  // Each batch reserves one free entry for its end record: 10 copies with five free entries go as
  // 4 + 1, 4 + 1, 2 + 1.
  ASSERT_EQ(0, sim.setRingCapacity(0, 6));  // five free entries
  // Values 11k + 3 (3, 14, … 102) differ per slot, so a copy landing in the wrong target shows up.
  for (int k = 0; k < 10; ++k) ASSERT_EQ(0, sim.writeWord(0, var(k), 11u * k + 3));
  const BoardSimStatus before = sim.statusOf(0);
  ASSERT_EQ(0, sim.setAnswerCode(0, -2));
  int32_t answer = 0;
  EXPECT_EQ(0, flushCopies(10, &answer));
  EXPECT_EQ(-2, answer) << "the answer code is the signed high half of the answer word";
  for (int k = 0; k < 10; ++k) {
    uint32_t value = 0;
    ASSERT_EQ(0, sim.readWord(0, var(20 + k), &value));
    EXPECT_EQ(11u * k + 3, value) << k;
  }
  const BoardSimStatus after = sim.statusOf(0);
  EXPECT_EQ(before.copiesServed + 10, after.copiesServed);
  EXPECT_EQ(before.answersPosted + 3, after.answersPosted) << "batches of 4 + end, 4 + end, 2 + end";
  uint32_t w = 0;
  // 13 entries written into a ring of 6 leave the position at 13 mod 6 = 1.
  ASSERT_EQ(0, sim.readWord(0, ring + 8, &w));
  EXPECT_EQ(1u, w) << "5 + 5 + 3 entries in a ring of 6";
}

TEST_F(RingProtocol, ARingTooSmallForFurtherBatchesIsFull) {
  // 17 is the code the flush returns when the ring cannot take further batches.
  ASSERT_EQ(0, sim.setRingCapacity(0, 5));  // four free entries, at most four after a batch
  int32_t answer = 0;
  EXPECT_EQ(17, flushCopies(8, &answer));
  // Capacity n gives n - 1 free entries here, so capacity 3 leaves two.
  ASSERT_EQ(0, sim.setRingCapacity(0, 3));
  EXPECT_EQ(17, flushCopies(1, &answer));
  ASSERT_EQ(0, sim.setRingCapacity(0, 4));
  EXPECT_EQ(0, flushCopies(1, &answer)) << "three free entries take a copy and its end record";
}

TEST(CheckRange, WholeRangeOfEveryWrite) {
  using boardlink::checkRange;
  const int32_t newest = boardlink::kOlderBuild ? 1010 : 0;
  EXPECT_EQ(0, checkRange(true, 2, 0, 1, 4));
  // An unsupported type is refused with 1010 even when the first argument is false.
  EXPECT_EQ(1010, checkRange(false, 4, 0, 1, 8));
  EXPECT_EQ(1010, checkRange(true, 3, 0, 1, 4));
  EXPECT_EQ(0, checkRange(true, 8, 0xFFFFFFFF, 100, 8));
  EXPECT_EQ(newest, checkRange(true, 11, 0, 1, 4));
  EXPECT_EQ(newest, checkRange(true, 12, 0, 1, 4));
  EXPECT_EQ(1010, checkRange(true, 13, 0, 1, 4));
  // Type 9 writes: 0x1FFFFFC + 1 × 4 reaches 0x2000000 and is refused, 0x1FFFFF8 + 4 is accepted.
  EXPECT_EQ(1027, checkRange(true, 9, 0x1FFFFFC, 1, 4));
  EXPECT_EQ(0, checkRange(true, 9, 0x1FFFFF8, 1, 4));
  EXPECT_EQ(1027, checkRange(true, 9, 0x1000000, 0x1000001, 2));  // straddles
  // With the first argument false, the same address is not range-checked.
  EXPECT_EQ(0, checkRange(false, 9, 0x2000000, 1, 4));
  // 0xFFFFFFF0 + 3 × 8 passes 2^32 and is refused; with 2 × 8 the range ends exactly at 2^32 and
  // is accepted.
  EXPECT_EQ(1027, checkRange(true, 10, 0xFFFFFFF0, 3, 8));  // wraps
  EXPECT_EQ(0, checkRange(true, 10, 0xFFFFFFF0, 2, 8));     // ends at 2^32
  // For type 10, addresses below 0x19000000 are refused.
  EXPECT_EQ(1027, checkRange(true, 10, 0x18FFFFFF, 1, 1));
  EXPECT_EQ(0, checkRange(true, 10, 0x19000000, 1, 1));
}

}  // namespace
}  // namespace boardtest
