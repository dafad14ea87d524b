// Test model whose internal steps pass a gate that the test controls (see
// test_gate.h): one state and one input, x' = u - x, x(0) = 1, u = 0 by
// default, one output x.
#include "test_gate.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "model_interface.h"

namespace {

double Vx[1];
double Vy[1];
double Vu[1];
double x_default[1] = {1.0};
double u_default[1] = {0.0};

// The gate. `allowed` < 0: open.
std::mutex gateMutex;
std::condition_variable gateChanged;
// Counts the steps let through since the last reset, and a negative value lets every step through.
// It is a total, not an increment: allow(3) after allow(2) lets one more step pass.
std::int64_t allowed = 0;
// Counts the calls of update since the last reset, including steps still held at the gate.
std::int64_t arrivedSteps = 0;

// With both counts at 0, the next update (step 1) blocks until allow or open, and notify_all makes
// every waiter recheck its condition.
void gateReset() {
  std::lock_guard<std::mutex> lock(gateMutex);
  allowed = 0;
  arrivedSteps = 0;
  gateChanged.notify_all();
}

void gateAllow(std::int64_t steps) {
  std::lock_guard<std::mutex> lock(gateMutex);
  allowed = steps;
  gateChanged.notify_all();
}

void gateOpen() { gateAllow(-1); }

// Returns when the count is reached or the timeout ends, whichever comes first; the caller
// compares the returned count with `steps` to tell which.
std::int64_t gateWaitArrived(std::int64_t steps, std::int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(gateMutex);
  gateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return arrivedSteps >= steps; });
  return arrivedSteps;
}

std::int64_t gateArrived() {
  std::lock_guard<std::mutex> lock(gateMutex);
  return arrivedSteps;
}

// The order must follow the fields of TestGate: reset, allow, open, waitArrived, arrived.
const TestGate kGate = {gateReset, gateAllow, gateOpen, gateWaitArrived, gateArrived};

const VariableEntry U[] = {{"u", "", &Vu[0], &u_default[0], VARIABLE_KIND_INPUT}};
const VariableEntry Y[] = {{"x", "", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT}};
const VariableEntry X[] = {{"x", "", &Vx[0], &x_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const BlockEntry B[] = {{"gate", 0, 0, 1, 0, 1, 0, 1, 0, 0, 1}};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS none() {}
void CALLEE_POPS storeInt(std::int32_t*) {}
void CALLEE_POPS storeReal(double*) {}
void CALLEE_POPS init_x(double* x) { x[0] = Vx[0] = x_default[0]; }
void CALLEE_POPS reset_u() { Vu[0] = u_default[0]; }

// Called once at the start of every internal step.
void CALLEE_POPS update() {
  std::unique_lock<std::mutex> lock(gateMutex);
  // Steps are numbered from 1. Notifying before the wait lets waitArrived see this arrival while
  // the step is held, and wait releases the mutex so allow can change `allowed`. For example, with
  // allowed = 2, steps 1 and 2 pass at once and step 3 waits for allow(3) or open.
  const std::int64_t step = ++arrivedSteps;
  gateChanged.notify_all();
  gateChanged.wait(lock, [&] { return allowed < 0 || step <= allowed; });
}

void CALLEE_POPS evalND(double* x, double, double, EvaluationFlags* flags) {
  Vx[0] = x[0];
  Vy[0] = Vx[0];
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double* u, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  if (u != nullptr) Vu[0] = u[0];
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  // x' = u - x, with Vx filled by evalND and Vu by evalD.
  dx[0] = Vu[0] - Vx[0];
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double* y, double* x, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  y[0] = Vy[0];
}
void CALLEE_POPS outputsD(double*, double* x, double* u, double t, double h,
                          EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
}

const ModelDescriptor M = {
    "gate", 0, 1, 0, 0, 1, 0, 0, 0, 0, 1,
    init, none, storeReal, storeReal, storeInt, storeInt, storeInt,
    storeReal, storeReal, storeReal, storeReal, storeReal, init_x, none, reset_u,
    evalND, evalD, evalS, outputsND, outputsD, update,
    1, B, nullptr, U, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() { return "$Revision: 3.5 $"; }
// The test binds this next to `model` to reach the gate functions.
SIM_EXPORT const TestGate* CALLEE_POPS testGate() { return &kGate; }
}
