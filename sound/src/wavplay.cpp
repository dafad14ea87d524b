// The wave sound player: one device and one looping sound buffer per process.
// The host calls from one thread; nothing here takes a lock.
//
// Memory that runs out never ends the host: the exports that reach the
// sound layer run through platform::hostCall (platform/host_call.h) and
// answer their failure result when memory runs out or when the calling
// thread's first call comes while the heap is exhausted.
#include <cmath>
#include <cstdint>

#include "platform/export.h"
#include "platform/host_call.h"
#include "platform/sound_device.h"
#include "platform/riff_reader.h"
#include "wave_file.h"

namespace ps = platform::sound;

namespace {

// LoadWave results.
constexpr std::int32_t kLoaded = 1;
constexpr std::int32_t kCannotOpen = -1;
constexpr std::int32_t kNotPcm = -2;
constexpr std::int32_t kNoSoundBuffer = -3;

constexpr std::int32_t kVersion = 651;
constexpr char kDefaultWavePath[] = "c:\\carsound.wav";
constexpr std::uint32_t kBufferFlags =
    ps::kControlFrequency | ps::kControlPan | ps::kControlVolume | ps::kControlPositionNotify;
static_assert(kBufferFlags == 0x1E0);

ps::SoundDevice* soundDevice = nullptr;
ps::SoundBuffer* soundBuffer = nullptr;

void releaseBuffer() {
  if (soundBuffer != nullptr) soundBuffer->release();
  soundBuffer = nullptr;
}

void releaseDevice() {
  releaseBuffer();
  if (soundDevice != nullptr) soundDevice->release();
  soundDevice = nullptr;
}

// A host that unloads the library without DirectSoundRelease must not leave
// the sound playing, nor the device's output running on code that is gone.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() {
    ps::releaseAtUnload(soundDevice, soundBuffer);
    soundBuffer = nullptr;
    soundDevice = nullptr;
  }
} releaseAtUnload;

// Copies the sound bytes into the new buffer. A short read leaves silence.
bool fillBuffer(ps::RiffReader& file, const wavplay::WaveSound& sound) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  std::uint32_t bytes1 = 0, bytes2 = 0;
  if (soundBuffer->lock(0, sound.dataBytes, &part1, &bytes1, &part2, &bytes2, 0) != ps::kOk)
    return false;
  const std::size_t got = file.read(sound.dataOffset, part1, bytes1);
  if (part2 != nullptr && got == bytes1) file.read(sound.dataOffset + bytes1, part2, bytes2);
  return soundBuffer->unlock(part1, bytes1, part2, bytes2) == ps::kOk;
}

std::int32_t loadWave(const char* path) {
  if (soundDevice == nullptr) return kNoSoundBuffer;
  ps::RiffReader file;
  if (!file.open(path)) return kCannotOpen;
  wavplay::WaveSound sound;
  const wavplay::WaveCheck check = wavplay::readWave(file, &sound);
  if (check == wavplay::WaveCheck::NotPcm) return kNotPcm;

  // From here the current sound is replaced, by nothing when this one fails.
  releaseBuffer();
  if (check != wavplay::WaveCheck::Ok) return kNoSoundBuffer;
  ps::BufferDescription description{};
  description.size = sizeof description;
  description.flags = kBufferFlags;
  description.bufferBytes = sound.dataBytes;
  description.format = &sound.format;
  if (soundDevice->createBuffer(&description, &soundBuffer) != ps::kOk) {
    soundBuffer = nullptr;
    return kNoSoundBuffer;
  }
  if (!fillBuffer(file, sound)) {
    releaseBuffer();
    return kNoSoundBuffer;
  }
  return kLoaded;
}

// The play and control exports: the platform's "invalid call" without a
// sound; its "out of memory" when memory runs out.
template <typename Body>
std::int32_t control(Body&& body) {
  return platform::hostCall(
      [&] { return soundBuffer == nullptr ? ps::kInvalidCall : body(); },
      [] { return ps::kOutOfMemory; });
}

}  // namespace

extern "C" {

SIM_EXPORT std::int32_t CALLER_POPS version() { return kVersion; }

// The host binds the same function under a second name.
SIM_EXPORT std::int32_t CALLER_POPS versionNumber() { return kVersion; }

SIM_EXPORT std::int32_t CALLER_POPS echo(std::int32_t value) { return value; }

SIM_EXPORT std::int32_t CALLER_POPS DirectSoundInit(void* window) {
  return platform::hostCall(
      [&] {
        // A second call starts over: the current sound and the old device go
        // first.
        releaseDevice();
        if (ps::createDevice(&soundDevice) != ps::kOk) {
          soundDevice = nullptr;
          return 0;
        }
        return soundDevice->setCooperativeLevel(window, ps::kLevelPriority) == ps::kOk ? 1 : 0;
      },
      [] { return 0; });
}

SIM_EXPORT void CALLER_POPS DirectSoundRelease() {
  platform::hostCall([] { releaseDevice(); }, [] {});
}

// Memory that runs out leaves the current sound as it was (-1: the file
// could not be opened) or gone (-3), as for any other failure there.
SIM_EXPORT std::int32_t CALLER_POPS LoadWave(const char* path) {
  return platform::hostCall([&] { return loadWave(path); }, [] { return kCannotOpen; });
}

SIM_EXPORT std::int32_t CALLER_POPS LoadWaveDefault() { return LoadWave(kDefaultWavePath); }

SIM_EXPORT std::int32_t CALLER_POPS PlayWave() {
  return control([] {
    soundBuffer->setCurrentPosition(0);
    return soundBuffer->play(0, 0, ps::kPlayLooping);
  });
}

SIM_EXPORT std::int32_t CALLER_POPS StopWave() {
  return control([] { return soundBuffer->stop(); });
}

SIM_EXPORT std::int32_t CALLER_POPS SetFrequency(std::uint32_t frequency) {
  return control([&] { return soundBuffer->setFrequency(frequency); });
}

SIM_EXPORT std::int32_t CALLER_POPS SetRelativeFrequency(float factor) {
  return control([&] {
    ps::WaveFormat format{};
    const std::int32_t result = soundBuffer->getFormat(&format, sizeof format, nullptr);
    if (result != ps::kOk) return result;
    // Always relative to the file's own rate. The product is exact in
    // extended precision; a result that does not fit a frequency must not
    // wrap around into a valid-looking one.
    if (!std::isfinite(factor)) return ps::kInvalidParam;
    const long double frequency =
        std::trunc(static_cast<long double>(format.samplesPerSec) * factor);
    if (frequency < 0 || frequency > 4294967295.0L) return ps::kInvalidParam;
    return soundBuffer->setFrequency(static_cast<std::uint32_t>(frequency));
  });
}

SIM_EXPORT std::int32_t CALLER_POPS SetVolume(std::int32_t volume) {
  return control([&] { return soundBuffer->setVolume(volume); });
}

}  // extern "C"
