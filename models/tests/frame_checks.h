// Checks every model plug-in must pass, whatever its model: exports, the
// descriptor, the block tree and variable tables, the entry points that leave
// things alone, parameter couplings and the evaluation-flags protocol.
//
// A plug-in's test file instantiates them once:
//
//   INSTANTIATE_TEST_SUITE_P(loadrig, PluginFrame,
//       ::testing::Values(plugintest::PluginUnderTest{"loadrig.so", {{11, 7}, ...}}),
//       plugintest::pluginTestName);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace plugintest {

struct PluginUnderTest {
  std::string file;  // e.g. "loadrig.so", loaded from the build's library folder
  // Parameter couplings as {copy, source} indices of the parameter table.
  std::vector<std::pair<int32_t, int32_t>> couplings;
  // Time of the evaluations the checks make (at the initial states).
  double time = 0.0;
};

inline void PrintTo(const PluginUnderTest& p, std::ostream* os) { *os << p.file; }

// Test name suffix: the file name up to its first '.'.
inline std::string pluginTestName(const ::testing::TestParamInfo<PluginUnderTest>& info) {
  return info.param.file.substr(0, info.param.file.find('.'));
}

class PluginFrame : public ::testing::TestWithParam<PluginUnderTest> {};

}  // namespace plugintest

using plugintest::PluginFrame;
