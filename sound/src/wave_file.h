// Locates the format and the sound bytes of a PCM wave file.
#pragma once

#include <cstdint>

#include "platform/sound_device.h"
#include "platform/riff_reader.h"

namespace wavplay {

enum class WaveCheck {
  Ok,
  NotPcm,   // not a RIFF/WAVE file, no readable "fmt " chunk, or not PCM
  NoSound,  // no "data" chunk, no whole frame in it, or a format no buffer can hold
};

struct WaveSound {
  platform::sound::WaveFormat format{};
  std::uint64_t dataOffset = 0;  // of the sound bytes in the file
  std::uint32_t dataBytes = 0;   // whole frames only, all inside the file
};

WaveCheck readWave(platform::sound::RiffReader& file, WaveSound* sound);

}  // namespace wavplay
