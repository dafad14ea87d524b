// Builds small wave files for the tests, including damaged ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace wavetest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, std::uint16_t(v));
  put16(b, std::uint16_t(v >> 16));
}

struct Format {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  int blockAlign = -1;    // -1: channels * bits / 8
  std::uint32_t size = 16;  // bytes of the "fmt " chunk (16, 18 or more)
};

inline Bytes fmtBody(const Format& f) {
  const std::uint16_t align = f.blockAlign >= 0 ? std::uint16_t(f.blockAlign)
                                                : std::uint16_t(f.channels * f.bits / 8);
  Bytes b;
  b.reserve(std::max<std::size_t>(f.size, 18));
  put16(b, f.tag);
  put16(b, f.channels);
  put32(b, f.rate);
  put32(b, f.rate * align);
  put16(b, align);
  put16(b, f.bits);
  if (f.size >= 18) put16(b, std::uint16_t(f.size - 18));
  b.resize(f.size, 0xAB);
  return b;
}

inline Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes b;
  for (std::int16_t s : samples) put16(b, std::uint16_t(s));
  return b;
}

// `frames` samples of growing size and alternating sign, none of them 0.
inline std::vector<std::int16_t> ramp(int frames, int scale = 100) {
  std::vector<std::int16_t> s(frames);
  for (int i = 0; i < frames; ++i) s[i] = std::int16_t((i + 1) * scale * (i % 2 ? -1 : 1));
  return s;
}

struct Chunk {
  Chunk(std::string id, Bytes body, std::optional<std::uint32_t> declaredSize = std::nullopt)
      : id(std::move(id)), body(std::move(body)), declaredSize(declaredSize) {}
  std::string id;
  Bytes body;
  std::optional<std::uint32_t> declaredSize;  // written in place of body.size()
};

// A RIFF file of `form` holding `chunks` (each padded to an even length).
inline Bytes riff(const std::vector<Chunk>& chunks, const std::string& form = "WAVE",
                  std::optional<std::uint32_t> declaredSize = std::nullopt) {
  Bytes inner(form.begin(), form.end());
  for (const Chunk& c : chunks) {
    inner.insert(inner.end(), c.id.begin(), c.id.end());
    put32(inner, c.declaredSize.value_or(std::uint32_t(c.body.size())));
    inner.insert(inner.end(), c.body.begin(), c.body.end());
    if (c.body.size() % 2 != 0) inner.push_back(0);
  }
  Bytes file{'R', 'I', 'F', 'F'};
  put32(file, declaredSize.value_or(std::uint32_t(inner.size())));
  file.insert(file.end(), inner.begin(), inner.end());
  return file;
}

inline Bytes wave(const Format& f, const Bytes& data) {
  return riff({{"fmt ", fmtBody(f)}, {"data", data}});
}

// A fresh folder, removed with its files at the end of the test.
class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("wavtest") {}

  std::string write(const std::string& name, const Bytes& bytes) const {
    const std::string file = this->file(name);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
  }
};

}  // namespace wavetest
