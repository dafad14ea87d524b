// Sound device layer: one output device with secondary sound buffers.
//
// The layer keeps the shape the player expects of the platform sound API: a
// device object, sound buffers created from a buffer description and filled
// through lock/unlock, play (optionally looping), stop without rewinding, a
// play position, a playback frequency and a volume in hundredths of a decibel.
// Every call answers with a 32-bit result code, 0 meaning success.
//
// On Windows each call goes to DirectSound (sound_device_win32.cpp), whose
// checks and result codes then apply. Elsewhere the layer is our own
// (sound_device_posix.cpp), with the same checks and codes:
//
// Mixing: each playing buffer is resampled from its playback frequency to the
// sink's frame rate with linear interpolation, scaled by 10^(volume/2000) and
// summed into 16-bit stereo frames.
//
// Output goes to a sink chosen when the device is made: the sink a test has
// installed (see sound_sink.h), else the ALSA default device, else a paced
// null sink that consumes frames in real time and discards them.
#pragma once

#include <cstdint>

namespace platform::sound {

// Result codes (the platform's numbering, as signed 32-bit values).
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kInvalidParam = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0x8007000Eu);
inline constexpr std::int32_t kInvalidCall = static_cast<std::int32_t>(0x88780032u);
inline constexpr std::int32_t kControlUnavailable = static_cast<std::int32_t>(0x8878001Eu);

// Cooperative levels.
inline constexpr std::uint32_t kLevelNormal = 1;
inline constexpr std::uint32_t kLevelPriority = 2;
inline constexpr std::uint32_t kLevelExclusive = 3;
inline constexpr std::uint32_t kLevelWritePrimary = 4;

// Buffer description flags (controls a buffer offers).
inline constexpr std::uint32_t kControlFrequency = 0x20;
inline constexpr std::uint32_t kControlPan = 0x40;
inline constexpr std::uint32_t kControlVolume = 0x80;
inline constexpr std::uint32_t kControlPositionNotify = 0x100;

// Play flags, lock flags, status bits.
inline constexpr std::uint32_t kPlayLooping = 1;
inline constexpr std::uint32_t kLockEntireBuffer = 2;
inline constexpr std::uint32_t kStatusPlaying = 1;
inline constexpr std::uint32_t kStatusLooping = 4;

// Ranges.
inline constexpr std::uint32_t kFrequencyOriginal = 0;  // the format's own rate
inline constexpr std::uint32_t kFrequencyMin = 100;
inline constexpr std::uint32_t kFrequencyMax = 200000;
inline constexpr std::int32_t kVolumeMin = -10000;  // silence
inline constexpr std::int32_t kVolumeMax = 0;       // full volume
inline constexpr std::uint32_t kBufferBytesMax = 0x0FFFFFFF;

inline constexpr std::uint16_t kFormatPcm = 1;

// The platform's 18-byte wave format record, byte for byte as it stands in a
// wave file's "fmt " chunk (little-endian, no padding).
#pragma pack(push, 1)
struct WaveFormat {
  std::uint16_t formatTag;
  std::uint16_t channels;
  std::uint32_t samplesPerSec;
  std::uint32_t avgBytesPerSec;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
  std::uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

// Description of a sound buffer to create; `size` must be sizeof the record
// (36 bytes on a 32-bit build).
struct BufferDescription {
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t bufferBytes;
  std::uint32_t reserved;
  const WaveFormat* format;
  std::uint8_t algorithm3d[16];
};
static_assert(sizeof(BufferDescription) == 16 + sizeof(void*) + 16);

class SoundBuffer;

// The output device. Made by createDevice, ended by release(); buffers made
// by a device must be released before it (a buffer outliving its device
// stays callable but is no longer heard).
class SoundDevice {
 public:
  virtual std::int32_t setCooperativeLevel(void* window, std::uint32_t level) = 0;
  // Creates a stopped buffer holding silence.
  virtual std::int32_t createBuffer(const BufferDescription* description, SoundBuffer** buffer) = 0;
  virtual void release() = 0;

 protected:
  virtual ~SoundDevice() = default;
};

class SoundBuffer {
 public:
  // Locks `bytes` bytes from `offset` for writing (the whole buffer with
  // kLockEntireBuffer). A range past the end wraps to the start: the second
  // part is then non-null. The parts stay valid until unlock, which commits
  // the given byte counts of each part. One lock at a time per buffer.
  virtual std::int32_t lock(std::uint32_t offset, std::uint32_t bytes, void** part1,
                            std::uint32_t* bytes1, void** part2, std::uint32_t* bytes2,
                            std::uint32_t flags) = 0;
  virtual std::int32_t unlock(void* part1, std::uint32_t bytes1, void* part2,
                              std::uint32_t bytes2) = 0;
  // Byte offsets of the play and write cursors (whole frames).
  virtual std::int32_t getCurrentPosition(std::uint32_t* play, std::uint32_t* write) = 0;
  virtual std::int32_t setCurrentPosition(std::uint32_t offset) = 0;
  // Plays from the current position; with kPlayLooping it wraps at the end,
  // else it stops there and the position returns to 0.
  virtual std::int32_t play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) = 0;
  // Stops; the position stays where playing reached.
  virtual std::int32_t stop() = 0;
  virtual std::int32_t getStatus(std::uint32_t* status) = 0;
  // 0 (kFrequencyOriginal) plays at the format's rate; else within
  // [kFrequencyMin, kFrequencyMax].
  virtual std::int32_t setFrequency(std::uint32_t frequency) = 0;
  virtual std::int32_t getFrequency(std::uint32_t* frequency) = 0;
  virtual std::int32_t setVolume(std::int32_t volume) = 0;
  virtual std::int32_t getVolume(std::int32_t* volume) = 0;
  // Copies up to `bytes` bytes of the buffer's wave format record; `written`
  // (optional) receives the count copied. With `format` null, `written`
  // receives the record's size.
  virtual std::int32_t getFormat(WaveFormat* format, std::uint32_t bytes, std::uint32_t* written) = 0;
  virtual void release() = 0;

 protected:
  virtual ~SoundBuffer() = default;
};

// Makes the device object for the default output device. Our own layer
// never fails for want of an audio device (output goes to the paced null
// sink); DirectSound does.
std::int32_t createDevice(SoundDevice** device);

// Ends `device` and `buffer` (made on it; either may be null) from a static
// destructor of a library that is being unloaded, or of a process that
// exits. Our own layer releases both, since its output thread would run code
// of that library. DirectSound's release waits for its mixing thread, which
// cannot end while the loader is busy unloading: the Windows half hands the
// release to a thread that runs only DirectSound's code and starts once the
// unload is done (nothing at process exit, when the system reclaims all).
void releaseAtUnload(SoundDevice* device, SoundBuffer* buffer);

}  // namespace platform::sound
