#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/image_check.h"

namespace platform {
namespace {

bool readAt(const void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const int fd = *static_cast<const int*>(context);
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file got shorter
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

LibraryFile::LibraryFile(const char* path) : loadPath_(path != nullptr ? path : ""), file_(-1) {
  // A device or a pipe is refused without opening it (opening some has
  // effects of its own); the open never waits, and what it opened is
  // looked at again.
  const PathKind kind = pathKind(loadPath_.c_str());
  if (kind == PathKind::Folder || kind == PathKind::Other) {
    status_ = Status::NotRegular;
    return;
  }
  const int fd = ::open(loadPath_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  file_ = fd;
  struct stat info;
  if (::fstat(fd, &info) != 0) return;
  if (!S_ISREG(info.st_mode)) {
    status_ = Status::NotRegular;
    return;
  }
  const ImageSource source{static_cast<std::uint64_t>(info.st_size), readAt, &fd};
  status_ = checkImage(source) == ImageFit::CutShort ? Status::CutShort : Status::Checked;
}

LibraryFile::~LibraryFile() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

}  // namespace platform
