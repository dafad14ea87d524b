// Exported entry points of the kernel. A handle is an index into the
// process-wide handle table; any value crSimulator did not return makes an
// export fail without writing anything. Every export holds the kernel lock
// for its whole call (kernellock.h).
#include <cstdint>
#include <new>

#include "channel.h"
#include "fpmask.h"
#include "interpreter.h"
#include "kernellock.h"
#include "platform/export.h"
#include "runcontrol.h"
#include "simulator.h"

using kinetra::Simulator;

extern "C" {

SIM_EXPORT std::int32_t CALLEE_POPS crSimulator() {
  kinetra::maskUnderflowException();
  kinetra::KernelLock lock;
  return kinetra::createSimulator();
}

SIM_EXPORT void CALLEE_POPS setSimCmdInput(std::int32_t handle, std::int32_t mode,
                                           void* argument) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return;
  kinetra::setChannelInput(*sim->channel, mode, argument);
}

SIM_EXPORT void CALLEE_POPS setSimCmdOutput(std::int32_t handle, std::int32_t mode, void* a,
                                            std::int32_t b) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return;
  kinetra::setChannelOutput(*sim->channel, mode, a, b);
}

SIM_EXPORT std::int32_t CALLEE_POPS interpSimCmd(std::int32_t handle) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return -1;
  // No exception may cross into the host; a command that runs out of memory
  // fails (its reply may be incomplete).
  try {
    return kinetra::interpretCommand(*sim);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

SIM_EXPORT double* CALLEE_POPS execStepFkt(std::int32_t handle) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return nullptr;
  if (kinetra::runOutputStep(*sim) != 1 || !sim->hasResultVector()) return nullptr;
  return sim->resultVector.data();
}

SIM_EXPORT double* CALLEE_POPS evalRightHandSide(std::int32_t handle) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return nullptr;
  if (kinetra::evaluateAtCurrentTime(*sim) != 1 || !sim->hasResultVector()) return nullptr;
  sim->resultVector[0] = 1.0;
  return sim->resultVector.data();
}

}  // extern "C"
