// 64-bit positions on C streams, for the data-file writer and the text reader.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kinetra::fileio {

inline std::int64_t tell(std::FILE* f) {
#if defined(_WIN32)
  return _ftelli64(f);
#else
  return static_cast<std::int64_t>(ftello(f));
#endif
}

// 0 on success.
inline int seek(std::FILE* f, std::int64_t position, int whence = SEEK_SET) {
#if defined(_WIN32)
  return _fseeki64(f, position, whence);
#else
  return fseeko(f, static_cast<off_t>(position), whence);
#endif
}

// Size of a seekable stream, or -1; the position is restored.
inline std::int64_t size(std::FILE* f) {
  std::int64_t here = tell(f);
  if (here < 0 || seek(f, 0, SEEK_END) != 0) return -1;
  std::int64_t end = tell(f);
  if (seek(f, here) != 0) return -1;
  return end;
}

}  // namespace kinetra::fileio
