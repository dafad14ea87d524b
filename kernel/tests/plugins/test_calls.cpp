// Test model that records every call of its entry points, so that tests can
// check the kernel's calling orders. The record is a text of call names
// separated by blanks ("init" with its phase and directory as
// "init(0,dir)"), read through TepoGetVersion; it lives in static storage,
// so a fresh load of the library starts an empty record.
//
// The store entry points write markers into the kernel's vectors (the
// delivered plug-ins leave them alone) so that tests can see which vector
// each call received: init_p p = {7}, init_q q = {10, 11}, init_s s = {20,
// 21}, init_x x = {1, 2}.
//
// Two external inputs over an input table whose first entry has no value
// address: the kernel's input copy must skip it and take b and c.
#include <cstdint>
#include <string>

#include "model_interface.h"

namespace {

std::string record;
void note(const char* call) {
  if (!record.empty()) record += ' ';
  record += call;
}

double Vx[2];
double Vu[3];
double Vy[1];
double Vp[1];
double x_default[2] = {1.0, 2.0};
double u_default[3] = {0.0, 4.0, 5.0};
double p_default[1] = {7.0};

const VariableEntry P[] = {{"p", "", &Vp[0], &p_default[0], VARIABLE_KIND_PARAMETER_OR_STATE}};
const VariableEntry U[] = {
    {"a", "", nullptr, nullptr, VARIABLE_KIND_INPUT},
    {"b", "", &Vu[1], &u_default[1], VARIABLE_KIND_INPUT},
    {"c", "", &Vu[2], &u_default[2], VARIABLE_KIND_INPUT},
};
const VariableEntry Y[] = {{"y", "", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT}};
const VariableEntry X[] = {
    {"x1", "", &Vx[0], &x_default[0], VARIABLE_KIND_PARAMETER_OR_STATE},
    {"x2", "", &Vx[1], &x_default[1], VARIABLE_KIND_PARAMETER_OR_STATE},
};
const BlockEntry B[] = {{"calls", 1, 0, 3, 0, 1, 0, 2, 0, 0, 1}};

void CALLEE_POPS init(ModelInitInfo* info) {
  record += record.empty() ? "" : " ";
  record += "init(" + std::to_string(info->phase) + "," +
            (info->modelDirectory != nullptr ? info->modelDirectory : "(null)") + ")";
}
void CALLEE_POPS init_chan() { note("init_chan"); }
void CALLEE_POPS init_p(double* p) { note("init_p"); p[0] = 7.0; }
void CALLEE_POPS set_p(double* p) { note("set_p"); Vp[0] = p[0]; }
void CALLEE_POPS init_s(std::int32_t* s) { note("init_s"); s[0] = 20; s[1] = 21; }
void CALLEE_POPS get_s(std::int32_t*) { note("get_s"); }
void CALLEE_POPS set_s(std::int32_t*) { note("set_s"); }
void CALLEE_POPS init_q(double* q) { note("init_q"); q[0] = 10.0; q[1] = 11.0; }
void CALLEE_POPS get_q0(double*) { note("get_q0"); }
void CALLEE_POPS set_q0(double*) { note("set_q0"); }
void CALLEE_POPS get_q(double*) { note("get_q"); }
void CALLEE_POPS set_q(double*) { note("set_q"); }
void CALLEE_POPS init_x(double* x) {
  note("init_x");
  x[0] = Vx[0] = x_default[0];
  x[1] = Vx[1] = x_default[1];
}
void CALLEE_POPS reset_p() { note("reset_p"); Vp[0] = p_default[0]; }
void CALLEE_POPS reset_u() {
  note("reset_u");
  for (int i = 0; i < 3; ++i) Vu[i] = u_default[i];
}
void CALLEE_POPS evalND(double*, double, double, EvaluationFlags* flags) {
  note("evalND");
  *flags |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double*, double*, double, double, EvaluationFlags* flags) {
  note("evalD");
  *flags |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS evalS(double* dx, double*, double*, double, double, EvaluationFlags* flags) {
  note("evalS");
  dx[0] = dx[1] = 0.0;
  *flags |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS outputsND(double* y, double*, double, double, EvaluationFlags*) {
  note("outputsND");
  y[0] = Vy[0];
}
void CALLEE_POPS outputsD(double*, double*, double*, double, double, EvaluationFlags*) {
  note("outputsD");
}
void CALLEE_POPS update() { note("update"); }

const ModelDescriptor M = {
    "calls", 1, 2, 0, 0, 1, 0, 0, 2, 2, 2,
    init, init_chan, init_p, set_p, init_s, get_s, set_s,
    init_q, get_q0, set_q0, get_q, set_q, init_x, reset_p, reset_u,
    evalND, evalD, evalS, outputsND, outputsD, update,
    1, B, P, U, Y, X, nullptr, nullptr};

}  // namespace

extern "C" {
SIM_EXPORT const ModelDescriptor* CALLEE_POPS model() { return &M; }
SIM_EXPORT const char* CALLEE_POPS TepoGetVersion() { return record.c_str(); }
}
