#include "platform/file.h"
#include "regular_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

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

// The path of the file that `path` leads to through symbolic links (at most
// 40 of them): `path` itself when it names no link.
std::string followLinks(const char* path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    if (n <= 0) break;
    target[n] = '\0';
    const std::size_t slash = current.rfind('/');
    current = target[0] == '/' || slash == std::string::npos
                  ? std::string(target)
                  : current.substr(0, slash + 1) + target;
  }
  return current;
}

// Whether the regular file `target` may be replaced: true also when there is
// none. errno says why not.
bool replaceable(const std::string& target, FileRefusal refuseFile, struct stat& info,
                 bool& exists) {
  exists = ::stat(target.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (refuseFile != nullptr && refuseFile(detail::identityOf(info))) {
    errno = EBUSY;
    return false;
  }
  return true;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int detail::openRegularDescriptor(const char* path, int access, bool create, bool keep,
                                  FileRefusal refuseFile) {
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
  if (refuseFile != nullptr && refuseFile(identityOf(info))) return refuse(fd, EBUSY);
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

std::FILE* openRegularFile(const char* path, const char* mode, FileRefusal refuseFile) {
  if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
  const StreamMode* m = findMode(mode);
  if (m == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = detail::openRegularDescriptor(path, m->access, m->create, false,
                                               m->create ? refuseFile : nullptr);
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

bool replaceFile(const char* path, const char* data, std::size_t size, bool,
                 FileRefusal refuseFile) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) {
    errno = ENOENT;
    return false;
  }
  // A link stays a link: the file it leads to is the one replaced.
  const std::string target = followLinks(path);
  struct stat old;
  bool existed = false;
  if (!replaceable(target, refuseFile, old, existed)) return false;
  // The new file lies beside the target, so that it can take the target's
  // place in one step; it is named from the target (cut to stay within a
  // file name's length) and made only where no file of that name is.
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string stem = target.substr(0, nameStart) + target.substr(nameStart, 200) + ".~";
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = stem + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The file that takes the place keeps the permissions of the old one.
  if (existed) static_cast<void>(::fchmod(fd, old.st_mode & 07777));
  bool ok = writeAll(fd, data, size);
  ok = ::close(fd) == 0 && ok;
  // The target is looked at again: it may have changed meanwhile.
  struct stat now;
  bool exists = false;
  ok = ok && replaceable(target, refuseFile, now, exists) &&
       ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

bool removeFileOf(const char* path, const FileIdentity& identity) {
  if (path == nullptr || *path == '\0') return false;
  const std::string target = followLinks(path);
  struct stat info;
  if (::stat(target.c_str(), &info) != 0 || !(detail::identityOf(info) == identity)) return false;
  return ::unlink(target.c_str()) == 0;
}

bool OutputFile::open(const char* path, FileRefusal refuseFile) {
  close();
  if (path == nullptr || *path == '\0') return false;
  const int fd = detail::openRegularDescriptor(path, O_WRONLY, true, true, refuseFile);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool OutputFile::identity(FileIdentity& out) const {
  struct stat info;
  if (!isOpen() || ::fstat(static_cast<int>(handle_), &info) != 0) return false;
  out = detail::identityOf(info);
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
