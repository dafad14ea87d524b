#include "runcontrol.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "configuration.h"
#include "errortext.h"
#include "integrator.h"
#include "kernellock.h"
#include "modelhost.h"
#include "platform/host_call.h"
#include "recording.h"
#include "replies.h"
#include "simulator.h"

namespace kinetra {
namespace {

constexpr std::uint32_t kResetRequirements = kModelLoaded | kMethodChosen | kWorkspaceBuilt |
                                             kStartTimeSet | kEndTimeSet | kIntegrationStepSet;

// What an output step or evaluation needs besides its run state: a model, a
// workspace, and recorded outputs resolved in this model.
bool readyToStep(const Simulator& sim) {
  return (sim.configFlags & kModelLoaded) != 0 && sim.modelDescriptor != nullptr &&
         sim.workspace != nullptr && sim.hasResultVector() && sim.outputsStale == 0;
}

// What output steps and evaluations do first: the first one after a reset
// opens the result file; both need the state 2 or 3; the contexts and the
// step parameters are taken from this Simulator. `yieldRequest` as in
// StepParameters.
bool prepareStep(Simulator& sim, const std::atomic<std::int32_t>* yieldRequest) {
  if (!readyToStep(sim)) return false;
  if (sim.runState.load() == kRunReset) {
    beginRecording(sim);  // the host-driven run goes on without a file
    sim.runState.store(kRunReady);
  }
  const std::int32_t state = sim.runState.load();
  if (state != kRunReady && state != kRunRunning) return false;
  copyExcitationContext(sim);
  copyRecordingContext(sim);
  sim.stepParameters.absoluteTolerance = sim.absoluteTolerance;
  sim.stepParameters.relativeTolerance = sim.relativeTolerance;
  sim.stepParameters.outputCallback = recordOutputPoint;
  sim.stepParameters.yieldRequest = yieldRequest;
  sim.stepParameters.failurePosted = errorTextPending;
  return true;
}

void workerThreadMain(Simulator* sim, std::uint64_t generation,
                      std::shared_ptr<std::atomic<bool>> queued);

// Sets the run flag and starts a worker; false when no thread can be made.
// Returns once the worker is queued for the kernel lock, so that its first
// output step comes before the host's next call.
bool startWorker(Simulator& sim) {
  sim.runSemaphore.acquire();
  sim.runFlag = 1;
  sim.runSemaphore.release();
  const std::uint64_t generation = ++sim.workerGeneration;
  Simulator* target = &sim;
  std::shared_ptr<std::atomic<bool>> queued;
  try {
    queued = std::make_shared<std::atomic<bool>>(false);
  } catch (const std::bad_alloc&) {
    return false;  // no memory for a thread either
  }
  if (!sim.workerThread.start(
          [target, generation, queued] { workerThreadMain(target, generation, queued); })) {
    return false;
  }
  while (!queued->load()) std::this_thread::yield();
  return true;
}

// Output steps while the run state is 3 and the run flag set; each step holds
// the kernel lock, which is released between steps. A step ends early when a
// host call waits for the lock; the lock goes to that call, and the next pass
// goes on with the same output step. A worker that a newer one replaced, or
// that stopWorker ended, leaves at once.
void runWorker(Simulator& sim, std::uint64_t generation, std::atomic<bool>* queued) {
  for (;;) {
    KernelLock lock(LockRole::Worker, queued);
    queued = nullptr;
    if (sim.workerGeneration != generation) return;
    if (sim.runState.load() != kRunRunning || readRunFlag(sim) != 1) return;
    if (guardedOutputStep(sim, &hostCallsWaiting()) != 1) {
      // A step refused before it ran (the configuration changed under the
      // run) leaves the state alone; the run ends here all the same.
      if (sim.runState.load() == kRunRunning) {
        clearRunFlag(sim);
        sim.runState.store(kRunStopped);
      }
      return;
    }
  }
}

void workerThreadMain(Simulator* sim, std::uint64_t generation,
                      std::shared_ptr<std::atomic<bool>> queued) {
  // Nothing thrown may end the process from here; the steps catch their own.
  try {
    runWorker(*sim, generation, queued.get());
  } catch (...) {
  }
}

// Where the last output time belongs: the time output times are counted
// from plus their count (advanceOutputTime).
double countedOutputTime(const Simulator& sim) {
  return sim.outputTimeBase + static_cast<double>(sim.outputTimeCount) * sim.outputStep;
}

}  // namespace

std::int32_t readRunFlag(Simulator& sim) {
  sim.runSemaphore.acquire();
  const std::int32_t flag = sim.runFlag;
  sim.runSemaphore.release();
  return flag;
}

void clearRunFlag(Simulator& sim) {
  sim.runSemaphore.acquire();
  sim.runFlag = 0;
  sim.runSemaphore.release();
}

void stopWorker(Simulator& sim) {
  // Also called where the lock is not held yet (a record going away).
  KernelLock lock;
  if (!sim.workerThread.started()) return;
  ++sim.workerGeneration;
  clearRunFlag(sim);
  // Taken out of the record first: whoever waits owns the thread alone.
  platform::Thread worker = std::move(sim.workerThread);
  waitWithoutKernelLock([&worker] { worker.join(); });
}

std::int32_t runOutputStep(Simulator& sim, const std::atomic<std::int32_t>* yieldRequest) {
  std::int32_t result = -1;
  bool yielded = false;
  if (prepareStep(sim, yieldRequest)) {
    IntegratorWorkspace* ws = sim.workspace;
    if (ws->workspaceState == kWorkspaceRunning) {
      // The interval's internal times are counted from where the output
      // time it starts from is counted, and measured against where its own
      // output time lies from its count (advanceToOutputTime).
      ws->countOrigin = countedOutputTime(sim);
      sim.nextOutputTime = advanceOutputTime(sim.nextOutputTime, sim.outputStep,
                                             sim.integrationStep, &sim.outputTimeBase,
                                             &sim.outputTimeCount);
      ws->outputTimeOffset = sim.nextOutputTime - countedOutputTime(sim);
    }
    std::int32_t driver = 0;
    if (ws->workspaceState == kWorkspaceRestarted) {
      driver = recordStartPoint(ws, sim.time, sim.integrationStep, sim.outputStep,
                                &sim.stepParameters);
    } else {
      double reached = sim.time;
      driver = advanceToOutputTime(ws, sim.time, sim.nextOutputTime, sim.integrationStep,
                                   &sim.stepParameters, &reached);
      sim.time = reached;
      // A step that ends within the tolerance of its output time ends on
      // it: the fixed-step methods add the integration step again and
      // again, and without this their time would drift off the output grid
      // until an output time is stepped over.
      if (ws->workspaceState == kWorkspaceRunning &&
          std::fabs(sim.time - sim.nextOutputTime) <= ws->outputTolerance) {
        sim.time = sim.nextOutputTime;
      }
    }
    const bool endedEarly = ws->workspaceState == kWorkspaceSliceExpired;
    yielded = endedEarly && ws->yielded != 0;
    sim.resultVector[0] = endedEarly ? 0.0 : 1.0;
    // The driver ends the output step in the internal step where the state
    // stops being finite or the plug-in posts a text, before any host call
    // could take the text.
    const bool failed = driver != 1 || errorTextPending();
    if (failed) std::fputs("Numeric Error!\n", stderr);
    // The end time is checked at output points only: a step that ended early
    // goes on to its output time first, so where the slices and the host
    // calls fall never changes what the run records.
    if (failed || (!endedEarly && sim.runState.load() == kRunRunning &&
                   sim.time + ws->outputTolerance > sim.endTime)) {
      clearRunFlag(sim);
      sim.runState.store(kRunStopped);
    }
    result = failed ? -1 : 1;
  }
  // A step that only made way for a host call is not over: the inputs it
  // was to take from `inputs` it still takes until it is.
  if (!yielded) sim.inputsOverridden.store(0);
  return result;
}

// An evaluation on a state that is not finite (a failed run, extended) fails
// as a step on it would, recording nothing.
std::int32_t evaluateAtCurrentTime(Simulator& sim) {
  if (!prepareStep(sim, nullptr)) return -1;
  return evaluateCurrentPoint(sim.workspace, sim.time, sim.integrationStep,
                              &sim.stepParameters) == 1
             ? 1
             : -1;
}

namespace {

// A step or evaluation that ran out of memory may have stopped anywhere in
// it: the out-of-memory text goes pending (once, however often the host
// tries again), and a step ends the run as a failed step does. Needs no
// memory.
void failForMemory(Simulator& sim, bool step) {
  postErrorTextOnce(msg::kOutOfMemory);
  if (!step) return;
  std::fputs("Numeric Error!\n", stderr);
  const std::int32_t state = sim.runState.load();
  if (state == kRunReady || state == kRunRunning) {
    clearRunFlag(sim);
    sim.runState.store(kRunStopped);
  }
  sim.inputsOverridden.store(0);
}

}  // namespace

std::int32_t guardedOutputStep(Simulator& sim,
                               const std::atomic<std::int32_t>* yieldRequest) noexcept {
  std::int32_t result = -1;
  try {
    result = runOutputStep(sim, yieldRequest);
  } catch (...) {
    failForMemory(sim, true);
  }
  platform::holdExceptionReserve();  // for the worker's next step
  return result;
}

std::int32_t guardedEvaluation(Simulator& sim) noexcept {
  try {
    return evaluateAtCurrentTime(sim);
  } catch (...) {
    failForMemory(sim, false);
    return -1;
  }
}

std::int32_t resetIntegrator(Simulator& sim) {
  const std::uint32_t modelAndMethod = kModelLoaded | kMethodChosen;
  if ((sim.configFlags & kWorkspaceBuilt) == 0 &&
      (sim.configFlags & modelAndMethod) == modelAndMethod && sim.modelDescriptor != nullptr &&
      sim.integrator != nullptr) {
    destroyIntegratorWorkspace(sim.workspace);
    sim.workspace = nullptr;  // nothing left dangling should the new one not be made
    sim.workspace = createIntegratorWorkspace(sim.modelDescriptor, evaluateInputs, sim.integrator);
    sim.configFlags |= kWorkspaceBuilt;
  }
  sim.stepParameters.adamsStartMethod = 2;
  if ((sim.configFlags & kResetRequirements) != kResetRequirements || sim.workspace == nullptr) {
    return -1;
  }
  restartIntegratorWorkspace(sim.workspace, sim.states.empty() ? nullptr : sim.states.data(),
                             sim.startTime);
  sim.time = sim.startTime;
  sim.nextOutputTime = sim.startTime;
  sim.outputTimeBase = sim.startTime;
  sim.outputTimeCount = 0;
  sim.runState.store(kRunReset);
  closeResultFile(sim);
  return 1;
}

std::int32_t ExecReseTotl(Simulator& sim) {
  if (resetIntegrator(sim) != 1) return -1;
  return resetModel(sim) == 1 ? 1 : -1;
}

std::int32_t startRun(Simulator& sim) {
  // One worker per handle: while one steps, "exec" "star" starts no other.
  if (sim.runState.load() == kRunRunning && sim.workerThread.started()) return 1;
  // A worker from an earlier run has left (or is leaving) its loop.
  stopWorker(sim);
  if (sim.runState.load() == kRunNotReset && ExecReseTotl(sim) != 1) return -1;
  if (sim.runState.load() == kRunReset) {
    if (!readyToStep(sim)) return -1;
    if (beginRecording(sim) != 1) return -1;
  }
  if (!readyToStep(sim)) return -1;
  sim.runState.store(kRunRunning);
  if (!startWorker(sim)) {
    clearRunFlag(sim);
    sim.runState.store(kRunStopped);
    return -1;
  }
  return 1;
}

std::int32_t stopRun(Simulator& sim) {
  // The worker leaves at its next pass; nothing here waits for it.
  clearRunFlag(sim);
  if (sim.runState.load() != kRunNotReset) sim.runState.store(kRunStopped);
  terminateResultFile(sim);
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

// The period would only matter to a second worker beside a running one,
// which the kernel never starts.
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
