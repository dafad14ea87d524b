#include "runcontrol.h"

#include <cstring>

#include "errortext.h"
#include "simulator.h"

namespace kinetra {

// The integration driver is not part of this kernel build yet: no
// integration workspace can be built, so no integrator reset succeeds and the
// run state stays below 1; output steps, evaluations and runs fail cleanly.

std::int32_t runOutputStep(Simulator& sim) {
  std::int32_t result = -1;
  const std::int32_t state = sim.runState.load();
  if ((state == kRunReady || state == kRunRunning) && sim.hasResultVector()) {
    // Advancing the workspace to the next output time belongs here.
    result = -1;
  }
  sim.inputsOverridden.store(0);
  return result;
}

std::int32_t evaluateAtCurrentTime(Simulator&) {
  // Evaluating the workspace's newest point (run state 2 or 3, ResultVector
  // present) belongs here.
  return -1;
}

std::int32_t resetIntegrator(Simulator& sim) {
  sim.stepParameters.adamsStartMethod = 2;
  constexpr std::uint32_t required = kModelLoaded | kMethodChosen | kWorkspaceBuilt |
                                     kStartTimeSet | kEndTimeSet | kIntegrationStepSet;
  if ((sim.configFlags & required) != required) return -1;
  // Restarting the workspace at the start time belongs here.
  return -1;
}

std::int32_t ExecReseTotl(Simulator& sim) {
  if (resetIntegrator(sim) != 1) return -1;
  // The model reset of the plug-in host follows a successful integrator reset.
  return -1;
}

std::int32_t startRun(Simulator& sim) {
  if (sim.runState.load() == kRunNotReset && ExecReseTotl(sim) != 1) return -1;
  // Recording and the worker thread belong here.
  return -1;
}

std::int32_t stopRun(Simulator& sim) {
  if (sim.runState.load() != kRunNotReset) sim.runState.store(kRunStopped);
  return 1;
}

std::int32_t extendRunLength(Simulator& sim, double endTime, std::uint32_t* errorWord) {
  *errorWord = 0;
  if (sim.runState.load() == kRunStopped && !(endTime < sim.time)) {
    sim.endTime = endTime;
    sim.runState.store(kRunReady);
    return 1;
  }
  *errorWord |= 0x1;
  return -1;
}

std::int32_t setRunPeriod(Simulator&, double) { return 1; }

std::int32_t EexecInfoDeri(Simulator& sim, const char* finalWord, std::uint32_t* errorWord) {
  *errorWord = 0;
  if ((sim.configFlags & kModelLoaded) == 0 || sim.modelDescriptor == nullptr) {
    *errorWord |= 0x2;
    return -1;
  }
  if (std::strcmp(finalWord, "TRUE") != 0 && std::strcmp(finalWord, "FALSE") != 0) {
    *errorWord |= 0x4;
    return -1;
  }
  const ModelDescriptor& model = *sim.modelDescriptor;
  double* x = sim.states.empty() ? nullptr : sim.states.data();
  double* u = sim.inputs.empty() ? nullptr : sim.inputs.data();
  double* dx = sim.derivatives.empty() ? nullptr : sim.derivatives.data();
  EvaluationFlags flags = 0;
  model.evalND(x, sim.time, 0.0, &flags);
  model.evalD(x, u, sim.time, 0.0, &flags);
  model.evalS(dx, x, u, sim.time, 0.0, &flags);
  return errorTextPending() ? -1 : 1;
}

}  // namespace kinetra
