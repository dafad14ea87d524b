/*
 * Plays sound on POSIX by mixing in software. A Device owns a shared Mixer, each Buffer edits one
 * Voice in it, and the sink chosen at open pulls interleaved stereo 16-bit frames through
 * Mixer::render. Every voice field is read and written under Mixer::mutex, which render holds for
 * a whole pull, so buffer calls wait for a mix pass to finish. Buffers share ownership of the
 * mixer and of their voice. Releasing a buffer drops its voice from the mix, and releasing the
 * device closes the sink and then clears every voice.
 */
#include "platform/sound_device.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/sound_sink.h"

namespace platform::sound {
namespace {

// createBuffer rejects any description flag outside this set; of these, only the frequency and
// volume flags gate calls below.
constexpr std::uint32_t kKnownFlags =
    kControlFrequency | kControlPan | kControlVolume | kControlPositionNotify;

// What the mixer needs of one buffer; guarded by Mixer::mutex.
struct Voice {
  WaveFormat format{};
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> data;
  std::uint32_t frames = 0;      // whole frames in data
  // Upper 32 bits hold the frame index and lower 32 the fraction, so 1.5 frames is 0x1'80000000.
  std::uint64_t position = 0;    // in frames, 32.32 fixed point
  std::uint32_t frequency = 0;   // kFrequencyOriginal or the set rate
  std::int32_t volume = kVolumeMax;
  bool playing = false;
  bool looping = false;
};

// Returns the sample scaled to about -1..1. 8-bit data is unsigned around 128 (0x80 gives 0.0),
// and 16-bit is read as int16 and divided by 32768. The caller must pass a frame below frames.
double sampleAt(const Voice& v, std::uint32_t frame, unsigned channel) {
  const std::uint8_t* p = v.data.data() + std::size_t(frame) * v.format.blockAlign +
                          channel * (v.format.bitsPerSample / 8u);
  if (v.format.bitsPerSample == 8) return (int(p[0]) - 128) / 128.0;
  std::int16_t s;
  std::memcpy(&s, p, 2);
  return s / 32768.0;
}

// Volume is in hundredths of a decibel: -600 gives 10^-0.3, about 0.501, and anything at or below
// kVolumeMin is silence.
double gainOf(std::int32_t volume) {
  return volume <= kVolumeMin ? 0.0 : std::pow(10.0, volume / 2000.0);
}

// Adds `count` frames of `v`, resampled to `rate`, into the stereo sums.
void mixVoice(Voice& v, double* sums, std::uint32_t count, std::uint32_t rate) {
  if (!v.playing || v.frames == 0) return;
  const std::uint32_t frequency =
      v.frequency == kFrequencyOriginal ? v.format.samplesPerSec : v.frequency;
  // Source frames per output frame in 32.32: a 22050 Hz voice at output rate 44100 steps
  // 0x80000000, half a frame.
  const std::uint64_t step = (std::uint64_t(frequency) << 32) / rate;
  const std::uint64_t end = std::uint64_t(v.frames) << 32;
  const double gain = gainOf(v.volume);
  const bool stereo = v.format.channels == 2;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto frame = std::uint32_t(v.position >> 32);
    const double frac = double(v.position & 0xFFFFFFFFu) / 4294967296.0;
    std::uint32_t next = frame + 1;
    // At the last frame, interpolation blends toward frame 0 when looping; otherwise it repeats
    // the last sample so it never reads past data.
    if (next >= v.frames) next = v.looping ? 0 : frame;
    for (unsigned c = 0; c < 2; ++c) {
      // A mono voice feeds its one channel to both left and right.
      const unsigned channel = stereo ? c : 0;
      const double a = sampleAt(v, frame, channel);
      const double b = sampleAt(v, next, channel);
      sums[2 * i + c] += (a + (b - a) * frac) * gain;
    }
    v.position += step;
    if (v.position >= end) {
      if (v.looping) {
        // Looping keeps the overshoot: with 10 frames, a position of 10.5 resumes at 0.5.
        v.position %= end;
      } else {
        // A one-shot voice that passes its end stops and rewinds, adding nothing more in this
        // pass.
        v.playing = false;
        v.position = 0;
        return;
      }
    }
  }
}

// Frames mixed at a time.
constexpr std::uint32_t kMixFrames = 1024;

// The device's mixing state, shared by the device, its buffers and the sink
// thread. Buffers keep it alive, so a buffer outliving its device is safe.
struct Mixer {
  std::mutex mutex;
  std::vector<std::shared_ptr<Voice>> voices;
  // Made with the mixer: the sink's thread takes no memory, since it could
  // not report running out of it.
  std::vector<double> sums = std::vector<double>(std::size_t(kMixFrames) * 2);
  // Output rate that mixVoice divides by; Device::open sets it to what the sink reports.
  std::uint32_t rate = 44100;

  // Fills count interleaved stereo frames in steps of kMixFrames so sums never grows: 2500 frames
  // go as 1024, 1024 and 452.
  void render(std::int16_t* out, std::uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    while (count > 0) {
      const std::uint32_t frames = std::min(count, kMixFrames);
      const std::size_t values = std::size_t(frames) * 2;
      std::fill_n(sums.begin(), values, 0.0);
      for (auto& v : voices) mixVoice(*v, sums.data(), frames, rate);
      for (std::size_t i = 0; i < values; ++i) {
        // Several voices may sum past ±1, so the scaled value is clamped rather than wrapped: 1.2
        // becomes 32767.
        const double scaled = std::nearbyint(sums[i] * 32768.0);
        out[i] = std::int16_t(std::clamp(scaled, -32768.0, 32767.0));
      }
      out += values;
      count -= frames;
    }
  }

  static void renderCallback(void* context, std::int16_t* out, std::uint32_t count) {
    static_cast<Mixer*>(context)->render(out, count);
  }
};

// Accepts only 8- or 16-bit PCM, mono or stereo, whose blockAlign is exactly one frame; 16-bit
// stereo needs 4.
bool validFormat(const WaveFormat& f) {
  return f.formatTag == kFormatPcm && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.blockAlign == f.channels * f.bitsPerSample / 8 && f.samplesPerSec >= kFrequencyMin &&
         f.samplesPerSec <= kFrequencyMax;
}

class Buffer final : public SoundBuffer {
 public:
  Buffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<Voice> voice)
      : mixer_(std::move(mixer)), voice_(std::move(voice)) {}

  // The locked region wraps around the buffer's end: offset 900 and 300 bytes in a 1000-byte
  // buffer give 100 bytes at 900 and 200 at 0.
  std::int32_t lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1,
                    void** part2, std::uint32_t* bytes2, std::uint32_t flags) override {
    if (part1 == nullptr || bytes1 == nullptr) return kInvalidParam;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    const auto size = std::uint32_t(voice_->data.size());
    if (flags & kLockEntireBuffer) bytes = size;
    // The size test comes before the wrap, so a region may cross the end but never covers more
    // than the whole buffer.
    if (offset >= size || bytes == 0 || bytes > size) return kInvalidParam;
    const std::uint32_t first = std::min(bytes, size - offset);
    const std::uint32_t second = bytes - first;
    if (second != 0 && (part2 == nullptr || bytes2 == nullptr)) return kInvalidParam;
    // Only one lock may be outstanding per buffer until unlock.
    if (locked_) return kInvalidCall;
    // Writers fill a copy that unlock commits under the mixer's lock, so a
    // buffer can be refilled while it plays.
    try {
      shadow_.assign(voice_->data.begin() + offset, voice_->data.begin() + offset + first);
      // Both parts sit back to back in shadow_, so the second part's pointer is shadow_.data() +
      // first.
      shadow_.insert(shadow_.end(), voice_->data.begin(), voice_->data.begin() + second);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    locked_ = true;
    lockOffset_ = offset;
    lockFirst_ = first;
    *part1 = shadow_.data();
    *bytes1 = first;
    if (part2 != nullptr) *part2 = second != 0 ? shadow_.data() + first : nullptr;
    if (bytes2 != nullptr) *bytes2 = second;
    return kOk;
  }

  // Accepts only the pointers lock handed out and counts no larger than it gave. Only bytes1 and
  // bytes2 are copied back, and the rest of the shadow is dropped.
  std::int32_t unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) override {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    if (!locked_) return kInvalidCall;
    const std::uint32_t second = std::uint32_t(shadow_.size()) - lockFirst_;
    if (part1 != shadow_.data() || bytes1 > lockFirst_ || bytes2 > second ||
        (bytes2 != 0 && part2 != shadow_.data() + lockFirst_))
      return kInvalidParam;
    std::memcpy(voice_->data.data() + lockOffset_, shadow_.data(), bytes1);
    if (bytes2 != 0) std::memcpy(voice_->data.data(), shadow_.data() + lockFirst_, bytes2);
    locked_ = false;
    // The swap frees the shadow's memory rather than only emptying it.
    std::vector<std::uint8_t>().swap(shadow_);
    return kOk;
  }

  std::int32_t getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    // Play and write cursors are both the byte offset of the current whole frame: frame 25 at
    // blockAlign 4 gives 100.
    const auto bytes = std::uint32_t(voice_->position >> 32) * voice_->format.blockAlign;
    if (play != nullptr) *play = bytes;
    if (write != nullptr) *write = bytes;
    return kOk;
  }

  std::int32_t setCurrentPosition(std::uint32_t offset) override {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    if (offset >= voice_->data.size()) return kInvalidParam;
    // The offset rounds down to a frame: byte 7 at blockAlign 4 is frame 1.
    voice_->position = std::uint64_t(offset / voice_->format.blockAlign) << 32;
    // A 10-byte buffer at blockAlign 4 has 2 frames, so offset 9 maps to frame 2 and is reset to
    // 0.
    if (voice_->position >= std::uint64_t(voice_->frames) << 32) voice_->position = 0;
    return kOk;
  }

  std::int32_t play(std::uint32_t reserved, std::uint32_t, std::uint32_t flags) override {
    // Only the looping flag is allowed and priority is ignored. Playing a voice that already plays
    // only updates its looping and keeps its position.
    if (reserved != 0 || (flags & ~kPlayLooping) != 0) return kInvalidParam;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->playing = true;
    voice_->looping = (flags & kPlayLooping) != 0;
    return kOk;
  }

  // Stopping keeps the position, so the next play resumes there.
  std::int32_t stop() override {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->playing = false;
    return kOk;
  }

  // Looping is reported only while the voice plays.
  std::int32_t getStatus(std::uint32_t* status) override {
    if (status == nullptr) return kInvalidParam;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    *status = (voice_->playing ? kStatusPlaying : 0) |
              (voice_->playing && voice_->looping ? kStatusLooping : 0);
    return kOk;
  }

  // flags are set once in createBuffer before the voice is shared, so they are read without the
  // lock.
  std::int32_t setFrequency(std::uint32_t frequency) override {
    if (!(voice_->flags & kControlFrequency)) return kControlUnavailable;
    if (frequency != kFrequencyOriginal && (frequency < kFrequencyMin || frequency > kFrequencyMax))
      return kInvalidParam;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->frequency = frequency;
    return kOk;
  }

  // kFrequencyOriginal reads back as the format's own rate.
  std::int32_t getFrequency(std::uint32_t* frequency) override {
    if (frequency == nullptr) return kInvalidParam;
    if (!(voice_->flags & kControlFrequency)) return kControlUnavailable;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    *frequency =
        voice_->frequency == kFrequencyOriginal ? voice_->format.samplesPerSec : voice_->frequency;
    return kOk;
  }

  std::int32_t setVolume(std::int32_t volume) override {
    if (!(voice_->flags & kControlVolume)) return kControlUnavailable;
    if (volume < kVolumeMin || volume > kVolumeMax) return kInvalidParam;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    voice_->volume = volume;
    return kOk;
  }

  std::int32_t getVolume(std::int32_t* volume) override {
    if (volume == nullptr) return kInvalidParam;
    if (!(voice_->flags & kControlVolume)) return kControlUnavailable;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    *volume = voice_->volume;
    return kOk;
  }

  // A null format asks for the size needed. Otherwise at most bytes of the record are copied, so a
  // short size yields a prefix of it.
  std::int32_t getFormat(WaveFormat* format, std::uint32_t bytes, std::uint32_t* written) override {
    if (format == nullptr) {
      if (written == nullptr) return kInvalidParam;
      *written = sizeof(WaveFormat);
      return kOk;
    }
    const std::uint32_t n = std::min<std::uint32_t>(bytes, sizeof(WaveFormat));
    std::memcpy(format, &voice_->format, n);  // format never changes after creation
    if (written != nullptr) *written = n;
    return kOk;
  }

  // The voice leaves the mix under the lock, so render does not touch it again. The shared
  // pointers keep the mixer and voice alive until this object is deleted.
  void release() override {
    {
      std::lock_guard<std::mutex> lock(mixer_->mutex);
      auto& voices = mixer_->voices;
      voices.erase(std::remove(voices.begin(), voices.end(), voice_), voices.end());
    }
    delete this;
  }

 private:
  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<Voice> voice_;
  std::vector<std::uint8_t> shadow_;
  bool locked_ = false;
  std::uint32_t lockOffset_ = 0;
  std::uint32_t lockFirst_ = 0;
};

class Device final : public SoundDevice {
 public:
  explicit Device(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {
    source_.context = mixer_.get();
    source_.render = &Mixer::renderCallback;
  }

  // Opens the output: an installed override first, then ALSA, then the null
  // sink (which always opens), so a machine without audio plays silently.
  bool open() {
    const SoundSinkType* candidates[3] = {nullptr, alsaSink(), nullSink()};
    // The override is looked up among the process's global symbols, so it applies only if a loaded
    // library exports it. It may still return nullptr, which leaves that slot skipped.
    if (auto hook = reinterpret_cast<SoundSinkOverride>(dlsym(RTLD_DEFAULT, SOUND_SINK_OVERRIDE_NAME)))
      candidates[0] = hook();
    for (const SoundSinkType* sink : candidates) {
      if (sink == nullptr) continue;
      std::uint32_t rate = 0;
      void* stream = nullptr;
      {
        // The rate must be in place before the sink's thread first renders.
        std::lock_guard<std::mutex> lock(mixer_->mutex);
        mixer_->rate = 44100;
      }
      if (sink->open(&source_, &rate, &stream) != 0) continue;
      // A sink reporting rate 0 is closed and passed over, since mixVoice divides by the rate.
      if (rate == 0) {
        sink->close(stream);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mixer_->mutex);
        mixer_->rate = rate;
      }
      sink_ = sink;
      stream_ = stream;
      return true;
    }
    return false;
  }

  std::int32_t setCooperativeLevel(void*, std::uint32_t level) override {
    // The window only matters for focus handling, which this layer leaves to
    // the window system; the level must still be a valid one.
    if (level < kLevelNormal || level > kLevelWritePrimary) return kInvalidParam;
    level_ = level;
    return kOk;
  }

  // The whole description is checked before anything is allocated, and the format is copied into
  // the voice.
  std::int32_t createBuffer(const BufferDescription* d, SoundBuffer** buffer) override {
    if (buffer == nullptr) return kInvalidParam;
    *buffer = nullptr;
    if (d == nullptr || d->size != sizeof(BufferDescription) || d->reserved != 0 ||
        (d->flags & ~kKnownFlags) != 0 || d->format == nullptr)
      return kInvalidParam;
    WaveFormat format;
    std::memcpy(&format, d->format, sizeof format);
    // At least one whole frame is required, so frames is never 0.
    if (!validFormat(format) || d->bufferBytes < format.blockAlign ||
        d->bufferBytes > kBufferBytesMax)
      return kInvalidParam;
    try {
      auto voice = std::make_shared<Voice>();
      voice->format = format;
      voice->flags = d->flags;
      // Starts silent: 0x80 is the midpoint of unsigned 8-bit data and 0 that of 16-bit.
      voice->data.assign(d->bufferBytes, format.bitsPerSample == 8 ? 0x80 : 0x00);
      // A trailing partial frame stays in data but is never played: 10 bytes at blockAlign 4 give
      // 2 frames.
      voice->frames = d->bufferBytes / format.blockAlign;
      // The Buffer is made before the voice joins the mix, so a failed allocation leaves the mixer
      // unchanged.
      auto made = std::make_unique<Buffer>(mixer_, voice);
      std::lock_guard<std::mutex> lock(mixer_->mutex);
      mixer_->voices.push_back(voice);
      *buffer = made.release();
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return kOk;
  }

  // The sink is closed before the voices are cleared. Buffers still held keep the mixer alive but
  // no longer sound.
  void release() override {
    if (sink_ != nullptr) sink_->close(stream_);
    {
      std::lock_guard<std::mutex> lock(mixer_->mutex);
      mixer_->voices.clear();
    }
    delete this;
  }

 private:
  std::shared_ptr<Mixer> mixer_;
  SoundRenderSource source_{};
  const SoundSinkType* sink_ = nullptr;
  void* stream_ = nullptr;
  std::uint32_t level_ = 0;
};

}  // namespace

std::int32_t createDevice(SoundDevice** device) {
  if (device == nullptr) return kInvalidParam;
  *device = nullptr;
  Device* made = nullptr;
  try {
    made = new Device(std::make_shared<Mixer>());
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  // A device with no sink that opened is reported as out of memory; its release finds no sink to
  // close.
  if (!made->open()) {
    made->release();
    return kOutOfMemory;
  }
  *device = made;
  return kOk;
}

// Releases the buffer first, then the device; either may be null.
void releaseAtUnload(SoundDevice* device, SoundBuffer* buffer) {
  if (buffer != nullptr) buffer->release();
  if (device != nullptr) device->release();
}

}  // namespace platform::sound
