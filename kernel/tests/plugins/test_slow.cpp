// Test model whose every evaluation of the derivatives takes `cost`
// milliseconds of wall time (external parameter, default 100): one state,
// x' = -x, x(0) = 1, one output x. An output step of many integration steps
// then outlasts the kernel's time slice.
#include <chrono>
#include <cstdint>
#include <thread>

#include "model_interface.h"

namespace {

double Vx[1];
double Vy[1];
double Vp[1];
double x_default[1] = {1.0};
double p_default[1] = {100.0};

const VariableEntry P[] = {
    {"cost", "ms", &Vp[0], &p_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const VariableEntry Y[] = {{"x", "", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT}};
const VariableEntry X[] = {{"x", "", &Vx[0], &x_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const BlockEntry B[] = {{"slow", 1, 0, 0, 0, 1, 0, 1, 0, 0, 1}};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS none() {}
void CALLEE_POPS init_p(double* p) { p[0] = p_default[0]; }
// Only the external parameter `cost` is taken over, and evalS reads it from Vp on every call.
void CALLEE_POPS set_p(double* p) { Vp[0] = p[0]; }
void CALLEE_POPS reset_p() { Vp[0] = p_default[0]; }
void CALLEE_POPS storeInt(std::int32_t*) {}
void CALLEE_POPS storeReal(double*) {}
// Fills both the kernel's state vector and Vx with x(0) = 1.
void CALLEE_POPS init_x(double* x) { x[0] = Vx[0] = x_default[0]; }

void CALLEE_POPS evalND(double* x, double, double, EvaluationFlags* flags) {
  Vx[0] = x[0];
  Vy[0] = Vx[0];
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double*, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  // Runs evalND through evalD unless the flags show it is done, so Vx holds the current x before
  // dx is formed.
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  // Sleeps `cost` milliseconds, and the double duration keeps fractions; with the default 100, an
  // output step of 20 evaluations lasts at least 2 s.
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(Vp[0]));
  // x' = -x, so x(t) = exp(-t) from x(0) = 1.
  dx[0] = -Vx[0];
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double* y, double* x, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  // Vy was set to x by evalND, which the flag check above makes sure has run.
  y[0] = Vy[0];
}
void CALLEE_POPS outputsD(double*, double* x, double* u, double t, double h,
                          EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
}

// There are no inputs: the input table is null, and reset_u and update are the empty `none`, so
// only the derivatives cost time.
const ModelDescriptor M = {
    "slow", 1, 0, 0, 0, 1, 0, 0, 0, 0, 1,
    init, none, init_p, set_p, storeInt, storeInt, storeInt,
    storeReal, storeReal, storeReal, storeReal, storeReal, init_x, reset_p, none,
    evalND, evalD, evalS, outputsND, outputsD, none,
    1, B, P, nullptr, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() { return "$Revision: 3.5 $"; }
}
