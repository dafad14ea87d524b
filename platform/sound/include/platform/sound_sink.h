// Output sinks of the sound device layer (plain C interface, so a sink may
// live in another library than the device that feeds it).
#pragma once

#include <stdint.h>

extern "C" {

// What a sink pulls mixed frames from: interleaved 16-bit stereo frames at
// the rate the sink reported when it was opened. Safe to call from the sink's
// own thread; never blocks for long.
struct SoundRenderSource {
  void* context;
  void (*render)(void* context, int16_t* frames, uint32_t count);
};

// A kind of sink. `open` starts an output stream pulling from `source` (which
// stays valid until `close`), stores the stream's frame rate in `rate` and a
// handle for `close` in `stream`; it answers 0, or non-zero when no stream
// could be opened. `close` stops pulling before it returns.
struct SoundSinkType {
  int32_t (*open)(const SoundRenderSource* source, uint32_t* rate, void** stream);
  void (*close)(void* stream);
};

// Name of an optional process-wide function with the signature of
// SoundSinkOverride. When some loaded library defines it, every device made
// afterwards asks it for its sink first; a null answer keeps the default
// choice (ALSA, else the null sink). Tests use it to capture the output of a
// player library they load by file name.
#define SOUND_SINK_OVERRIDE_NAME "soundSinkOverride"
typedef const SoundSinkType* (*SoundSinkOverride)(void);

}  // extern "C"

namespace platform::sound {

// The paced null sink: consumes frames at 44100 frames per second in real
// time and discards them, so positions advance as on a real device.
const SoundSinkType* nullSink();

// The ALSA sink on the user's "default" PCM device. Opening fails (without
// messages) when that device cannot be opened.
const SoundSinkType* alsaSink();

// The ALSA stream behind alsaSink(), on any PCM device name.
int32_t openAlsaStream(const char* device, const SoundRenderSource* source, uint32_t* rate,
                       void** stream);
void closeAlsaStream(void* stream);

}  // namespace platform::sound
