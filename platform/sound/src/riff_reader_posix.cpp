/*
 * Reads a RIFF file through a stdio stream. attach records the stream's size by seeking to its
 * end, and read clamps every request to that size and seeks before each fread. findForm and
 * findChunk walk the little-endian chunk headers using read alone, and each fills a RiffChunk
 * whose available field caps the declared size at what the file or parent really holds.
 */
#include "platform/riff_reader.h"

#include <algorithm>
#include <cstring>


namespace platform::sound {
namespace {

std::uint32_t littleEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

}  // namespace

bool RiffReader::attach() {
  if (fseeko(file_, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file_);
  if (end < 0) return false;
  fileSize_ = std::uint64_t(end);
  return true;
}

void RiffReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  fileSize_ = 0;
}

std::size_t RiffReader::read(std::uint64_t offset, void* into, std::size_t bytes) {
  // An offset at or past the recorded end returns 0 without seeking, and a request running past
  // the end is cut short.
  if (file_ == nullptr || offset >= fileSize_) return 0;
  bytes = std::size_t(std::min<std::uint64_t>(bytes, fileSize_ - offset));
  if (fseeko(file_, off_t(offset), SEEK_SET) != 0) return 0;
  return std::fread(into, 1, bytes, file_);
}

bool RiffReader::findForm(const char (&form)[5], RiffChunk* riff) {
  unsigned char header[12];
  if (read(0, header, sizeof header) != sizeof header) return false;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, form, 4) != 0) return false;
  std::memcpy(riff->id, header, 4);
  riff->offset = 8;
  riff->size = littleEndian32(header + 4);
  // A header claiming 1000 bytes in a 100-byte file gives available 92, since the first 8 bytes
  // are the RIFF header.
  riff->available = std::min<std::uint64_t>(riff->size, fileSize_ - 8);
  return riff->available >= 4;
}

bool RiffReader::findChunk(const RiffChunk& parent, const char (&id)[5], RiffChunk* chunk) {
  const std::uint64_t end = parent.offset + parent.available;
  // A form's first four data bytes hold its form type, so its child chunks start after them.
  std::uint64_t at = parent.offset + (parent.isForm() ? 4 : 0);
  while (at + 8 <= end) {
    unsigned char header[8];
    if (read(at, header, sizeof header) != sizeof header) return false;
    const std::uint32_t size = littleEndian32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      std::memcpy(chunk->id, header, 4);
      chunk->offset = at + 8;
      chunk->size = size;
      chunk->available = std::min<std::uint64_t>(size, end - chunk->offset);
      return true;
    }
    // Chunk bodies are padded to even length: a 3-byte chunk whose header sits at 12 moves the
    // search to 12 + 8 + 3 + 1 = 24.
    at += 8 + std::uint64_t(size) + (size & 1u);
  }
  return false;
}

}  // namespace platform::sound
