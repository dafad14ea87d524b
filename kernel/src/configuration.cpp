#include "configuration.h"

#include <new>

#include "simulator.h"

namespace kinetra {
std::int32_t reportedIntegratorIndex(const Simulator& sim) {
  for (std::int32_t i = 0; i < kMethodCount; ++i) {
    if (integratorForIndex(i) == sim.integrator) return i;
  }
  return 0;
}

std::int32_t confTime(Simulator& sim, double start, double end, std::uint32_t* errorWord) {
  *errorWord = 0;
  if (end < start) {
    *errorWord |= 0x40;
    return -1;
  }
  sim.startTime = start;
  sim.endTime = end;
  sim.configFlags |= kStartTimeSet | kEndTimeSet;
  sim.runState.store(kRunNotReset);
  return 1;
}

std::int32_t confCons(Simulator& sim, double outputStep, double integrationStep,
                      std::uint32_t* errorWord) {
  *errorWord = 0;
  if (outputStep > 0.0 && integrationStep > 0.0) {
    sim.outputStep = outputStep;
    sim.integrationStep = integrationStep;
    sim.configFlags |= kOutputStepSet | kIntegrationStepSet;
    sim.runState.store(kRunNotReset);
    return 1;
  }
  if (!(outputStep > 0.0)) *errorWord |= 0x8;
  if (!(integrationStep > 0.0)) *errorWord |= 0x4;
  return -1;
}

std::int32_t selectIntegrator(Simulator& sim, std::int32_t index, double outputStep,
                              double integrationStep, double absoluteTolerance,
                              double relativeTolerance, std::uint32_t* errorWord) {
  *errorWord = 0;
  if (index < 0 || index >= kMethodCount) *errorWord |= 0x2;
  if (!(outputStep >= 1e-15)) *errorWord |= 0x8;
  if (!(integrationStep >= 1e-15)) *errorWord |= 0x4;
  if (!(absoluteTolerance >= 0.0)) *errorWord |= 0x20;
  if (!(relativeTolerance >= 0.0)) *errorWord |= 0x10;
  if (*errorWord != 0) return -1;
  sim.integrator = integratorForIndex(index);
  sim.integratorName = integratorNameForIndex(index);
  sim.outputStep = outputStep;
  sim.integrationStep = integrationStep;
  sim.absoluteTolerance = absoluteTolerance;
  sim.relativeTolerance = relativeTolerance;
  sim.configFlags |= kMethodChosen | kOutputStepSet | kIntegrationStepSet | kTolerancesSet;
  sim.configFlags &= ~static_cast<std::uint32_t>(kWorkspaceBuilt);
  sim.runState.store(kRunNotReset);
  return 1;
}

std::int32_t confExci(Simulator& sim, std::int32_t, std::vector<std::string>,
                      std::vector<std::int32_t>, std::vector<std::int32_t>,
                      std::uint32_t* errorWord) {
  *errorWord = 0;
  if ((sim.configFlags & kModelLoaded) == 0) {
    *errorWord |= 0x1000;
    return -1;
  }
  // Loading excitation tables belongs here.
  return -1;
}

std::int32_t confDatf(Simulator& sim, const std::string& name, std::int32_t type,
                      std::uint32_t* errorWord) {
  *errorWord = 0;
  sim.dataFileName.reset();
  if (name == "-") return 1;
  try {
    sim.dataFileName = name;
  } catch (const std::bad_alloc&) {
    *errorWord |= 0x100;
    return -1;
  }
  sim.dataFileType = type;
  return 1;
}

std::int32_t confGrap(Simulator& sim, std::int32_t count, const std::vector<std::int32_t>&) {
  if ((sim.configFlags & kModelLoaded) == 0 || count != sim.outputCount) return -1;
  // Storing the frame numbers belongs here.
  return -1;
}

std::int32_t confOutp(Simulator& sim, std::int32_t, const std::vector<std::string>&,
                      const std::vector<std::string>&, std::uint32_t* errorWord, std::string*) {
  *errorWord = 0;
  if ((sim.configFlags & kModelLoaded) == 0) {
    *errorWord |= 0x1000;
    return -1;
  }
  // Resolving the recorded outputs belongs here.
  return -1;
}

// Extra inputs and outputs are looked up in the loaded model's block tree;
// without a model none can be found.
std::int32_t confLineInpu(Simulator& sim, std::int32_t, const std::vector<std::string>&,
                          const std::vector<std::string>&, std::uint32_t* errorWord) {
  *errorWord = 0;
  if ((sim.configFlags & kModelLoaded) == 0) *errorWord |= 0x8000;
  return -1;
}

std::int32_t confLineOutp(Simulator& sim, std::int32_t, const std::vector<std::string>&,
                          const std::vector<std::string>&, std::uint32_t* errorWord) {
  *errorWord = 0;
  if ((sim.configFlags & kModelLoaded) == 0) *errorWord |= 0x4000;
  return -1;
}

std::int32_t confAnimConn(Simulator& sim, const std::string& name, std::int32_t number) {
  sim.animationFlag = 1;
  sim.animationConnection = name;
  sim.animationNumber = number;
  return 1;
}

}  // namespace kinetra
