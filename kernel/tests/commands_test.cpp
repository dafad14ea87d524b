// The kernel as the host uses it: libkinetra.so loaded by file name, exports
// bound by name, commands in input mode 3 and replies in output mode 3.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "exported_symbols.h"
#include "fp_traps.h"
#include "host_library.h"
#include "temp_dir.h"

namespace {

using CrSimulator = std::int32_t(CALLEE_POPS*)();
using SetInput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*);
using SetOutput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*, std::int32_t);
using Interp = std::int32_t(CALLEE_POPS*)(std::int32_t);
using Step = double*(CALLEE_POPS*)(std::int32_t);

// The code interpSimCmd returned and the reply text read back up to its first NUL.
struct Reply {
  std::int32_t code;
  std::string text;
};

// The library is loaded once for the suite, while each test binds the exports again and takes a
// new handle from crSimulator, so configuration stored in one test is not seen by the next;
// ConfigurationAndInfo relies on that when it expects "exec info time" to fail at first.
class Kernel : public ::testing::Test {
 protected:
  // gtest runs this once before the first test of the suite.
  static void SetUpTestSuite() { lib_ = std::make_unique<testsupport::HostLibrary>("libkinetra.so"); }
  // Releases the library object after the last test of the suite.
  static void TearDownTestSuite() { lib_.reset(); }

  void SetUp() override {
    // Each export is bound by its plain name through the helper.
    crSimulator = lib_->bind<CrSimulator>("crSimulator");
    setInput = lib_->bind<SetInput>("setSimCmdInput");
    setOutput = lib_->bind<SetOutput>("setSimCmdOutput");
    interp = lib_->bind<Interp>("interpSimCmd");
    execStep = lib_->bind<Step>("execStepFkt");
    evalRhs = lib_->bind<Step>("evalRightHandSide");
    handle = crSimulator();
    // Valid handles are at least 1; the last test shows 0 and negative values refused by every
    // export.
    ASSERT_GE(handle, 1);
  }

  // One command as the host sends it: input and output set before the call.
  Reply run(std::int32_t h, const std::string& command, std::int32_t capacity = 1 << 16) {
    // Copied into a writable string because setInput takes a non-const pointer, and the copy stays
    // alive until interp has read it.
    std::string text = command;
    // One zero byte past the capacity, so reading the reply back stops inside the buffer even when
    // the writer filled all of it.
    std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1, '\0');
    // Input and output are set before every call, as the host does; setting the output again makes
    // each reply start at the beginning of its own buffer instead of following the previous reply.
    setInput(h, 3, text.data());
    setOutput(h, 3, buffer.data(), capacity);
    // Reads one command with its arguments and writes the whole reply before returning the code.
    std::int32_t code = interp(h);
    return {code, std::string(buffer.data())};
  }
  // Runs the command on the handle this test created.
  Reply run(const std::string& command) { return run(handle, command); }

  struct Case {
    const char* command;
    std::int32_t code;
    const char* reply;
  };
  // Cases run in the given order on one handle, so what an earlier case stores is what later cases
  // query; each failure names its command.
  void expectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      Reply r = run(c.command);
      EXPECT_EQ(r.code, c.code) << c.command;
      EXPECT_EQ(r.text, c.reply) << c.command;
    }
  }

  // Static so the library stays loaded across all tests of the suite; defined at namespace scope
  // below.
  static std::unique_ptr<testsupport::HostLibrary> lib_;
  CrSimulator crSimulator = nullptr;
  SetInput setInput = nullptr;
  SetOutput setOutput = nullptr;
  Interp interp = nullptr;
  Step execStep = nullptr;
  Step evalRhs = nullptr;
  std::int32_t handle = 0;
};

std::unique_ptr<testsupport::HostLibrary> Kernel::lib_;

// Reply to a word that matches nothing at its level.
constexpr const char* kUnknown = "FALSE\nunknown command.\n";
// Reply when an argument token is missing, too long or not an acceptable number.
constexpr const char* kUnreadable = "FALSE\nerror occured: unable to read value.\n";
// Plain success: the status line followed by an empty message line.
constexpr const char* kOk = "TRUE\n\n";

// Compared as a set, so an extra, missing or differently named export fails the test.
TEST_F(Kernel, ExportsExactlyItsNames) {
  // Callee-pops functions, exported on 32-bit Windows under their decorated
  // names (the byte count of their arguments after the "@").
#if defined(_WIN32) && !defined(_WIN64)
  std::set<std::string> expected = {
      "_crSimulator@0",          "_setSimCmdInput@12",
      "_setSimCmdOutput@16",     "_interpSimCmd@4",
      "_execStepFkt@4",          "_evalRightHandSide@4",
      "_getAMatrix@8",           "_getBMatrix@8",
      "_getCMatrix@8",           "_getDMatrix@8",
      "_getSimFloatArrayLen@4",  "_getSimFloatArrayResult@4",
      "_createFloatArrayInTepoMatrix@8", "_subTepoMatrixFromStates@8"};
#else
  std::set<std::string> expected = {"crSimulator",  "setSimCmdInput", "setSimCmdOutput",
                                    "interpSimCmd", "execStepFkt",    "evalRightHandSide",
                                    "getAMatrix",   "getBMatrix",     "getCMatrix",
                                    "getDMatrix",   "getSimFloatArrayLen",
                                    "getSimFloatArrayResult", "createFloatArrayInTepoMatrix",
                                    "subTepoMatrixFromStates"};
#endif
  // exportedSymbols reads the export table of the file behind the loaded library.
  EXPECT_EQ(testsupport::exportedSymbols(lib_->path()), expected);
}

// Empty input holds no command: interp returns 0 and writes nothing, not even a terminator, so the
// old content survives.
TEST_F(Kernel, EmptyInputAnswersNothing) {
  std::string text;
  char buffer[16] = "untouched";
  setInput(handle, 3, text.data());
  setOutput(handle, 3, buffer, sizeof buffer);
  EXPECT_EQ(interp(handle), 0);
  EXPECT_STREQ(buffer, "untouched");
}

// Each level of the command tree answers an unmatched word with -1 and kUnknown, including a
// missing word ("exec" alone) and a three-letter word ("exe", "qui").
TEST_F(Kernel, UnknownWordsAtEveryLevel) {
  expectAll({
      {"xxxx", -1, kUnknown},
      {"exe", -1, kUnknown},
      {"execinfo simt", -1, kUnknown},   // second word "nfo "
      {"exec#info#simt", -1, kUnknown},  // the command token ends at the first "#"
      {"exec", -1, kUnknown},
      {"exec xxxx", -1, kUnknown},
      {"exec info xxxx", -1, kUnknown},
      {"exec rese xxxx", -1, kUnknown},
      {"conf xxxx", -1, kUnknown},
      {"conf save xxxx", -1, kUnknown},
      {"conf line xxxx", -1, kUnknown},
      {"conf anim xxxx", -1, kUnknown},
      {"daba xxxx", -1, kUnknown},
      {"modl xxxx", -1, kUnknown},
      {"modl info xxxx", -1, kUnknown},
      {"modl info name xxxx", -1, kUnknown},
      {"modl info para xxxx", -1, kUnknown},
      {"modl info outp xxxx", -1, kUnknown},
      {"modl info disc xxxx", -1, kUnknown},
      {"modl modi xxxx", -1, kUnknown},
      {"modl modi stat xxxx", -1, kUnknown},
      {"prot xxxx", -1, kUnknown},
      {"prot data xxxx", -1, kUnknown},
      {"prot fvec xxxx", -1, kUnknown},
      {"line xxxx", -1, kUnknown},
      {"line getr ph_e", -1, kUnknown},
      {"line test xxxx", -1, kUnknown},
      {"qui", -1, kUnknown},
  });
}

// Case is ignored, any character may separate words, and text after the fourth word is ignored;
// "exec info simt" prints -1 with 17 significant digits and a three-digit exponent.
TEST_F(Kernel, WordsAreFourCharactersSeparatedByAnyCharacter) {
  expectAll({
      {"EXEC INFO SIMT", 1, "TRUE\n\n-1.0000000000000000e+000\n"},
      {"exec.info.simt.whatever", 1, "TRUE\n\n-1.0000000000000000e+000\n"},
      {"Prot_Data_Plot", 1, kOk},
  });
  // A three-letter word matches nothing, also right after a full one.
  EXPECT_EQ(run("exec info simt").code, 1);
  EXPECT_EQ(run("exe#info#simt").text, kUnknown);
}

// "quit" answers 255 but does not end the handle: a second quit and a later command still work.
TEST_F(Kernel, ProtSwitchesAndQuit) {
  expectAll({
      {"prot data plot", 1, kOk},
      {"prot data chan", 1, kOk},
      {"prot fvec chan", 1, kOk},
      {"prot fvec arry", 1, kOk},
      {"prot fvec both", 1, kOk},
      {"quit", 255, "TRUE\nByeeeeeeeeeeeeee\n"},
      {"quit", 255, "TRUE\nByeeeeeeeeeeeeee\n"},  // the handle stays usable
      {"exec info simt", 1, "TRUE\n\n-1.0000000000000000e+000\n"},
  });
}

// One "FALSE" line is followed by one message line per failed check, always in one fixed order:
// the second case shows all five messages, the first a subset in that order. The order does not
// follow argument positions; in the next test "conf inte#3#-1e400#1e400#0#0" lists the
// integrator-step message before the output-step one.
TEST_F(Kernel, ErrorBitsInBitOrder) {
  expectAll({
      {"conf inte#9#0#0.5#0#-1", -1,
       "FALSE\nerror occured: invalid integrator index number.\n"
       "error occured: invalid output step size.\n"
       "error occured: invalid value of relative.\n"},
      {"conf inte#-1#0#0#-1#-1", -1,
       "FALSE\nerror occured: invalid integrator index number.\n"
       "error occured: invalid integrator step size.\n"
       "error occured: invalid output step size.\n"
       "error occured: invalid value of relative.\n"
       "error occured: invalid value of absolute.\n"},
      {"conf cons#0#0.5", -1, "FALSE\nerror occured: invalid output step size.\n"},
      {"conf cons#-1#-1", -1,
       "FALSE\nerror occured: invalid integrator step size.\n"
       "error occured: invalid output step size.\n"},
      {"conf time#2#1", -1, "FALSE\nerror occured: invalid value of start time.\n"},
      {"conf datf#out.dat#TEXT", -1, "FALSE\nerror occured: invalid type of command.\n"},
      {"conf exci#0", -1, "FALSE\nerror occured: unable to conf.\n"},
      {"conf outp#0", -1, "FALSE\nerror occured: unable to conf.\n"},
      {"conf line inpu#1#m#u", -1, "FALSE\nerror occured: unable to get some input.\n"},
      {"conf line outp#1#m#y", -1, "FALSE\nerror occured: unable to get some output.\n"},
      {"exec leng#5", -1, "FALSE\nerror occured: stopState and endTime.\n"},
      {"exec info deri#0#TRUE", -1, "FALSE\nerror occured: to EexecInfoDeri.\n"},
  });
}

// 1e400 reads as infinity: an infinite time, step or tolerance is refused
// like an end before the start or a negative step, and the stored settings
// stay.
TEST_F(Kernel, NonFiniteTimesStepsAndTolerancesAreRefused) {
// Message lines shared by several cases, joined to neighbouring literals at compile time and
// undefined again at the end of the test.
#define OUTPUT_STEP "error occured: invalid output step size.\n"
#define INTEGRATION_STEP "error occured: invalid integrator step size.\n"
#define START_TIME "error occured: invalid value of start time.\n"
  expectAll({
      {"conf time#0#1", 1, kOk},
      {"conf time#-1e400#1", -1, "FALSE\n" START_TIME},
      {"conf time#0#1e400", -1, "FALSE\n" START_TIME},
      {"conf time#-1e400#1e400", -1, "FALSE\n" START_TIME},
      {"conf time#1e400#1e999", -1, "FALSE\n" START_TIME},
      {"exec info time", 1, "TRUE\n\n0.0000000000000000e+000\n1.0000000000000000e+000\n"},
      {"conf inte#3#0.5#0.25#0.125#0.0625", 1, kOk},
      {"conf inte#3#1e400#0.25#1e-6#1e-5", -1, "FALSE\n" OUTPUT_STEP},
      {"conf inte#3#0.5#1e400#1e-6#1e-5", -1, "FALSE\n" INTEGRATION_STEP},
      {"conf inte#3#0.5#0.25#1e400#1e999", -1,
       "FALSE\nerror occured: invalid value of relative.\n"
       "error occured: invalid value of absolute.\n"},
      {"conf inte#3#-1e400#1e400#0#0", -1, "FALSE\n" INTEGRATION_STEP OUTPUT_STEP},
      {"conf cons#1e400#0.5", -1, "FALSE\n" OUTPUT_STEP},
      {"conf cons#0.5#1e400", -1, "FALSE\n" INTEGRATION_STEP},
      {"exec info inte", 1,
       "TRUE\n\n3\n5.0000000000000000e-001\n2.5000000000000000e-001\n"
       "1.2500000000000000e-001\n6.2500000000000000e-002\n"},
  });
#undef OUTPUT_STEP
#undef INTEGRATION_STEP
#undef START_TIME
}

// Code 0 means the input ended before every argument was read, -1 that a token was read but is not
// an acceptable number; the reply text is the same. Integer arguments refuse both 32-bit limits,
// as convertInt does, and a negative output count is refused too.
TEST_F(Kernel, ArgumentReading) {
  expectAll({
      // Input ends inside the arguments: "FALSE" and 0.
      {"conf time#0", 0, kUnreadable},
      {"conf time", 0, kUnreadable},
      {"exec peri", 0, kUnreadable},
      {"exec info deri", 0, kUnreadable},
      {"conf datf#name", 0, kUnreadable},
      {"conf inte#1#0.5#0.5#0", 0, kUnreadable},
      // Not a number: "FALSE" and -1.
      {"conf time#0#1x", -1, kUnreadable},
      {"conf time#inf#1", -1, kUnreadable},
      {"conf time#nan#1", -1, kUnreadable},
      {"conf time#0x1#2", -1, kUnreadable},
      {"conf inte#1.5#0.5#0.5#0#0", -1, kUnreadable},
      {"conf inte#2147483647#0.5#0.5#0#0", -1, kUnreadable},
      {"conf inte#-2147483648#0.5#0.5#0#0", -1, kUnreadable},
      {"conf outp#-1", -1, kUnreadable},
      // "vari" and "step" answer -1 also when the argument is missing.
      {"conf line vari", -1, kUnreadable},
      {"conf line step#x", -1, kUnreadable},
      {"conf line vari#0.5", 1, kOk},
      {"conf line step#2e-3", 1, kOk},
      // "grap" has messages of its own.
      {"conf grap", 0, "FALSE\nerror occured: length of output vector as integer token expected.\n"},
      {"conf grap#x", -1, "FALSE\nerror occured: length of output vector as integer token expected.\n"},
      {"conf grap#2#1", 0, "FALSE\nerror occured: output window as integer token expected.\n"},
      {"conf grap#1#y", -1, "FALSE\nerror occured: output window as integer token expected.\n"},
      {"conf grap#1#1", -1, "FALSE\nerror occured: confGrap not successful.\n"},
      {"conf anim conn#viewer#3", 1, kOk},
      {"conf anim conn#viewer", 0, kUnreadable},
  });
}

// A 9000-character token does not fit a token buffer and is refused: as an argument the reply is
// kUnreadable, as the command token itself it is kUnknown.
TEST_F(Kernel, OverlongTokensAreRefused) {
  std::string huge(9000, '1');
  Reply r = run("conf time#0#" + huge);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.text, kUnreadable);
  r = run("conf datf#" + huge + "#ASCII");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.text, kUnreadable);
  r = run("exec info simt" + huge);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.text, kUnknown);
  // Nothing was stored by the refused commands.
  expectAll({{"exec info time", -1,
              "FALSE\nerror occured: startTime und endTime wurde nicht eingegeben.\n"},
             {"exec info datf", -1, "FALSE\nerror occured: filename ist nicht richtig.\n"}});
}

// Before any "conf", every info command fails with its own message except "erro", which answers
// one empty data line.
TEST_F(Kernel, ConfigurationAndInfo) {
  // Equal start and end times are accepted, a refused "conf time" keeps the last accepted pair,
  // and method index 5 is reported back as 0. 1e-15 prints as 1.0000000000000001e-015 because 17
  // digits show the stored binary value. "conf cons" changes only the two step sizes, keeping
  // method 7 and the tolerances, and a "-" file name is accepted but then reported as if no file
  // was set.
  expectAll({
      {"exec info time", -1, "FALSE\nerror occured: startTime und endTime wurde nicht eingegeben.\n"},
      {"exec info inte", -1, "FALSE\nerror occured: integrations Metode wurde nicht ausgew\xE4hlt.\n"},
      {"exec info datf", -1, "FALSE\nerror occured: filename ist nicht richtig.\n"},
      {"exec info outp", -1, "FALSE\nerror occured: to ExecInfoOutp.\n"},
      {"exec info exci", -1, "FALSE\nerror occured: to ExecInfoExci.\n"},
      {"exec info grap", -1, "FALSE\nerror occured: to ExecInfoGrap.\n"},
      {"exec info erro", 1, "TRUE\n\n\n"},
      {"conf time#-.5#+1.", 1, kOk},
      {"exec info time", 1, "TRUE\n\n-5.0000000000000000e-001\n1.0000000000000000e+000\n"},
      {"conf time#3#3", 1, kOk},
      {"conf time##1e2", 1, kOk},  // an empty token reads as 0
      {"exec info time", 1, "TRUE\n\n0.0000000000000000e+000\n1.0000000000000000e+002\n"},
      {"conf time#5#x", -1, kUnreadable},
      {"exec info time", 1, "TRUE\n\n0.0000000000000000e+000\n1.0000000000000000e+002\n"},
      {"conf inte#5#0.5#0.25#0#0.125", 1, kOk},
      {"exec info inte", 1,
       "TRUE\n\n0\n5.0000000000000000e-001\n2.5000000000000000e-001\n"
       "0.0000000000000000e+000\n1.2500000000000000e-001\n"},
      {"conf inte#7#1e-15#1e-15#0#0", 1, kOk},
      {"exec info inte", 1,
       "TRUE\n\n7\n1.0000000000000001e-015\n1.0000000000000001e-015\n"
       "0.0000000000000000e+000\n0.0000000000000000e+000\n"},
      {"conf cons#2#0.5", 1, kOk},
      {"exec info inte", 1,
       "TRUE\n\n7\n2.0000000000000000e+000\n5.0000000000000000e-001\n"
       "0.0000000000000000e+000\n0.0000000000000000e+000\n"},
      {"conf datf#result.dat#ASCII", 1, kOk},
      {"exec info datf", 1, "TRUE\n\nresult.dat\nASCII\n"},
      {"conf datf#other.dat#BINARY", 1, kOk},
      {"exec info datf", 1, "TRUE\n\nother.dat\nBINARY\n"},
      {"conf datf#-#ASCII", 1, kOk},
      {"exec info datf", -1, "FALSE\nerror occured: filename ist nicht richtig.\n"},
  });
}

// Without a loaded model the run commands answer FALSE, while "exec stop" and "exec peri" still
// succeed.
TEST_F(Kernel, RunCommandsWithoutAModelFailCleanly) {
  expectAll({
      {"exec step", -1, "FALSE\n\n"},
      {"exec rese totl", -1, "FALSE\nerror occured: ExecReseTotl.\n"},
      {"exec rese inte", -1,
       "FALSE\nerror occured: reset integrator failed.\n"
       "be sure to configure integrator parameters, start and stop time first.\n"},
      {"exec star", -1, "FALSE\nerror occured:.\n"},
      {"exec stop", 1, kOk},
      {"exec peri#0.1", 1, kOk},
      {"exec leng#1", -1, "FALSE\nerror occured: stopState and endTime.\n"},
  });
  // With no model, the host's step and right-hand-side exports give no value array.
  EXPECT_EQ(execStep(handle), nullptr);
  EXPECT_EQ(evalRhs(handle), nullptr);
}

TEST_F(Kernel, ModelPathThatNamesAFolderIsRefused) {
  // Also a folder named like a plug-in: nothing but a regular file is
  // handed to the system's loader.
  const testsupport::TempDir folder("kinetra_getm_");
  const std::string dir = folder.path().string();
  const std::string plugin = folder.file("folder.so");
  // A folder whose name ends in ".so", so its name alone cannot get it accepted.
  std::filesystem::create_directory(plugin);
  for (const std::string& path : {dir, plugin}) {
    const Reply r = run("daba getm#" + path);
    EXPECT_EQ(r.code, -1) << path;
    EXPECT_EQ(r.text, "FALSE\nerror occured: unable to load model.\n") << path;
  }
  // The refused load leaves the handle without a model, so the reset fails just as before any
  // "getm".
  EXPECT_EQ(run("exec rese totl").text, "FALSE\nerror occured: ExecReseTotl.\n");
}

TEST_F(Kernel, ReplyBufferLimits) {
  // The reply "TRUE\n\n" is cut to capacity-1 characters: capacity 5 keeps "TRUE", capacity 1 only
  // the terminator.
  EXPECT_EQ(run(handle, "prot data plot", 5).text, "TRUE");
  EXPECT_EQ(run(handle, "prot data plot", 1).text, "");
  Reply r = run(handle, "exec info simt", 8);
  // The code stays 1 even though the reply was cut to "TRUE\n\n-".
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.text, "TRUE\n\n-");
  // Without setting the buffer again, replies follow one another in it.
  char buffer[64] = {};
  std::string first = "prot data plot";
  std::string second = "quit";
  setOutput(handle, 3, buffer, sizeof buffer);
  setInput(handle, 3, first.data());
  EXPECT_EQ(interp(handle), 1);
  setInput(handle, 3, second.data());
  EXPECT_EQ(interp(handle), 255);
  EXPECT_STREQ(buffer, "TRUE\n\nTRUE\nByeeeeeeeeeeeeee\n");
}

TEST_F(Kernel, OneTextCanHoldSeveralCommands) {
  // "conf time" takes "0" and "4" as its two arguments, so the next token, "exec info time", is
  // the command read by the second call.
  std::string text = "conf time#0#4#exec info time";
  char buffer[256] = {};
  setInput(handle, 3, text.data());
  setOutput(handle, 3, buffer, sizeof buffer);
  EXPECT_EQ(interp(handle), 1);
  EXPECT_EQ(interp(handle), 1);
  // The text is used up, so the third call returns 0 and appends nothing to the buffer.
  EXPECT_EQ(interp(handle), 0);
  EXPECT_STREQ(buffer, "TRUE\n\nTRUE\n\n0.0000000000000000e+000\n4.0000000000000000e+000\n");
}

TEST_F(Kernel, StreamInputAndOutput) {
  // Mode 2: whitespace-separated tokens from a stream, replies into a stream.
  const char script[] = "exec_info_simt\n conf_time 0\t2\nconf_time 1";
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Written and rewound so the kernel reads the script from its start.
  std::fwrite(script, 1, sizeof script - 1, in);
  std::rewind(in);
  setInput(handle, 2, in);
  setOutput(handle, 2, out, 0);
  // "exec_info_simt" is one whitespace-delimited token whose words are separated by underscores.
  EXPECT_EQ(interp(handle), 1);
  // "conf_time" then reads "0" and "2" across the tab and the newline.
  EXPECT_EQ(interp(handle), 1);
  EXPECT_EQ(interp(handle), 0);  // the input ends inside the arguments
  EXPECT_EQ(interp(handle), 0);  // no command left
  std::fclose(in);
  std::rewind(out);
  char text[512] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  // The third command writes kUnreadable even though its code is 0.
  EXPECT_EQ(std::string(text, n),
            "TRUE\n\n-1.0000000000000000e+000\nTRUE\n\n"
            "FALSE\nerror occured: unable to read value.\n");
}

TEST_F(Kernel, HandlesAreValidatedAndIndependent) {
  // Handles are handed out in sequence.
  std::int32_t other = crSimulator();
  EXPECT_EQ(other, handle + 1);
  EXPECT_EQ(run(handle, "conf time#1#2").code, 1);
  // The new handle has no time configured; the first keeps its own.
  EXPECT_EQ(run(other, "exec info time").code, -1);
  EXPECT_EQ(run(handle, "exec info time").code, 1);

  // Each handle has its own channel: reading on one leaves the other's text.
  std::string a = "exec info simt";
  std::string b = "prot data plot";
  char bufferA[128] = {};
  char bufferB[128] = {};
  setInput(handle, 3, a.data());
  setOutput(handle, 3, bufferA, sizeof bufferA);
  setInput(other, 3, b.data());
  setOutput(other, 3, bufferB, sizeof bufferB);
  // The other handle runs first to show that its reads and writes leave this handle's text and
  // buffer alone.
  EXPECT_EQ(interp(other), 1);
  EXPECT_EQ(interp(handle), 1);
  EXPECT_STREQ(bufferA, "TRUE\n\n-1.0000000000000000e+000\n");
  EXPECT_STREQ(bufferB, "TRUE\n\n");

  // A value crSimulator did not return: every export fails, nothing written.
  for (std::int32_t bad : {0, -1, other + 1000, INT32_MIN, INT32_MAX}) {
    char buffer[16] = "untouched";
    std::string text = "quit";
    setInput(bad, 3, text.data());
    setOutput(bad, 3, buffer, sizeof buffer);
    // Besides the -1, setOutput on a bad handle stored nothing, so the buffer keeps its text.
    EXPECT_EQ(interp(bad), -1) << bad;
    EXPECT_EQ(execStep(bad), nullptr);
    EXPECT_EQ(evalRhs(bad), nullptr);
    EXPECT_STREQ(buffer, "untouched");
  }
}

// Turns on the underflow and divide-by-zero traps, creates a simulator and reads back which traps
// remain on: underflow has been masked, divide by zero left as it was.
TEST_F(Kernel, CrSimulatorMasksOnlyTheUnderflowException) {
  using namespace testsupport;
  disableFpTraps(kAllTraps);
  enableFpTraps(kTrapUnderflow | kTrapDivideByZero);
  std::int32_t h = crSimulator();
  const unsigned enabled = enabledFpTraps();
  // All traps are turned off again before the checks, so neither a failing check nor a later test
  // runs with traps on.
  disableFpTraps(kAllTraps);
  EXPECT_GE(h, 1);
  EXPECT_EQ(enabled & kTrapUnderflow, 0u);
  EXPECT_NE(enabled & kTrapDivideByZero, 0u);
}

}  // namespace
