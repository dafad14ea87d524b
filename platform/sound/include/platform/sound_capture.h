// Test control of the sound device layer's output (libsoundcapture, a
// test-only library). Linking it defines the process-wide sink override, so
// devices made afterwards, also inside a player library loaded by file name,
// send their output where the test chose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#define SOUNDCAPTURE_API __attribute__((visibility("default")))

namespace soundcapture {

enum class Route { Default, Capture, Null, AlsaNull };

// Routes devices made from now on. Capture: frames are produced only when the
// test calls render(), at `rate` frames per second. Null: the paced null sink.
// AlsaNull: the ALSA sink on ALSA's own "null" device. Default: no override.
SOUNDCAPTURE_API void route(Route route, std::uint32_t rate = 8000);

// True while a device renders into the capture sink.
SOUNDCAPTURE_API bool captureOpen();

// Pulls `frames` stereo frames from the device that owns the capture sink and
// appends them to the captured samples; returns false (nothing appended) when
// no device is open on it.
SOUNDCAPTURE_API bool render(std::uint32_t frames);

// Captured interleaved stereo samples (left, right, ...) since the last clear.
SOUNDCAPTURE_API const std::vector<std::int16_t>& samples();
SOUNDCAPTURE_API void clear();

}  // namespace soundcapture
