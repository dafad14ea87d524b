// Exported entry points of the kernel (placeholder until the command channel lands).
#include <cstdint>

#include "platform/export.h"

extern "C" {
SIM_EXPORT std::int32_t CALLEE_POPS crSimulator() { return 0; }
SIM_EXPORT void CALLEE_POPS setSimCmdInput(std::int32_t, std::int32_t, const char*) {}
SIM_EXPORT void CALLEE_POPS setSimCmdOutput(std::int32_t, std::int32_t, char*, std::int32_t) {}
SIM_EXPORT std::int32_t CALLEE_POPS interpSimCmd(std::int32_t) { return 0; }
SIM_EXPORT double* CALLEE_POPS execStepFkt(std::int32_t) { return nullptr; }
SIM_EXPORT double* CALLEE_POPS evalRightHandSide(std::int32_t) { return nullptr; }
}
