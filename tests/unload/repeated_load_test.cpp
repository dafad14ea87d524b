// Windows: a host may load and release every deliverable again and again in
// one process. Each DLL links its own copy of the C++ runtime; a load and
// release leaves no thread-local storage slot, no heap block and no handle
// of the process behind, and a load that finds no slot free fails
// (LoadLibrary returns null) where the DLL needs one, and never ends the
// process.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host_library.h"
#include "kernel_host.h"
#include "library_presence.h"
#include "platform/export.h"
#include "process_counts_win32.h"
#include "scanner/scanner.h"
#include "step_deadline_win32.h"
#include "temp_dir.h"

namespace {

using testsupport::countNow;
using testsupport::holdSystemLibraries;
using testsupport::HostLibrary;
using testsupport::libraryPath;
using testsupport::ProcessCounts;
using testsupport::SlotsTaken;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---------------------------------------------------------------------------
// One load, use and release of each deliverable, as the host does it.

// The kernel runs a model in its worker to the end time, then frees it. The
// worker holds the DLL until it has left, so the cycle ends once the DLL is
// gone.
void kernelCycle() {
  {
    kerneltest::KernelHost host;
    const std::int32_t h = host.crSimulator();
    ASSERT_GE(h, 1);
    for (const std::string& command :
         {"daba getm#" + libraryPath("loadrig.so"), std::string("conf time#0#0.05"),
          std::string("conf inte#2#0.01#1e-4#1e-6#1e-6"),
          std::string("conf outp#1#loadrig#lage_greifer_soll"), std::string("conf datf#-#ASCII"),
          std::string("exec rese totl"), std::string("exec star")}) {
      const kerneltest::Reply reply = host.run(h, command);
      ASSERT_EQ(reply.code, 1) << command << "\n" << reply.text;
    }
    ASSERT_TRUE(host.waitForTime(h, 0.05)) << "the worker's run ends";
    host.run(h, "exec stop");
    host.run(h, "daba free");
  }
  ASSERT_TRUE(testsupport::unloadedWithin(libraryPath("libkinetra.so"), std::chrono::seconds(10)))
      << "the worker has left";
}

// The scene-graph bridge starts the scene database and builds and releases
// a node.
void useSceneBridge(const HostLibrary& lib) {
  lib.bind<void(CALLEE_POPS*)()>("SoDB_init")();
  void* node = lib.bind<void*(CALLEE_POPS*)()>("SoSeparator_create")();
  ASSERT_NE(node, nullptr);
  lib.bind<void(CALLEE_POPS*)(void*)>("SoBase_ref")(node);
  lib.bind<void(CALLEE_POPS*)(void*)>("SoBase_unref")(node);
}

// The board link registers the thread (which loads the board library) and
// unregisters it again.
void useBoardLink(const HostLibrary& lib) {
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(std::int32_t)>("clib_register_application")(1), 0);
  EXPECT_STREQ(lib.bind<const char*(CALLER_POPS*)(std::int32_t)>("clib_get_error_message")(2103),
               "NO_GLOBAL_MAPFILE_SYMBOLS");
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)()>("clib_unregister_application")(), 0);
}

// The map-file library builds a table from a map file, finds a name in it
// and disposes of it.
void useMapFiles(const HostLibrary& lib) {
  const testsupport::TempDir dir("reload_");
  const std::string map = dir.file("app.map");
  writeFile(map, "BOARDMAP 1\nvalue 0x40\n");
  void* table = nullptr;
  ASSERT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(const char*, void**)>("VAR_init_addr_table")(
                map.c_str(), &table),
            0);
  std::uint32_t address = 0;
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(const char*, std::uint32_t*, void*)>("VAR_get_addr")(
                "value", &address, table),
            0);
  EXPECT_EQ(address, 0x40u);
  lib.bind<void(CALLER_POPS*)(void*)>("VAR_dispose_addr_table")(table);
}

// The wave player answers without a device: no sound is loaded.
void useWavePlayer(const HostLibrary& lib) {
  EXPECT_EQ(lib.bind<std::int32_t(CALLER_POPS*)(std::int32_t)>("echo")(651), 651);
  EXPECT_LT(lib.bind<std::int32_t(CALLER_POPS*)(const char*)>("LoadWave")("missing.wav"), 1);
}

// The scanner reads a text of one name and ends.
void useScanner(const HostLibrary& lib) {
  lib.bind<void(CALLEE_POPS*)(const char*)>("setString")("counter");
  const auto scan = lib.bind<const ScanResult*(CALLER_POPS*)()>("scanSmalltalkCode");
  EXPECT_EQ(scan()->token, TOKEN_IDENTIFIER);
  EXPECT_EQ(scan()->token, TOKEN_END);
}

// A plug-in hands out its model descriptor.
void usePlugin(const HostLibrary& lib) {
  EXPECT_NE(lib.bind<void*(CALLER_POPS*)()>("model")(), nullptr);
}

// The board stand-in starts over; with no board it does not hold itself.
void useBoardLibrary(const HostLibrary& lib) { lib.bind<void(CALLER_POPS*)()>("boardsim_reset")(); }

struct Deliverable {
  const char* name;
  const char* file;
  void (*use)(const HostLibrary& lib);  // null: the kernel's own cycle
  bool needsSlot;  // its runtime needs a thread-local storage slot
  // The heap a cycle may leave: nothing of ours. The scene-graph library
  // that the bridge brings in keeps a few small blocks of its own even
  // once finished (some of its locks and lists, about 1.3 KiB in 11 blocks
  // a start and finish).
  long heapBlocksPerCycle = 0;
  long heapBytesPerCycle = 0;
};

void PrintTo(const Deliverable& d, std::ostream* out) { *out << d.file; }

const Deliverable kDeliverables[] = {
    {"kinetra", "libkinetra.so", nullptr, true},
    {"scenebridge", "libscenebridge.so", useSceneBridge, true, 16, 2048},
    {"rtlink", "librtlink.so", useBoardLink, true},
    {"rtlink1005", "librtlink1005.so", useBoardLink, true},
    {"DSCOML32", "libdscoml32.so", useMapFiles, true},
    {"wavplay", "libwavplay.so", useWavePlayer, true},
    {"scanner", "libscanner.so", useScanner, false},
    {"loadrig", "loadrig.so", usePlugin, false},
    {"Dazedidode", "Dazedidode.so", usePlugin, false},
    {"beamrig", "beamrig.so", usePlugin, false},
    {"dsp32", "libdsp32.so", useBoardLibrary, true},
    {"dsp32n", "libdsp32n.so", useBoardLibrary, true},
};

void cycle(const Deliverable& d) {
  if (d.use == nullptr) {
    kernelCycle();
    return;
  }
  HostLibrary lib(d.file);
  d.use(lib);
}

// The system's libraries that the deliverable brings in, at its load or
// while it is used, are held first. A case waits on the Wine server (each
// load and release, each count) and ends the program, failed, when it has
// not ended in time; its watch is one thread that runs from before the first
// count to after the last, so that the counts see the same threads.
class RepeatedLoad : public ::testing::TestWithParam<Deliverable> {
 protected:
  void SetUp() override {
    if (GetParam().use == nullptr) return;  // the kernel imports none
    HostLibrary lib(GetParam().file);
    ASSERT_NO_FATAL_FAILURE(GetParam().use(lib));
    ASSERT_NO_FATAL_FAILURE(holdSystemLibraries());
  }

  const testsupport::StepDeadline deadline_{std::string("the case ") + GetParam().name, 300};
};

// The first cycles take what stays for the process (the test's own first
// allocations and the like); every further cycle must leave the counts as
// they were (the heap within what the deliverable's row allows).
TEST_P(RepeatedLoad, LeavesNoSlotHeapBlockOrHandleBehind) {
  constexpr int kWarmUp = 3;
  constexpr int kCycles = 25;
  for (int i = 0; i < kWarmUp; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle(GetParam())) << "cycle " << i;
  }
  const ProcessCounts before = countNow();
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle(GetParam())) << "cycle " << kWarmUp + i;
  }
  const ProcessCounts after = countNow();
  EXPECT_EQ(after.freeSlots, before.freeSlots) << "before: " << before << "\nafter: " << after;
  EXPECT_LE(after.heapBlocks - before.heapBlocks, GetParam().heapBlocksPerCycle * kCycles)
      << "before: " << before << "\nafter: " << after;
  EXPECT_LE(after.heapBytes - before.heapBytes, GetParam().heapBytesPerCycle * kCycles)
      << "before: " << before << "\nafter: " << after;
  EXPECT_EQ(after.handles, before.handles) << "before: " << before << "\nafter: " << after;
}

// With no slot free, a deliverable whose runtime needs one is refused by
// the loader (its runtime would otherwise end the process when it first
// needs the slot); one that needs none loads. With one or two free (a
// board link and the map-file library it imports need one each, and the
// system's libraries a deliverable imports may take some), the load either
// works or fails in the same way. Either way the process goes on, a failed
// load gives back what it took, and once slots are free again the
// deliverable loads and works.
TEST_P(RepeatedLoad, WithFewSlotsFreeALoadFailsCleanly) {
  const Deliverable& d = GetParam();
  const std::string path = libraryPath(d.file);
  const int freeBefore = SlotsTaken().count();
  for (const int leaveFree : {0, 1, 2}) {
    const SlotsTaken taken(leaveFree);
    ASSERT_GT(taken.count(), 0);
    HMODULE lib = LoadLibraryA(path.c_str());
    const DWORD error = GetLastError();
    if (lib != nullptr) {
      EXPECT_FALSE(d.needsSlot && leaveFree == 0) << d.name << " loaded without a slot";
      FreeLibrary(lib);
    } else {
      EXPECT_TRUE(d.needsSlot) << d.name << " needs no slot, " << leaveFree << " free";
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED)) << leaveFree << " free";
    }
    EXPECT_FALSE(testsupport::isLoaded(path)) << leaveFree << " free";
  }
  EXPECT_EQ(SlotsTaken().count(), freeBefore);
  ASSERT_NO_FATAL_FAILURE(cycle(d));
  EXPECT_FALSE(testsupport::isLoaded(path));
}

INSTANTIATE_TEST_SUITE_P(All, RepeatedLoad, ::testing::ValuesIn(kDeliverables),
                         [](const ::testing::TestParamInfo<Deliverable>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
