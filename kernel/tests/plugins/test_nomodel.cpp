// A library that looks like a plug-in but lacks the `model` export. Its
// `debug` export counts how often it is called, readable through
// TepoGetVersion as "debug calls: N".
#include <cstdio>

#include "model_interface.h"

namespace {
ErrorTextHook errorText = nullptr;
int debugCalls = 0;
char report[32];
}  // namespace

extern "C" {
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() {
  std::snprintf(report, sizeof report, "debug calls: %d", debugCalls);
  return report;
}
SIM_EXPORT ErrorTextHook* CALLEE_POPS debug() {
  ++debugCalls;
  return &errorText;
}
}
