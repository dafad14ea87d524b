// Which files are mapped into the process, asked two ways: the system's
// list of the process's mappings (every mapped file, by device and file
// number), and the loader's list of loaded libraries, each looked at by
// its name. The second also holds where the first names a file otherwise
// than a look at its path does (an overlay file system shows the mapping's
// underlying file), and where /proc is not there. Neither takes memory of
// the heap: the check runs where memory may have run out.
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "regular_file_posix.h"

namespace platform {
namespace {

// One line of /proc/self/maps: "start-end perms offset major:minor inode
// path"; whether it maps the file `identity` names.
bool lineMaps(const char* line, const FileIdentity& identity) {
  const char* p = line;
  for (int field = 0; field < 3; ++field) {
    p = std::strchr(p, ' ');
    if (p == nullptr) return false;
    ++p;
  }
  char* end = nullptr;
  const unsigned long major = std::strtoul(p, &end, 16);
  if (end == p || *end != ':') return false;
  p = end + 1;
  const unsigned long minor = std::strtoul(p, &end, 16);
  if (end == p || *end != ' ') return false;
  p = end + 1;
  const unsigned long long inode = std::strtoull(p, &end, 10);
  if (end == p || inode == 0) return false;
  const FileIdentity mapped{static_cast<std::uint64_t>(makedev(major, minor)), inode};
  return mapped == identity;
}

bool inMappings(const FileIdentity& identity) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Whole lines are looked at; a line longer than the buffer (a long path)
  // is looked at by its start, which holds the numbers.
  char text[8192];
  std::size_t used = 0;
  bool found = false;
  bool skipping = false;  // in the rest of a line already looked at
  for (;;) {
    const ssize_t n = ::read(fd, text + used, sizeof text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    text[used] = '\0';
    char* line = text;
    for (char* newline; (newline = std::strchr(line, '\n')) != nullptr; line = newline + 1) {
      *newline = '\0';
      if (!skipping && lineMaps(line, identity)) found = true;
      skipping = false;
    }
    used = static_cast<std::size_t>(text + used - line);
    if (used == sizeof text - 1) {
      if (!skipping && lineMaps(line, identity)) found = true;
      skipping = true;
      used = 0;
    } else {
      std::memmove(text, line, used);
    }
    if (found) break;
  }
  ::close(fd);
  return found;
}

int libraryIs(dl_phdr_info* info, std::size_t, void* data) {
  const auto& identity = *static_cast<const FileIdentity*>(data);
  // The program itself has no name in the list.
  const char* name =
      info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
  struct stat file;
  return ::stat(name, &file) == 0 && detail::identityOf(file) == identity ? 1 : 0;
}

}  // namespace

bool mappedIntoProcess(const FileIdentity& identity) {
  FileIdentity wanted = identity;
  return inMappings(identity) || ::dl_iterate_phdr(libraryIs, &wanted) != 0;
}

}  // namespace platform
