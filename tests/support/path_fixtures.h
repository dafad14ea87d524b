// Paths that name no regular file, made by a test in a folder of its own, and
// a guard for calls that might wait on a named pipe.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

#ifdef _WIN32

// One path of each kind that holds no data file: a folder in `dir` named
// "folder" with `extension`, a named pipe of the test's own
// (\\.\pipe\..., with instances waiting for clients: a call that took it
// for a file could open it, write into it, or wait reading from it), and the
// devices NUL, CON and COM1.
struct NonRegularPaths {
  std::string folder;
  std::string pipe;

  explicit NonRegularPaths(const std::filesystem::path& dir, const std::string& extension = ".dat")
      : folder((dir / ("folder" + extension)).string()), pipe(uniquePipeName()) {
    std::filesystem::create_directory(folder);
    // An instance for every call that may open the pipe.
    for (int i = 0; i < 8; ++i) {
      const HANDLE server =
          CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                           PIPE_UNLIMITED_INSTANCES, 1 << 16, 1 << 16, 0, nullptr);
      if (server == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateNamedPipe " << pipe << ": error " << GetLastError();
        break;
      }
      servers_.push_back(server);
    }
  }
  ~NonRegularPaths() { release(); }
  NonRegularPaths(const NonRegularPaths&) = delete;
  NonRegularPaths& operator=(const NonRegularPaths&) = delete;

  std::vector<std::pair<const char*, std::string>> all() const {
    return {{"folder", folder}, {"named pipe", pipe}, {"NUL", "NUL"}, {"CON", "CON"},
            {"COM1", "COM1"}};
  }

  void expectUnchanged() const {
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }

  // Closes the pipe's server ends: a client waiting to read from the pipe
  // sees its end.
  void release() const {
    for (const HANDLE server : servers_) CloseHandle(server);
    servers_.clear();
  }

 private:
  static std::string uniquePipeName() {
    static std::atomic<unsigned> counter{0};
    return "\\\\.\\pipe\\kinetra_test_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(counter++);
  }

  mutable std::vector<HANDLE> servers_;
};

// Runs `call` on a thread of its own and returns its result. A call that
// opens the named pipe of `paths` or a device and waits on it would never
// return: after a generous deadline (a hang guard only, no timing check) the
// test fails and the pipe's server ends are closed, which releases a call
// that waits on the pipe; one that still waits (on a device such as COM1)
// ends the process.
template <typename Fn>
auto callGuarded(const NonRegularPaths& paths, Fn call) -> decltype(call()) {
  using Result = decltype(call());
  std::packaged_task<Result()> task(std::move(call));
  std::future<Result> result = task.get_future();
  std::thread worker(std::move(task));
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the call waited on the named pipe " << paths.pipe << " or a device";
    paths.release();
    if (result.wait_for(std::chrono::seconds(100)) != std::future_status::ready) {
      std::fprintf(stderr, "the call still waits on a device\n");
      std::abort();
    }
  }
  worker.join();
  return result.get();
}

#else

// One path of each kind that holds no data file, in `dir`, named "folder",
// "pipe" and "device" with `extension`: a folder, a named pipe that no one
// has open, and a link to the null device (a link, so that anything made
// next to the path lands in `dir`, not in /dev).
struct NonRegularPaths {
  std::string folder;
  std::string pipe;
  std::string device;

  explicit NonRegularPaths(const std::filesystem::path& dir, const std::string& extension = ".dat")
      : folder((dir / ("folder" + extension)).string()),
        pipe((dir / ("pipe" + extension)).string()),
        device((dir / ("device" + extension)).string()) {
    std::filesystem::create_directory(folder);
    if (::mkfifo(pipe.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << pipe;
    std::filesystem::create_symlink("/dev/null", device);
  }

  // The three paths with a name for test messages.
  std::vector<std::pair<const char*, std::string>> all() const {
    return {{"folder", folder}, {"named pipe", pipe}, {"device", device}};
  }

  // The paths are still what they were made as (nothing replaced them).
  void expectUnchanged() const {
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_symlink(device));
    EXPECT_TRUE(std::filesystem::is_character_file(device));
  }
};

// Runs `call` on a thread of its own and returns its result. A call that
// opens a named pipe in the blocking way would never return: after a generous
// deadline (a hang guard only, no timing check) the test fails and the pipe's
// other end is opened and closed once, which releases the call (a reader then
// sees the end of the file, a writer a broken pipe), so that the thread can
// still be joined. SIGPIPE stays ignored from then on: what the call opened
// may still be written to after it returned.
template <typename Fn>
auto callGuarded(const std::string& pipe, Fn call) -> decltype(call()) {
  using Result = decltype(call());
  std::packaged_task<Result()> task(std::move(call));
  std::future<Result> result = task.get_future();
  std::thread worker(std::move(task));
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the call waited on the named pipe " << pipe;
    std::signal(SIGPIPE, SIG_IGN);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      if (result.wait_for(std::chrono::seconds(1)) == std::future_status::ready) break;
    }
    if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      std::fprintf(stderr, "the call still waits on %s\n", pipe.c_str());
      std::abort();
    }
  }
  worker.join();
  return result.get();
}

template <typename Fn>
auto callGuarded(const NonRegularPaths& paths, Fn call) -> decltype(call()) {
  return callGuarded(paths.pipe, std::move(call));
}

#endif

}  // namespace testsupport
