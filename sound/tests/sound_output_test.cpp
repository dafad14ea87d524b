// Output sinks with threads of their own: the paced null sink and the ALSA
// sink (on ALSA's "null" device, which needs no audio hardware). The host
// thread changes the sound while the sink thread mixes it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/sound_capture.h"
#include "platform/sound_device.h"
#include "platform/sound_sink.h"

namespace {

namespace ps = platform::sound;
using namespace std::chrono_literals;

std::uint32_t playCursor(ps::SoundBuffer* b) {
  std::uint32_t play = 0;
  EXPECT_EQ(b->getCurrentPosition(&play, nullptr), ps::kOk);
  return play;
}

// Waits until the play cursor leaves `from`; false after 5 s.
bool cursorMoves(ps::SoundBuffer* b, std::uint32_t from) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    if (playCursor(b) != from) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Plays the buffer (8000 frames) once at 400 frames per second, so that it
// would last 20 s, and reads the cursor after a second: it has moved by that
// rate times the time passed, within a factor of two either way. A sink that
// pulls frames as fast as it can runs through the whole buffer at once; one
// that falls asleep falls behind.
void advancesInRealTime(ps::SoundBuffer* b) {
  using Clock = std::chrono::steady_clock;
  using Seconds = std::chrono::duration<double>;
  constexpr double kFramesPerSecond = 400;
  ASSERT_EQ(b->setFrequency(std::uint32_t(kFramesPerSecond)), ps::kOk);
  ASSERT_EQ(b->setCurrentPosition(0), ps::kOk);
  const auto start = Clock::now();
  ASSERT_EQ(b->play(0, 0, 0), ps::kOk);
  const auto started = Clock::now();
  std::this_thread::sleep_for(1s);
  const auto before = Clock::now();
  const double frames = playCursor(b) / 2.0;  // 16-bit mono
  const auto after = Clock::now();
  std::uint32_t status = 0;
  EXPECT_EQ(b->getStatus(&status), ps::kOk);
  EXPECT_EQ(status, ps::kStatusPlaying) << "the sound has ended";
  ASSERT_EQ(b->stop(), ps::kOk);
  EXPECT_GE(frames, 0.5 * kFramesPerSecond * Seconds(before - started).count());
  EXPECT_LE(frames, 2.0 * kFramesPerSecond * Seconds(after - start).count());
}

// Plays a looping buffer through the sink of `route`; `inRealTime` also checks
// the rate (ALSA's "null" device takes frames as fast as they come).
void plays(soundcapture::Route route, bool inRealTime) {
  soundcapture::route(route);
  ps::SoundDevice* device = nullptr;
  ASSERT_EQ(ps::createDevice(&device), ps::kOk);
  EXPECT_FALSE(soundcapture::captureOpen());

  ps::WaveFormat f{ps::kFormatPcm, 1, 8000, 16000, 2, 16, 0};
  ps::BufferDescription d{};
  d.size = sizeof d;
  d.flags = 0x1E0;
  d.bufferBytes = 16000;  // one second
  d.format = &f;
  ps::SoundBuffer* b = nullptr;
  ASSERT_EQ(device->createBuffer(&d, &b), ps::kOk);
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  EXPECT_TRUE(cursorMoves(b, 0));

  // Change everything while the sink mixes.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(b->setFrequency(4000 + 100 * i), ps::kOk);
    EXPECT_EQ(b->setVolume(-50 * i), ps::kOk);
    void *p1, *p2;
    std::uint32_t n1, n2;
    ASSERT_EQ(b->lock(std::uint32_t(i * 320), 32000 / 2, &p1, &n1, &p2, &n2, 0), ps::kOk);
    std::fill_n(static_cast<std::uint8_t*>(p1), n1, std::uint8_t(i));
    EXPECT_EQ(b->unlock(p1, n1, p2, n2), ps::kOk);
    std::this_thread::sleep_for(1ms);
  }

  // Stopped, the cursor holds.
  ASSERT_EQ(b->stop(), ps::kOk);
  const std::uint32_t held = playCursor(b);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(playCursor(b), held);

  if (inRealTime) advancesInRealTime(b);

  // Released while playing: the sink stops before the device goes.
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  b->release();
  device->release();
  soundcapture::route(soundcapture::Route::Default);
}

TEST(SoundOutput, NullSinkConsumesInRealTime) { plays(soundcapture::Route::Null, true); }

TEST(SoundOutput, AlsaSinkPlaysOnTheNullDevice) {
  struct Silence {
    static void render(void*, std::int16_t* out, std::uint32_t n) { std::fill_n(out, n * 2, 0); }
  };
  const SoundRenderSource source{nullptr, &Silence::render};
  std::uint32_t rate = 0;
  void* stream = nullptr;
  if (ps::openAlsaStream("null", &source, &rate, &stream) != 0)
    GTEST_SKIP() << "ALSA has no \"null\" device here";
  EXPECT_EQ(rate, 44100u);
  ps::closeAlsaStream(stream);
  plays(soundcapture::Route::AlsaNull, false);
}

TEST(SoundOutput, AlsaSinkFailsQuietlyOnAMissingDevice) {
  const SoundRenderSource source{nullptr, nullptr};
  std::uint32_t rate = 0;
  void* stream = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_NE(ps::openAlsaStream("no_such_device_here", &source, &rate, &stream), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
