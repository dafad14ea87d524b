#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "beside_file.h"
#include "file_identity_win32.h"
#include "platform/file.h"

namespace platform {
namespace {

using detail::SaveOutcome;

struct StreamMode {
  const char* text;
  DWORD access;
  bool create;
  int flags;  // of the C runtime's descriptor
};

constexpr StreamMode kModes[] = {
    {"r", GENERIC_READ, false, _O_RDONLY | _O_TEXT},
    {"rb", GENERIC_READ, false, _O_RDONLY | _O_BINARY},
    {"w", GENERIC_WRITE, true, _O_WRONLY | _O_TEXT},
    {"wb", GENERIC_WRITE, true, _O_WRONLY | _O_BINARY},
    {"w+", GENERIC_READ | GENERIC_WRITE, true, _O_RDWR | _O_TEXT},
    {"w+b", GENERIC_READ | GENERIC_WRITE, true, _O_RDWR | _O_BINARY},
};

const StreamMode* findMode(const char* mode) {
  for (const StreamMode& m : kModes) {
    if (std::strcmp(m.text, mode) == 0) return &m;
  }
  return nullptr;
}

HANDLE refuse(HANDLE file, int error) {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  errno = error;
  return INVALID_HANDLE_VALUE;
}

// The handle of the regular file at `path`, or INVALID_HANDLE_VALUE. A file
// opened to be created is emptied unless `keep` is set; a file that `refuse`
// (when given) refuses is closed again untouched.
HANDLE openRegular(const char* path, const StreamMode& mode, bool keep = false,
                   FileRefusal refuseFile = nullptr) {
  // Folders and devices are refused before anything is opened or created.
  switch (pathKind(path)) {
    case PathKind::Regular:
      break;
    case PathKind::Folder:
      return refuse(INVALID_HANDLE_VALUE, EISDIR);
    case PathKind::Other:
      return refuse(INVALID_HANDLE_VALUE, EINVAL);
    case PathKind::None:
      if (!mode.create || errno != ENOENT) return refuse(INVALID_HANDLE_VALUE, ENOENT);
      break;
  }
  // The path may have changed since: what was opened is checked again, and a
  // file to be written is only emptied once it is known to be a disk file.
  const HANDLE file = CreateFileA(path, mode.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  mode.create ? OPEN_ALWAYS : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refuse(file, EACCES);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return refuse(file, EINVAL);
  }
  if (refuseFile != nullptr && refuseFile(detail::identityOf(info))) return refuse(file, EBUSY);
  if (mode.create && !keep && !SetEndOfFile(file)) return refuse(file, EIO);
  return file;
}

// Whether the file at `path` may be saved: true also when there is none
// (`exists` false). Its handle asks for no access to the content, so no
// sharing mode of another opener stands in the way of the look.
bool replaceable(const char* path, FileRefusal refuseFile, BY_HANDLE_FILE_INFORMATION& info,
                 bool& exists) {
  exists = false;
  switch (pathKind(path)) {
    case PathKind::Regular:
      break;
    case PathKind::Folder:
    case PathKind::Other:
      errno = EINVAL;
      return false;
    case PathKind::None:
      return errno == ENOENT;
  }
  const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    errno = missing ? ENOENT : EACCES;
    return missing;
  }
  const bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  if (!regular) {
    errno = EINVAL;
    return false;
  }
  if (refuseFile != nullptr && refuseFile(detail::identityOf(info))) {
    errno = EBUSY;
    return false;
  }
  exists = true;
  return true;
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Whether a new file can stand in for the file `old` at `path`: the caller
// may open it for writing (as writing it in place needs; a read-only file,
// a mapped image or a file another opener holds unshared cannot be), and it
// has no other name (which would keep the old text).
bool mayStandIn(const char* path, const BY_HANDLE_FILE_INFORMATION& old) {
  if (old.nNumberOfLinks != 1 || (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return false;
  const HANDLE file =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// One try of a save through a new file beside `path`.
SaveOutcome saveBeside(const char* path, const char* data, std::size_t size,
                       FileRefusal refuseFile) {
  BY_HANDLE_FILE_INFORMATION old;
  bool existed = false;
  if (!replaceable(path, refuseFile, old, existed)) return SaveOutcome::Failed;
  if (existed && !mayStandIn(path, old)) return SaveOutcome::InPlace;
  // Named within the limits of the file's own path; shared with nobody
  // while it is written.
  const std::string target = path;
  const std::size_t separator = target.find_last_of("/\\:");
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  const std::string folder = target.substr(0, nameStart);
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder + detail::besideName(std::string_view(target).substr(nameStart));
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  // A folder that takes no new file.
  if (file == INVALID_HANDLE_VALUE) return SaveOutcome::InPlace;
  detail::fileStep(FileStep::TemporaryMade, temporary.c_str());
  bool ok = writeAll(file, data, size) && FlushFileBuffers(file);
  ok = CloseHandle(file) != 0 && ok;
  SaveOutcome outcome = ok ? SaveOutcome::Saved : SaveOutcome::Failed;
  if (ok) {
    detail::fileStep(FileStep::TemporaryReady, temporary.c_str());
    // The file is looked at again: it may have changed meanwhile. A missing
    // file is not replaced should one appear in between.
    BY_HANDLE_FILE_INFORMATION now;
    bool exists = false;
    if (!replaceable(path, refuseFile, now, exists)) {
      outcome = SaveOutcome::Failed;
    } else if (exists != existed ||
               (exists && !(detail::identityOf(now) == detail::identityOf(old)))) {
      outcome = SaveOutcome::Again;
    } else if (existed) {
      // The file's access list, attributes and creation time stay with its
      // place; without a backup, a replacement that fails leaves the file.
      if (!ReplaceFileA(path, temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr)) {
        const DWORD error = GetLastError();
        outcome = error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED
                      ? SaveOutcome::InPlace
                      : SaveOutcome::Failed;
      }
    } else if (!MoveFileExA(temporary.c_str(), path, MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      outcome = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? SaveOutcome::Again
                                                                            : SaveOutcome::Failed;
    }
  }
  if (outcome != SaveOutcome::Saved) DeleteFileA(temporary.c_str());
  return outcome;
}

}  // namespace

PathKind pathKind(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return PathKind::None;
  }
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return PathKind::None;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return PathKind::Regular;
}

std::FILE* openRegularFile(const char* path, const char* mode, FileRefusal refuseFile) {
  if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
  const StreamMode* m = findMode(mode);
  if (m == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const HANDLE file = openRegular(path, *m, false, m->create ? refuseFile : nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), m->flags);
  if (fd < 0) {
    refuse(file, EMFILE);
    return nullptr;
  }
  // From here the descriptor owns the handle.
  std::FILE* stream = _fdopen(fd, m->text);
  if (stream == nullptr) _close(fd);
  return stream;
}

bool describeFile(const char* path, std::int64_t& createdSeconds, std::int64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (path == nullptr || !GetFileAttributesExA(path, GetFileExInfoStandard, &info)) return false;
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr std::int64_t kStepsPerSecond = 10000000;
  constexpr std::int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970
  const std::int64_t steps = (static_cast<std::int64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                             info.ftCreationTime.dwLowDateTime;
  createdSeconds = steps / kStepsPerSecond - kEpochDifference;
  size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

bool saveFile(const char* path, const char* data, std::size_t size, bool text,
              FileRefusal refuseFile) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) {
    errno = ENOENT;
    return false;
  }
  // Everything that takes memory comes before a file is made.
  std::string content;
  if (text) {
    content.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') content += '\r';
      content += data[i];
    }
    data = content.data();
    size = content.size();
  }
  return detail::saveWithTries(
      [&] {
        const SaveOutcome outcome = saveBeside(path, data, size, refuseFile);
        if (outcome == SaveOutcome::Failed) errno = EIO;
        return outcome;
      },
      [&] { return detail::writeInPlace(path, data, size, refuseFile); });
}

bool removeFileOf(const char* path, const FileIdentity& identity) {
  if (path == nullptr || *path == '\0') return false;
  const HANDLE file = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  bool removed = GetFileInformationByHandle(file, &info) && detail::identityOf(info) == identity;
  if (removed) {
    // The file is removed through the handle that was looked at: another
    // file at the path meanwhile is never reached.
    detail::fileStep(FileStep::RemovalChecked, path);
    removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                         sizeof disposition) != 0;
  }
  CloseHandle(file);
  return removed;
}

bool OutputFile::open(const char* path, FileRefusal refuseFile) {
  close();
  if (path == nullptr || *path == '\0') return false;
  constexpr StreamMode kWrite{"wb", GENERIC_WRITE, true, _O_WRONLY | _O_BINARY};
  const HANDLE file = openRegular(path, kWrite, true, refuseFile);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool OutputFile::identity(FileIdentity& out) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!isOpen() || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) {
    return false;
  }
  out = detail::identityOf(info);
  return true;
}

std::size_t OutputFile::writeSome(std::int64_t position, const char* data, std::size_t size) {
  const std::uint64_t at = static_cast<std::uint64_t>(position);
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(at & 0xffffffffu);
  where.OffsetHigh = static_cast<DWORD>(at >> 32);
  const DWORD piece = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, piece, &written, &where)) return 0;
  return written;
}

bool OutputFile::truncate(std::int64_t length) {
  if (!isOpen() || length < 0) return false;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER at;
  at.QuadPart = length;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

OutputFile::Room OutputFile::reserve(std::int64_t length) {
  if (!isOpen() || length < 0) {
    errno = EBADF;
    return Room::Missing;
  }
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // A file that is neither sparse nor compressed has its clusters up to its
  // end; the others may need new ones for any write, which the system does
  // not reserve ahead.
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER end;
  if (!GetFileInformationByHandle(file, &info) || !GetFileSizeEx(file, &end)) {
    errno = EIO;
    return Room::Missing;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0) {
    return Room::NotReservable;
  }
  if (length <= end.QuadPart) return Room::Had;
  // The clusters beyond the end, allocated without moving the end (an
  // allocation below the end would cut the file, which this never asks).
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = length;
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    return Room::Had;
  }
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      return Room::Missing;
    default:
      return Room::NotReservable;
  }
}

std::int64_t OutputFile::size() const {
  LARGE_INTEGER size;
  if (!isOpen() || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return -1;
  return size.QuadPart;
}

bool OutputFile::flush() {
  return isOpen() && FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0;
}

bool OutputFile::close() {
  if (!isOpen()) return true;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = kNone;
  return CloseHandle(file) != 0;
}

}  // namespace platform
