// Opening data files by path, refusing everything that is not a regular file.
//
// Paths come from the host and may name anything: a folder, a named pipe, a
// device, a socket. None of these holds a data file, and opening some of them
// has effects of its own (a pipe without a partner waits forever, a device may
// never reach its end). These functions look at the path first and refuse
// such a target before any byte is read or written; where that look and the
// open cannot be one step, the open itself never waits and the opened object
// is checked again.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// What a path names, links followed.
enum class PathKind {
  None,     // nothing that can be looked at; errno says why (ENOENT: missing)
  Regular,  // a regular file
  Folder,
  Other,    // a named pipe, a device, a socket
};
PathKind pathKind(const char* path);

// Opens the file at `path` (links followed) as a C stream, with `mode` one of
// the stream modes "r", "rb" (an existing file, for reading) or "w", "wb",
// "w+", "w+b" (created when missing, emptied when present; "+" also for
// reading back). Returns null when the path cannot be opened that way or
// names something other than a regular file; a refused existing target is
// left as it was (nothing written, not emptied). Any other mode is refused.
std::FILE* openRegularFile(const char* path, const char* mode);

// What the file system says about the file at `path` (links followed): its
// creation time in seconds since 1970-01-01 UTC (the last modification where
// the file system keeps no creation time) and its size in bytes. False, and
// nothing written, when the path cannot be described.
bool describeFile(const char* path, std::int64_t& createdSeconds, std::int64_t& size);

}  // namespace platform
