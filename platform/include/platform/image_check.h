// Checking a library file against its own headers before the system's loader
// maps it.
//
// The loader maps the parts of a library file that its headers name (ELF: the
// file range of each loadable segment; PE: the headers and each section's raw
// data). A file that ends before one of them is a file cut short: on Linux
// the pages past its end fault when touched (the process dies with SIGBUS
// inside the loader), and the part of the last page past the end reads as
// zeros (the library loads with zeroed data); on Windows a cut inside the
// last section's raw data loads as well. Such a file is refused before the
// loader sees it. Only the headers are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What a library file's own headers say about its length.
enum class ImageFit {
  Fits,        // every part the loader maps lies within the file
  CutShort,    // the headers, or a part the loader maps, reach past the end
               // of the file (or could not be read)
  NotAnImage,  // no ELF or PE headers: the loader decides
};

// A file of `size` bytes, read through `read`: it fills `buffer` with the
// `length` bytes at `offset` and returns false when it cannot. The check
// asks only for ranges within the `size` bytes, at most 4096 bytes at once.
struct ImageSource {
  std::uint64_t size;
  bool (*read)(const void* context, std::uint64_t offset, void* buffer, std::size_t length);
  const void* context;
};

ImageFit checkImage(const ImageSource& source);

// The same check over `size` bytes in memory.
ImageFit checkImageBytes(const void* bytes, std::size_t size);

// A library file opened before the loader sees it and checked through that
// one descriptor (handle): a folder, a named pipe, a device or a socket is
// refused without reading, as is a file cut short. The file stays open until
// the object goes, so a load done while it lives opens a file that exists
// (on Windows, one that nobody may write, rename or delete meanwhile).
class LibraryFile {
 public:
  enum class Status {
    Unopened,    // nothing could be opened at the path: the loader says why
    NotRegular,  // a folder, a named pipe, a device or a socket
    CutShort,    // the file ends before a part its headers map
    Checked,     // what the loader maps lies within the file (or the file
                 // has no headers the check knows: the loader decides)
  };

  explicit LibraryFile(const char* path);
  ~LibraryFile();
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  Status status() const { return status_; }

  // The path to hand to the loader for the file that was checked. POSIX: the
  // path as given. Windows: the full path, with ".dll" added to a file name
  // without an extension (the loader adds it to such a name itself).
  const std::string& loadPath() const { return loadPath_; }

  // Why a file that is not Checked is no library, for error texts.
  const char* refusal() const;

 private:
  Status status_ = Status::Unopened;
  std::string loadPath_;
  std::intptr_t file_;  // descriptor (POSIX) or handle (Windows); invalid when not open
};

}  // namespace platform
