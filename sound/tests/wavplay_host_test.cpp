// The player as the host uses it: libwavplay.so loaded by file name, its
// exports bound by name, output routed to the capture sink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "exported_symbols.h"
#include "path_fixtures.h"
#include "platform/sound_capture.h"
#include "platform/sound_device.h"
#include "wave_cases.h"
#include "wavplay_player.h"

namespace {

namespace ps = platform::sound;
using namespace wavetest;

constexpr std::uint32_t kRate = 8000;

class WavPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    soundcapture::route(soundcapture::Route::Capture, kRate);
    soundcapture::clear();
    ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
    ASSERT_TRUE(soundcapture::captureOpen());
  }
  void TearDown() override {
    p.DirectSoundRelease();
    soundcapture::route(soundcapture::Route::Default);
    soundcapture::clear();
  }

  // Loads a mono 16-bit sound at kRate.
  void load(const std::vector<std::int16_t>& samples) {
    ASSERT_EQ(p.LoadWave(dir.write("sound.wav", wave({}, pcm16(samples))).c_str()), 1);
  }

  // Renders `frames` frames and returns the left channel; checks that right
  // equals left (mono sounds).
  std::vector<std::int16_t> take(std::uint32_t frames) {
    soundcapture::clear();
    EXPECT_TRUE(soundcapture::render(frames));
    const auto& all = soundcapture::samples();
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
      left.push_back(all[i]);
      EXPECT_EQ(all[i], all[i + 1]) << "frame " << i / 2;
    }
    return left;
  }

  static double rms(const std::vector<std::int16_t>& s) {
    double sum = 0;
    for (std::int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / s.size());
  }

  Player p;
  TempDir dir;
};

TEST_F(WavPlayer, ExportsEchoAndVersion) { expectIdentity(p); }

TEST_F(WavPlayer, LoadWaveResultCodes) {
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto filesBefore = openFiles();
  for (const LoadCase& c : loadResultCases())
    EXPECT_EQ(p.LoadWave(dir.write("case.wav", c.file).c_str()), c.expected) << c.name;
  EXPECT_EQ(openFiles(), filesBefore) << "every file is closed again";
  EXPECT_EQ(p.LoadWave((dir.path() / "missing.wav").string().c_str()), -1);
  EXPECT_EQ(p.LoadWave(nullptr), -1);
}

// Only a regular file holds a sound: a folder, a named pipe (never waited
// on) and a device cannot be opened and keep the current sound; a link to a
// wave file loads it.
TEST_F(WavPlayer, LoadWaveOpensOnlyRegularFiles) {
  const std::vector<std::int16_t> s = {1000, 2000, 3000};
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);
  const testsupport::NonRegularPaths paths(dir.path(), ".wav");
  for (const auto& [kind, target] : paths.all()) {
    const char* file = target.c_str();
    EXPECT_EQ(testsupport::callGuarded(paths.pipe, [this, file] { return p.LoadWave(file); }), -1)
        << kind;
  }
  paths.expectUnchanged();
  EXPECT_EQ(take(3), s);

  const std::vector<std::int16_t> other = {-7, 7};
  const std::string file = dir.write("other.wav", wave({}, pcm16(other)));
  std::filesystem::create_symlink(file, dir.path() / "other.lnk");
  ASSERT_EQ(p.LoadWave((dir.path() / "other.lnk").string().c_str()), 1);
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_EQ(take(4), std::vector<std::int16_t>({-7, 7, -7, 7}));
}

// Layouts that load, and the samples they must play.
TEST_F(WavPlayer, ChunkLayoutsPlayTheirSamples) {
  const std::vector<std::int16_t> s = {100, -200, 300, -400, 500};
  for (const LayoutCase& c : layoutCases(s, kRate)) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(p.LoadWave(dir.write("layout.wav", c.file).c_str()), 1);
    ASSERT_EQ(p.PlayWave(), 0);
    const auto out = take(std::uint32_t(2 * s.size()));
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], s[i % s.size()]) << i;
  }
}

TEST_F(WavPlayer, FailedLoadsKeepOrDropTheCurrentSound) {
  const std::vector<std::int16_t> s = {1000, 2000, 3000};
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);

  // Cannot open and not PCM leave the current sound playing.
  EXPECT_EQ(p.LoadWave((dir.path() / "missing.wav").string().c_str()), -1);
  Format adpcm;
  adpcm.tag = 2;
  EXPECT_EQ(p.LoadWave(dir.write("adpcm.wav", wave(adpcm, pcm16({5, 6}))).c_str()), -2);
  EXPECT_EQ(take(3), s);
  EXPECT_EQ(p.StopWave(), 0);

  // A sound that cannot be made leaves none.
  EXPECT_EQ(p.LoadWave(dir.write("empty.wav", wave({}, {})).c_str()), -3);
  EXPECT_EQ(p.PlayWave(), ps::kInvalidCall);
  EXPECT_EQ(take(3), std::vector<std::int16_t>(3, 0));
}

TEST_F(WavPlayer, CallsOutOfOrder) {
  auto controls = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(p.PlayWave(), ps::kInvalidCall);
    EXPECT_EQ(p.StopWave(), ps::kInvalidCall);
    EXPECT_EQ(p.SetFrequency(8000), ps::kInvalidCall);
    EXPECT_EQ(p.SetRelativeFrequency(1.0f), ps::kInvalidCall);
    EXPECT_EQ(p.SetVolume(0), ps::kInvalidCall);
  };
  const std::string file = dir.write("ok.wav", wave({}, pcm16({1, 2})));
  controls("device, no sound");

  p.DirectSoundRelease();
  EXPECT_FALSE(soundcapture::captureOpen());
  controls("no device");
  EXPECT_EQ(p.LoadWave(file.c_str()), -3);
  EXPECT_EQ(p.LoadWaveDefault(), -3);
  p.DirectSoundRelease();  // twice is harmless

  // A second init drops the sound and the first device.
  ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
  ASSERT_EQ(p.LoadWave(file.c_str()), 1);
  ASSERT_EQ(p.PlayWave(), 0);
  ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
  EXPECT_TRUE(soundcapture::captureOpen());
  controls("after a second init");
  EXPECT_EQ(take(4), std::vector<std::int16_t>(4, 0));

  ASSERT_EQ(p.LoadWave(file.c_str()), 1);
  p.DirectSoundRelease();
  controls("after release");
}

TEST_F(WavPlayer, PlaysAsALoop) {
  const auto s = ramp(37);
  load(s);
  EXPECT_EQ(take(5), std::vector<std::int16_t>(5, 0)) << "a loaded sound is stopped";
  ASSERT_EQ(p.PlayWave(), 0);
  const auto out = take(3 * 37 + 5);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[i % s.size()]) << i;
}

TEST_F(WavPlayer, StopHoldsAndPlayStartsFromTheBeginning) {
  const auto s = ramp(20);
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_EQ(take(7), std::vector<std::int16_t>(s.begin(), s.begin() + 7));
  ASSERT_EQ(p.StopWave(), 0);
  EXPECT_EQ(take(6), std::vector<std::int16_t>(6, 0));
  EXPECT_EQ(p.StopWave(), 0);
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_EQ(take(7), std::vector<std::int16_t>(s.begin(), s.begin() + 7));
  // Play while playing also starts over.
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_EQ(take(3), std::vector<std::int16_t>(s.begin(), s.begin() + 3));
}

TEST_F(WavPlayer, SetFrequency) {
  const auto s = ramp(31);
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);
  ASSERT_EQ(p.SetFrequency(2 * kRate), 0);
  auto out = take(40);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[(2 * i) % s.size()]) << i;

  // Out of the device's range: refused, the rate stays.
  for (std::uint32_t bad : {99u, 200001u, 0xFFFFFFFFu}) EXPECT_EQ(p.SetFrequency(bad), ps::kInvalidParam) << bad;
  ASSERT_EQ(p.PlayWave(), 0);
  out = take(10);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[(2 * i) % s.size()]) << i;

  // 0 returns to the file's own rate.
  ASSERT_EQ(p.SetFrequency(0), 0);
  ASSERT_EQ(p.PlayWave(), 0);
  out = take(40);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[i % s.size()]) << i;
  EXPECT_EQ(p.SetFrequency(100), 0);
  EXPECT_EQ(p.SetFrequency(200000), 0);
}

TEST_F(WavPlayer, SetRelativeFrequencyScalesTheFileRate) {
  const auto s = ramp(31);
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);

  // Relative to the file's rate, not to the rate set last.
  ASSERT_EQ(p.SetFrequency(kRate / 2), 0);
  ASSERT_EQ(p.SetRelativeFrequency(2.0f), 0);
  auto out = take(40);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[(2 * i) % s.size()]) << i;

  // Half the rate: every sample, then the mid point towards the next one.
  ASSERT_EQ(p.SetRelativeFrequency(0.5f), 0);
  ASSERT_EQ(p.PlayWave(), 0);
  out = take(62);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double a = s[(i / 2) % s.size()], b = s[(i / 2 + 1) % s.size()];
    ASSERT_NEAR(out[i], i % 2 ? (a + b) / 2 : a, 0.5) << i;
  }

  ASSERT_EQ(p.SetRelativeFrequency(1.0f), 0);
  ASSERT_EQ(p.PlayWave(), 0);
  out = take(40);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[i % s.size()]) << i;
}

TEST_F(WavPlayer, SetRelativeFrequencyTruncates) {
  // 0.99999994 x 8000 = 7999.9995 plays at 7999: after 8000 output frames
  // the position is a whole frame behind.
  std::vector<std::int16_t> s(10000);
  std::iota(s.begin(), s.end(), 0);
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);
  ASSERT_EQ(p.SetRelativeFrequency(std::nextafter(1.0f, 0.0f)), 0);
  const auto out = take(8001);
  EXPECT_EQ(out[8000], 7999);
}

TEST_F(WavPlayer, SetRelativeFrequencyRefusesWhatIsNoFrequency) {
  const auto s = ramp(9);
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);
  const float inf = std::numeric_limits<float>::infinity();
  // 536873 x 8000 = 2^32 + 16704: its low 32 bits would look like a valid rate.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f, 536873.0f,
                    -1.0f, 1.0e6f})
    EXPECT_EQ(p.SetRelativeFrequency(bad), ps::kInvalidParam) << bad;
  // The device's range still applies to representable rates.
  EXPECT_EQ(p.SetRelativeFrequency(0.01f), ps::kInvalidParam);  // 80 Hz
  EXPECT_EQ(p.SetRelativeFrequency(26.0f), ps::kInvalidParam);   // 208000 Hz
  const auto out = take(18);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], s[i % s.size()]) << i;
}

TEST_F(WavPlayer, SetVolume) {
  std::vector<std::int16_t> s(400);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = std::int16_t(std::lround(20000 * std::sin(2 * std::numbers::pi * i / 40.0)));
  load(s);
  ASSERT_EQ(p.PlayWave(), 0);
  const double full = rms(take(400));
  ASSERT_GT(full, 10000);

  ASSERT_EQ(p.SetVolume(-600), 0);
  ASSERT_EQ(p.PlayWave(), 0);
  const double attenuated = rms(take(400));
  EXPECT_NEAR(attenuated / full, std::pow(10.0, -0.3), 1e-3);

  // Out of range: refused, the volume stays at -6 dB.
  for (std::int32_t bad : {1, -10001, std::numeric_limits<std::int32_t>::min(),
                           std::numeric_limits<std::int32_t>::max()})
    EXPECT_EQ(p.SetVolume(bad), ps::kInvalidParam) << bad;
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_DOUBLE_EQ(rms(take(400)), attenuated);

  ASSERT_EQ(p.SetVolume(-10000), 0);
  EXPECT_EQ(take(100), std::vector<std::int16_t>(100, 0));

  ASSERT_EQ(p.SetVolume(0), 0);
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_DOUBLE_EQ(rms(take(400)), full);
}

TEST_F(WavPlayer, LoadWaveDefaultReadsItsFixedName) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(p.LoadWaveDefault(), -1);
  dir.write("c:\\carsound.wav", wave({}, pcm16({7, 8, 9})));
  EXPECT_EQ(p.LoadWaveDefault(), 1);
  std::filesystem::current_path(before);
  ASSERT_EQ(p.PlayWave(), 0);
  EXPECT_EQ(take(4), (std::vector<std::int16_t>{7, 8, 9, 7}));
}

TEST_F(WavPlayer, InitLoadReleaseSequences) {
  const std::string a = dir.write("a.wav", wave({}, pcm16(ramp(50))));
  Format stereo8;
  stereo8.channels = 2;
  stereo8.bits = 8;
  const std::string b = dir.write("b.wav", wave(stereo8, Bytes(30, 0x90)));
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(p.LoadWave(a.c_str()), 1);
    ASSERT_EQ(p.PlayWave(), 0);
    ASSERT_TRUE(soundcapture::render(60));
    ASSERT_EQ(p.LoadWave(b.c_str()), 1);  // replaces the playing sound
    ASSERT_TRUE(soundcapture::render(60));
    ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
    ASSERT_EQ(p.LoadWave(b.c_str()), 1);
    ASSERT_EQ(p.PlayWave(), 0);
    p.DirectSoundRelease();
    p.DirectSoundRelease();
    ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
  }
}

// A host that unloads the library while a sound plays must not leave the
// output running on unloaded code.
TEST(WavPlayerUnload, UnloadingReleasesTheDevice) {
  TempDir dir;
  const std::string file = dir.write("s.wav", wave({}, pcm16(ramp(800))));
  for (auto route : {soundcapture::Route::Capture, soundcapture::Route::Null}) {
    soundcapture::route(route, kRate);
    {
      Player p;
      ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
      ASSERT_EQ(p.LoadWave(file.c_str()), 1);
      ASSERT_EQ(p.PlayWave(), 0);
      EXPECT_EQ(soundcapture::captureOpen(), route == soundcapture::Route::Capture);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(soundcapture::captureOpen());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  soundcapture::route(soundcapture::Route::Default);
}

// Without a test route a device opens the default output: ALSA when there is
// an audio device, else the paced null sink, without a word on stderr.
TEST(WavPlayerDefaultOutput, OpensWithoutAnAudioDevice) {
  soundcapture::route(soundcapture::Route::Default);
  Player p;
  TempDir dir;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(p.DirectSoundInit(nullptr), 1);
  EXPECT_FALSE(soundcapture::captureOpen());
  EXPECT_EQ(p.LoadWave(dir.write("s.wav", wave({}, pcm16(ramp(100)))).c_str()), 1);
  EXPECT_EQ(p.PlayWave(), 0);
  EXPECT_EQ(p.SetRelativeFrequency(1.5f), 0);
  EXPECT_EQ(p.SetVolume(-100), 0);
  EXPECT_EQ(p.StopWave(), 0);
  p.DirectSoundRelease();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
