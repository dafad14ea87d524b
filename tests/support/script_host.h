// Runs one of the test hosts written in C (c_host/heap_host.h) on a script,
// in a process of its own: whatever happens there, the test runner goes on,
// and a host that ended before the end of its script shows as a failed case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

namespace testsupport {

struct ScriptRun {
  bool endedNormally;  // the host ran to the end of its script and ended with 0
  std::string how;     // how it ended otherwise
  std::string transcript;
};

// A program that lies beside this test program, named without ".exe".
inline std::string besideTestProgram(const std::string& name) {
#ifdef _WIN32
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, n);
  return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
#else
  std::vector<char> self(4096);
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string path(self.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.find_last_of('/') + 1) + name;
#endif
}

// Runs `program` (beside this test program) with `arguments` and then the
// paths of the script and of the transcript it writes.
inline ScriptRun runScriptHost(const std::string& program, std::vector<std::string> arguments,
                               const std::string& script) {
  TempDir dir("script_host_");
  const std::string scriptFile = dir.file("script.txt");
  const std::string transcriptFile = dir.file("transcript.txt");
  std::ofstream(scriptFile, std::ios::binary) << script;
  const std::string path = besideTestProgram(program);
  arguments.insert(arguments.begin(), path);
  arguments.push_back(scriptFile);
  arguments.push_back(transcriptFile);
  ScriptRun run{false, "", ""};
#ifdef _WIN32
  // The runtime joins the arguments with blanks as they are.
  std::vector<std::string> quoted;
  for (const std::string& a : arguments) quoted.push_back("\"" + a + "\"");
  std::vector<const char*> argv;
  for (const std::string& a : quoted) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const intptr_t code = _spawnv(_P_WAIT, path.c_str(), argv.data());
  run.endedNormally = code == 0;
  run.how = "exit code " + std::to_string(code);
#else
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    run.how = "cannot start " + path;
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.endedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status));
#endif
  std::ifstream in(transcriptFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.transcript = text.str();
  return run;
}

// The cases of a suite whose host exhausts its heap between calls. Not
// under AddressSanitizer, whose own runtime needs the address space that an
// exhausted heap leaves no more.
class HeapExhaustedTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own runtime needs the address space that an "
                    "exhausted heap leaves no more";
#endif
  }

  // Runs the script in `program` (see runScriptHost) and expects the host to
  // end normally with the transcript `expected`.
  static void expectHostTranscript(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& script, const std::string& expected) {
    const ScriptRun run = runScriptHost(program, arguments, script);
    EXPECT_TRUE(run.endedNormally) << "the host ended with " << run.how
                                   << "; transcript so far:\n" << run.transcript;
    EXPECT_EQ(run.transcript, expected);
  }
};

}  // namespace testsupport
