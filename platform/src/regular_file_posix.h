// Opening a regular file by path, shared by the data files and the library
// check of the POSIX half.
#pragma once

#include <sys/stat.h>

#include "platform/file.h"

namespace platform::detail {

// The descriptor of the regular file at `path` opened with `access` (O_RDONLY,
// O_WRONLY, O_RDWR), or -1 with errno set: EISDIR or EINVAL for a path that
// names a folder, a pipe, a device or a socket. Such a path is refused
// before anything is opened where it can be told, the open never waits on a
// pipe, and what it opened is looked at again. With `create` a missing file
// is made, and emptied unless `keep` is set (only once it is known to be a
// regular file). A file that `refuse` (when given) refuses is closed again
// untouched, with errno EBUSY.
int openRegularDescriptor(const char* path, int access, bool create, bool keep,
                          FileRefusal refuse = nullptr);

// The identity of the file behind the status `info`.
inline FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform::detail
