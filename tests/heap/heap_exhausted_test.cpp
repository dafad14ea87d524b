// The board link, its vendor stand-ins, the wave player and the scene-graph
// bridge when memory runs out, as a host that is no C++ program meets them:
// each case runs a script in the C host (call_host.c), a process of its own
// that exhausts its heap between calls, so whatever happens there, the test
// runner goes on and a host that ended shows as a failed case. Every export
// must answer its failure value, also to a thread whose first call comes
// while the heap is exhausted, and the library must work again once memory
// is back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "host_library.h"
#include "script_host.h"
#include "temp_dir.h"
#include "wave_files.h"

namespace {

class HeapExhausted : public testsupport::HeapExhaustedTest {
 protected:
  static void expectTranscript(const std::string& script, const std::string& expected) {
    expectHostTranscript("heap_call_host", {}, script, expected);
  }
  static void expectTranscriptMatching(const std::string& script, const std::string& expected) {
    expectHostTranscriptMatching("heap_call_host", {}, script, expected);
  }

  static std::string load(const std::string& name, const std::string& file) {
    return "load " + name + " \"" + testsupport::libraryPath(file) + "\"\n";
  }

  std::string file(const std::string& name, const std::string& text) const {
    const std::string path = files_.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return "\"" + path + "\"";
  }

  testsupport::TempDir files_{"heap_exhausted_"};
};

// The simulated board's memory map for a board of type 8 (an address is a
// byte offset there): its command server and a variable of the test.
constexpr const char* kBoardMap =
    "BOARDMAP 1\n"
    "master_cmd_server_init 0x100\n"
    "__cfg_CQP 0x104\n"
    "__cfg_AQP 0x108\n"
    "ds_num_cpu 0x40000\n"
    "speed 0x40100\n";

struct LinkBuild {
  const char* link;
  const char* board;
};
void PrintTo(const LinkBuild& build, std::ostream* out) { *out << build.link; }

class BoardLinkHeap : public HeapExhausted, public ::testing::WithParamInterface<LinkBuild> {};

// A first registration loads the board library (2004 when there is no memory
// for it); a registered thread's map, lookup and transfer fail with their
// codes, its unregistration goes through, and once memory is back all of it
// works again. The thread whose first call comes while the heap is
// exhausted gets 2004 as well.
TEST_P(BoardLinkHeap, EveryCallAnswersItsCode) {
  const std::string map = file("app.map", kBoardMap);
  const std::string app = file("app.x86", "application image\n");
  const std::string link = "call link ";
  const std::string script =
      load("board", GetParam().board) + load("link", GetParam().link) +
      "call board boardsim_reset c v()\n"
      "call board boardsim_add_board c i(isi) 0 DS 8\n"
      "call board boardsim_set_application c i(is) 0 " + app + "\n" +
      link + "clib_unregister_application c i()\n"  // a first call, with memory
      "exhaust\n" +
      link + "clib_register_application c i(i) 1\n" +
      link + "clib_get_last_error c i()\n"
      "other " + link + "clib_register_application c i(i) 1\n"
      "release\n" +
      link + "clib_register_application c i(i) 1\n" +
      link + "clib_get_board_index c i(ss) DS " + map + "\n" +
      link + "clib_get_addr c u(is) 0 speed\n" +
      link + "clib_set_int32 c i(iui) 0 0x40100 42\n"
      "exhaust\n" +
      link + "clib_get_int32 c i(iu) 0 0x40100\n" +
      link + "clib_get_last_error c i()\n" +
      link + "clib_get_board_index c i(ss) DS " + map + "\n" +
      link + "clib_get_last_error c i()\n" +
      link + "clib_get_addr c u(is) 0 speed\n" +
      link + "clib_unregister_application c i()\n"
      "release\n" +
      link + "clib_register_application c i(i) 1\n" +
      link + "clib_get_board_index c i(ss) DS " + map + "\n" +
      link + "clib_get_int32 c i(iu) 0 0x40100\n" +
      link + "clib_unregister_application c i()\n";
  expectTranscript(script,
                   "load board\n"
                   "load link\n"
                   "boardsim_reset\n"
                   "boardsim_add_board 0\n"
                   "boardsim_set_application 0\n"
                   "clib_unregister_application 0\n"
                   "exhausted\n"
                   "clib_register_application 2004\n"
                   "clib_get_last_error 2004\n"
                   "clib_register_application 2004\n"
                   "released\n"
                   "clib_register_application 0\n"
                   "clib_get_board_index 0\n"
                   "clib_get_addr 262400\n"
                   "clib_set_int32 0\n"
                   "exhausted\n"
                   "clib_get_int32 0\n"
                   "clib_get_last_error 2004\n"
                   "clib_get_board_index 0\n"
                   "clib_get_last_error 2103\n"
                   "clib_get_addr 0\n"
                   "clib_unregister_application 0\n"
                   "released\n"
                   "clib_register_application 0\n"
                   "clib_get_board_index 0\n"
                   "clib_get_int32 42\n"
                   "clib_unregister_application 0\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, BoardLinkHeap,
                         ::testing::Values(LinkBuild{"librtlink.so", "libdsp32.so"},
                                           LinkBuild{"librtlink1005.so", "libdsp32n.so"}),
                         [](const auto& info) {
                           return std::string(info.param.link) == "librtlink.so" ? "rtlink"
                                                                                 : "rtlink1005";
                         });

// A thread of the host that was made (by the system's own call) before the
// heap ran out and has never used the C library, whose first call comes
// while the heap is exhausted: its calls answer their failure values and the
// host goes on; once memory is back the same thread's calls work.
struct FreshThreadCase {
  const char* name;
  std::string setUp;  // with memory, on the host's own thread
  std::string setUpAnswers;
  std::string exhausted;  // "fresh" calls while the heap is exhausted
  std::string exhaustedAnswers;
  std::string withMemory;  // "fresh" calls once memory is back
  std::string withMemoryAnswers;
};
void PrintTo(const FreshThreadCase& c, std::ostream* out) { *out << c.name; }

class FreshThreadHeap : public HeapExhausted,
                        public ::testing::WithParamInterface<FreshThreadCase> {};

TEST_P(FreshThreadHeap, FirstCallOnAnExhaustedHeapIsAnswered) {
  const FreshThreadCase& c = GetParam();
  expectTranscript(c.setUp + "exhaust\n" + c.exhausted + "release\n" + c.withMemory,
                   c.setUpAnswers + "exhausted\n" + c.exhaustedAnswers + "released\n" +
                       c.withMemoryAnswers);
}

#ifdef _WIN32
const std::string kCrSimulator = "_crSimulator@0";
const std::string kSetSimCmdInput = "_setSimCmdInput@12";
const std::string kSetSimCmdOutput = "_setSimCmdOutput@16";
const std::string kInterpSimCmd = "_interpSimCmd@4";
#else
const std::string kCrSimulator = "crSimulator";
const std::string kSetSimCmdInput = "setSimCmdInput";
const std::string kSetSimCmdOutput = "setSimCmdOutput";
const std::string kInterpSimCmd = "interpSimCmd";
#endif

std::string kernelLoad() {
  return "load kernel \"" + testsupport::libraryPath("libkinetra.so") + "\"\n"
         "call kernel " + kCrSimulator + " s i()\n";
}
const std::string kKernelLoaded = "load kernel\n" + kCrSimulator + " 1\n";

// A command on the fresh thread as a host sends it, its reply on standard
// output (output mode 1): it answers as one that ran out of memory (-1).
// (The host's text lives only for its call: the command runs only where it
// is not read.)
const std::string kFreshCommand =
    "fresh call kernel " + kSetSimCmdInput + " s v(iis) 1 3 \"exec info simt\"\n"
    "fresh call kernel " + kSetSimCmdOutput + " s v(iipi) 1 1 null 0\n"
    "fresh call kernel " + kInterpSimCmd + " s i(i) 1\n";
const std::string kFreshCommandRefused =
    kSetSimCmdInput + "\n" + kSetSimCmdOutput + "\n" + kInterpSimCmd + " -1\n";
const std::string kFreshNew = "fresh call kernel " + kCrSimulator + " s i()\n";

// The board link, and the board library beside it set back to no boards.
std::string linkLoad(const LinkBuild& build) {
  return "load board \"" + testsupport::libraryPath(build.board) + "\"\n"
         "load link \"" + testsupport::libraryPath(build.link) + "\"\n"
         "call board boardsim_reset c v()\n";
}
const std::string kLinkLoaded = "load board\nload link\nboardsim_reset\n";
const std::string kFreshRegister = "fresh call link clib_register_application c i(i) 1\n";
const std::string kFreshUnregister = "fresh call link clib_unregister_application c i()\n";

INSTANTIATE_TEST_SUITE_P(
    Libraries, FreshThreadHeap,
    ::testing::Values(
        FreshThreadCase{"KernelCommand", kernelLoad(), kKernelLoaded, kFreshCommand + kFreshNew,
                        kFreshCommandRefused + kCrSimulator + " 0\n", kFreshNew,
                        kCrSimulator + " 2\n"},
        FreshThreadCase{"KernelNewSimulator", kernelLoad(), kKernelLoaded, kFreshNew,
                        kCrSimulator + " 0\n", kFreshNew, kCrSimulator + " 2\n"},
        FreshThreadCase{"rtlink", linkLoad({"librtlink.so", "libdsp32.so"}), kLinkLoaded,
                        kFreshRegister, "clib_register_application 2004\n",
                        kFreshRegister + kFreshUnregister,
                        "clib_register_application 0\nclib_unregister_application 0\n"},
        FreshThreadCase{"rtlink1005", linkLoad({"librtlink1005.so", "libdsp32n.so"}),
                        kLinkLoaded, kFreshRegister, "clib_register_application 2004\n",
                        kFreshRegister + kFreshUnregister,
                        "clib_register_application 0\nclib_unregister_application 0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A call made when the heap is exhausted but for a block of a few megabytes
// is answered (its failure value) or works, whatever the room, and works
// once memory is back: the first call of a thread of the host that has
// never used the C library (the blocks that the C library, the thread layer
// and the runtime make for the thread come then), and a board added (its
// server's thread starts then). The heaps of Windows grow by parts of 2 MB
// and more, each larger than the one before, and give a part back to the
// system as soon as it is free: with a few megabytes left, one heap's
// growth can take what another's needs.
struct LittleRoomCase {
  const char* name;
  std::string setUp;  // with memory
  std::string setUpAnswers;
  std::string call;  // with a little room
  std::vector<std::string> answers;  // its failure value, or what it gives when it works
  std::string withMemory;  // once memory is back
  std::vector<std::string> withMemoryAnswers;
};
void PrintTo(const LittleRoomCase& c, std::ostream* out) { *out << c.name; }

class LittleRoomHeap : public HeapExhausted,
                       public ::testing::WithParamInterface<LittleRoomCase> {};

// A pattern that matches one of `texts`, each taken as it is.
std::string oneOf(const std::vector<std::string>& texts) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string pattern;
  for (const std::string& text : texts) {
    pattern += (pattern.empty() ? "(" : "|") + std::regex_replace(text, special, R"(\$&)");
  }
  return pattern + ")";
}

TEST_P(LittleRoomHeap, CallIsAnsweredOrWorks) {
  const LittleRoomCase& c = GetParam();
  for (const int megabytes : {2, 4, 6, 8, 12}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB left");
    expectTranscriptMatching(
        c.setUp + "exhaust\nrelease " + std::to_string(megabytes * 1024) + "\n" + c.call +
            "release\n" + c.withMemory,
        oneOf({c.setUpAnswers + "exhausted\nreleased\n"}) + oneOf(c.answers) + "\n" +
            oneOf({"released\n"}) + oneOf(c.withMemoryAnswers) + "\n");
  }
}

const std::string kBridgeVector = "load bridge \"" + testsupport::libraryPath("libscenebridge.so") +
                                  "\"\n"
                                  "call bridge SbVec3f_create_float s p(fff) 3 4 0 =1\n";
const std::string kFreshLength = "fresh call bridge SbVec3f_length s f(p) $1\n";
const std::string kPlayerLoad =
    "load player \"" + testsupport::libraryPath("libwavplay.so") + "\"\n";
const std::string kFreshSoundInit = "fresh call player DirectSoundInit c i(p) window\n";
const std::string kBoardLoad = "load board \"" + testsupport::libraryPath("libdsp32.so") +
                               "\"\n"
                               "call board boardsim_reset c v()\n";
const std::string kAddBoard = "call board boardsim_add_board c i(isi) 0 DS 8\n";

INSTANTIATE_TEST_SUITE_P(
    Libraries, LittleRoomHeap,
    ::testing::Values(
        LittleRoomCase{"KernelNewSimulator", kernelLoad(), kKernelLoaded, kFreshNew,
                       {kCrSimulator + " 0", kCrSimulator + " 2"}, kFreshNew,
                       {kCrSimulator + " 2", kCrSimulator + " 3"}},
        LittleRoomCase{"rtlink", linkLoad({"librtlink.so", "libdsp32.so"}), kLinkLoaded,
                       kFreshRegister,
                       {"clib_register_application 2004", "clib_register_application 0"},
                       kFreshRegister + kFreshUnregister,
                       {"clib_register_application 0\nclib_unregister_application 0"}},
        LittleRoomCase{"rtlink1005", linkLoad({"librtlink1005.so", "libdsp32n.so"}),
                       kLinkLoaded, kFreshRegister,
                       {"clib_register_application 2004", "clib_register_application 0"},
                       kFreshRegister + kFreshUnregister,
                       {"clib_register_application 0\nclib_unregister_application 0"}},
        LittleRoomCase{"Bridge", kBridgeVector, "load bridge\nSbVec3f_create_float set\n",
                       kFreshLength, {"SbVec3f_length 0", "SbVec3f_length 5"}, kFreshLength,
                       {"SbVec3f_length 5"}},
        LittleRoomCase{"WavePlayer", kPlayerLoad, "load player\n", kFreshSoundInit,
                       {"DirectSoundInit 0", "DirectSoundInit 1"},
                       kFreshSoundInit + "fresh call player DirectSoundRelease c v()\n",
                       {"DirectSoundInit 1\nDirectSoundRelease"}},
        LittleRoomCase{"BoardAdded", kBoardLoad, "load board\nboardsim_reset\n", kAddBoard,
                       {"boardsim_add_board 4005", "boardsim_add_board 0"},
                       kAddBoard + "call board boardsim_reset c v()\n",
                       {"boardsim_add_board 0\nboardsim_reset"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The scanner's end when memory runs out: its message on standard error and
// exit status 2, from the host's own thread and from a thread whose first
// use of the C library this is. The C library's heap, which its stream's
// lock and its record of a thread come from, is exhausted.
TEST_F(HeapExhausted, ScannerEndsWithItsMessage) {
  for (const std::string thread : {"", "fresh "}) {
    SCOPED_TRACE(thread.empty() ? "the host's own thread" : "a fresh thread");
    const testsupport::ScriptRun run = testsupport::runScriptHost(
        "heap_call_host", {},
        load("scanner", "libscanner.so") + "exhaust\n" + thread +
            "call scanner setString s v(s) counter\n"
            "call scanner scanSmalltalkCode c p()\n");
    EXPECT_EQ(run.exitCode, 2) << run.how;
    EXPECT_EQ(run.errors, "out of dynamic memory in yy_create_buffer()\n");
    // The host writes the call's name before the call. On Linux the process
    // ends as exit ends it, which flushes the host's streams; on Windows it
    // ends at once, and what the host's stream still held is lost.
#ifdef _WIN32
    EXPECT_EQ(run.transcript, "load scanner\nexhausted\n");
#else
    EXPECT_EQ(run.transcript, "load scanner\nexhausted\nsetString");
#endif
  }
}

// The vendor stand-ins called directly: the map library's table and lookup
// (a name too long to be held without memory) and the board library's
// registration and board set-up answer their out-of-memory codes (2 and
// 4005); a host leaves the board library whatever the heap holds.
TEST_F(HeapExhausted, VendorStandInsAnswerTheirCodes) {
  const std::string map = file("app.map", kBoardMap);
  const std::string longName = "a_variable_whose_name_is_too_long_to_be_held_in_place";
  const std::string script =
      load("map", "libdscoml32.so") + load("board", "libdsp32.so") +
      "call map VAR_init_addr_table c i(sp) " + map + " >1\n"
      "call board boardsim_reset c v()\n"
      "call board ordinal_1 s i(pip) #2 7 null\n"
      "exhaust\n"
      "call map VAR_init_addr_table c i(sp) " + map + " >3\n"
      "call map VAR_get_addr c i(spp) " + longName + " #4 $1\n"
      "call map VAR_get_addr c i(spp) speed #4 $1\n"
      "call board ordinal_1 s i(pip) #5 7 null\n"
      "call board boardsim_add_board c i(isi) 0 DS 8\n"
      "call board ordinal_2 s i(p) &2\n"
      "other call map VAR_init_addr_table c i(sp) " + map + " >3\n"
      "other call board ordinal_1 s i(pip) #5 7 null\n"
      "release\n"
      "call map VAR_get_addr c i(spp) " + longName + " #4 $1\n"
      "call map VAR_dispose_addr_table c v(p) $1\n"
      "call board ordinal_1 s i(pip) #5 7 null\n"
      "call board boardsim_add_board c i(isi) 0 DS 8\n"
      "call board ordinal_2 s i(p) &5\n";
  expectTranscript(script,
                   "load map\n"
                   "load board\n"
                   "VAR_init_addr_table 0 >1=set\n"
                   "boardsim_reset\n"
                   "ordinal_1 0 #2=1\n"
                   "exhausted\n"
                   "VAR_init_addr_table 2 >3=null\n"
                   "VAR_get_addr 2 #4=0\n"
                   "VAR_get_addr 0 #4=262400\n"
                   "ordinal_1 4005 #5=0\n"
                   "boardsim_add_board 4005\n"
                   "ordinal_2 0\n"
                   "VAR_init_addr_table 2 >3=null\n"
                   "ordinal_1 4005 #5=0\n"
                   "released\n"
                   "VAR_get_addr 3 #4=0\n"
                   "VAR_dispose_addr_table\n"
                   "ordinal_1 0 #5=1\n"
                   "boardsim_add_board 0\n"
                   "ordinal_2 0\n");
}

// The platform's result codes of the wave player's sound calls.
const std::string kInvalidCall = std::to_string(static_cast<std::int32_t>(0x88780032u));

#ifdef _WIN32
constexpr bool kPlaysOnAnExhaustedHeap = false;
#else
constexpr bool kPlaysOnAnExhaustedHeap = true;
#endif

// A device made and released with memory; with none, a new device cannot be
// made (0) and a sound cannot be loaded (the current one stays); once
// memory is back the player works again. On Windows the sound starts to play
// only once memory is back: the system's DirectSound mixes a playing sound on
// a thread of its own, which (under Wine) dies when the process's heap has
// nothing left, whatever the player does; the control calls still meet the
// exhausted heap.
TEST_F(HeapExhausted, WavePlayerAnswersItsFailures) {
  wavetest::TempDir waves;
  const std::string sound =
      "\"" + waves.write("sound.wav", wavetest::wave({}, wavetest::pcm16(wavetest::ramp(800)))) +
      "\"";
  const std::string script = load("player", "libwavplay.so") +
                             "call player DirectSoundInit c i(p) window\n"  // with memory
                             "call player DirectSoundRelease c v()\n"
                             "exhaust\n"
                             "call player DirectSoundInit c i(p) window\n"
                             "call player LoadWave c i(s) " + sound + "\n"
                             "call player PlayWave c i()\n"
                             "other call player DirectSoundInit c i(p) window\n"
                             "release\n"
                             "call player DirectSoundInit c i(p) window\n"
                             "call player LoadWave c i(s) " + sound + "\n"
                             "exhaust\n"
                             "call player LoadWave c i(s) " + sound + "\n" +
                             (kPlaysOnAnExhaustedHeap ? "call player PlayWave c i()\n" : "") +
                             "call player SetVolume c i(i) -100\n"
                             "call player StopWave c i()\n"
                             "release\n" +
                             (kPlaysOnAnExhaustedHeap ? "" : "call player PlayWave c i()\n"
                                                             "call player StopWave c i()\n") +
                             "call player DirectSoundRelease c v()\n";
  expectTranscript(script, "load player\n"
                           "DirectSoundInit 1\n"
                           "DirectSoundRelease\n"
                           "exhausted\n"
                           "DirectSoundInit 0\n"
                           "LoadWave -3\n"
                           "PlayWave " + kInvalidCall + "\n"
                           "DirectSoundInit 0\n"
                           "released\n"
                           "DirectSoundInit 1\n"
                           "LoadWave 1\n"
                           "exhausted\n"
                           "LoadWave -1\n" +
                           (kPlaysOnAnExhaustedHeap ? "PlayWave 0\n" : "") +
                           "SetVolume 0\n"
                           "StopWave 0\n"
                           "released\n" +
                           (kPlaysOnAnExhaustedHeap ? "" : "PlayWave 0\nStopWave 0\n") +
                           "DirectSoundRelease\n");
}

// The bridge's own code: a value made and registered, a text handed out, a
// text made of another, each null with no memory (also to a thread whose
// first call comes then); a block handed out before goes back all the same;
// once memory is back all of it works again.
TEST_F(HeapExhausted, BridgeAnswersNull) {
  const std::string script = load("bridge", "libscenebridge.so") +
                             "call bridge SbVec3f_create_float s p(fff) 1 2 3 =1\n"  // with memory
                             "exhaust\n"
                             "call bridge SbVec3f_create_float s p(fff) 1 2 3\n"
                             "call bridge SoOutput_getDefaultASCIIHeader s p(i) 0\n"
                             "call bridge SoNodeExt_convertIVString s p(sss) abcabc b xyz\n"
                             "other call bridge SbVec3f_create_float s p(fff) 1 2 3\n"
                             "call bridge Wrapper_delete_StringPointer s v(p) $1\n"
                             "release\n"
                             "call bridge SbVec3f_create_float s p(fff) 1 2 3 =1\n"
                             "call bridge SoOutput_getDefaultASCIIHeader s p(i) 0 =2\n"
                             "call bridge SoNodeExt_convertIVString s p(sss) abcabc b xyz =3\n"
                             "other call bridge SbVec3f_create_float s p(fff) 1 2 3 =4\n"
                             "call bridge Wrapper_delete_StringPointer s v(p) $1\n"
                             "call bridge Wrapper_delete_StringPointer s v(p) $2\n"
                             "call bridge Wrapper_delete_StringPointer s v(p) $3\n"
                             "call bridge Wrapper_delete_StringPointer s v(p) $4\n";
  expectTranscript(script, "load bridge\n"
                           "SbVec3f_create_float set\n"
                           "exhausted\n"
                           "SbVec3f_create_float null\n"
                           "SoOutput_getDefaultASCIIHeader null\n"
                           "SoNodeExt_convertIVString null\n"
                           "SbVec3f_create_float null\n"
                           "Wrapper_delete_StringPointer\n"
                           "released\n"
                           "SbVec3f_create_float set\n"
                           "SoOutput_getDefaultASCIIHeader set\n"
                           "SoNodeExt_convertIVString set\n"
                           "SbVec3f_create_float set\n"
                           "Wrapper_delete_StringPointer\n"
                           "Wrapper_delete_StringPointer\n"
                           "Wrapper_delete_StringPointer\n"
                           "Wrapper_delete_StringPointer\n");
}

// The bridge's exports written by hand (its start and stop, the hidden
// window, the viewer and the render area, the version box): each answers its
// failure value on an exhausted heap, also to a thread whose first call comes
// then; a start that failed leaves the bridge as it was, and once memory is
// back the same calls work. The bridge is started and stopped once with
// memory first: the scene library's own start, and the window system's
// first window of the process (on Windows the graphics driver is loaded
// then, which an address space held by the heap may leave no room for).
TEST_F(HeapExhausted, BridgeHandWrittenExportsAnswerTheirFailures) {
  const std::string viewer = "SoWinExaminerViewer_create s p(piiii) $1 0 0 0 0";
  const std::string script = load("bridge", "libscenebridge.so") +
                             "call bridge SoWin_init s v()\n"
                             "call bridge SoWin_close s v()\n"
                             "exhaust\n"
                             "call bridge SoWin_init s v()\n"
                             "fresh call bridge SoWin_init s v()\n"
                             "call bridge UbSoWinShadowWidget_getWidget s p(i) 0\n"
                             "release\n"
                             "call bridge SoWin_init s v()\n"
                             "call bridge UbSoWinShadowWidget_getWidget s p(i) 0 =1\n"
                             "exhaust\n"
                             "call bridge " + viewer + "\n"
                             "call bridge SoWinRenderArea_create s p(pp) >2 $1\n"
                             "call bridge Wrapper_getVersion_MessageBox s i()\n"
                             "fresh call bridge " + viewer + "\n"
                             "fresh call bridge Wrapper_getVersion_MessageBox s i()\n"
                             "call bridge SoWin_close s v()\n"
                             "call bridge UbSoWinShadowWidget_getWidget s p(i) 0\n"
                             "release\n"
                             "call bridge SoWin_init s v()\n"
                             "call bridge UbSoWinShadowWidget_getWidget s p(i) 0 =1\n"
                             "call bridge " + viewer + " =3\n"
                             "call bridge SoWinRenderArea_create s p(pp) >2 $1\n"
                             "call bridge SoWinExaminerViewer_delete s v(p) $3\n"
                             "call bridge SoWinRenderArea_delete s v(p) $2\n"
                             "call bridge SoWin_close s v()\n";
  expectTranscript(script, "load bridge\n"
                           "SoWin_init\n"
                           "SoWin_close\n"
                           "exhausted\n"
                           "SoWin_init\n"
                           "SoWin_init\n"
                           "UbSoWinShadowWidget_getWidget null\n"
                           "released\n"
                           "SoWin_init\n"
                           "UbSoWinShadowWidget_getWidget set\n"
                           "exhausted\n"
                           "SoWinExaminerViewer_create null\n"
                           "SoWinRenderArea_create null >2=null\n"
                           "Wrapper_getVersion_MessageBox 0\n"
                           "SoWinExaminerViewer_create null\n"
                           "Wrapper_getVersion_MessageBox 0\n"
                           "SoWin_close\n"
                           "UbSoWinShadowWidget_getWidget null\n"
                           "released\n"
                           "SoWin_init\n"
                           "UbSoWinShadowWidget_getWidget set\n"
                           "SoWinExaminerViewer_create set\n"
                           "SoWinRenderArea_create set >2=set\n"
                           "SoWinExaminerViewer_delete\n"
                           "SoWinRenderArea_delete\n"
                           "SoWin_close\n");
}

// A bridge whose heap registry has not been used yet, met on an exhausted
// heap by a thread that has called it before: what the registry takes at
// its first use (on Windows the state of its lock, made at the first lock)
// cannot be had. The export answers its failure result (null, or nothing
// released), and once memory is back the registry works.
TEST_F(HeapExhausted, BridgeRegistryFirstUsedOnAnExhaustedHeap) {
  const struct {
    const char* call;
    const char* answer;
  } cases[] = {
      {"Wrapper_delete_StringPointer s v(p) null", "Wrapper_delete_StringPointer"},
      {"Wrapper_getVersion_String s p()", "Wrapper_getVersion_String null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string script = load("bridge", "libscenebridge.so") +
                               "call bridge SoSeparator_getNumRenderCaches s i(i) 0\n"
                               "exhaust\n"
                               "call bridge " + c.call + "\n"
                               "release\n"
                               "call bridge Wrapper_getVersion_String s p() =1\n"
                               "call bridge SbVec3f_create_float s p(fff) 1 2 3 =2\n"
                               "call bridge Wrapper_delete_StringPointer s v(p) $1\n"
                               "call bridge Wrapper_delete_StringPointer s v(p) $2\n";
    expectTranscript(script, std::string("load bridge\n"
                                         "SoSeparator_getNumRenderCaches 2\n"
                                         "exhausted\n") +
                                 c.answer + "\n"
                                 "released\n"
                                 "Wrapper_getVersion_String set\n"
                                 "SbVec3f_create_float set\n"
                                 "Wrapper_delete_StringPointer\n"
                                 "Wrapper_delete_StringPointer\n");
  }
}

#ifdef _WIN32
// The bridge's windows in windows of the host, their messages dispatched by
// the host's own loop and by the bridge's main loop (the system calls the
// bridge's procedures then, from frames that nothing thrown can pass): an
// examiner viewer with a start callback of the host, clicked, and a plane
// viewer whose name is too long to be kept without the heap, its host window
// resized. On an exhausted heap the host goes on: the viewers paint, a click
// calls no callback, the plane viewer keeps its size; once memory is back
// they follow again. The bridge's loop, first run on the exhausted heap,
// ends there when a second examiner viewer's container is closed (its
// destruction posts the quit message, which the loop keeps for the thread
// without the heap).
TEST_F(HeapExhausted, BridgeWindowsMeetTheHostsLoop) {
  const std::string click = "post $3 0x201 1 0x00640064\n"  // the left button down and up
                            "post $3 0x202 0 0x00640064\n";
  const std::string clicked = "post\npost\n";
  const std::string paint = "paint $3\npaint $6\n";
  const std::string painted = "paint validated\npaint validated\n";
  const std::string script =
      load("bridge", "libscenebridge.so") +
      "call bridge SoWin_init s v()\n"
      "window 0\n"
      "window 7\n"
      "call bridge SoWinExaminerViewer_create_widget s p(pp) >1 $0 =2\n"
      "call bridge SoWinFullViewer_getRenderAreaWidget s p(p) $1 =3\n"
      "call bridge SoCube_create s p() =4\n"
      "call bridge SoWinViewer_setSceneGraph s v(pp) $1 $4\n"
      "call bridge SoWinViewer_addStartCallback s v(ppp) $1 callback null\n"
      "call bridge SoWinPlaneViewer_create s p(psiii) $7 \"a plane viewer of the host\" 1 3 0 =5\n"
      "call bridge SoWinComponent_getWidget s p(p) $5 =6\n"
      "call bridge SoWinViewer_setSceneGraph s v(pp) $5 $4\n"
      "call bridge SoWinExaminerViewer_create_widget s p(pp) >8 $0 =9\n" +
      paint + click + "pump\n"
      "callbacks\n"
      "exhaust\n" +
      paint + click + "pump\n"
      "resize $7 500 400\n"
      "size $6\n" +
      click +
      "post $9 0x10 0 0\n"  // a close request
      "call bridge SoWin_mainLoop s v()\n"
      "callbacks\n"
      "release\n" +
      click + "pump\n"
      "callbacks\n"
      "resize $7 400 300\n"
      "size $6\n" +
      paint +
      "call bridge SoWinExaminerViewer_delete s v(p) $1\n"
      "call bridge SoWinExaminerViewer_delete s v(p) $8\n"
      "call bridge SoWinRenderArea_delete s v(p) $5\n"
      "call bridge SoWin_close s v()\n";
  expectTranscript(script, "load bridge\n"
                           "SoWin_init\n"
                           "window set\n"
                           "window set\n"
                           "SoWinExaminerViewer_create_widget set >1=set\n"
                           "SoWinFullViewer_getRenderAreaWidget set\n"
                           "SoCube_create set\n"
                           "SoWinViewer_setSceneGraph\n"
                           "SoWinViewer_addStartCallback\n"
                           "SoWinPlaneViewer_create set\n"
                           "SoWinComponent_getWidget set\n"
                           "SoWinViewer_setSceneGraph\n"
                           "SoWinExaminerViewer_create_widget set >8=set\n" +
                               painted + clicked + "pump\n"
                               "callbacks 1\n"
                               "exhausted\n" +
                               painted + clicked + "pump\n"
                               "resize\n"
                               "size 640 480\n" +
                               clicked +
                               "post\n"
                               "SoWin_mainLoop\n"
                               "callbacks 1\n"
                               "released\n" +
                               clicked + "pump\n"
                               "callbacks 2\n"
                               "resize\n"
                               "size 400 300\n" +
                               painted +
                               "SoWinExaminerViewer_delete\n"
                               "SoWinExaminerViewer_delete\n"
                               "SoWinRenderArea_delete\n"
                               "SoWin_close\n");
}
#endif

}  // namespace
