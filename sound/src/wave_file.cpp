#include "wave_file.h"

#include <cstring>

namespace wavplay {

using platform::sound::RiffChunk;
using platform::sound::RiffReader;

namespace {
// The part of the format record every "fmt " chunk has; the extra-size field
// after it exists only in longer chunks.
constexpr std::uint64_t kBaseFormatBytes = 16;
}  // namespace

WaveCheck readWave(RiffReader& file, WaveSound* sound) {
  RiffChunk riff, fmt, data;
  if (!file.findForm("WAVE", &riff) || !file.findChunk(riff, "fmt ", &fmt) ||
      fmt.available < kBaseFormatBytes)
    return WaveCheck::NotPcm;

  // Never read past the chunk: a 16-byte chunk leaves the extra size at 0.
  unsigned char record[sizeof(platform::sound::WaveFormat)] = {};
  const std::size_t want = fmt.available < sizeof record ? std::size_t(fmt.available) : sizeof record;
  if (file.read(fmt.offset, record, want) != want) return WaveCheck::NotPcm;
  platform::sound::WaveFormat& f = sound->format;
  std::memcpy(&f, record, sizeof record);
  if (f.formatTag != platform::sound::kFormatPcm) return WaveCheck::NotPcm;

  if (!file.findChunk(riff, "data", &data)) return WaveCheck::NoSound;
  if (f.channels == 0 || (f.bitsPerSample != 8 && f.bitsPerSample != 16) ||
      f.blockAlign != f.channels * (f.bitsPerSample / 8u))
    return WaveCheck::NoSound;
  // A size beyond the file is cut to what the file holds, in whole frames.
  const std::uint64_t bytes = data.available - data.available % f.blockAlign;
  if (bytes == 0) return WaveCheck::NoSound;
  sound->dataOffset = data.offset;
  sound->dataBytes = std::uint32_t(bytes);
  return WaveCheck::Ok;
}

}  // namespace wavplay
