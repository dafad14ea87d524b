// Run control: run states, integrator reset, output steps, evaluation
// without a step, the worker thread and the "exec" workers behind them.
//
// Every function here expects the kernel lock (kernellock.h) to be held by
// the caller, as the exports and the worker hold it.
#pragma once

#include <atomic>
#include <cstdint>

namespace kinetra {

struct Simulator;

// One output step; 1 success, -1 failure. Needs the run state 2 or 3 (1 is
// turned into 2 first, opening the result file) and recorded outputs
// resolved in the loaded model ("conf" "outp"); without either it fails
// without effect. Clears `inputsOverridden` unless the step ended early on
// `yieldRequest` (see StepParameters; the worker passes the count of waiting
// host calls, host-driven steps pass null).
std::int32_t runOutputStep(Simulator& sim,
                           const std::atomic<std::int32_t>* yieldRequest = nullptr);

// Evaluates the model at the current time without a step and records the
// point; 1 or -1, under the same conditions as runOutputStep.
std::int32_t evaluateAtCurrentTime(Simulator& sim);

// runOutputStep and evaluateAtCurrentTime for the exports, "exec" "step" and
// the worker: nothing is thrown. A step or evaluation that runs out of memory
// returns -1 with the out-of-memory text pending ("exec" "info" "erro"); a
// step fails as any failed output step does ("Numeric Error!", and a run
// under way stops).
std::int32_t guardedOutputStep(Simulator& sim,
                               const std::atomic<std::int32_t>* yieldRequest = nullptr) noexcept;
std::int32_t guardedEvaluation(Simulator& sim) noexcept;

// "exec" "rese" "inte": 1, or -1 when the configuration is incomplete.
std::int32_t resetIntegrator(Simulator& sim);
// "exec" "rese" "totl": integrator reset, then model reset.
std::int32_t ExecReseTotl(Simulator& sim);
// "exec" "star": 1, or -1 when the reset or the result file fails. While a
// worker runs it starts no second one.
std::int32_t startRun(Simulator& sim);
// "exec" "stop": always 1. Does not wait for the worker.
std::int32_t stopRun(Simulator& sim);
// "exec" "leng": 1, or -1 with bit 1 unless the run is stopped and `endTime`
// does not lie before the current time.
std::int32_t extendRunLength(Simulator& sim, double endTime, std::uint32_t* errorWord);
// "exec" "peri": always 1; starts nothing.
std::int32_t setRunPeriod(Simulator& sim, double period);

// Ends the worker of `sim`, if one was started, and waits for it (with the
// kernel lock released while waiting). The run state is left as it is.
void stopWorker(Simulator& sim);

// The run flag under the run semaphore.
std::int32_t readRunFlag(Simulator& sim);
void clearRunFlag(Simulator& sim);

// "exec" "info" "deri" after its arguments were read into the Simulator:
// evaluates the state derivatives at the current time. `finalWord` is the
// word that ended the command ("TRUE" or "FALSE", else bit 4). 1, or -1 (bit
// 2 without a model; no bit while an error text is pending).
std::int32_t EexecInfoDeri(Simulator& sim, const char* finalWord, std::uint32_t* errorWord);

}  // namespace kinetra
