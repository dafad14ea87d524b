#include "platform/file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "beside_file.h"
#include "regular_file_posix.h"

namespace platform {
namespace {

using detail::SaveOutcome;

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

// The folder part of `target` (up to and with its last '/', empty for none)
// and the name behind it.
std::pair<std::string, std::string> splitPath(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return {target.substr(0, name), target.substr(name)};
}

// Moves `from` to `to` where no file is at `to` (else EEXIST); on a file
// system that cannot say so in the move itself, `to` is looked at first.
int moveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  struct stat there;
  if (::lstat(to.c_str(), &there) == 0) {
    errno = EEXIST;
    return -1;
  }
  return errno == ENOENT ? ::rename(from.c_str(), to.c_str()) : -1;
}

// The value of the extended attribute `name` of the file at `path` (fd < 0)
// or of `fd`, into `value`; its length, or -1.
ssize_t attributeValue(const std::string& path, int fd, const char* name, char* value,
                       std::size_t size) {
  return fd < 0 ? ::getxattr(path.c_str(), name, value, size) : ::fgetxattr(fd, name, value, size);
}

// Whether the new file `fd` has the extended attributes of the file at
// `target` (access lists, security labels, the user's own), names and
// values: a file replaced by one without them would lose them.
bool sameAttributes(const std::string& target, int fd) {
  char theirs[4096];
  char ours[4096];
  ssize_t theirLength = ::listxattr(target.c_str(), theirs, sizeof theirs);
  if (theirLength < 0 && errno == ENOTSUP) theirLength = 0;
  ssize_t ourLength = ::flistxattr(fd, ours, sizeof ours);
  if (ourLength < 0 && errno == ENOTSUP) ourLength = 0;
  if (theirLength < 0 || ourLength != theirLength) return false;
  for (const char* name = theirs; name < theirs + theirLength; name += std::strlen(name) + 1) {
    char theirValue[4096];
    char ourValue[4096];
    const ssize_t a = attributeValue(target, -1, name, theirValue, sizeof theirValue);
    const ssize_t b = attributeValue(target, fd, name, ourValue, sizeof ourValue);
    if (a < 0 || a != b || std::memcmp(theirValue, ourValue, static_cast<std::size_t>(a)) != 0) {
      return false;
    }
  }
  return true;
}

// Whether a new file can stand in for the file `old` at `target`: the
// caller may write that file (as writing it in place needs), it has no other
// name (which would keep the old text) and no set-id bit (which a write in
// place may clear).
bool mayStandIn(const std::string& target, const struct stat& old) {
  return old.st_nlink == 1 && (old.st_mode & (S_ISUID | S_ISGID)) == 0 &&
         ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// Gives the new file `fd` what the file at `target` has (`old`): owner,
// group, permissions, extended attributes. False where the caller may not
// give it that owner or group, or it would differ all the same.
bool takeOver(int fd, const struct stat& old, const std::string& target) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0 && sameAttributes(target, fd);
}

// Whether two looks at a file saw the same file in the same state.
bool sameState(const struct stat& a, const struct stat& b) {
  return detail::identityOf(a) == detail::identityOf(b) && a.st_mode == b.st_mode &&
         a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_nlink == b.st_nlink;
}

// The new file `temporary` takes the place of `target`, when that is still
// the file `old` was taken from, in the same state, or still none.
SaveOutcome putInPlace(const std::string& temporary, const std::string& target,
                       const struct stat* old, FileRefusal refuseFile) {
  struct stat now;
  bool exists = false;
  if (!replaceable(target, refuseFile, now, exists)) return SaveOutcome::Failed;
  if (exists != (old != nullptr) || (exists && !sameState(now, *old))) return SaveOutcome::Again;
  if (old == nullptr) {
    if (moveWithoutReplacing(temporary, target) == 0) return SaveOutcome::Saved;
    return errno == EEXIST ? SaveOutcome::Again : SaveOutcome::Failed;
  }
  if (::rename(temporary.c_str(), target.c_str()) == 0) return SaveOutcome::Saved;
  // A folder whose sticky bit lets only a file's owner replace it.
  return errno == EPERM || errno == EACCES ? SaveOutcome::InPlace : SaveOutcome::Failed;
}

// One try of a save through a new file beside `target`.
SaveOutcome saveBeside(const std::string& target, const char* data, std::size_t size,
                       FileRefusal refuseFile) {
  struct stat old;
  bool existed = false;
  if (!replaceable(target, refuseFile, old, existed)) return SaveOutcome::Failed;
  if (existed && !mayStandIn(target, old)) return SaveOutcome::InPlace;
  // In place of a file: private to its maker from the start, so that nobody
  // else can open it before it has the file's permissions. In place of none:
  // made as a plain create makes a file in that folder, with what the file
  // mask or the folder's default access list gives it.
  const auto [folder, name] = splitPath(target);
  const mode_t mode = existed ? 0600 : 0666;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + detail::besideName(name);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  // A folder that takes no new file.
  if (fd < 0) return SaveOutcome::InPlace;
  detail::fileStep(FileStep::TemporaryMade, temporary.c_str());
  SaveOutcome outcome = SaveOutcome::Saved;
  if (!writeAll(fd, data, size)) {
    outcome = SaveOutcome::Failed;
  } else if (existed && !takeOver(fd, old, target)) {
    outcome = SaveOutcome::InPlace;
  } else if (::fsync(fd) != 0) {
    outcome = SaveOutcome::Failed;
  }
  if (::close(fd) != 0 && outcome == SaveOutcome::Saved) outcome = SaveOutcome::Failed;
  if (outcome == SaveOutcome::Saved) {
    detail::fileStep(FileStep::TemporaryReady, temporary.c_str());
    outcome = putInPlace(temporary, target, existed ? &old : nullptr, refuseFile);
  }
  if (outcome != SaveOutcome::Saved) {
    const int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return outcome;
  }
  // The new name itself reaches the disk.
  const int folderFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return outcome;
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

bool saveFile(const char* path, const char* data, std::size_t size, bool, FileRefusal refuseFile) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) {
    errno = ENOENT;
    return false;
  }
  // A link stays a link: the file it leads to is the one saved.
  const std::string target = followLinks(path);
  return detail::saveWithTries([&] { return saveBeside(target, data, size, refuseFile); },
                               [&] {
                                 return detail::writeInPlace(target.c_str(), data, size,
                                                             refuseFile);
                               });
}

bool removeFileOf(const char* path, const FileIdentity& identity) {
  if (path == nullptr || *path == '\0') return false;
  const std::string target = followLinks(path);
  struct stat info;
  if (::stat(target.c_str(), &info) != 0 || !(detail::identityOf(info) == identity)) return false;
  detail::fileStep(FileStep::RemovalChecked, target.c_str());
  // Another file may take the path between that look and a removal by
  // path: the file is moved aside under a name of the platform's own, and
  // removed only when the file moved is the one named.
  const auto [folder, name] = splitPath(target);
  std::string aside;
  int moved = -1;
  for (int attempt = 0; attempt < 100 && moved != 0; ++attempt) {
    aside = folder + detail::besideName(name);
    moved = moveWithoutReplacing(target, aside);
    if (moved != 0 && errno != EEXIST) return false;
  }
  if (moved != 0) return false;
  if (::lstat(aside.c_str(), &info) == 0 && detail::identityOf(info) == identity &&
      ::unlink(aside.c_str()) == 0) {
    return true;
  }
  // Another file: it goes back to its path, unless yet another took that
  // path meanwhile (it then stays under the name it was moved to).
  moveWithoutReplacing(aside, target);
  return false;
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

OutputFile::Room OutputFile::reserve(std::int64_t length) {
  if (!isOpen() || length < 0) {
    errno = EBADF;
    return Room::Missing;
  }
  // A write past the limit fails (or ends the process, where SIGXFSZ is not
  // ignored) part way through the text.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(length) > limit.rlim_cur) {
    errno = EFBIG;
    return Room::Missing;
  }
  if (length == 0) return Room::Had;
  const int fd = static_cast<int>(handle_);
  int r;
  do {
    r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r == 0) return Room::Had;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return Room::NotReservable;
  // Blocks reserved past the end before the call failed go again (a cut to
  // the same length drops them); those it gave the holes within stay, read
  // as zeros as before.
  const int error = errno;
  const std::int64_t end = size();
  if (end >= 0 && end < length) truncate(end);
  errno = error;
  return Room::Missing;
}

std::int64_t OutputFile::size() const {
  struct stat info;
  if (!isOpen() || ::fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool OutputFile::flush() { return isOpen() && ::fsync(static_cast<int>(handle_)) == 0; }

bool OutputFile::close() {
  if (!isOpen()) return true;
  const int fd = static_cast<int>(handle_);
  handle_ = kNone;
  // The descriptor is released even when close reports an error; it is
  // never closed twice.
  return ::close(fd) == 0;
}

}  // namespace platform
