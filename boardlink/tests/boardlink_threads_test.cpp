// Eight threads register and transfer concurrently; every value read back is
// the one the thread wrote.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "board_fixture.h"

namespace boardtest {
namespace {

constexpr int kThreads = 8;
#ifdef _WIN32
// Under emulation every poll of the waiting threads costs about ten times as
// much; fewer rounds keep the same interleavings in a few seconds.
constexpr int kRounds = 40;
#else
constexpr int kRounds = 150;
#endif

TEST_P(BoardTest, EightThreadsSetAndGetConcurrently) {
  Board b = addBoard(0, 10);
  Board other = addBoard(1, 12);
  const bool otherRefused = older();  // the older build has no type 12
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (link->registerApplication(100 + t) != 0) {
        ++failures;
        return;
      }
      const uint32_t mine = b.var(t), wide = b.var(8 + t);
      for (int i = 0; i < kRounds; ++i) {
        const double value = t * 1000.0 + i + 0.25;
        if (link->setFloat64(0, wide, value) != 0 || link->getFloat64(0, wide) != value) ++failures;
        if (link->setInt32(0, mine, t * 100000 + i) != 0 || link->getInt32(0, mine) != t * 100000 + i) ++failures;
        if (i % 32 == 0) {
          // The wrapper's table is rebuilt while other threads look names up.
          if (link->getBoardIndex("board0", b.mapPath.c_str()) != 0) ++failures;
          const uint32_t found = link->getAddr(0, "__cfg_AQP");
          if (found != 0 && found != b.layout.answerQueueVar) ++failures;
        }
        if (i % 16 == 0) {
          char bytes[6] = {char('a' + t), 'b', 'c', 'd', 'e', char(i)};
          char back[6] = {};
          const uint32_t block = other.var(t);
          int32_t code = link->setBlock(1, 6, block, bytes);
          if (code != (otherRefused ? 1010 : 0)) ++failures;
          if (!otherRefused && (link->getBlock(1, 6, block, back) != 0 || std::memcmp(bytes, back, 6) != 0))
            ++failures;
          link->getLastError();
          link->getErrorMessage(code);
        }
      }
      link->unregisterApplication();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(1, sim->statusOf(0).registeredHosts) << "only the fixture's registration is left";
}

INSTANTIATE_TEST_SUITE_P(Builds, BoardTest, ::testing::ValuesIn(kBuilds), buildName);

}  // namespace
}  // namespace boardtest
