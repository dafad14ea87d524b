// The bridge exports exactly the names of the families built so far, each
// bindable by name, with the calling-convention marker the host expects.
#include <algorithm>
#include <set>

#include "bridge_host.h"
#include "exported_symbols.h"

namespace {

using bridgetest::bridge;
using bridgetest::readNames;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(BridgeExports, GeneratedListEqualsTheExpectedNames) {
  const auto expected = sorted(readNames(SCENEBRIDGE_EXPECTED_EXPORTS));
  const auto generated = sorted(readNames(SCENEBRIDGE_EXPORT_LIST));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end())
      << "duplicate in the expected list";
  EXPECT_EQ(generated, expected);
}

TEST(BridgeExports, EveryNameBindsAndNothingElseIsExported) {
  const auto expected = readNames(SCENEBRIDGE_EXPECTED_EXPORTS);
  for (const auto& name : expected) {
    EXPECT_NE(bridge().symbol(name.c_str()), nullptr) << name;
  }
  const std::set<std::string> want(expected.begin(), expected.end());
  EXPECT_EQ(testsupport::exportedSymbols(bridge().path()), want);
}

TEST(BridgeExports, OnlyTheListedExportsLeaveArgumentsToTheCaller) {
  // The exports whose arguments the caller removes; every other export
  // removes its own.
  const std::set<std::string> callerPops = {
      "SoEngineOutput_addConnection", "SoEngineOutput_delete",
      "SoEngineOutput_doneWriting", "SoEngineOutput_enable",
      "SoEngineOutput_getConnectionType", "SoEngineOutput_getContainer",
      "SoEngineOutput_getField", "SoEngineOutput_getForwardConnections",
      "SoEngineOutput_getNumConnections", "SoEngineOutput_isEnabled",
      "SoEngineOutput_prepareToWrite", "SoEngineOutput_removeConnection",
      "SoEngineOutput_setContainer", "SoClipPlaneManip_copy",
      "SoWinViewer_addFinishCallback"};
  for (const auto& row : bridgetest::readManifest()) {
    EXPECT_EQ(row.pops, callerPops.count(row.name) ? "caller" : "callee") << row.name;
  }
}

}  // namespace
