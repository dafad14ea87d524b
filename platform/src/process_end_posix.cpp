#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process_end.h"

namespace platform {
namespace {

void writeAll(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void endProcess(const char* message, int status) {
  writeAll(message, std::strlen(message));
  writeAll("\n", 1);
  // glibc's exit takes no memory of its own: the host's exit handlers and
  // stream flushes run as at any other end of the process.
  std::exit(status);
}

}  // namespace platform
