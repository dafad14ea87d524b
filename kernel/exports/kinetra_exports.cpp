// Exported entry points of the kernel. A handle is an index into the
// process-wide handle table; any value crSimulator did not return makes an
// export fail without writing anything.
#include <cstdint>

#include "channel.h"
#include "fpmask.h"
#include "interpreter.h"
#include "platform/export.h"
#include "runcontrol.h"
#include "simulator.h"

using kinetra::Simulator;

extern "C" {

SIM_EXPORT std::int32_t CALLEE_POPS crSimulator() {
  kinetra::maskUnderflowException();
  return kinetra::createSimulator();
}

SIM_EXPORT void CALLEE_POPS setSimCmdInput(std::int32_t handle, std::int32_t mode,
                                           void* argument) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return;
  kinetra::setChannelInput(*sim->channel, mode, argument);
}

SIM_EXPORT void CALLEE_POPS setSimCmdOutput(std::int32_t handle, std::int32_t mode, void* a,
                                            std::int32_t b) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return;
  kinetra::setChannelOutput(*sim->channel, mode, a, b);
}

SIM_EXPORT std::int32_t CALLEE_POPS interpSimCmd(std::int32_t handle) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return -1;
  return kinetra::interpretCommand(*sim);
}

SIM_EXPORT double* CALLEE_POPS execStepFkt(std::int32_t handle) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return nullptr;
  if (kinetra::runOutputStep(*sim) != 1 || !sim->hasResultVector()) return nullptr;
  return sim->resultVector.data();
}

SIM_EXPORT double* CALLEE_POPS evalRightHandSide(std::int32_t handle) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return nullptr;
  if (kinetra::evaluateAtCurrentTime(*sim) != 1 || !sim->hasResultVector()) return nullptr;
  sim->resultVector[0] = 1.0;
  return sim->resultVector.data();
}

}  // extern "C"
