// Wave files that the player's suites on every platform feed to LoadWave,
// with what each must give.
#pragma once

#include <cstdint>
#include <vector>

#include "wave_files.h"

namespace wavetest {

struct LoadCase {
  const char* name;
  Bytes file;
  std::int32_t expected;
  // A PCM format the player hands on: whether a buffer can hold it is the
  // sound device's verdict (our own layer refuses it: -3).
  bool deviceDecides = false;
};

// Files that give each LoadWave result except "cannot be opened".
inline std::vector<LoadCase> loadResultCases() {
  const Bytes four = pcm16({1, 2, 3, 4});
  const Format mono;
  Format tag3;
  tag3.tag = 3;
  tag3.bits = 32;
  Format extensible;
  extensible.tag = 0xFFFE;
  extensible.size = 40;
  Format noChannels;
  noChannels.channels = 0;
  noChannels.blockAlign = 2;
  Format bits12;
  bits12.bits = 12;
  bits12.blockAlign = 2;
  Format badAlign;
  badAlign.blockAlign = 4;
  Format zeroAlign;
  zeroAlign.blockAlign = 0;
  Format threeChannels;
  threeChannels.channels = 3;
  Format slowRate;
  slowRate.rate = 50;
  Format stereo;
  stereo.channels = 2;
  Bytes shortFmt = fmtBody(mono);
  shortFmt.resize(14);
  Bytes cutFmt = riff({{"fmt ", fmtBody(mono)}});
  cutFmt.resize(cutFmt.size() - 6);  // "fmt " says 16 bytes, the file has 10

  return {
      {"empty file", {}, -2},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, -2},
      {"RIFF of another form", riff({{"fmt ", fmtBody(mono)}, {"data", four}}, "AVI "), -2},
      {"RIFF header only", riff({}), -2},
      {"no fmt chunk", riff({{"data", four}}), -2},
      {"fmt chunk of 14 bytes", riff({{"fmt ", shortFmt}, {"data", four}}), -2},
      {"fmt chunk cut by the file end", cutFmt, -2},
      {"IEEE float", wave(tag3, four), -2},
      {"extensible", wave(extensible, four), -2},
      {"no data chunk", riff({{"fmt ", fmtBody(mono)}}), -3},
      {"empty data chunk", wave(mono, {}), -3},
      {"data shorter than a frame", wave(stereo, {1, 2, 3}), -3},
      {"zero channels", wave(noChannels, four), -3},
      {"12 bits", wave(bits12, four), -3},
      {"block align too large", wave(badAlign, four), -3},
      {"block align zero", wave(zeroAlign, four), -3},
      {"three channels", wave(threeChannels, pcm16({1, 2, 3})), -3, true},
      {"rate below the device's range", wave(slowRate, four), -3, true},
      {"valid mono 16", wave(mono, four), 1},
      {"valid stereo 16", wave(stereo, four), 1},
  };
}

struct LayoutCase {
  const char* name;
  Bytes file;
};

// Chunk layouts that load as a mono 16-bit sound of `samples` at `rate`.
inline std::vector<LayoutCase> layoutCases(const std::vector<std::int16_t>& samples,
                                           std::uint32_t rate) {
  const Bytes data = pcm16(samples);
  Format plain;
  plain.rate = rate;
  Format fmt18 = plain;
  fmt18.size = 18;
  Format fmt20 = plain;  // longer than the record: only 18 bytes are read
  fmt20.size = 20;
  Bytes partial = data;
  partial.push_back(0x7F);  // half a frame at the end is dropped
  Bytes beyond = wave(plain, data);
  beyond[40] = 0xFF;  // the data chunk claims 255 bytes or more; the file holds fewer

  return {
      {"fmt of 18 bytes", riff({{"fmt ", fmtBody(fmt18)}, {"data", data}})},
      {"fmt of 20 bytes", riff({{"fmt ", fmtBody(fmt20)}, {"data", data}})},
      {"data before fmt", riff({{"data", data}, {"fmt ", fmtBody(plain)}})},
      {"odd chunks with pad bytes between",
       riff({{"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"fmt ", fmtBody(plain)}, {"junk", {1, 2, 3}},
             {"data", data}})},
      {"partial last frame", riff({{"fmt ", fmtBody(plain)}, {"data", partial}})},
      {"data size beyond the file", beyond},
      {"RIFF size beyond the file",
       riff({{"fmt ", fmtBody(plain)}, {"data", data}}, "WAVE", 100000)},
  };
}

}  // namespace wavetest
