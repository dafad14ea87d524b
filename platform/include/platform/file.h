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

#include <cstddef>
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

// What makes a file the same file whatever path, link or name reaches it:
// the device or volume that holds it and its number there.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A caller's say on which files it does not want written: true refuses the
// file of that identity. Asked about an existing file before anything is
// written to it or it is emptied.
using FileRefusal = bool (*)(const FileIdentity&);

// Opens the file at `path` (links followed) as a C stream, with `mode` one of
// the stream modes "r", "rb" (an existing file, for reading) or "w", "wb",
// "w+", "w+b" (created when missing, emptied when present; "+" also for
// reading back). Returns null when the path cannot be opened that way, names
// something other than a regular file, or names a file that `refuse` (when
// given, for the modes that write) refuses; a refused existing target is left
// as it was (nothing written, not emptied). Any other mode is refused.
std::FILE* openRegularFile(const char* path, const char* mode, FileRefusal refuse = nullptr);

// Makes `size` bytes at `data` the whole content of the regular file at
// `path` (links followed; created when missing), with everything else of
// the file as writing it in place would leave it: who may write it, its
// owner, group and permissions, its other names. Where a new file beside it
// can give exactly that (the caller may write the file, it has no other
// name, the new file can take its owner, group, permissions and extended
// attributes, and the folder takes a new file), the bytes go into a new
// file, private to its maker until it takes the file's permissions and
// owner, flushed to the disk, which then takes the file's place in one
// step: the file is whole, old or new, whatever happens in between. A
// missing file is made that way too, beside it as a plain create would
// make it (mode 0666 less the file mask, or the folder's default access
// list), and takes the path only while no other file has it. Otherwise the
// file itself is written, its old content untouched until the room for the
// new is had: the blocks for every byte of the new length are reserved
// (OutputFile::reserve; false, the file as it was, where they or the
// process's file-size limit fall short), the part of the bytes beyond its
// old length is written and flushed (where it does not all reach the disk,
// the file is cut back to its old length, as it was), then the rest goes
// over the old content and the file is cut to the new length. A file system
// that reserves no blocks ahead (copy-on-write ones among them) may still
// stop the rest part way: the file then holds the new text's head over the
// old rest, as it does where the process ends while it writes.
// With `text`, each "\n" is written as the system's line end ("\r\n" on
// Windows). False when the path names something other than a regular file,
// when `refuse` refuses the file it names, or when the bytes cannot all be
// written; no new file is left beside it, and a file that was missing is
// missing again.
bool saveFile(const char* path, const char* data, std::size_t size, bool text,
              FileRefusal refuse = nullptr);

// Removes the file at `path` when it is the file `identity` names (links
// followed: the file a link leads to is removed, not the link); false when
// the path reaches another file or none, or the system refuses. Only that
// file is ever removed, also when another takes its place meanwhile: on
// Linux it is first moved aside under a name of its own in its folder, and
// looked at there (another file is moved back).
bool removeFileOf(const char* path, const FileIdentity& identity);

// Whether the file `identity` names is mapped into this process: a library
// loaded by anyone (the program, the libraries it links, those loaded since)
// or another file mapped into memory. Writing to such a file changes the
// process's own code or data under it, and emptying it ends the process
// (SIGBUS). A FileRefusal. On Windows the system itself refuses to open a
// mapped image for writing (a sharing violation), and this says false.
bool mappedIntoProcess(const FileIdentity& identity);

// For tests: a function called where a save or a removal is between two of
// its steps, with the path it is about to act on, so that a test can look
// at the files or change them just then. None by default; set it only while
// no other thread saves or removes.
enum class FileStep {
  TemporaryMade,   // a save made its new file (`path`), nothing written yet
  TemporaryReady,  // that file holds the bytes, flushed, with the target's permissions
                   // and owner; next it takes the target's place
  RemovalChecked,  // a removal found its file at `path`; next it removes it
};
using FileStepHook = void (*)(FileStep step, const char* path);
void setFileStepHook(FileStepHook hook);

// What the file system says about the file at `path` (links followed): its
// creation time in seconds since 1970-01-01 UTC (the last modification where
// the file system keeps no creation time) and its size in bytes. False, and
// nothing written, when the path cannot be described.
bool describeFile(const char* path, std::int64_t& createdSeconds, std::int64_t& size);

// A regular file written at given positions. Every write goes to the system
// as it is made, with no stream buffer in between, so a write the system
// refuses (a full disk, a file-size limit) is known at that write, and what
// the file holds is exactly what the writes that succeeded put there. Closed
// when it goes.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { close(); }
  OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  OutputFile& operator=(OutputFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file at `path` (links followed) for writing, created when
  // missing and NOT emptied, with the checks of openRegularFile: false for
  // anything other than a regular file, a file that `refuse` refuses (both
  // left as they were) or a file that cannot be opened. A file already open
  // is closed first.
  bool open(const char* path, FileRefusal refuse = nullptr);
  bool isOpen() const { return handle_ != kNone; }
  // False when the system cannot say.
  bool identity(FileIdentity& out) const;
  // Writes `size` bytes at `position`; returns how many reached the system,
  // fewer than `size` when it took no more.
  std::size_t writeAt(std::int64_t position, const void* data, std::size_t size) {
    if (!isOpen() || position < 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const std::size_t n =
          writeSome(position + static_cast<std::int64_t>(done), bytes + done, size - done);
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  // Sets the length of the file (cuts it or extends it with zero bytes).
  bool truncate(std::int64_t length);
  // Whether the file can take `length` bytes from its start before any of
  // them is written: the process may write a file of that length (its
  // file-size limit), and every byte of [0, length) has its block, the
  // file's holes too, reserved where the file system reserves blocks ahead
  // (on Windows: beyond the file's end, for a file neither sparse nor
  // compressed). The file's length and content stay as they were.
  enum class Room {
    Had,
    Missing,        // the limit or the blocks fall short; errno says which
    NotReservable,  // the file system reserves no blocks ahead: a write may
                    // still find the disk full
  };
  Room reserve(std::int64_t length);
  // The length of the file; -1 when the system cannot say.
  std::int64_t size() const;
  // Sends what was written to the disk; false when the system reports a
  // failure (a full disk may show only here, where it allocates late).
  bool flush();
  // False when the system reports a failure; the file is closed either way.
  bool close();

 private:
  // One write at `position` of at most `size` bytes; the bytes the system
  // took, 0 when it took none.
  std::size_t writeSome(std::int64_t position, const char* data, std::size_t size);

  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // the descriptor or the system's handle
};

}  // namespace platform
