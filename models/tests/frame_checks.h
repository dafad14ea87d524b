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

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model_interface.h"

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

// Compares the plug-in's block table with the expected one, field by field.
template <std::size_t N>
void expectBlockTable(const ModelDescriptor& d, const BlockEntry (&want)[N]) {
  for (std::size_t b = 0; b < N; ++b) {
    const BlockEntry& got = d.blocks[b];
    EXPECT_STREQ(got.name, want[b].name) << b;
    const int32_t g[] = {got.parameterCount, got.firstParameter, got.inputCount, got.firstInput,
                         got.outputCount, got.firstOutput, got.stateCount, got.firstState,
                         got.childCount, got.firstChild};
    const int32_t w[] = {want[b].parameterCount, want[b].firstParameter, want[b].inputCount,
                         want[b].firstInput, want[b].outputCount, want[b].firstOutput,
                         want[b].stateCount, want[b].firstState, want[b].childCount,
                         want[b].firstChild};
    for (int f = 0; f < 10; ++f) EXPECT_EQ(g[f], w[f]) << "block " << b << " field " << f;
  }
}

}  // namespace plugintest

using plugintest::PluginFrame;
