#include "platform/file.h"
#include "regular_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct StreamMode {
  const char* text;
  int access;
  bool create;
};

constexpr StreamMode kModes[] = {
    {"r", O_RDONLY, false}, {"rb", O_RDONLY, false}, {"w", O_WRONLY, true},
    {"wb", O_WRONLY, true}, {"w+", O_RDWR, true},    {"w+b", O_RDWR, true},
};

const StreamMode* findMode(const char* mode) {
  for (const StreamMode& m : kModes) {
    if (std::strcmp(m.text, mode) == 0) return &m;
  }
  return nullptr;
}

int refuse(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int detail::openRegularDescriptor(const char* path, int access, bool create, bool keep) {
  // The common case is refused without opening anything: opening a device
  // or a pipe can have effects of its own.
  switch (pathKind(path)) {
    case PathKind::Regular:
      break;
    case PathKind::Folder:
      return refuse(-1, EISDIR);
    case PathKind::Other:
      return refuse(-1, EINVAL);
    case PathKind::None:
      if (!create || errno != ENOENT) return -1;
      break;
  }
  // The path may have changed since: the open must not wait for the partner
  // of a pipe, and what it opened is checked again. A file to be written is
  // only emptied once it is known to be a regular file.
  const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0);
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0) return refuse(fd, errno);
  if (!S_ISREG(info.st_mode)) return refuse(fd, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  if (create && !keep && ::ftruncate(fd, 0) != 0) return refuse(fd, errno);
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) return refuse(fd, errno);
  return fd;
}

PathKind pathKind(const char* path) {
  struct stat info;
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return PathKind::None;
  }
  if (::stat(path, &info) != 0) return PathKind::None;
  if (S_ISREG(info.st_mode)) return PathKind::Regular;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::FILE* openRegularFile(const char* path, const char* mode) {
  if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
  const StreamMode* m = findMode(mode);
  if (m == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = detail::openRegularDescriptor(path, m->access, m->create, false);
  if (fd < 0) return nullptr;
  // fdopen never empties the file, whatever its mode says.
  std::FILE* stream = ::fdopen(fd, m->text);
  if (stream == nullptr) refuse(fd, errno);
  return stream;
}

bool describeFile(const char* path, std::int64_t& createdSeconds, std::int64_t& size) {
  if (path == nullptr) return false;
  struct statx info {};
  if (statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME | STATX_SIZE, &info) != 0) return false;
  createdSeconds = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec
                                                      : info.stx_mtime.tv_sec;
  size = static_cast<std::int64_t>(info.stx_size);
  return true;
}

bool OutputFile::open(const char* path) {
  close();
  if (path == nullptr || *path == '\0') return false;
  const int fd = detail::openRegularDescriptor(path, O_WRONLY, true, true);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool OutputFile::identity(FileIdentity& out) const {
  struct stat info;
  if (!isOpen() || ::fstat(static_cast<int>(handle_), &info) != 0) return false;
  out.volume = static_cast<std::uint64_t>(info.st_dev);
  out.index = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

std::size_t OutputFile::writeSome(std::int64_t position, const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(position));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

bool OutputFile::truncate(std::int64_t length) {
  if (!isOpen() || length < 0) return false;
  int r;
  do {
    r = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool OutputFile::close() {
  if (!isOpen()) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  // The descriptor is released even when close reports an error; it is
  // never closed twice.
  return ::close(fd) == 0;
}

}  // namespace platform
