// Runs one of the test hosts written in C (c_host/heap_host.h) on a script,
// in a process of its own: whatever happens there, the test runner goes on,
// and a host that ended before the end of its script shows as a failed case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
extern char** environ;
#endif

namespace testsupport {

struct ScriptRun {
  bool endedNormally;  // the host ran to the end of its script and ended with 0
  int exitCode;        // its exit status, or -1 when it did not exit
  std::string how;     // how it ended
  std::string transcript;
  std::string errors;  // what it wrote to its standard error
};

// How long a host may run: a case whose host has not ended by then fails
// (its host is ended) instead of holding the suite until the runner's own
// limit.
constexpr int kScriptHostDeadlineSeconds = 120;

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
// paths of the script and of the transcript it writes, its standard error
// going to a file.
inline ScriptRun runScriptHost(const std::string& program, std::vector<std::string> arguments,
                               const std::string& script) {
  TempDir dir("script_host_");
  const std::string scriptFile = dir.file("script.txt");
  const std::string transcriptFile = dir.file("transcript.txt");
  const std::string errorsFile = dir.file("errors.txt");
  std::ofstream(scriptFile, std::ios::binary) << script;
  const std::string path = besideTestProgram(program);
  arguments.insert(arguments.begin(), path);
  arguments.push_back(scriptFile);
  arguments.push_back(transcriptFile);
  ScriptRun run{false, -1, "", "", ""};
  const std::string deadline =
      "did not end within " + std::to_string(kScriptHostDeadlineSeconds) + " s (ended now)";
#ifdef _WIN32
  // The command line: the arguments in quotes (none holds one), with blanks.
  std::string line;
  for (const std::string& a : arguments) line += (line.empty() ? "\"" : " \"") + a + "\"";
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE errors = CreateFileA(errorsFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  const bool started = errors != INVALID_HANDLE_VALUE &&
                       CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
  if (!started) {
    run.how = "cannot start " + path;
    return run;
  }
  if (WaitForSingleObject(process.hProcess, kScriptHostDeadlineSeconds * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    run.how = deadline;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exitCode = static_cast<int>(code);
    run.endedNormally = code == 0;
    run.how = "exit code " + std::to_string(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
#else
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.how = "cannot start " + path;
    return run;
  }
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kScriptHostDeadlineSeconds);
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.how = deadline;
  } else {
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.endedNormally = run.exitCode == 0;
    run.how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                : "signal " + std::to_string(WTERMSIG(status));
  }
#endif
  const auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  run.transcript = read(transcriptFile);
  run.errors = read(errorsFile);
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
    EXPECT_EQ(runToTheEnd(program, arguments, script).transcript, expected);
  }

  // The same with `expected` a regular expression (ECMAScript) that the
  // whole transcript must match.
  static void expectHostTranscriptMatching(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           const std::string& script, const std::string& expected) {
    const std::string transcript = runToTheEnd(program, arguments, script).transcript;
    EXPECT_TRUE(std::regex_match(transcript, std::regex(expected)))
        << "transcript:\n" << transcript << "expected (a pattern):\n" << expected;
  }

 private:
  static ScriptRun runToTheEnd(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& script) {
    ScriptRun run = runScriptHost(program, arguments, script);
    EXPECT_TRUE(run.endedNormally) << "the host ended with " << run.how
                                   << "; transcript so far:\n" << run.transcript;
    return run;
  }
};

}  // namespace testsupport
