// Test model for block-path queries and modifications: a small tree with
// parameters, inputs, outputs and states at several levels.
//
//   R        P x            U u1*, u2*           Y y*            X s0
//     a      P p, q         U in                 Y ya            X sa
//       a1   P q                                 Y y1            X s1
//     b      P a, b, c      U in (no value)      Y yb, spare (no value)
//
// (* = external.) The block table lists R, a, b, a1, so a1's parameter lies
// between a's and b's in the parameter table. R.b.b has no unit text. The
// integer store reads back {7, -3}, the real store {1.5, -2.5}.
//
// Equations: s0' = -x s0 + u1 + u2, sa' = a.p, s1' = a1.q;
// y = s0, ya = sa, y1 = s1, yb = b.a u1.
#include <cstddef>
#include <cstdint>

#include "model_interface.h"

namespace {

enum { NX = 3, NP = 7, NU = 4, NY = 5, NQ = 2, NS = 2 };

double Vx[NX];
double Vy[NY];
double Vu[NU];
double Vp[NP];
double x_default[NX] = {1.0, 0.0, 0.0};
double p_default[NP] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
double u_default[NU] = {0.5, -0.5, 0.0, 0.0};

enum { P_X, P_A_P, P_A_Q, P_A1_Q, P_B_A, P_B_B, P_B_C };
enum { U_U1, U_U2, U_A_IN, U_B_IN };
enum { Y_Y, Y_A_YA, Y_A1_Y1, Y_B_YB, Y_B_SPARE };

constexpr std::int32_t PS = VARIABLE_KIND_PARAMETER_OR_STATE;
const VariableEntry P[NP] = {
    {"x", "m", &Vp[P_X], &p_default[P_X], PS},
    {"p", "kg", &Vp[P_A_P], &p_default[P_A_P], PS},
    {"q", "", &Vp[P_A_Q], &p_default[P_A_Q], PS},
    {"q", "N", &Vp[P_A1_Q], &p_default[P_A1_Q], PS},
    {"a", "s", &Vp[P_B_A], &p_default[P_B_A], PS},
    {"b", nullptr, &Vp[P_B_B], &p_default[P_B_B], PS},
    {"c", "1/s", &Vp[P_B_C], &p_default[P_B_C], PS},
};
const VariableEntry U[NU] = {
    {"u1", "V", &Vu[U_U1], &u_default[U_U1], VARIABLE_KIND_INPUT},
    {"u2", "V", &Vu[U_U2], &u_default[U_U2], VARIABLE_KIND_INPUT},
    {"in", "m", &Vu[U_A_IN], &u_default[U_A_IN], VARIABLE_KIND_INPUT},
    {"in", "m", nullptr, nullptr, VARIABLE_KIND_INPUT},
};
const VariableEntry Y[NY] = {
    {"y", "m", &Vy[Y_Y], nullptr, VARIABLE_KIND_OUTPUT},
    {"ya", "m/s", &Vy[Y_A_YA], nullptr, VARIABLE_KIND_OUTPUT},
    {"y1", "N", &Vy[Y_A1_Y1], nullptr, VARIABLE_KIND_OUTPUT},
    {"yb", "m", &Vy[Y_B_YB], nullptr, VARIABLE_KIND_OUTPUT},
    {"spare", "m", nullptr, nullptr, VARIABLE_KIND_OUTPUT},
};
const VariableEntry X[NX] = {
    {"s0", "m", &Vx[0], &x_default[0], PS},
    {"sa", "m/s", &Vx[1], &x_default[1], PS},
    {"s1", "N", &Vx[2], &x_default[2], PS},
};

// name, P (count, first), U, Y, X, children (count, first)
const BlockEntry B[] = {
    {"R", 1, 0, 2, 0, 1, 0, 1, 0, 2, 1},
    {"a", 2, 1, 1, 2, 1, 1, 1, 1, 1, 3},
    {"b", 3, 4, 1, 3, 2, 3, 0, 0, 0, 0},
    {"a1", 1, 3, 0, 0, 1, 2, 1, 2, 0, 0},
};

void CALLEE_POPS init(ModelInitInfo*) {}
void CALLEE_POPS init_chan() {}
void CALLEE_POPS init_p(double* p) { p[0] = p_default[P_X]; }
void CALLEE_POPS set_p(double* p) { Vp[P_X] = p[0]; }
void CALLEE_POPS init_s(std::int32_t*) {}
void CALLEE_POPS get_s(std::int32_t* s) {
  s[0] = 7;
  s[1] = -3;
}
void CALLEE_POPS set_s(std::int32_t*) {}
void CALLEE_POPS init_q(double*) {}
void CALLEE_POPS get_q0(double* q) {
  q[0] = 1.5;
  q[1] = -2.5;
}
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
  for (int i = 0; i < NX; ++i) Vx[i] = x[i];
  Vy[Y_Y] = Vx[0];
  Vy[Y_A_YA] = Vx[1];
  Vy[Y_A1_Y1] = Vx[2];
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double* x, double* u, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  if (u != nullptr) {
    Vu[U_U1] = u[0];
    Vu[U_U2] = u[1];
  }
  Vy[Y_B_YB] = Vp[P_B_A] * Vu[U_U1];
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                       EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
  dx[0] = -Vp[P_X] * Vx[0] + Vu[U_U1] + Vu[U_U2];
  dx[1] = Vp[P_A_P];
  dx[2] = Vp[P_A1_Q];
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double* y, double* x, double t, double h, EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
  y[0] = Vy[Y_Y];
}
void CALLEE_POPS outputsD(double*, double* x, double* u, double t, double h,
                          EvaluationFlags* flags) {
  if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
}
void CALLEE_POPS update() {}

const ModelDescriptor M = {
    "R", 1, 2, 0, 0, 1, 0, 0, NS, NQ, NX,
    init, init_chan, init_p, set_p, init_s, get_s, set_s,
    init_q, get_q0, storeReal, storeReal, storeReal, init_x, reset_p, reset_u,
    evalND, evalD, evalS, outputsND, outputsD, update,
    static_cast<std::int32_t>(sizeof(B) / sizeof(B[0])), B, P, U, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() { return "$Revision: 1.0 $"; }
}
