// Reads the chunk structure of a RIFF file: the outer form chunk and the
// chunks directly inside it, in any order, with the pad byte after each chunk
// of odd size. Sizes that reach past their parent (or past the end of the
// file) are cut to what is there.
//
// The POSIX half parses the chunk headers itself; the Win32 half walks them
// with the system's multimedia file functions (descend, read, ascend) over
// the same checked open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform::sound {

struct RiffChunk {
  char id[4] = {};
  std::uint64_t offset = 0;     // of the chunk's data, from the start of the file
  std::uint32_t size = 0;       // as the chunk header states it
  std::uint64_t available = 0;  // bytes of data actually inside the parent

  // A "RIFF" or "LIST" chunk: its data begins with a form type, then chunks.
  bool isForm() const;
};

class RiffReader {
 public:
  RiffReader() = default;
  ~RiffReader();
  RiffReader(const RiffReader&) = delete;
  RiffReader& operator=(const RiffReader&) = delete;

  // Opens the file for reading; false when it cannot be opened. Only a
  // regular file (links followed) is opened: a folder, a pipe or a device is
  // refused without waiting on it.
  bool open(const char* path);
  void close();

  // The "RIFF" chunk at the start of the file when its form type is `form`;
  // `form` is then the first 4 bytes of the chunk's data.
  bool findForm(const char (&form)[5], RiffChunk* riff);

  // The first chunk named `id` among the chunks directly inside `parent`
  // (after the form type when `parent` is a form chunk).
  bool findChunk(const RiffChunk& parent, const char (&id)[5], RiffChunk* chunk);

  // Reads up to `bytes` bytes at `offset`; returns the count read.
  std::size_t read(std::uint64_t offset, void* into, std::size_t bytes);

 private:
  // Sets up reading of the open file_ (size, parser); false on failure.
  bool attach();

  std::FILE* file_ = nullptr;
  void* parser_ = nullptr;  // the system's RIFF file handle over file_, where one is used
  std::uint64_t fileSize_ = 0;
};

}  // namespace platform::sound
