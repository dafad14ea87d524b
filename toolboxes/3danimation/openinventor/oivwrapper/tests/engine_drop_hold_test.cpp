// The copy's hold on its own code must last until the engine's destruction
// has left the scene library's code for the last time. Here an engine of
// copy A is dropped on one thread through copy B (so the host is in no call
// of A), and that thread is held up inside the scene library's engine base
// destructor, as if it were pre-empted there. Meanwhile the host calls A's
// start or stop export on its own thread and releases A. A must stay loaded
// until the drop has returned: the destructor returns into A's code. Once the
// engine is gone, the next stop and release take A away as before.
//
// The scene library's engine base destructor is the program's own (exported
// from it, so the bridge's call binds here) and forwards to the library's.
// Each case runs in a process of its own: a copy that stays loaded stays for
// the rest of the process, and a copy unmapped under the dropping thread ends
// the process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "host_library.h"
#include "library_presence.h"
#include "temp_dir.h"

namespace {

using Void0 = void(CALLEE_POPS*)();
using Void1 = void(CALLEE_POPS*)(void*);
using BaseDestructor = void (*)(void*);

// The scene library's engine base destructor, found through copy B.
std::atomic<BaseDestructor> libraryBaseDestructor{nullptr};
// The thread whose passage through the base destructor is held up, and the
// hand-shake with the host's thread.
std::atomic<std::thread::id> heldThread{};
std::atomic<bool> entered{false};
std::atomic<bool> released{false};

// How long the held thread waits for the host at most (the host needs
// milliseconds; a host that never comes fails the case, below).
constexpr auto kHoldAtMost = std::chrono::seconds(20);

}  // namespace

// SoEngine's base-object destructor, taken by the bridge's engines in place
// of the library's own.
extern "C" __attribute__((visibility("default"))) void heldEngineBaseDestructor(void* self) asm(
    "_ZN8SoEngineD2Ev");

extern "C" void heldEngineBaseDestructor(void* self) {
  if (heldThread.load() == std::this_thread::get_id()) {
    entered.store(true);
    const auto end = std::chrono::steady_clock::now() + kHoldAtMost;
    while (!released.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const BaseDestructor real = libraryBaseDestructor.load();
  if (real == nullptr) {
    std::fputs("the scene library's engine base destructor was not found\n", stderr);
    _exit(5);
  }
  real(self);
}

namespace {

void* load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

template <typename F>
F bind(void* lib, const char* name) {
  return reinterpret_cast<F>(dlsym(lib, name));
}

[[noreturn]] void fail(int status, const char* what) {
  std::fprintf(stderr, "%s\n", what != nullptr ? what : "(no message)");
  _exit(status);
}

// The whole case, in the process of its own; ends it with 0 when it held.
[[noreturn]] void dropWhileStartOrStopAndRelease(const std::string& copyA, const std::string& copyB,
                                                 const char* startOrStopName) {
  void* a = load(copyA);
  void* b = load(copyB);
  if (a == nullptr || b == nullptr) fail(2, dlerror());
  libraryBaseDestructor.store(bind<BaseDestructor>(b, "_ZN8SoEngineD2Ev"));
  bind<void(CALLEE_POPS*)(int32_t)>(a, "SoWin_init_widget")(0);

  void* engine = bind<void*(CALLEE_POPS*)()>(a, "SoRotationMultEngine_create")();
  bind<Void1>(a, "SoBase_ref")(engine);

  const auto unrefThroughB = bind<Void1>(b, "SoBase_unref");
  std::thread dropping([&] {
    heldThread.store(std::this_thread::get_id());
    unrefThroughB(engine);
  });
  const auto end = std::chrono::steady_clock::now() + kHoldAtMost;
  while (!entered.load()) {
    if (std::chrono::steady_clock::now() > end) fail(3, "the drop never reached the base destructor");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The dropping thread is in the scene library's base destructor: the host
  // starts or stops A and releases it.
  bind<Void0>(a, startOrStopName)();
  dlclose(a);
  const bool stayed = testsupport::isLoaded(copyA);
  released.store(true);
  dropping.join();
  if (!stayed) fail(4, "the copy went while its engine was being dropped");

  // The engine is gone: the host's next stop gives the hold back, and the
  // release takes the copy.
  a = load(copyA);
  if (a == nullptr) fail(2, dlerror());
  bind<Void0>(a, "SoWin_close")();
  dlclose(a);
  if (testsupport::isLoaded(copyA)) fail(6, "the copy stayed after its engine was gone");
  _exit(0);
}

class EngineDropHold : public testing::TestWithParam<const char*> {};

TEST_P(EngineDropHold, TheCopyStaysUntilTheDropLeftItsCode) {
  testsupport::TempDir dir("scenebridge_drop_");
  const std::string original = testsupport::libraryPath("libscenebridge.so");
  const std::string copyA = dir.file("libscenebridge_drop_a.so");
  const std::string copyB = dir.file("libscenebridge_drop_b.so");
  std::filesystem::copy_file(original, copyA);
  std::filesystem::copy_file(original, copyB);
  EXPECT_EXIT(dropWhileStartOrStopAndRelease(copyA, copyB, GetParam()), testing::ExitedWithCode(0),
              "");
}

INSTANTIATE_TEST_SUITE_P(StartsAndStops, EngineDropHold, testing::Values("SoDB_init", "SoWin_close"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
