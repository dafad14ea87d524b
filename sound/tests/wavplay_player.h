// The player's exports as the host binds them: the library loaded by file
// name, each function by name, all caller-pops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "exported_symbols.h"
#include "host_library.h"
#include "platform/export.h"

namespace wavetest {

struct Player {
  testsupport::HostLibrary lib{"libwavplay.so"};
  using Int = std::int32_t(CALLER_POPS*)();
  std::int32_t(CALLER_POPS* DirectSoundInit)(void*) =
      lib.bind<decltype(DirectSoundInit)>("DirectSoundInit");
  void(CALLER_POPS* DirectSoundRelease)() = lib.bind<decltype(DirectSoundRelease)>("DirectSoundRelease");
  std::int32_t(CALLER_POPS* LoadWave)(const char*) = lib.bind<decltype(LoadWave)>("LoadWave");
  Int LoadWaveDefault = lib.bind<Int>("LoadWaveDefault");
  Int PlayWave = lib.bind<Int>("PlayWave");
  Int StopWave = lib.bind<Int>("StopWave");
  std::int32_t(CALLER_POPS* SetFrequency)(std::uint32_t) =
      lib.bind<decltype(SetFrequency)>("SetFrequency");
  std::int32_t(CALLER_POPS* SetRelativeFrequency)(float) =
      lib.bind<decltype(SetRelativeFrequency)>("SetRelativeFrequency");
  std::int32_t(CALLER_POPS* SetVolume)(std::int32_t) = lib.bind<decltype(SetVolume)>("SetVolume");
  std::int32_t(CALLER_POPS* echo)(std::int32_t) = lib.bind<decltype(echo)>("echo");
  Int version = lib.bind<Int>("version");
  Int versionNumber = lib.bind<Int>("versionNumber");
};

// Every name the library exports, and nothing else.
inline const std::set<std::string>& playerExports() {
  static const std::set<std::string> names = {
      "DirectSoundInit", "DirectSoundRelease", "LoadWave", "LoadWaveDefault",
      "PlayWave",        "StopWave",           "SetFrequency", "SetRelativeFrequency",
      "SetVolume",       "echo",               "version",  "versionNumber"};
  return names;
}

// The library exports exactly its names, echoes any value and tells its
// version under both names.
inline void expectIdentity(const Player& p) {
  EXPECT_EQ(testsupport::exportedSymbols(p.lib.path()), playerExports());
  for (std::int32_t v : {0, 1, -1, 651, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max()})
    EXPECT_EQ(p.echo(v), v);
  EXPECT_EQ(p.version(), 651);
  EXPECT_EQ(p.versionNumber(), 651);
}

}  // namespace wavetest
