// Mixing cost per output block: one looping stereo 16-bit sound at a changed
// rate and volume, rendered through the capture sink at 44100 frames/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/sound_capture.h"
#include "platform/sound_device.h"

namespace ps = platform::sound;

static void BM_MixBlock(benchmark::State& state) {
  soundcapture::route(soundcapture::Route::Capture, 44100);
  ps::SoundDevice* device = nullptr;
  ps::createDevice(&device);
  // Two 16-bit channels make 4 bytes per frame, so one second at 44100 frames is 44100 × 4 bytes.
  ps::WaveFormat f{ps::kFormatPcm, 2, 44100, 44100 * 4, 4, 16, 0};
  ps::BufferDescription d{};
  d.size = sizeof d;
  d.flags = 0x1E0;
  // The buffer holds exactly one second of sound.
  d.bufferBytes = 44100 * 4;
  d.format = &f;
  ps::SoundBuffer* b = nullptr;
  device->createBuffer(&d, &b);
  void *p1, *p2;
  std::uint32_t n1, n2;
  b->lock(0, d.bufferBytes, &p1, &n1, &p2, &n2, 0);
  auto* s = static_cast<std::int16_t*>(p1);
  // n1/2 interleaved samples are filled from one sine at 0.01 rad per sample. The peak of 10000
  // stays within int16 range.
  for (std::uint32_t i = 0; i < n1 / 2; ++i) s[i] = std::int16_t(10000 * std::sin(i * 0.01));
  b->unlock(p1, n1, p2, n2);
  // The playback rate differs from the 44100 output rate, so every block must be resampled as well
  // as mixed.
  b->setFrequency(60000);
  b->setVolume(-300);
  b->play(0, 0, ps::kPlayLooping);
  // The two arguments are 441 frames (10 ms) and 4410 frames (100 ms) at 44100 frames/s.
  const auto frames = std::uint32_t(state.range(0));
  for (auto _ : state) {
    soundcapture::render(frames);
    soundcapture::clear();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  b->release();
  device->release();
  // Output goes back to the default route so later code does not keep rendering into the capture.
  soundcapture::route(soundcapture::Route::Default);
}
BENCHMARK(BM_MixBlock)->Arg(441)->Arg(4410);
