// Test model with a great many states, so that what the kernel makes for
// its integration method takes megabytes: 2^19 states x_i' = -x_i, x_i(0) =
// 1, all named "x" in the one block "wide", and one output y = x_0.
#include <cstdint>

#include "model_interface.h"

namespace {

// 2^19 = 524288 states, so Vx, x_default and the kernel's own state arrays each take 4 MiB (524288
// × 8 bytes).
constexpr std::int32_t kStates = 1 << 19;

double Vx[kStates];
double x_default[kStates];
double Vy[1];
// Left empty until model() fills it, because each entry points at its own Vx and x_default slot.
VariableEntry X[kStates];
const VariableEntry Y[] = {{"y", "", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT}};
const BlockEntry B[] = {{"wide", 0, 0, 0, 0, 1, 0, kStates, 0, 0, 1}};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS none() {}
void CALLEE_POPS storeInt(std::int32_t*) {}
void CALLEE_POPS storeReal(double*) {}
// Copies the defaults into both the kernel's vector and Vx, so every state starts at 1 once
// model() has set x_default.
void CALLEE_POPS init_x(double* x) {
  for (std::int32_t i = 0; i < kStates; ++i) x[i] = Vx[i] = x_default[i];
}

// Vx holds the latest state for evalS and the outputs to read; the ND flag lets later calls in the
// same evaluation skip this copy.
void CALLEE_POPS evalND(double* x, double, double, EvaluationFlags* flags) {
  for (std::int32_t i = 0; i < kStates; ++i) Vx[i] = x[i];
  Vy[0] = Vx[0];
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double*, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  // Through evalD and evalND, any entry point brings Vx up to date at most once per evaluation.
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  // dx_i = -x_i: a state of 1 gives a derivative of -1.
  for (std::int32_t i = 0; i < kStates; ++i) dx[i] = -Vx[i];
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
    "wide", 0, 0, 0, 0, 1, 0, 0, 0, 0, kStates,
    init, none, storeReal, storeReal, storeInt, storeInt, storeInt,
    storeReal, storeReal, storeReal, storeReal, storeReal, init_x, none, none,
    evalND, evalD, evalS, outputsND, outputsD, none,
    1, B, nullptr, nullptr, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
// Must run before the descriptor is used: it sets every default to 1.0 and links X[i] to Vx[i];
// calling it again rewrites the same values.
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() {
  for (std::int32_t i = 0; i < kStates; ++i) {
    x_default[i] = 1.0;
    X[i] = {"x", "", &Vx[i], &x_default[i], VARIABLE_KIND_PARAMETER_OR_STATE};
  }
  return &M;
}
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() { return "$Revision: 3.5 $"; }
}
