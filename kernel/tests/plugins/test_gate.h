// The control of the test_gate plug-in, bound through its `testGate` export.
// Every internal step of the kernel calls the plug-in's `update` once; the
// gate holds each call there until the test has allowed it through, so a
// test decides how many internal steps a run takes and knows where it stands.
#pragma once

#include <cstdint>

struct TestGate {
  // Closes the gate and sets every count back to 0.
  void (*reset)();
  // Lets `steps` internal steps in all through the gate (counted since the
  // last reset).
  void (*allow)(std::int64_t steps);
  // Lets every step through from now on.
  void (*open)();
  // Waits (at most `timeoutMs`) until `steps` internal steps in all have
  // arrived at the gate; returns the count of arrived steps.
  std::int64_t (*waitArrived)(std::int64_t steps, std::int64_t timeoutMs);
  // Internal steps that have arrived at the gate so far.
  std::int64_t (*arrived)();
};

using TestGateExportFn = const TestGate* (*)();
