// The kernel when memory runs out, as a host that is no C++ program meets it:
// each case runs a script in the C host (c_host.c), a process of its own
// that exhausts its heap between calls, so whatever happens there, the test
// runner goes on and a host that ended shows as a failed case. Every export
// must return its failure value with an answer the host can read, and the
// host must go on once memory is back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_library.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

struct HostRun {
  bool endedNormally;  // the host ran to the end of its script and ended with 0
  std::string how;     // how it ended otherwise
  std::string transcript;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The C host lies beside this test program.
std::string hostProgram() {
#ifdef _WIN32
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + "kernel_c_host.exe";
#else
  std::vector<char> self(4096);
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path(self.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/') + 1) + "kernel_c_host";
#endif
}

HostRun runHost(const std::string& script) {
  testsupport::TempDir dir("kinetra_heap_");
  const std::string scriptFile = dir.file("script.txt");
  const std::string transcriptFile = dir.file("transcript.txt");
  std::ofstream(scriptFile, std::ios::binary) << script;
  const std::string program = hostProgram();
  const std::string kernel = testsupport::libraryPath("libkinetra.so");
  HostRun run{false, "", ""};
#ifdef _WIN32
  // The runtime joins the arguments with blanks as they are.
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  const std::string args[] = {quoted(program), quoted(kernel), quoted(scriptFile),
                              quoted(transcriptFile)};
  const char* argv[] = {args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                        nullptr};
  const intptr_t code = _spawnv(_P_WAIT, program.c_str(), argv);
  run.endedNormally = code == 0;
  run.how = "exit code " + std::to_string(code);
#else
  std::vector<std::string> args = {program, kernel, scriptFile, transcriptFile};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    run.how = "cannot start " + program;
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.endedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status));
#endif
  run.transcript = readAll(transcriptFile);
  return run;
}

std::string plugin(const std::string& file) { return testsupport::libraryPath(file); }

// loadrig configured for a run with two recorded outputs, reset; the reply
// buffer holds "TRUE".
std::string loadrigReset() {
  return "new\n"
         "cmd daba getm#" + plugin("loadrig.so") + "\n"
         "cmd conf time#0#10\n"
         "cmd conf inte#2#0.01#1e-4#1e-6#1e-6\n"
         "cmd conf outp#2#loadrig#loadrig.katze_greifer#lage_greifer_soll#mbs1katzelage_katze1\n"
         "cmd exec rese totl\n";
}

const std::string kLoadrigReplies =
    "new 1\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n";

constexpr const char* kOutOfMemory = "FALSE|error occured: malloc(calloc).|";

class HeapExhausted : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own runtime needs the address space that an "
                    "exhausted heap leaves no more";
#endif
  }

  // Runs the script and expects the host to end normally with `expected`.
  void expectTranscript(const std::string& script, const std::string& expected) {
    const HostRun run = runHost(script);
    EXPECT_TRUE(run.endedNormally) << "the host ended with " << run.how
                                   << "; transcript so far:\n" << run.transcript;
    EXPECT_EQ(run.transcript, expected);
  }

  testsupport::TempDir files_{"kinetra_heap_files_"};
};

// The first step after a reset needs memory for the method: with none left it
// fails, the reason waits in "exec info erro", and once memory is back the
// host resets and steps on.
TEST_F(HeapExhausted, StepAfterResetFailsAndTheHostGoesOn) {
  const std::string script = loadrigReset() +
                             "exhaust\n"
                             "step\n"
                             "eval\n"
                             "step\n"
                             "cmd exec info erro\n"
                             "release\n"
                             "cmd exec rese totl\n"
                             "step\n"
                             "eval\n";
  expectTranscript(script, kLoadrigReplies +
                               "exhausted\n"
                               "step null\n"
                               "eval null\n"
                               "step null\n"
                               "cmd 1 TRUE||error occured: malloc(calloc).|\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "step 1 0\n"
                               "eval 1 0\n");
}

// A command that runs out of memory half-way answers its failure in the
// host's buffer (which held "TRUE" before) and leaves what was configured.
TEST_F(HeapExhausted, CommandThatRunsOutAnswersFalse) {
  const std::string script = "prepare 2000000 loadrig lage_greifer_soll\n" +
                             loadrigReset() +
                             "exhaust\n"
                             "release 16384\n"
                             "send\n"
                             "cmd exec info outp\n"
                             "release\n"
                             "cmd conf outp#1#loadrig#lage_greifer_soll\n"
                             "cmd exec rese totl\n"
                             "step\n";
  expectTranscript(script, "prepared\n" + kLoadrigReplies +
                               "exhausted\n"
                               "released\n"
                               "cmd -1 " + kOutOfMemory + "\n"
                               "cmd 1 TRUE||2|loadrig|loadrig.katze_greifer|lage_greifer_soll|"
                               "mbs1katzelage_katze1|\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "cmd 1 TRUE||\n"
                               "step 1 0\n");
}

// With nothing left (the heap is exhausted again before each call), every
// export answers with its failure value, or does what needs no memory, and
// the handle works again once memory is back.
TEST_F(HeapExhausted, EveryExportFailsCleanly) {
  const std::string table = files_.file("table.dat");
  std::ofstream(table, std::ios::binary)
      << "% ASCII_IO Format --\n\nCOMMENT :\"\"\n\nNUMBER_OF_CHANNELS = 2;\n"
         "NUMBER_OF_VALUES   = 2;\n\n"
         "INFO (1,:) = [' \"\" ...\n' \"t\" ...\n' \"s\"];\n\n"
         "INFO (2,:) = [' \"\" ...\n' \"u\" ...\n' \"\"];\n\n"
         "DATA = [\n0 0\n10 1\n];\n";
  const std::string oom = std::string("cmd -1 ") + kOutOfMemory;
  struct Call {
    std::string line;
    std::string answer;
  };
  const Call exhausted[] = {
      {"new", "new 0"},
      {"cmd conf outp#2#loadrig#loadrig#lage_greifer_soll#u_ist", oom},
      {"cmd conf datf#" + files_.file("other.dat") + "#ASCII", oom},
      {"cmd conf exci#1#" + table + "#2#1", oom},
      {"cmd conf save init#" + files_.file("init.txt") + "#db", oom},
      {"cmd modl info para name#loadrig", oom},
      {"cmd line nume", "cmd -1 FALSE|error occured: numerical linearization failed.|"},
      {"step", "step null"},
      {"eval", "eval null"},
      {"cmd exec info erro", "cmd 1 TRUE||error occured: malloc(calloc).|"},
      {"cmd exec step", "cmd -1 FALSE||"},  // the run stopped at the failed step
      {"cmd exec star", "cmd -1 FALSE|error occured:.|"},  // no thread to be had
      {"array 1000", "array none"},
      {"matrix", "matrix 0 0 0 0 0 0 0 0"},
      {"floats", "floats 0 null"},
      {"sub", "sub"},
      {"cmd daba free", "cmd 1 TRUE||"},
      {"cmd daba getm#" + plugin("Dazedidode.so"), oom},
  };
  std::string script = loadrigReset();
  std::string expected = kLoadrigReplies;
  for (const Call& call : exhausted) {
    script += "exhaust\n" + call.line + "\n";
    expected += "exhausted\n" + call.answer + "\n";
  }
  script += "release\n"
            "cmd daba getm#" + plugin("loadrig.so") + "\n"
            "cmd conf outp#1#loadrig#lage_greifer_soll\n"
            "cmd exec rese totl\n"
            "step\n"
            "cmd line nume\n"
            "array 1000\n";
  expected += "released\n"
              "cmd 1 TRUE||\n"
              "cmd 1 TRUE||\n"
              "cmd 1 TRUE||\n"
              "step 1 0\n"
              "cmd 1 TRUE||\n"
              "array made\n";
  expectTranscript(script, expected);
}

// A worker that runs out of memory fails its run as a failed step does; the
// host learns why from "exec info erro" and goes on.
TEST_F(HeapExhausted, WorkerThatRunsOutFailsItsRun) {
  const std::string script = "new\n"
                             "cmd daba getm#" + plugin("test_wide.so") + "\n"
                             "cmd conf time#0#1\n"
                             "cmd conf inte#3#0.01#0.01#1e-6#1e-6\n"
                             "cmd conf outp#1#wide#y\n"
                             "cmd exec rese totl\n"
                             "exhaust\n"
                             "release 16384\n"
                             "cmd exec star\n"
                             "until exec info erro\n"
                             "release\n"
                             "cmd exec rese totl\n"
                             "step\n";
  expectTranscript(script,
                   "new 1\n"
                   "cmd 1 TRUE||\n"
                   "cmd 1 TRUE||\n"
                   "cmd 1 TRUE||\n"
                   "cmd 1 TRUE||\n"
                   "cmd 1 TRUE||\n"
                   "exhausted\n"
                   "released\n"
                   "cmd 1 TRUE||\n"
                   "cmd 1 TRUE||error occured: malloc(calloc).|\n"
                   "released\n"
                   "cmd 1 TRUE||\n"
                   "step 1 0\n");
}

}  // namespace
