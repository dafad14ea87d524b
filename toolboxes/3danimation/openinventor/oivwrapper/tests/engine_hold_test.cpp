// A copy of the bridge holds itself loaded from its first live engine on,
// and gives the hold back at the host's next start or stop once none is
// left. Here one thread of the host makes an engine of the bridge's own type
// while another calls a start or stop export at nearly the same moment,
// round after round, the second call's moment swept across the first's.
// With the engine alive the host releases the copy: the copy must stay
// loaded (its engine's code is in it), and the engine is then dropped and
// the copy loaded again by the host for the next round.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "host_library.h"
#include "library_presence.h"
#include "temp_dir.h"

namespace {

using Void0 = void(CALLEE_POPS*)();
using Void1 = void(CALLEE_POPS*)(void*);

// SCENEBRIDGE_HOLD_ROUNDS may set fewer (under ThreadSanitizer, where a
// load and release of the copy takes a hundred times as long).
int rounds() {
  const char* set = std::getenv("SCENEBRIDGE_HOLD_ROUNDS");
  return set != nullptr ? std::atoi(set) : 20000;
}

// The start or stop export is called after this many steps of a busy wait
// (a step takes about a nanosecond), a different number each round.
constexpr int kSpread = 400;

void busyWait(int steps) {
  for (int i = 0; i < steps; ++i) asm volatile("" ::: "memory");
}

void* load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

class EngineHold : public testing::TestWithParam<const char*> {};

TEST_P(EngineHold, TheCopyStaysWhileAnEngineLivesWhateverTheStartsAndStopsDo) {
  testsupport::TempDir dir("scenebridge_hold_");
  // A file of its own: a copy that stays loaded stays for the rest of the
  // process.
  const std::string copy = dir.file(std::string("libscenebridge_hold_") + GetParam() + ".so");
  std::filesystem::copy_file(testsupport::libraryPath("libscenebridge.so"), copy);
  void* host = load(copy);
  ASSERT_NE(host, nullptr) << dlerror();
  auto symbol = [&](const char* name) { return dlsym(host, name); };
  reinterpret_cast<void(CALLEE_POPS*)(int32_t)>(symbol("SoWin_init_widget"))(0);
  const auto startOrStop = reinterpret_cast<Void0>(symbol(GetParam()));
  const auto create =
      reinterpret_cast<void*(CALLEE_POPS*)()>(symbol("SoRotationMultEngine_create"));
  const auto ref = reinterpret_cast<Void1>(symbol("SoBase_ref"));
  const auto unref = reinterpret_cast<Void1>(symbol("SoBase_unref"));

  // Round r: the engine thread makes an engine (made = r) once the host's
  // thread says go (go = r); the host's thread releases and loads the copy
  // and says drop (drop = r); the engine thread drops the engine unless the
  // copy went (dropped = r).
  std::atomic<int> go{0}, made{0}, drop{0}, dropped{0};
  std::atomic<bool> copyWent{false};
  const int roundCount = rounds();
  std::thread engines([&] {
    for (int r = 1; r <= roundCount; ++r) {
      while (go.load() != r) {
      }
      void* engine = create();
      ref(engine);
      made.store(r);
      while (drop.load() != r) {
      }
      // The engine of a copy that went is left alone: its code is gone.
      if (copyWent.load()) return;
      unref(engine);
      dropped.store(r);
    }
  });

  int wentAt = 0;
  for (int r = 1; r <= roundCount; ++r) {
    go.store(r);
    busyWait(r % kSpread);
    startOrStop();
    while (made.load() != r) {
    }
    // An engine lives: the host's release leaves the copy loaded.
    dlclose(host);
    if (!testsupport::isLoaded(copy)) {
      wentAt = r;
      copyWent.store(true);
      drop.store(r);
      break;
    }
    host = load(copy);
    drop.store(r);
    while (dropped.load() != r) {
    }
  }
  engines.join();
  ASSERT_EQ(wentAt, 0) << "released in round " << wentAt
                       << " while an engine of it lived: the copy went";

  // Engines gone, a stop gives the hold back: the copy goes with the host's
  // release.
  reinterpret_cast<Void0>(symbol("SoWin_close"))();
  dlclose(host);
  EXPECT_FALSE(testsupport::isLoaded(copy));
}

INSTANTIATE_TEST_SUITE_P(StartsAndStops, EngineHold, testing::Values("SoDB_init", "SoWin_close"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
