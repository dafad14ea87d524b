/*
 * Opens a library file read-only, refusing anything but a regular file, and checks its image
 * through positioned reads, keeping the outcome in status_. The constructor hands checkImage the
 * file's size, readAt and a pointer to the descriptor, which file_ holds open until the destructor
 * closes it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/image_check.h"
#include "regular_file_posix.h"

namespace platform {
namespace {

bool readAt(const void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const int fd = *static_cast<const int*>(context);
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
    // pread reads at the given offset without moving the descriptor's position, and an interrupted
    // read is retried as it was.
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
  const int fd = detail::openRegularDescriptor(loadPath_.c_str(), O_RDONLY, false, false);
  if (fd < 0) {
    // Other open failures leave status_ untouched.
    if (errno == EISDIR || errno == EINVAL) status_ = Status::NotRegular;
    return;
  }
  file_ = fd;
  struct stat info;
  if (::fstat(fd, &info) != 0) return;
  const ImageSource source{static_cast<std::uint64_t>(info.st_size), readAt, &fd};
  status_ = checkImage(source) == ImageFit::CutShort ? Status::CutShort : Status::Checked;
}

LibraryFile::~LibraryFile() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

}  // namespace platform
