// Test model: a stiff first-order lag that follows cos t,
//
//   x' = -lambda (x - cos t),   x(0) = 1,   lambda = 1000,
//
// whose solution is lambda^2/(lambda^2+1) cos t + lambda/(lambda^2+1) sin t
// + e^(-lambda t)/(lambda^2+1). Explicit methods must keep their steps near
// their stability limit (about 3/lambda), so step control rejects and
// retries steps again and again.
//
// Two counters are outputs (read through their value addresses): "stages",
// the evaluations of evalS inside integrator steps (flags word with 16), and
// "steps", the calls of update (one per internal step).
//
//   stiff      P lambda   Y x*, stages, steps   X x
#include <cmath>
#include <cstdint>

#include "model_interface.h"

namespace {

double Vx[1];
double Vy[3];
double Vp[1];
double x_default[1] = {1.0};
double p_default[1] = {1000.0};

const VariableEntry P[] = {
    {"lambda", "1/s", &Vp[0], &p_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const VariableEntry Y[] = {
    {"x", "", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT},
    {"stages", "", &Vy[1], nullptr, VARIABLE_KIND_OUTPUT},
    {"steps", "", &Vy[2], nullptr, VARIABLE_KIND_OUTPUT},
};
const VariableEntry X[] = {{"x", "", &Vx[0], &x_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const BlockEntry B[] = {{"stiff", 1, 0, 0, 0, 3, 0, 1, 0, 0, 1}};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS init_chan() {}
void CALLEE_POPS init_p(double* p) { p[0] = p_default[0]; }
void CALLEE_POPS set_p(double* p) { Vp[0] = p[0]; }
void CALLEE_POPS storeInt(std::int32_t*) {}
void CALLEE_POPS storeReal(double*) {}
void CALLEE_POPS init_x(double* x) {
  x[0] = Vx[0] = x_default[0];
  Vy[1] = Vy[2] = 0.0;
}
void CALLEE_POPS reset_p() { Vp[0] = p_default[0]; }
void CALLEE_POPS reset_u() {}

void CALLEE_POPS evalND(double* x, double, double, EvaluationFlags* flags) {
  Vx[0] = x[0];
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double*, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  if ((*flags & EVAL_FLAG_IN_STEP) != 0) Vy[1] += 1.0;
  dx[0] = -Vp[0] * (Vx[0] - std::cos(t));
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double* y, double* x, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  y[0] = Vy[0] = Vx[0];
}
void CALLEE_POPS outputsD(double*, double* x, double* u, double t, double h,
                          EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
}
void CALLEE_POPS update() { Vy[2] += 1.0; }

const ModelDescriptor M = {
    "stiff", 1, 0, 0, 0, 1, 0, 0, 0, 0, 1,
    init, init_chan, init_p, set_p, storeInt, storeInt, storeInt,
    storeReal, storeReal, storeReal, storeReal, storeReal, init_x, reset_p, reset_u,
    evalND, evalD, evalS, outputsND, outputsD, update,
    static_cast<std::int32_t>(sizeof(B) / sizeof(B[0])), B, P, nullptr, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
}
