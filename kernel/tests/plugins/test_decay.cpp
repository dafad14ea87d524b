// Test model: first-order decay x' = -k x + u with x(0) = 1, k = 1, u = 0 by
// default (so x(t) = exp(-t)), spread over a small tree of nested blocks
// whose names and variables exercise path resolution:
//
//   decay                 P k*        U u*         Y y*, rate
//     plant
//       integ                         U rate       Y x           X x
//       probe             P gain, k   U in         Y out, gain
//     sensor              P offset    U in (no value)  Y out, spare (no value)
//       probe             P gain      U in         Y out
//
// (* = external). probe.gain is both a parameter and an output; "probe" is
// the name of two blocks under different parents.
//
// Equations: rate = -k x + u; y = integ.x = x; plant.probe.out = gain x;
// sensor.out = x + offset; sensor.probe.out = gain (sensor.out).
#include <cstddef>
#include <cstdint>

#include "model_interface.h"

namespace {

enum { NX = 1, NP = 5, NU = 5, NY = 8, NQ = 2, NS = 1 };

double Vx[NX];
double Vdx[NX];
double Vy[NY];
double Vu[NU];
double Vp[NP];
double Vq[NQ];
std::int32_t Vs[NS];
double x_default[NX] = {1.0};
double p_default[NP] = {1.0, 2.0, 0.5, 0.25, 3.0};
double u_default[NU] = {0.0, 0.0, 0.0, 0.0, 0.0};

// Parameters: decay.k, plant.probe.gain, plant.probe.k, sensor.offset,
// sensor.probe.gain.
enum { P_K, P_PROBE_GAIN, P_PROBE_K, P_OFFSET, P_SPROBE_GAIN };
// Inputs: decay.u, plant.integ.rate, plant.probe.in, sensor.in, sensor.probe.in.
enum { U_U, U_RATE, U_PROBE_IN, U_SENSOR_IN, U_SPROBE_IN };
// Outputs: decay.y, decay.rate, plant.integ.x, plant.probe.out,
// plant.probe.gain, sensor.out, sensor.spare, sensor.probe.out.
enum { Y_Y, Y_RATE, Y_X, Y_PROBE_OUT, Y_PROBE_GAIN, Y_SENSOR_OUT, Y_SPARE, Y_SPROBE_OUT };

const VariableEntry P[NP] = {
    {"k", "1/s", &Vp[P_K], &p_default[P_K], VARIABLE_KIND_PARAMETER_OR_STATE},
    {"gain", "", &Vp[P_PROBE_GAIN], &p_default[P_PROBE_GAIN], VARIABLE_KIND_PARAMETER_OR_STATE},
    {"k", "1/s", &Vp[P_PROBE_K], &p_default[P_PROBE_K], VARIABLE_KIND_PARAMETER_OR_STATE},
    {"offset", "m", &Vp[P_OFFSET], &p_default[P_OFFSET], VARIABLE_KIND_PARAMETER_OR_STATE},
    {"gain", "", &Vp[P_SPROBE_GAIN], &p_default[P_SPROBE_GAIN], VARIABLE_KIND_PARAMETER_OR_STATE},
};
const VariableEntry U[NU] = {
    {"u", "m/s", &Vu[U_U], &u_default[U_U], VARIABLE_KIND_INPUT},
    {"rate", "m/s", &Vu[U_RATE], &u_default[U_RATE], VARIABLE_KIND_INPUT},
    {"in", "m", &Vu[U_PROBE_IN], &u_default[U_PROBE_IN], VARIABLE_KIND_INPUT},
    {"in", "m", nullptr, nullptr, VARIABLE_KIND_INPUT},
    {"in", "m", &Vu[U_SPROBE_IN], &u_default[U_SPROBE_IN],
     VARIABLE_KIND_INPUT},
};
const VariableEntry Y[NY] = {
    {"y", "m", &Vy[Y_Y], nullptr, VARIABLE_KIND_OUTPUT},
    {"rate", "m/s", &Vy[Y_RATE], nullptr, VARIABLE_KIND_OUTPUT},
    {"x", "m", &Vy[Y_X], nullptr, VARIABLE_KIND_OUTPUT},
    {"out", "m", &Vy[Y_PROBE_OUT], nullptr, VARIABLE_KIND_OUTPUT},
    {"gain", "", &Vy[Y_PROBE_GAIN], nullptr, VARIABLE_KIND_OUTPUT},
    {"out", "m", &Vy[Y_SENSOR_OUT], nullptr, VARIABLE_KIND_OUTPUT},
    {"spare", "m", nullptr, nullptr, VARIABLE_KIND_OUTPUT},
    {"out", "m", &Vy[Y_SPROBE_OUT], nullptr, VARIABLE_KIND_OUTPUT},
};
const VariableEntry X[NX] = {
    {"x", "m", &Vx[0], &x_default[0], VARIABLE_KIND_PARAMETER_OR_STATE},
};

// name, P (count, first), U, Y, X, children (count, first)
const BlockEntry B[] = {
    {"decay", 1, 0, 1, 0, 2, 0, 0, 0, 2, 1},
    {"plant", 0, 1, 0, 1, 0, 2, 0, 0, 2, 3},
    {"sensor", 1, 3, 1, 3, 2, 5, 0, 1, 1, 5},
    {"integ", 0, 1, 1, 1, 1, 2, 1, 0, 0, 6},
    {"probe", 2, 1, 1, 2, 2, 3, 0, 1, 0, 6},
    {"probe", 1, 4, 1, 4, 1, 7, 0, 1, 0, 6},
};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS init_chan() {}
void CALLEE_POPS init_p(double* p) { p[0] = p_default[0]; }
void CALLEE_POPS set_p(double* p) {
  for (int i = 1; i < NP; ++i) Vp[i] = p_default[i];
  Vp[0] = p[0];
}
void CALLEE_POPS storeInt(std::int32_t*) {}
void CALLEE_POPS storeReal(double*) {}
void CALLEE_POPS init_x(double* x) {
  for (int i = 0; i < NX; ++i) x[i] = Vx[i] = x_default[i];
}
void CALLEE_POPS reset_p() {
  for (int i = 0; i < NP; ++i) Vp[i] = p_default[i];
}
void CALLEE_POPS reset_u() {
  for (int i = 0; i < NU; ++i) Vu[i] = u_default[i];
}

void CALLEE_POPS evalND(double* x, double, double, EvaluationFlags* flags) {
  Vx[0] = x[0];
  Vy[Y_Y] = Vy[Y_X] = Vx[0];
  Vu[U_PROBE_IN] = Vx[0];
  Vu[U_SPROBE_IN] = Vy[Y_SENSOR_OUT] = Vx[0] + Vp[P_OFFSET];
  Vs[0] = Vx[0] < 0.0 ? 1 : 0;
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double* u, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  if (u != nullptr) Vu[U_U] = u[0];
  Vq[0] = -Vp[P_K] * Vx[0];
  Vu[U_RATE] = Vy[Y_RATE] = Vq[0] + Vu[U_U];
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  dx[0] = Vdx[0] = Vu[U_RATE];
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double* y, double* x, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  Vy[Y_PROBE_OUT] = Vp[P_PROBE_GAIN] * Vu[U_PROBE_IN];
  Vy[Y_PROBE_GAIN] = Vp[P_PROBE_GAIN];
  Vq[1] = Vp[P_SPROBE_GAIN] * Vu[U_SPROBE_IN];
  Vy[Y_SPROBE_OUT] = Vq[1];
  y[0] = Vy[Y_Y];
}
void CALLEE_POPS outputsD(double*, double* x, double* u, double t, double h,
                          EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) != 0) return;
  evalD(x, u, t, h, flags);
}
void CALLEE_POPS update() {}

const ModelDescriptor M = {
    "decay", 1, 1, 0, 0, 1, 0, 0, NS, NQ, NX,
    init, init_chan, init_p, set_p, storeInt, storeInt, storeInt,
    storeReal, storeReal, storeReal, storeReal, storeReal, init_x, reset_p, reset_u,
    evalND, evalD, evalS, outputsND, outputsD, update,
    static_cast<std::int32_t>(sizeof(B) / sizeof(B[0])), B, P, U, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() { return "$Revision: 3.5 $"; }
}
