// Test model: a linear two-state system with a direct feedthrough,
//
//   x1' = x2
//   x2' = -k x1 - 3 x2 + u + force        (k = 2)
//   y   = x1 + 0.5 u,   speed = x2
//
// so that A = [[0, 1], [-2, -3]], B = [0; 1], C = [1 0], D = 0.5 for the
// external input u and output y. The block "spring" adds an inner input
// "force" and an inner output "speed" for the extra inputs and outputs of a
// linearisation, and an input "ghost" without a value address.
//
//   linear          U u*     Y y*
//     spring        P k*     U force, ghost (no value)   Y speed   X x1, x2
//
// (* = external). x(0) = (1, 0), u = force = 0.
#include <cstdint>

#include "model_interface.h"

namespace {

double Vx[2];
double Vu[3];
double Vy[2];
double Vp[1];
double x_default[2] = {1.0, 0.0};
double u_default[3] = {0.0, 0.0, 0.0};
double p_default[1] = {2.0};

const VariableEntry P[] = {{"k", "N/m", &Vp[0], &p_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const VariableEntry U[] = {
    {"u", "N", &Vu[0], &u_default[0], VARIABLE_KIND_INPUT},
    {"force", "N", &Vu[1], &u_default[1], VARIABLE_KIND_INPUT},
    {"ghost", "N", nullptr, nullptr, VARIABLE_KIND_INPUT},
};
const VariableEntry Y[] = {
    {"y", "m", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT},
    {"speed", "m/s", &Vy[1], nullptr, VARIABLE_KIND_OUTPUT},
};
const VariableEntry X[] = {
    {"x1", "m", &Vx[0], &x_default[0], VARIABLE_KIND_PARAMETER_OR_STATE},
    {"x2", "m/s", &Vx[1], &x_default[1], VARIABLE_KIND_PARAMETER_OR_STATE},
};
// name, P (count, first), U, Y, X, children (count, first)
const BlockEntry B[] = {
    {"linear", 0, 0, 1, 0, 1, 0, 0, 0, 1, 1},
    {"spring", 1, 0, 2, 1, 1, 1, 2, 0, 0, 2},
};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS init_chan() {}
void CALLEE_POPS init_p(double* p) { p[0] = p_default[0]; }
void CALLEE_POPS set_p(double* p) { Vp[0] = p[0]; }
void CALLEE_POPS storeInt(std::int32_t*) {}
void CALLEE_POPS storeReal(double*) {}
void CALLEE_POPS init_x(double* x) {
  for (int i = 0; i < 2; ++i) x[i] = Vx[i] = x_default[i];
}
void CALLEE_POPS reset_p() { Vp[0] = p_default[0]; }
void CALLEE_POPS reset_u() {
  for (int i = 0; i < 3; ++i) Vu[i] = u_default[i];
}

void CALLEE_POPS evalND(double* x, double, double, EvaluationFlags* flags) {
  Vx[0] = x[0];
  Vx[1] = x[1];
  Vy[1] = Vx[1];
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double* u, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  Vu[0] = u[0];
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  dx[0] = Vx[1];
  dx[1] = -Vp[0] * Vx[0] - 3.0 * Vx[1] + Vu[0] + Vu[1];
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double*, double* x, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
}
void CALLEE_POPS outputsD(double* y, double* x, double* u, double t, double h,
                          EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  y[0] = Vy[0] = Vx[0] + 0.5 * Vu[0];
}
void CALLEE_POPS update() {}

const ModelDescriptor M = {
    "linear", 1, 1, 0, 0, 1, 0, 0, 0, 0, 2,
    init, init_chan, init_p, set_p, storeInt, storeInt, storeInt,
    storeReal, storeReal, storeReal, storeReal, storeReal, init_x, reset_p, reset_u,
    evalND, evalD, evalS, outputsND, outputsD, update,
    static_cast<std::int32_t>(sizeof(B) / sizeof(B[0])), B, P, U, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
}
