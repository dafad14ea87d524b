// The player on Windows as the host uses it: wavplay.dll loaded by file
// name, its exports bound by name, over the system's DirectSound and
// multimedia file functions. What DirectSound plays is recorded by the
// test's audio configuration into the file named by WAVPLAY_RECORDING
// (32-bit float stereo frames at kRate) and read back here.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "exported_symbols.h"
#include "wave_cases.h"
#include "wavplay_player.h"

namespace {

using namespace wavetest;

// DirectSound's own result codes.
constexpr std::int32_t kInvalidParam = static_cast<std::int32_t>(0x80070057u);
constexpr std::int32_t kInvalidCall = static_cast<std::int32_t>(0x88780032u);

// The recording's rate: a sound of this rate reaches it sample for sample.
constexpr std::uint32_t kRate = 48000;

// Waits (sleeping in small steps) until `done` holds; false when it still
// does not after a minute. A guard against hanging only: nothing is timed.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The output recorded so far, as left-channel samples in 16-bit units.
class Recording {
 public:
  Recording() {
    const char* path = std::getenv("WAVPLAY_RECORDING");
    if (path != nullptr) path_ = path;
  }
  bool available() const { return !path_.empty(); }

  std::size_t frames() const {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path_, ec);
    return ec ? 0 : std::size_t(bytes / 8);
  }

  // Frames from `first` on; checks that both channels are equal.
  std::vector<double> left(std::size_t first) const {
    std::ifstream in(path_, std::ios::binary);
    in.seekg(std::streamoff(first) * 8);
    std::vector<double> out;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
      EXPECT_EQ(frame[0], frame[1]) << "frame " << first + out.size();
      out.push_back(double(frame[0]) * 32768.0);
    }
    return out;
  }

 private:
  std::string path_;
};

// The stretches of sound in `samples`: the runs of non-zero samples. The
// silence between them is the silence before the start and after the stop,
// or silence the audio driver put in when the mixer was late (on a loaded
// machine); across such a gap the sound may go on from a later point.
using Stretches = std::vector<std::vector<double>>;

Stretches stretchesOf(const std::vector<double>& samples) {
  Stretches out;
  bool inSound = false;
  for (double v : samples) {
    if (v == 0) {
      inSound = false;
      continue;
    }
    if (!inSound) out.emplace_back();
    inSound = true;
    out.back().push_back(v);
  }
  return out;
}

std::size_t longest(const Stretches& stretches) {
  std::size_t most = 0;
  for (const auto& s : stretches) most = std::max(most, s.size());
  return most;
}

// Each stretch continues the loop `samples` x `gain` from some point of it,
// the first one from its beginning.
void expectLoop(const Stretches& stretches, const std::vector<std::int16_t>& samples,
                double gain = 1.0, double tolerance = 0.0) {
  ASSERT_FALSE(stretches.empty());
  for (std::size_t r = 0; r < stretches.size(); ++r) {
    const auto& stretch = stretches[r];
    std::size_t at = 0;
    for (std::size_t k = 1; k < samples.size(); ++k) {
      if (std::abs(stretch[0] - samples[k] * gain) < std::abs(stretch[0] - samples[at] * gain)) at = k;
    }
    if (r == 0) {
      EXPECT_EQ(at, 0u) << "the sound starts from its beginning";
    }
    for (std::size_t i = 0; i < stretch.size(); ++i) {
      ASSERT_NEAR(stretch[i], samples[(at + i) % samples.size()] * gain, tolerance)
          << "stretch " << r << " of " << stretches.size() << ", frame " << i;
    }
  }
}

class WavPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(recording.available()) << "WAVPLAY_RECORDING is not set";
    ASSERT_EQ(p.DirectSoundInit(GetDesktopWindow()), 1);
  }
  void TearDown() override { p.DirectSoundRelease(); }

  std::string write(const std::string& name, const Bytes& bytes) {
    return dir.write(name, bytes);
  }

  // Loads a mono 16-bit sound at kRate.
  void load(const std::vector<std::int16_t>& samples) {
    ASSERT_EQ(p.LoadWave(write("sound.wav", wave(rated(), pcm16(samples))).c_str()), 1);
  }

  static Format rated() {
    Format f;
    f.rate = kRate;
    return f;
  }

  // Plays the current sound from its start until the output holds a stretch
  // of at least `frames` frames of it without a gap, then stops it; returns
  // the stretches of sound played.
  Stretches playAndRecord(std::size_t frames) {
    // What was played before is in the file already (see below).
    const std::size_t from = recording.frames();
    if (p.PlayWave() != 0) return {};
    const bool enough =
        eventually([&] { return longest(stretchesOf(recording.left(from))) >= frames; });
    EXPECT_EQ(p.StopWave(), 0);
    EXPECT_TRUE(enough) << "no stretch of " << frames << " frames was recorded";
    // The output keeps going (silent) while the device lives; a second more
    // of it pushes all that was played before the stop into the file.
    const std::size_t stopped = recording.frames();
    EXPECT_TRUE(eventually([&] { return recording.frames() >= stopped + kRate; }))
        << "the output stopped";
    return stretchesOf(recording.left(from));
  }

  Player p;
  TempDir dir;
  Recording recording;
};

TEST_F(WavPlayer, ExportsEchoAndVersion) { expectIdentity(p); }

// Every function's result without a device, with a device but no sound, and
// after the release.
TEST_F(WavPlayer, CallsOutOfOrder) {
  const std::string file = write("ok.wav", wave(rated(), pcm16({1, 2})));
  struct Call {
    const char* name;
    std::function<std::int32_t()> call;
  };
  const std::vector<Call> controls = {
      {"PlayWave", [&] { return p.PlayWave(); }},
      {"StopWave", [&] { return p.StopWave(); }},
      {"SetFrequency", [&] { return p.SetFrequency(kRate); }},
      {"SetRelativeFrequency", [&] { return p.SetRelativeFrequency(1.0f); }},
      {"SetVolume", [&] { return p.SetVolume(0); }},
  };
  const auto expectNoSound = [&](const char* when) {
    for (const Call& c : controls) EXPECT_EQ(c.call(), kInvalidCall) << c.name << ", " << when;
  };
  expectNoSound("device, no sound");

  p.DirectSoundRelease();
  p.DirectSoundRelease();  // twice is harmless
  expectNoSound("no device");
  EXPECT_EQ(p.LoadWave(file.c_str()), -3);
  EXPECT_EQ(p.LoadWaveDefault(), -3);

  // A second init drops the sound.
  ASSERT_EQ(p.DirectSoundInit(GetDesktopWindow()), 1);
  ASSERT_EQ(p.LoadWave(file.c_str()), 1);
  ASSERT_EQ(p.PlayWave(), 0);
  ASSERT_EQ(p.DirectSoundInit(GetDesktopWindow()), 1);
  expectNoSound("after a second init");

  ASSERT_EQ(p.LoadWave(file.c_str()), 1);
  p.DirectSoundRelease();
  expectNoSound("after release");
}

// The shared table of files, and paths that name no regular file. A failed
// load that cannot open or is not PCM keeps the current sound, any other
// failure drops it; every file is closed again (it can be deleted).
TEST_F(WavPlayer, LoadWaveResultCodes) {
  const std::string good = write("good.wav", wave(rated(), pcm16({5, 6})));
  int index = 0;
  for (const LoadCase& c : loadResultCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(p.LoadWave(good.c_str()), 1);
    const std::string file = write("case" + std::to_string(index++) + ".wav", c.file);
    const std::int32_t result = p.LoadWave(file.c_str());
    if (c.deviceDecides) {
      EXPECT_TRUE(result == c.expected || result == 1) << result;
    } else {
      EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(p.PlayWave(), result == -3 ? kInvalidCall : 0);
    EXPECT_TRUE(DeleteFileA(file.c_str())) << "the file is still open";
  }

  HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\wavplay_test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::filesystem::create_directory(dir.path() / "folder.wav");
  const std::vector<std::string> unopenable = {
      (dir.path() / "missing.wav").string(),
      (dir.path() / "folder.wav").string(),
      "NUL",
      "\\\\.\\NUL",
      "\\\\.\\pipe\\wavplay_test",
      "",
  };
  ASSERT_EQ(p.LoadWave(good.c_str()), 1);
  for (const std::string& path : unopenable) {
    EXPECT_EQ(p.LoadWave(path.c_str()), -1) << path;
    EXPECT_EQ(p.PlayWave(), 0) << "the current sound stays, after " << path;
  }
  EXPECT_EQ(p.LoadWave(nullptr), -1);
  EXPECT_EQ(p.PlayWave(), 0);
  CloseHandle(pipe);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.wav"));
}

TEST_F(WavPlayer, PlaysAsALoopAndStartsOverAfterStop) {
  const auto s = ramp(37);
  load(s);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    expectLoop(playAndRecord(5 * s.size()), s);
  }
}

TEST_F(WavPlayer, ChunkLayoutsPlayTheirSamples) {
  const std::vector<std::int16_t> s = {100, -200, 300, -400, 500};
  for (const LayoutCase& c : layoutCases(s, kRate)) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(p.LoadWave(write("layout.wav", c.file).c_str()), 1);
    expectLoop(playAndRecord(4 * s.size()), s);
  }
}

TEST_F(WavPlayer, VolumeShowsInTheOutput) {
  const auto s = ramp(37);
  load(s);
  for (std::int32_t bad : {1, -10001}) EXPECT_EQ(p.SetVolume(bad), kInvalidParam) << bad;
  ASSERT_EQ(p.SetVolume(-600), 0);
  // -6 dB is about half the amplitude.
  expectLoop(playAndRecord(5 * s.size()), s, std::pow(10.0, -600 / 2000.0), 40.0);
}

// Half the file's rate stretches the loop to twice its length.
TEST_F(WavPlayer, RelativeFrequencyShowsInTheOutput) {
  const auto s = ramp(37);
  load(s);
  for (std::uint32_t bad : {99u, 200001u}) EXPECT_EQ(p.SetFrequency(bad), kInvalidParam) << bad;
  EXPECT_EQ(p.SetRelativeFrequency(std::numeric_limits<float>::quiet_NaN()), kInvalidParam);
  EXPECT_EQ(p.SetRelativeFrequency(536873.0f), kInvalidParam);  // would wrap past 2^32
  ASSERT_EQ(p.SetFrequency(3 * kRate), 0);
  ASSERT_EQ(p.SetRelativeFrequency(0.5f), 0);
  const std::size_t period = 2 * s.size();
  const Stretches played = playAndRecord(12 * period);
  ASSERT_GE(longest(played), 12 * period);
  // Past the resampler's start-up, each loop repeats the last one and no
  // shorter period appears.
  double shortDifference = 0;
  for (const auto& out : played) {
    for (std::size_t i = 2 * period; i + 2 * period < out.size(); ++i) {
      ASSERT_NEAR(out[i], out[i + period], 2.0) << i;
      shortDifference = std::max(shortDifference, std::abs(out[i] - out[i + s.size()]));
    }
  }
  EXPECT_GT(shortDifference, 1000);
}

TEST_F(WavPlayer, LoadWaveDefaultReadsItsFixedPath) {
  const char* fixed = "c:\\carsound.wav";
  if (GetFileAttributesA(fixed) != INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << fixed << " exists";
  EXPECT_EQ(p.LoadWaveDefault(), -1);
  {
    std::ofstream out(fixed, std::ios::binary);
    const Bytes b = wave(rated(), pcm16({7, 8, 9}));
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  EXPECT_EQ(p.LoadWaveDefault(), 1);
  EXPECT_TRUE(DeleteFileA(fixed));
  EXPECT_EQ(p.PlayWave(), 0);
}

int threadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  if (Thread32First(snapshot, &entry)) {
    do {
      if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    } while (Thread32Next(snapshot, &entry));
  }
  CloseHandle(snapshot);
  return count;
}

// A host that unloads the library while a sound plays: the device goes
// (DirectSound's mixing thread ends), and the library loads and plays again.
TEST(WavPlayerUnload, UnloadingReleasesTheDevice) {
  TempDir dir;
  const std::string file = dir.write("s.wav", wave({}, pcm16(ramp(800))));
  int withoutDevice = 0;
  {
    Player p;
    ASSERT_EQ(p.DirectSoundInit(GetDesktopWindow()), 1);
    ASSERT_EQ(p.LoadWave(file.c_str()), 1);
    ASSERT_EQ(p.PlayWave(), 0);
    const int playing = threadsOfThisProcess();
    p.DirectSoundRelease();
    withoutDevice = threadsOfThisProcess();
    ASSERT_LT(withoutDevice, playing);
    ASSERT_EQ(p.DirectSoundInit(GetDesktopWindow()), 1);
    ASSERT_EQ(p.LoadWave(file.c_str()), 1);
    ASSERT_EQ(p.PlayWave(), 0);
  }
  EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() <= withoutDevice; }))
      << threadsOfThisProcess() << " threads, " << withoutDevice << " without a device";
  Player again;
  ASSERT_EQ(again.DirectSoundInit(GetDesktopWindow()), 1);
  ASSERT_EQ(again.LoadWave(file.c_str()), 1);
  EXPECT_EQ(again.PlayWave(), 0);
  again.DirectSoundRelease();
}

// Last of all: the process ends with a sound playing and the library still
// loaded. The library does nothing then; the process must end all the same.
TEST(WavPlayerZExit, ExitWithASoundPlaying) {
  static TempDir dir;
  static Player* left = new Player;
  const std::string file = dir.write("s.wav", wave({}, pcm16(ramp(800))));
  ASSERT_EQ(left->DirectSoundInit(GetDesktopWindow()), 1);
  ASSERT_EQ(left->LoadWave(file.c_str()), 1);
  ASSERT_EQ(left->PlayWave(), 0);
}

}  // namespace
