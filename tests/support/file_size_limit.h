// A full disk for one stretch of a test: a limit on the size of every file
// this process writes (RLIMIT_FSIZE). A write that would take a file past it
// fails (EFBIG) or is cut short, as on a disk with that much room left;
// SIGXFSZ, which would end the process, is ignored meanwhile. Both are
// restored when the guard goes.
//
// The limit holds for every regular file of the process, standard error too
// where it is redirected to one (as GoogleTest's capture does): StderrPipe
// captures standard error through a pipe instead, which has no size limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
      ADD_FAILURE() << "getrlimit";
      return;
    }
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    if (!active_) ADD_FAILURE() << "setrlimit";
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

// Standard error into a pipe while the object lives; text() ends the capture
// and returns what was written. For short texts only: the pipe holds what
// the system buffers (64 KiB on Linux), and a writer beyond that would wait.
class StderrPipe {
 public:
  StderrPipe() {
    std::fflush(stderr);
    if (::pipe(pipe_) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(pipe_[1], STDERR_FILENO);
    ::close(pipe_[1]);
  }
  ~StderrPipe() { text(); }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;

  std::string text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) {
        text_.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(pipe_[0]);
    }
    return text_;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::string text_;
};

}  // namespace testsupport
