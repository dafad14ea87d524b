// The RIFF reader over the system's multimedia file functions. The file is
// opened by openRegularFile, which looks at the path first and checks what
// it opened (a folder, a pipe or a device is refused, nothing waits); the
// multimedia file functions then read that same open file through its
// handle, so no second open by name can reach something else.
#include <io.h>
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "platform/riff_reader.h"

namespace platform::sound {
namespace {

HMMIO parserOf(void* parser) { return static_cast<HMMIO>(parser); }

FOURCC fourcc(const char* id) { return mmioFOURCC(id[0], id[1], id[2], id[3]); }

// The multimedia functions address the file with 32-bit signed offsets.
constexpr std::uint64_t kMaxOffset = 0x7FFFFFFF;

}  // namespace

bool RiffReader::attach() {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) return false;
  fileSize_ = std::uint64_t(size.QuadPart);
  // No file name: the standard I/O procedure then reads the open file whose
  // handle stands in adwInfo[0]. Reads go through a buffer of its own.
  MMIOINFO info{};
  info.adwInfo[0] = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(handle));
  parser_ = mmioOpenA(nullptr, &info, MMIO_READ | MMIO_ALLOCBUF);
  return parser_ != nullptr;
}

void RiffReader::close() {
  // The handle belongs to the stream: the parser lets go of it, the stream
  // closes it.
  if (parser_ != nullptr) mmioClose(parserOf(parser_), MMIO_FHOPEN);
  parser_ = nullptr;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  fileSize_ = 0;
}

std::size_t RiffReader::read(std::uint64_t offset, void* into, std::size_t bytes) {
  if (parser_ == nullptr || offset >= fileSize_ || offset > kMaxOffset) return 0;
  bytes = std::size_t(std::min<std::uint64_t>({bytes, fileSize_ - offset, kMaxOffset}));
  const HMMIO mmio = parserOf(parser_);
  if (mmioSeek(mmio, LONG(offset), SEEK_SET) != LONG(offset)) return 0;
  const LONG got = mmioRead(mmio, static_cast<HPSTR>(into), LONG(bytes));
  return got > 0 ? std::size_t(got) : 0;
}

bool RiffReader::findForm(const char (&form)[5], RiffChunk* riff) {
  if (parser_ == nullptr) return false;
  const HMMIO mmio = parserOf(parser_);
  if (mmioSeek(mmio, 0, SEEK_SET) != 0) return false;
  MMCKINFO chunk{};
  chunk.fccType = fourcc(form);
  // The search would go on past a RIFF chunk of another form; only the one
  // at the start of the file counts.
  if (mmioDescend(mmio, &chunk, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR ||
      chunk.dwDataOffset != 8)
    return false;
  std::memcpy(riff->id, "RIFF", 4);
  riff->offset = chunk.dwDataOffset;
  riff->size = chunk.cksize;
  riff->available = std::min<std::uint64_t>(riff->size, fileSize_ - riff->offset);
  return riff->available >= 4;
}

bool RiffReader::findChunk(const RiffChunk& parent, const char (&id)[5], RiffChunk* chunk) {
  if (parser_ == nullptr) return false;
  const HMMIO mmio = parserOf(parser_);
  const std::uint64_t end = parent.offset + parent.available;
  const std::uint64_t first = parent.offset + (parent.isForm() ? 4 : 0);
  if (end > kMaxOffset || mmioSeek(mmio, LONG(first), SEEK_SET) != LONG(first)) return false;
  // The search ends where the parent's data ends in the file.
  MMCKINFO outer{};
  outer.ckid = fourcc(parent.id);
  outer.cksize = DWORD(parent.available);
  outer.dwDataOffset = DWORD(parent.offset);
  MMCKINFO found{};
  found.ckid = fourcc(id);
  if (mmioDescend(mmio, &found, &outer, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) return false;
  if (found.dwDataOffset > end) return false;
  std::memcpy(chunk->id, id, 4);
  chunk->offset = found.dwDataOffset;
  chunk->size = found.cksize;
  chunk->available = std::min<std::uint64_t>(found.cksize, end - chunk->offset);
  // Back out to the parent's level; the chunk's data is read by offset.
  mmioAscend(mmio, &found, 0);
  return true;
}

}  // namespace platform::sound
