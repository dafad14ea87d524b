// The sound device layer on its own: buffers, lock/unlock, cursors, controls
// and mixing, rendered through the capture sink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sound_capture.h"
#include "platform/sound_device.h"

namespace {

namespace ps = platform::sound;

ps::WaveFormat pcmFormat(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 8000) {
  ps::WaveFormat f{};
  f.formatTag = ps::kFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.blockAlign = std::uint16_t(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = bits;
  return f;
}

class SoundDevice : public ::testing::Test {
 protected:
  // The capture route at 8000 frames per second is set before the device is created, so the device
  // mixes into the capture sink rather than a real output; clearing drops samples left by an
  // earlier test.
  void SetUp() override {
    soundcapture::route(soundcapture::Route::Capture, 8000);
    soundcapture::clear();
    ASSERT_EQ(ps::createDevice(&device), ps::kOk);
    ASSERT_EQ(device->setCooperativeLevel(nullptr, ps::kLevelPriority), ps::kOk);
  }
  void TearDown() override {
    // Every buffer registered in buffers is released before the device, and the default route is
    // restored so later tests open their usual output.
    for (ps::SoundBuffer* b : buffers) b->release();
    device->release();
    soundcapture::route(soundcapture::Route::Default);
  }

  // The format is copied into formatCopy so the pointer stored in the description stays valid
  // after the argument dies; each call overwrites it, so only the latest description has its own
  // format.
  ps::BufferDescription describe(const ps::WaveFormat& format, std::uint32_t bytes,
                                 std::uint32_t flags = 0x1E0) {
    formatCopy = format;
    ps::BufferDescription d{};
    d.size = sizeof d;
    d.flags = flags;
    d.bufferBytes = bytes;
    d.format = &formatCopy;
    return d;
  }

  // Creates the buffer, registers it for release in TearDown, then fills it with a single
  // entire-buffer lock, which must yield one part exactly bytes long and no second part.
  ps::SoundBuffer* make(const ps::WaveFormat& format, const void* data, std::uint32_t bytes,
                        std::uint32_t flags = 0x1E0) {
    const ps::BufferDescription d = describe(format, bytes, flags);
    ps::SoundBuffer* b = nullptr;
    EXPECT_EQ(device->createBuffer(&d, &b), ps::kOk);
    // A failed create returns null without registering anything, so TearDown never releases a null
    // pointer.
    if (b == nullptr) return nullptr;
    buffers.push_back(b);
    void *p1, *p2;
    std::uint32_t n1, n2;
    EXPECT_EQ(b->lock(0, 0, &p1, &n1, &p2, &n2, ps::kLockEntireBuffer), ps::kOk);
    EXPECT_EQ(n1, bytes);
    EXPECT_EQ(p2, nullptr);
    std::memcpy(p1, data, n1);
    EXPECT_EQ(b->unlock(p1, n1, p2, 0), ps::kOk);
    return b;
  }

  ps::SoundBuffer* mono16(const std::vector<std::int16_t>& s, std::uint32_t flags = 0x1E0) {
    // Two bytes per 16-bit mono sample: eight samples make a 16-byte buffer.
    return make(pcmFormat(1, 16), s.data(), std::uint32_t(s.size() * 2), flags);
  }

  // Renders and returns the captured interleaved stereo samples.
  static std::vector<std::int16_t> take(std::uint32_t frames) {
    // Cleared first so the result holds only this render, interleaved as left, right, so frames *
    // 2 values.
    soundcapture::clear();
    EXPECT_TRUE(soundcapture::render(frames));
    return soundcapture::samples();
  }
  static std::vector<std::int16_t> left(const std::vector<std::int16_t>& stereo) {
    std::vector<std::int16_t> l;
    // Even indices are the left channel.
    for (std::size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
    return l;
  }

  static std::uint32_t playCursor(ps::SoundBuffer* b) {
    // Non-zero initial values, so a call that writes no cursor does not pass as position 0.
    std::uint32_t play = 0xDEAD, write = 0xDEAD;
    EXPECT_EQ(b->getCurrentPosition(&play, &write), ps::kOk);
    return play;
  }

  ps::SoundDevice* device = nullptr;
  std::vector<ps::SoundBuffer*> buffers;
  ps::WaveFormat formatCopy{};
};

TEST_F(SoundDevice, CreateBufferRefusesBadDescriptions) {
  struct Case {
    const char* name;
    void (*spoil)(ps::BufferDescription&, ps::WaveFormat&);
  };
  const Case cases[] = {
      {"size field", [](ps::BufferDescription& d, ps::WaveFormat&) { d.size = 36 + 8; }},
      {"unknown flag", [](ps::BufferDescription& d, ps::WaveFormat&) { d.flags |= 0x80000000u; }},
      {"reserved", [](ps::BufferDescription& d, ps::WaveFormat&) { d.reserved = 1; }},
      {"no format", [](ps::BufferDescription& d, ps::WaveFormat&) { d.format = nullptr; }},
      {"no bytes", [](ps::BufferDescription& d, ps::WaveFormat&) { d.bufferBytes = 0; }},
      {"less than a frame", [](ps::BufferDescription& d, ps::WaveFormat&) { d.bufferBytes = 1; }},
      {"too large", [](ps::BufferDescription& d, ps::WaveFormat&) { d.bufferBytes = 0x10000000; }},
      {"not PCM", [](ps::BufferDescription&, ps::WaveFormat& f) { f.formatTag = 3; }},
      {"3 channels", [](ps::BufferDescription&, ps::WaveFormat& f) { f.channels = 3; f.blockAlign = 6; }},
      {"24 bits", [](ps::BufferDescription&, ps::WaveFormat& f) { f.bitsPerSample = 24; f.blockAlign = 3; }},
      {"block align", [](ps::BufferDescription&, ps::WaveFormat& f) { f.blockAlign = 4; }},
      {"rate 99", [](ps::BufferDescription&, ps::WaveFormat& f) { f.samplesPerSec = 99; }},
      {"rate 200001", [](ps::BufferDescription&, ps::WaveFormat& f) { f.samplesPerSec = 200001; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a valid mono 16-bit, 16-byte description and spoils one field of it or
    // of formatCopy.
    ps::BufferDescription d = describe(pcmFormat(1, 16), 16);
    c.spoil(d, formatCopy);
    // Preset to a non-null value so the check below proves a refusal writes null back.
    ps::SoundBuffer* b = reinterpret_cast<ps::SoundBuffer*>(1);
    EXPECT_EQ(device->createBuffer(&d, &b), ps::kInvalidParam) << c.name;
    EXPECT_EQ(b, nullptr) << c.name;
  }
  // A null description and cooperative levels 0 and 5 are refused as well.
  EXPECT_EQ(device->createBuffer(nullptr, nullptr), ps::kInvalidParam);
  EXPECT_EQ(device->setCooperativeLevel(nullptr, 0), ps::kInvalidParam);
  EXPECT_EQ(device->setCooperativeLevel(nullptr, 5), ps::kInvalidParam);
}

TEST_F(SoundDevice, NewBufferHoldsSilenceAndKeepsItsFormat) {
  // Stereo 8-bit at 22050 over 8 bytes is 4 frames; looping it for 8 output frames must give 16
  // zero samples, so a fresh buffer is silent once converted.
  const ps::BufferDescription d = describe(pcmFormat(2, 8, 22050), 8);
  ps::SoundBuffer* b = nullptr;
  ASSERT_EQ(device->createBuffer(&d, &b), ps::kOk);
  buffers.push_back(b);
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  EXPECT_EQ(take(8), std::vector<std::int16_t>(16, 0));

  ps::WaveFormat f{};
  std::uint32_t written = 0;
  ASSERT_EQ(b->getFormat(&f, sizeof f, &written), ps::kOk);
  // getFormat reports 18 bytes written, and with a null pointer and size 0 it still reports 18.
  EXPECT_EQ(written, 18u);
  EXPECT_EQ(std::memcmp(&f, &formatCopy, sizeof f), 0);
  ASSERT_EQ(b->getFormat(nullptr, 0, &written), ps::kOk);
  EXPECT_EQ(written, 18u);
}

TEST_F(SoundDevice, LockWrapsAndUnlockCommitsWhatWasWritten) {
  ps::SoundBuffer* b = mono16({0, 0, 0, 0, 0, 0, 0, 0});  // 16 bytes
  void *p1, *p2;
  std::uint32_t n1, n2;
  // Locking 8 bytes at offset 12 of a 16-byte buffer gives 4 bytes up to the end and wraps for 4
  // bytes at the start.
  ASSERT_EQ(b->lock(12, 8, &p1, &n1, &p2, &n2, 0), ps::kOk);
  ASSERT_EQ(n1, 4u);
  ASSERT_EQ(n2, 4u);
  ASSERT_NE(p2, nullptr);
  const std::int16_t tail[2] = {7, 8}, head[2] = {1, 2};
  std::memcpy(p1, tail, 4);
  std::memcpy(p2, head, 4);
  EXPECT_EQ(b->lock(0, 2, &p1, &n1, &p2, &n2, 0), ps::kInvalidCall) << "one lock at a time";
  EXPECT_EQ(b->unlock(p2, 4, nullptr, 0), ps::kInvalidParam) << "not the locked pointer";
  EXPECT_EQ(b->unlock(p1, 6, p2, 4), ps::kInvalidParam) << "more than was locked";
  // Commit only the first sample of the second part.
  ASSERT_EQ(b->unlock(p1, 4, p2, 2), ps::kOk);
  EXPECT_EQ(b->unlock(p1, 4, p2, 2), ps::kInvalidCall) << "not locked";

  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  EXPECT_EQ(left(take(8)), (std::vector<std::int16_t>{1, 0, 0, 0, 0, 0, 7, 8}));

  // Offset 16 equals the buffer size, 0 bytes without the entire-buffer flag locks nothing, and 17
  // bytes exceed the buffer.
  for (auto [offset, bytes] : {std::pair{16u, 2u}, {0u, 0u}, {0u, 17u}})
    EXPECT_EQ(b->lock(offset, bytes, &p1, &n1, &p2, &n2, 0), ps::kInvalidParam) << offset << " " << bytes;
  // 16 bytes from offset 8 must wrap, but there is nowhere to return the second part.
  EXPECT_EQ(b->lock(8, 16, &p1, &n1, nullptr, nullptr, 0), ps::kInvalidParam) << "wraps, no second part";
}

TEST_F(SoundDevice, StopKeepsThePositionAndPlayGoesOnFromIt) {
  const std::vector<std::int16_t> s = {10, 20, 30, 40, 50, 60, 70, 80};
  ps::SoundBuffer* b = mono16(s);
  EXPECT_EQ(playCursor(b), 0u);
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  EXPECT_EQ(left(take(5)), (std::vector<std::int16_t>{10, 20, 30, 40, 50}));
  // Five 16-bit mono frames leave the play cursor at byte 10.
  EXPECT_EQ(playCursor(b), 10u);
  std::uint32_t status = 0;
  ASSERT_EQ(b->getStatus(&status), ps::kOk);
  EXPECT_EQ(status, ps::kStatusPlaying | ps::kStatusLooping);

  ASSERT_EQ(b->stop(), ps::kOk);
  EXPECT_EQ(left(take(3)), std::vector<std::int16_t>(3, 0));
  EXPECT_EQ(playCursor(b), 10u);
  ASSERT_EQ(b->getStatus(&status), ps::kOk);
  EXPECT_EQ(status, 0u);

  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  // Play resumes at byte 10 (sample 60) and wraps after 80 back to 10.
  EXPECT_EQ(left(take(5)), (std::vector<std::int16_t>{60, 70, 80, 10, 20}));

  // Positions are whole frames; past the end is refused.
  EXPECT_EQ(b->setCurrentPosition(5), ps::kOk);
  // Byte 5 falls inside frame 2 and is rounded down to byte 4; byte 16, the buffer size, is
  // refused and the cursor stays.
  EXPECT_EQ(playCursor(b), 4u);
  EXPECT_EQ(b->setCurrentPosition(16), ps::kInvalidParam);
  EXPECT_EQ(playCursor(b), 4u);
}

TEST_F(SoundDevice, PlayWithoutLoopingStopsAtTheEnd) {
  ps::SoundBuffer* b = mono16({1, 2, 3});
  ASSERT_EQ(b->play(0, 0, 0), ps::kOk);
  // Without looping the three samples are followed by silence, the status clears and the cursor
  // returns to 0.
  EXPECT_EQ(left(take(5)), (std::vector<std::int16_t>{1, 2, 3, 0, 0}));
  std::uint32_t status = 1;
  ASSERT_EQ(b->getStatus(&status), ps::kOk);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(playCursor(b), 0u);
  // A non-zero first argument and the unknown play flag 2 are refused.
  EXPECT_EQ(b->play(1, 0, 0), ps::kInvalidParam);
  EXPECT_EQ(b->play(0, 0, 2), ps::kInvalidParam);
}

TEST_F(SoundDevice, ControlRangesAndMissingControls) {
  ps::SoundBuffer* b = mono16({1, 2});
  std::uint32_t frequency = 0;
  std::int32_t volume = 1;
  // The accepted frequency range is 100 to 200000 inclusive; kFrequencyOriginal restores the
  // buffer's own 8000.
  EXPECT_EQ(b->setFrequency(99), ps::kInvalidParam);
  EXPECT_EQ(b->setFrequency(200001), ps::kInvalidParam);
  EXPECT_EQ(b->setFrequency(100), ps::kOk);
  EXPECT_EQ(b->setFrequency(200000), ps::kOk);
  ASSERT_EQ(b->getFrequency(&frequency), ps::kOk);
  EXPECT_EQ(frequency, 200000u);
  EXPECT_EQ(b->setFrequency(ps::kFrequencyOriginal), ps::kOk);
  ASSERT_EQ(b->getFrequency(&frequency), ps::kOk);
  EXPECT_EQ(frequency, 8000u);

  // Volume runs from -10000 to 0; positive values are refused.
  EXPECT_EQ(b->setVolume(1), ps::kInvalidParam);
  EXPECT_EQ(b->setVolume(-10001), ps::kInvalidParam);
  EXPECT_EQ(b->setVolume(-10000), ps::kOk);
  ASSERT_EQ(b->getVolume(&volume), ps::kOk);
  EXPECT_EQ(volume, -10000);

  // A buffer made with flags 0 has neither control, and setting either reports
  // kControlUnavailable.
  ps::SoundBuffer* plain = mono16({1, 2}, 0);
  EXPECT_EQ(plain->setFrequency(8000), ps::kControlUnavailable);
  EXPECT_EQ(plain->setVolume(0), ps::kControlUnavailable);
}

TEST_F(SoundDevice, MixesFormatsAndBuffers) {
  // 8-bit: 0x80 is zero; stereo keeps its sides apart.
  const std::uint8_t bytes8[] = {0x80, 0xFF, 0x00, 0x90};
  ps::SoundBuffer* a = make(pcmFormat(2, 8), bytes8, sizeof bytes8);
  ASSERT_EQ(a->play(0, 0, ps::kPlayLooping), ps::kOk);
  // Each 8-bit byte maps to (byte - 128) * 256: 0x80 gives 0, 0xFF gives 127 * 256, 0x00 gives
  // -32768, 0x90 gives 16 * 256.
  EXPECT_EQ(take(2), (std::vector<std::int16_t>{0, 127 * 256, -32768, 16 * 256}));

  // Two playing buffers sum, clipped to the 16-bit range.
  ASSERT_EQ(a->stop(), ps::kOk);
  ps::SoundBuffer* b = mono16({30000, -30000, 100});
  ps::SoundBuffer* c = mono16({30000, -30000, -300});
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  ASSERT_EQ(c->play(0, 0, ps::kPlayLooping), ps::kOk);
  // 30000 + 30000 clips to 32767, -30000 - 30000 to -32768, and 100 - 300 gives -200 unclipped.
  EXPECT_EQ(left(take(3)), (std::vector<std::int16_t>{32767, -32768, -200}));

  // A released buffer is no longer heard.
  c->release();
  // Dropped from the list so TearDown does not release c a second time.
  buffers.pop_back();
  EXPECT_EQ(left(take(3)), (std::vector<std::int16_t>{30000, -30000, 100}));
}

TEST_F(SoundDevice, ResamplesWithLinearInterpolation) {
  ps::SoundBuffer* b = mono16({0, 1000, 3000, -1000});
  ASSERT_EQ(b->setFrequency(2000), ps::kOk);  // a quarter of the output rate
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  // Each output frame advances a quarter frame: 0 to 1000 steps by 250, and after -1000 the loop
  // interpolates back towards sample 0.
  EXPECT_EQ(left(take(17)), (std::vector<std::int16_t>{0, 250, 500, 750, 1000, 1500, 2000, 2500,
                                                       3000, 2000, 1000, 0, -1000, -750, -500,
                                                       -250, 0}));
}

TEST_F(SoundDevice, VolumeIsTwoThousandthsOfADecadePerHundredth) {
  ps::SoundBuffer* b = mono16({20000, -20000});
  ASSERT_EQ(b->play(0, 0, ps::kPlayLooping), ps::kOk);
  for (std::int32_t v : {0, -1, -600, -2000, -4000, -9999}) {
    ASSERT_EQ(b->setVolume(v), ps::kOk);
    const auto out = left(take(2));
    // Volume is in hundredths of a decibel, gain 10^(v / 2000): -600 gives about 0.501, so 20000
    // becomes about 10024; 0.5 allows for rounding.
    EXPECT_NEAR(out[0], 20000 * std::pow(10.0, v / 2000.0), 0.5) << v;
    EXPECT_EQ(out[1], -out[0]) << v;
  }
}

TEST(SoundDeviceCapture, RendersOnlyWhileADeviceIsOpen) {
  soundcapture::route(soundcapture::Route::Capture, 8000);
  // Rendering fails while no device is open; this test has no fixture, so it sets and restores the
  // route itself.
  EXPECT_FALSE(soundcapture::render(4));
  ps::SoundDevice* d = nullptr;
  ASSERT_EQ(ps::createDevice(&d), ps::kOk);
  EXPECT_TRUE(soundcapture::captureOpen());
  d->release();
  EXPECT_FALSE(soundcapture::captureOpen());
  soundcapture::route(soundcapture::Route::Default);
  EXPECT_EQ(ps::createDevice(nullptr), ps::kInvalidParam);
}

}  // namespace
