// No deliverable keeps itself loaded once the host has released it. Each is
// loaded by file name, used through its exports as the host uses it, and
// released; then the system no longer has it (Linux: dlopen with
// RTLD_NOLOAD finds nothing; Windows: GetModuleHandle finds nothing).
// What docs/unloading.md keeps loaded on purpose is not asked about: the
// board stand-in once it has a board, and the sound player's hold on the
// system's sound library.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host_library.h"
#include "kernel_host.h"
#include "library_presence.h"
#include "platform/board/board_sim_control.h"
#include "platform/export.h"
#include "scanner/scanner.h"
#ifdef _WIN32
#include "step_deadline_win32.h"
#endif
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HostLibrary;
using testsupport::isLoaded;
using testsupport::libraryPath;
using testsupport::unloadedWithin;

// Long enough for a worker's run to end under Wine on an emulated processor.
constexpr auto kDeadline = 60s;
// Long enough for a worker whose run has ended to leave.
constexpr auto kWorkerExit = 10s;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

#ifndef _WIN32
// Whether the library file `name` (as the system's loader reports it) lies
// in the build's library folder, however either path is spelled (relative,
// absolute, through a linked folder).
bool inLibraryFolder(const std::string& name) {
  std::error_code ec;
  return std::filesystem::equivalent(std::filesystem::path(name).parent_path(),
                                     testsupport::libraryDir(), ec);
}
#endif

// Releases a deliverable (a HostLibrary, or the KernelHost that holds the
// kernel) as the host does. The system's libraries that it brought in (the
// scene-graph library, the sound library, ...) are held first until the
// process ends, as a host that goes on using them holds them: this suite
// asks about our libraries alone, and what those libraries keep allocated
// for the life of the process stays reachable for the leak checker of the
// sanitizer build, which would otherwise report it once they are unmapped.
// What our own libraries leave behind is still reported.
template <typename Library>
void release(std::optional<Library>& lib) {
#ifndef _WIN32
  std::vector<std::string> system;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* names) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (!name.empty() && !inLibraryFolder(name)) {
          static_cast<std::vector<std::string>*>(names)->push_back(name);
        }
        return 0;
      },
      &system);
  for (const std::string& name : system) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
#endif
  lib.reset();
}

// ---------------------------------------------------------------------------
// The kernel, as the host drives it (kernel_host.h).
using kerneltest::KernelHost;

void ok(KernelHost& kernel, std::int32_t handle, const std::string& command) {
  const kerneltest::Reply reply = kernel.run(handle, command);
  EXPECT_EQ(reply.code, 1) << command << "\n" << reply.text;
}

struct Model {
  const char* file;
  const char* outputs;      // "conf outp" arguments: count, block paths, names
  const char* integration;  // "conf inte": method, output step, step, tolerances
  double outputStep;
};

void PrintTo(const Model& model, std::ostream* out) { *out << model.file; }

const Model kModels[] = {
    {"loadrig.so", "1#loadrig#lage_greifer_soll", "2#0.01#1e-4#1e-6#1e-6", 0.01},
    {"Dazedidode.so", "1#Dazedidode.mbs1#ringpos3", "2#0.001#5e-5#0#0", 0.001},
    {"beamrig.so", "1#beamrig.mbs1#singleMass1_2_3_4_5_6_mcPosition_2", "2#0.01#1e-4#0#0", 0.01},
};

// A model plug-in run through the kernel: output steps by execStepFkt, then a
// worker run to the end time; the model freed ("daba free") or left loaded
// when the kernel goes.
class KernelWithModel : public ::testing::TestWithParam<std::tuple<Model, bool>> {};

TEST_P(KernelWithModel, BothAreGoneOnceTheKernelIsReleased) {
  const auto& [model, freeModel] = GetParam();
  const std::string kernelPath = libraryPath("libkinetra.so");
  const std::string pluginPath = libraryPath(model.file);
  std::optional<KernelHost> kernel(std::in_place);
  const std::int32_t h = kernel->crSimulator();
  EXPECT_EQ(h, 1) << "a fresh kernel hands out handle 1";
  const double end = 10 * model.outputStep;
  ok(*kernel, h, "daba getm#" + pluginPath);
  ok(*kernel, h, "conf time#0#" + std::to_string(end));
  ok(*kernel, h, std::string("conf inte#") + model.integration);
  ok(*kernel, h, std::string("conf outp#") + model.outputs);
  ok(*kernel, h, "conf datf#-#ASCII");
  ok(*kernel, h, "exec rese totl");
  for (int k = 0; k < 3; ++k) ASSERT_NE(kernel->execStep(h), nullptr) << "output step " << k;
  ok(*kernel, h, "exec star");
  EXPECT_TRUE(kernel->waitForTime(h, end - 0.5 * model.outputStep, kDeadline))
      << "the run reaches its end";
  ok(*kernel, h, "exec stop");
  ASSERT_TRUE(isLoaded(pluginPath));
  if (freeModel) {
    ok(*kernel, h, "daba free");
    EXPECT_FALSE(isLoaded(pluginPath)) << "\"daba free\" releases the plug-in";
  }
  ASSERT_TRUE(isLoaded(kernelPath));
  release(kernel);
  // A worker whose run has ended may still be on its way out; on Windows it
  // holds the kernel DLL until it has left.
  EXPECT_TRUE(unloadedWithin(kernelPath, kWorkerExit));
  EXPECT_FALSE(isLoaded(pluginPath));
}

std::string modelCaseName(const ::testing::TestParamInfo<std::tuple<Model, bool>>& info) {
  std::string name = std::get<0>(info.param).file;
  name.erase(name.find('.'));
  return name + (std::get<1>(info.param) ? "_Freed" : "_LeftLoaded");
}

// Freed first: a plug-in left behind by a kernel would fail the next case
// of the same model as well.
INSTANTIATE_TEST_SUITE_P(Models, KernelWithModel,
                         ::testing::Combine(::testing::ValuesIn(kModels),
                                            ::testing::Values(true, false)),
                         modelCaseName);

// Released while its worker runs, the kernel goes once the worker has
// ended. On Linux the release runs the kernel's static destructors, which
// stop the worker and wait for it, so the kernel is gone when dlclose
// returns. On Windows the worker holds a reference to the DLL and drops it
// as it ends (the run ends by itself at its end time), and the DLL goes then.
TEST(KernelReleasedDuringARun, GoesOnceTheWorkerEnds) {
  const std::string kernelPath = libraryPath("libkinetra.so");
  const std::string pluginPath = libraryPath("test_slow.so");
  std::optional<KernelHost> kernel(std::in_place);
  const std::int32_t h = kernel->crSimulator();
  EXPECT_EQ(h, 1) << "a fresh kernel hands out handle 1";
  // Every evaluation of this model takes 50 ms: twenty output steps of two
  // Euler steps each, about two seconds.
  ok(*kernel, h, "daba getm#" + pluginPath);
  ok(*kernel, h, "conf time#0#1");
  ok(*kernel, h, "conf inte#0#0.05#0.025#0#0");
  ok(*kernel, h, "conf outp#1#slow#x");
  ok(*kernel, h, "exec rese totl");
  ok(*kernel, h, "modl modi para#slow#1#cost#50");
  ok(*kernel, h, "exec rese inte");
  ok(*kernel, h, "exec star");
  ASSERT_TRUE(kernel->waitForTime(h, 0.05, kDeadline)) << "the worker runs";
  ASSERT_LT(kernel->simulationTime(h), 0.5) << "and has a while to go";
  release(kernel);
#ifdef _WIN32
  EXPECT_TRUE(isLoaded(kernelPath)) << "the running worker holds the kernel DLL";
#else
  EXPECT_FALSE(isLoaded(kernelPath)) << "dlclose stops the worker and waits for it";
#endif
  EXPECT_TRUE(unloadedWithin(kernelPath, kDeadline));
  EXPECT_FALSE(isLoaded(pluginPath));
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Windows: the kernel released just as a worker whose run has ended is on its
// way out. The worker's last call drops its hold on the kernel DLL and ends
// the thread (FreeLibraryAndExitThread), and ending a thread takes the
// loader's lock, which the host's release holds while the DLL's static
// destructors run. The test takes that call in hand (the kernel's import of
// it points here): the worker drops its hold and then waits, in this
// program's code, until the host's release has returned (at most kHoldMs); so
// the release always meets a worker that has let go of the DLL and not yet
// ended. A release that waits for the worker never returns (the worker,
// once the hold gives up, waits for the loader's lock that the release
// holds): the test program then ends with a message.
namespace exithold {

constexpr DWORD kHoldMs = 30000;
// Far beyond any release that does not wait, and beyond the hold.
constexpr DWORD kReleaseSeconds = 60;

HANDLE dropped;  // the worker has dropped its hold
HANDLE go;       // the release has returned
volatile LONG held;
volatile DWORD worker;

void WINAPI heldExit(HMODULE library, DWORD code) {
  worker = GetCurrentThreadId();
  FreeLibrary(library);
  InterlockedExchange(&held, 1);
  SetEvent(dropped);
  WaitForSingleObject(go, kHoldMs);
  InterlockedExchange(&held, 0);
  ExitThread(code);
}

// Points the import `function` of the loaded `module` at `replacement`;
// false when the module does not import it by name.
bool redirectImport(HMODULE module, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* from = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       from->Name != 0; ++from) {
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (from->OriginalFirstThunk != 0 ? from->OriginalFirstThunk : from->FirstThunk));
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return false;
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(slot, sizeof *slot, protection, &protection);
      return true;
    }
  }
  return false;
}

}  // namespace exithold

struct RunEnd {
  const char* name;
  const char* endTime;  // "conf time" end
  const char* failAt;   // the model's failAt parameter (-1: never)
  bool stop;            // "exec stop" once the run is under way
};
void PrintTo(const RunEnd& end, std::ostream* out) { *out << end.name; }

class KernelReleasedAsTheWorkerLeaves : public ::testing::TestWithParam<RunEnd> {
 protected:
  void SetUp() override {
    exithold::dropped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    exithold::go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    exithold::held = 0;
    exithold::worker = 0;
  }
  void TearDown() override {
    SetEvent(exithold::go);
    CloseHandle(exithold::dropped);
    CloseHandle(exithold::go);
  }
};

// The release returns while the worker is still held (it never waits for
// it), and the kernel and its plug-in are gone when it returns; the worker
// then ends.
TEST_P(KernelReleasedAsTheWorkerLeaves, ReturnsAtOnceAndLeavesNothing) {
  const RunEnd& end = GetParam();
  const std::string kernelPath = libraryPath("libkinetra.so");
  const std::string pluginPath = libraryPath("test_debug.so");
  std::optional<KernelHost> kernel(std::in_place);
  ASSERT_TRUE(exithold::redirectImport(GetModuleHandleA(kernelPath.c_str()),
                                       "FreeLibraryAndExitThread",
                                       reinterpret_cast<void*>(&exithold::heldExit)))
      << "the kernel ends its workers with FreeLibraryAndExitThread";
  const std::int32_t h = kernel->crSimulator();
  ok(*kernel, h, "daba getm#" + pluginPath);
  ok(*kernel, h, std::string("conf time#0#") + end.endTime);
  ok(*kernel, h, "conf inte#0#0.01#0.001#0#0");
  ok(*kernel, h, "conf outp#1#failing#x");
  ok(*kernel, h, "exec rese totl");
  ok(*kernel, h, std::string("modl modi para#failing#1#failAt#") + end.failAt);
  ok(*kernel, h, "exec star");
  if (end.stop) {
    ASSERT_TRUE(kernel->waitForTime(h, 0.05, kDeadline)) << "the worker runs";
    ok(*kernel, h, "exec stop");
  }
  ASSERT_EQ(WaitForSingleObject(exithold::dropped, 60000), WAIT_OBJECT_0)
      << "the worker leaves once its run has ended";
  const HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, exithold::worker);
  ASSERT_NE(worker, nullptr);
  bool stillHeld = false;
  {
    // Its watch runs before the release: a thread that starts needs the
    // loader's lock.
    const testsupport::StepDeadline deadline("the kernel's release (waiting for its worker?)",
                                             exithold::kReleaseSeconds);
    release(kernel);
    stillHeld = exithold::held != 0;
  }
  EXPECT_TRUE(stillHeld) << "the release waited for the worker to end";
  EXPECT_FALSE(isLoaded(kernelPath)) << "the kernel is gone when its release returns";
  EXPECT_FALSE(isLoaded(pluginPath)) << "and so is the plug-in";
  SetEvent(exithold::go);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0) << "the worker ends";
  CloseHandle(worker);
}

INSTANTIATE_TEST_SUITE_P(RunEnds, KernelReleasedAsTheWorkerLeaves,
                         ::testing::Values(RunEnd{"Stopped", "1e9", "-1", true},
                                           RunEnd{"Finished", "0.2", "-1", false},
                                           RunEnd{"Failed", "1e9", "0.1", false}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// ---------------------------------------------------------------------------
// Every other deliverable: loaded, used, released.
struct Deliverable {
  const char* name;
  const char* file;
  void (*use)(const HostLibrary& lib);
  const char* import = nullptr;  // a library of ours it imports, gone with it
};

void PrintTo(const Deliverable& deliverable, std::ostream* out) { *out << deliverable.file; }

// Scene-graph bridge: the database started, a small scene built, referenced
// and released.
void useSceneBridge(const HostLibrary& lib) {
  using Void = void(CALLEE_POPS*)();
  using Make = void*(CALLEE_POPS*)();
  using OnNode = void(CALLEE_POPS*)(void*);
  lib.bind<Void>("SoDB_init")();
  void* root = lib.bind<Make>("SoSeparator_create")();
  void* cube = lib.bind<Make>("SoCube_create")();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(cube, nullptr);
  lib.bind<OnNode>("SoBase_ref")(root);
  lib.bind<void(CALLEE_POPS*)(void*, void*)>("SoGroup_addChild")(root, cube);
  EXPECT_EQ(lib.bind<std::int32_t(CALLEE_POPS*)(void*)>("SoGroup_getNumChildren")(root), 1);
  lib.bind<OnNode>("SoBase_unref")(root);
}

// Board link: a simulated board with an application, the thread registered,
// the board found and a variable written and read through the board's
// command server, the thread unregistered.
template <const char* Sim>
void useBoardLink(const HostLibrary& lib) {
  HostLibrary sim(Sim);  // the stand-in; it stays loaded once it has a board
  const auto reset = sim.bind<void(CALLER_POPS*)()>("boardsim_reset");
  reset();
  ASSERT_EQ(sim.bind<std::int32_t(CALLER_POPS*)(std::int32_t, const char*, std::int32_t)>(
                "boardsim_add_board")(0, "board0", 10),
            0);
  BoardSimLayout layout{};
  ASSERT_EQ(sim.bind<std::int32_t(CALLER_POPS*)(std::int32_t, BoardSimLayout*)>("boardsim_layout")(
                0, &layout),
            0);
  const std::uint32_t cpus = layout.userBase;
  const std::uint32_t variable = layout.userBase + 16u * static_cast<std::uint32_t>(layout.addressUnit);
  ASSERT_EQ(sim.bind<std::int32_t(CALLER_POPS*)(std::int32_t, std::uint32_t, std::uint32_t)>(
                "boardsim_write_word")(0, cpus, 1),
            0);
  const testsupport::TempDir dir("unload_");
  const std::string app = dir.file("app0.x86");
  const std::string map = dir.file("app0.map");
  writeFile(app, "application image\n");
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "BOARDMAP 1\nmaster_cmd_server_init 0x%x\n__cfg_CQP 0x%x\n__cfg_AQP 0x%x\n"
                "ds_num_cpu 0x%x\nvalue 0x%x\n",
                layout.serverInit, layout.commandQueueVar, layout.answerQueueVar, cpus, variable);
  writeFile(map, lines);
  ASSERT_EQ(sim.bind<std::int32_t(CALLER_POPS*)(std::int32_t, const char*)>(
                "boardsim_set_application")(0, app.c_str()),
            0);

  const auto registerApplication =
      lib.bind<std::int32_t(CALLER_POPS*)(std::int32_t)>("clib_register_application");
  const auto unregisterApplication =
      lib.bind<std::int32_t(CALLER_POPS*)()>("clib_unregister_application");
  ASSERT_EQ(registerApplication(1), 0);
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(const char*, const char*)>("clib_get_board_index")(
                "board0", map.c_str()),
            0);
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(std::int32_t, std::uint32_t, std::int32_t)>(
                "clib_set_int32")(0, variable, 651),
            0);
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(std::int32_t, std::uint32_t)>("clib_get_int32")(
                0, variable),
            651);
  EXPECT_EQ(unregisterApplication(), 0);
  reset();
}
constexpr char kDsp32[] = "libdsp32.so";
constexpr char kDsp32n[] = "libdsp32n.so";

// Wave player: the device made, a wave loaded, played for a moment and
// stopped; the device is left for the unload to release.
void useWavePlayer(const HostLibrary& lib) {
  // Half a second of silence, mono, 16 bits, 8000 frames a second.
  const std::uint32_t frames = 4000, bytes = 2 * frames;
  std::string wave = "RIFF____WAVEfmt ";
  const auto put = [&wave](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) wave += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(16, 4);
  put(1, 2);     // PCM
  put(1, 2);     // channels
  put(8000, 4);  // frames a second
  put(16000, 4); // bytes a second
  put(2, 2);     // bytes a frame
  put(16, 2);    // bits a sample
  wave += "data";
  put(bytes, 4);
  wave.append(bytes, '\0');
  const std::uint32_t riff = static_cast<std::uint32_t>(wave.size() - 8);
  for (int i = 0; i < 4; ++i) wave[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  const testsupport::TempDir dir("unload_");
  const std::string file = dir.file("silence.wav");
  writeFile(file, wave);

#ifdef _WIN32
  void* window = GetDesktopWindow();  // what a host without a window of its own has
#else
  void* window = nullptr;
#endif
  using Int = std::int32_t(CALLER_POPS*)();
  ASSERT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(void*)>("DirectSoundInit")(window), 1);
  ASSERT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(const char*)>("LoadWave")(file.c_str()), 1);
  EXPECT_EQ(lib.bind<Int>("PlayWave")(), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(lib.bind<Int>("StopWave")(), 0);
}

// Source scanner: a text scanned to its end.
void useScanner(const HostLibrary& lib) {
  lib.bind<void(CALLEE_POPS*)(const char*)>("setString")("x := 3 + y");
  const auto scan = lib.bind<const ScanResult*(CALLER_POPS*)()>("scanSmalltalkCode");
  int tokens = 0;
  while (scan()->token != TOKEN_END && tokens < 100) ++tokens;
  EXPECT_EQ(tokens, 5);
}

const Deliverable kDeliverables[] = {
    {"scenebridge", "libscenebridge.so", useSceneBridge},
    {"rtlink", "librtlink.so", useBoardLink<kDsp32>, "libdscoml32.so"},
    {"rtlink1005", "librtlink1005.so", useBoardLink<kDsp32n>, "libdscoml32.so"},
    {"wavplay", "libwavplay.so", useWavePlayer},
    {"scanner", "libscanner.so", useScanner},
};

class Deliverables : public ::testing::TestWithParam<Deliverable> {};

TEST_P(Deliverables, IsGoneOnceReleased) {
  const std::string path = libraryPath(GetParam().file);
  std::optional<HostLibrary> lib(std::in_place, GetParam().file);
  GetParam().use(*lib);
  const std::string import = GetParam().import != nullptr ? libraryPath(GetParam().import) : "";
  ASSERT_TRUE(isLoaded(path));
  ASSERT_TRUE(import.empty() || isLoaded(import));
  release(lib);
  EXPECT_FALSE(isLoaded(path));
  EXPECT_TRUE(import.empty() || !isLoaded(import)) << import << " stays loaded";
}

// A board link takes the address tables that clib_get_board_index made for
// it along when it goes (the map-file library, held here, counts them).
TEST(BoardLinkReleased, LeavesNoAddressTableBehind) {
  HostLibrary map("libdscoml32.so");
  const auto liveTables = map.bind<std::int32_t(CALLER_POPS*)()>("addrtable_live_tables");
  const std::int32_t before = liveTables();
  for (const Deliverable& link : {kDeliverables[1], kDeliverables[2]}) {
    std::optional<HostLibrary> lib(std::in_place, link.file);
    link.use(*lib);
    ASSERT_GT(liveTables(), before) << link.name << " keeps a table while it is loaded";
    release(lib);
    EXPECT_EQ(liveTables(), before) << link.name;
  }
}

#ifndef _WIN32
// The lowest thread-local storage key that the system has free (it hands out
// the lowest one).
std::uint32_t lowestFreeThreadKey() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return ~0u;
  pthread_key_delete(key);
  return static_cast<std::uint32_t>(key);
}

// A board link gives back the thread slot that holds each thread's
// registration when it goes, so that a host may load it again and again.
// (On Windows the C++ runtime linked into each DLL takes a slot of its own
// at first use and keeps it, so the system's count tells nothing there.)
TEST(BoardLinkReleased, GivesItsThreadSlotBack) {
  for (const Deliverable& link : {kDeliverables[1], kDeliverables[2]}) {
    std::uint32_t free[2] = {};
    // The first round leaves what stays for the process (the board library
    // keeps its board); the second must leave the same keys free.
    for (std::uint32_t& key : free) {
      std::optional<HostLibrary> lib(std::in_place, link.file);
      link.use(*lib);
      release(lib);
      key = lowestFreeThreadKey();
    }
    EXPECT_EQ(free[1], free[0]) << link.name;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(All, Deliverables, ::testing::ValuesIn(kDeliverables),
                         [](const ::testing::TestParamInfo<Deliverable>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
