// Fixed-step methods: Euler, Heun, Modified Euler, Runge-Kutta 4 and
// Adams-Bashforth-Moulton with a Runge-Kutta 4 start-up.
//
// Every method advances the state by the configured integration step h and
// reports h as the step taken, whatever step the driver offered, so time and
// state never drift apart and the Adams history stays equally spaced.
#include <cstdint>
#include <utility>
#include <vector>

#include "integrator.h"

namespace kinetra {
namespace {

using Vec = std::vector<double>;

// Per-method state made by createState and sized by initState; every step returns result.data(),
// so the returned vector is overwritten by the next step and must be copied before it, as
// takeMethodStep does.
struct FixedStepState {
  StageContext* context = nullptr;
  std::int32_t n = 0;
  Vec result, k2, k3, k4;
  // Adams-Bashforth-Moulton only.
  std::int32_t stepCount = 0;
  std::int32_t startMethod = 2;
  // Adams history: f[0] holds the newest derivative and f[3] the oldest, the four points of the
  // fourth-order formulas.
  Vec f[4];
};

FixedStepState* S(MethodState s) { return static_cast<FixedStepState*>(s); }

MethodState createState() { return new FixedStepState; }
void destroyState(MethodState s) { delete S(s); }

// A negative n counts as 0. Every vector becomes n zeros and stepCount goes back to 0, so each new
// run starts up with Runge-Kutta 4 again; the start time, ring and steps passed in are not read.
std::int32_t initState(const StepParameters* parameters, double, std::int32_t n,
                       const VectorRing*, MethodState s, double, double) {
  FixedStepState* st = S(s);
  st->n = n > 0 ? n : 0;
  std::size_t size = static_cast<std::size_t>(st->n);
  for (Vec* v : {&st->result, &st->k2, &st->k3, &st->k4, &st->f[0], &st->f[1], &st->f[2],
                 &st->f[3]})
    v->assign(size, 0.0);
  st->stepCount = 0;
  st->startMethod = parameters != nullptr ? parameters->adamsStartMethod : 2;
  return 0;
}

// The context is set before every step by takeMethodStep; the steps read the state, the derivative
// k1 and h from it, never from their own arguments.
std::int32_t setContext(MethodState s, StageContext* context) {
  S(s)->context = context;
  return 0;
}

// evaluate(x', t', h'): the context's right-hand side with the step's own
// flags word.
void evaluateWithStepFlags(const StageContext* c, double* x, double t, double h, double* out) {
  // Passes the step's own flags word (c->flags), where computeStageDerivatives starts each stage
  // from a fresh EVAL_FLAG_IN_STEP word.
  c->rightHandSide(c->modelDescriptor, x, out, c->inputs, t, h, c->flags);
}

double* eulerStep(double, double, MethodState s, double*, double* cell) {
  FixedStepState* st = S(s);
  const StageContext* c = st->context;
  const double h = c->integrationStep;
  // Explicit Euler with k1 from the last accepted point; x = 1, k1 = 2, h = 0.1 gives 1.2.
  for (std::int32_t i = 0; i < st->n; ++i) st->result[i] = c->state[i] + h * c->derivative[i];
  *cell = h;
  return st->result.data();
}

double* heunStep(double t, double, MethodState s, double*, double* cell) {
  FixedStepState* st = S(s);
  const StageContext* c = st->context;
  const double h = c->integrationStep;
  const double* x = c->state;
  const double* k1 = c->derivative;
  for (std::int32_t i = 0; i < st->n; ++i) st->result[i] = x[i] + h * k1[i];
  evaluateWithStepFlags(c, st->result.data(), t + h, h, st->k2.data());
  const double half = 0.5 * h;
  // Trapezoid of the slopes at both ends: with x = 1, k1 = 2, k2 = 3 and h = 0.1 the result is 1 +
  // 0.05 * 5 = 1.25.
  for (std::int32_t i = 0; i < st->n; ++i) st->result[i] = x[i] + half * (k1[i] + st->k2[i]);
  *cell = h;
  return st->result.data();
}

double* modifiedEulerStep(double t, double, MethodState s, double*, double* cell) {
  FixedStepState* st = S(s);
  const StageContext* c = st->context;
  const double h = c->integrationStep;
  const double* x = c->state;
  const double half = 0.5 * h;
  for (std::int32_t i = 0; i < st->n; ++i) st->result[i] = x[i] + half * c->derivative[i];
  // The midpoint slope is taken at t + h/2 with the half step as its step; the full step then uses
  // that slope alone.
  evaluateWithStepFlags(c, st->result.data(), t + h / 2.0, h / 2.0, st->k2.data());
  for (std::int32_t i = 0; i < st->n; ++i) st->result[i] = x[i] + h * st->k2[i];
  *cell = h;
  return st->result.data();
}

// One classical Runge-Kutta 4 step from the context's point into `work`.
// The method's vectors and the ring's never overlap.
void rungeKutta4(FixedStepState* st, double t) {
  const StageContext* c = st->context;
  const double h = c->integrationStep;
  const double half = 0.5 * h;
  const double* __restrict x = c->state;
  const double* __restrict k1 = c->derivative;
  double* __restrict work = st->result.data();
  double* __restrict k2 = st->k2.data();
  double* __restrict k3 = st->k3.data();
  double* __restrict k4 = st->k4.data();
  const std::int32_t n = st->n;
  for (std::int32_t i = 0; i < n; ++i) work[i] = x[i] + half * k1[i];
  computeStageDerivatives(c, work, t + h / 2.0, half, k2);
  for (std::int32_t i = 0; i < n; ++i) work[i] = x[i] + half * k2[i];
  computeStageDerivatives(c, work, t + h / 2.0, half, k3);
  for (std::int32_t i = 0; i < n; ++i) work[i] = x[i] + h * k3[i];
  computeStageDerivatives(c, work, t + h, h, k4);
  // The weights are (k1 + 2 k2 + 2 k3 + k4) / 6, with 1/6 written as its double value.
  for (std::int32_t i = 0; i < n; ++i)
    work[i] = x[i] + h * (((k2[i] + k3[i]) * 2.0 + k1[i] + k4[i]) * 0.16666666666666666);
}

double* rungeKutta4Step(double t, double, MethodState s, double*, double* cell) {
  FixedStepState* st = S(s);
  rungeKutta4(st, t);
  *cell = st->context->integrationStep;
  return st->result.data();
}

double* adamsStep(double t, double, MethodState s, double*, double* cell) {
  FixedStepState* st = S(s);
  const StageContext* c = st->context;
  const double h = c->integrationStep;
  const std::int32_t n = st->n;
  // The oldest history vector is reused for the newest derivative.
  std::swap(st->f[3], st->f[2]);
  std::swap(st->f[2], st->f[1]);
  std::swap(st->f[1], st->f[0]);
  for (std::int32_t i = 0; i < n; ++i) st->f[0][i] = c->derivative[i];
  // stepCount stops at 4: the first three calls have fewer than four stored derivatives and take a
  // Runge-Kutta 4 step, and every later call uses the predictor and corrector.
  if (st->stepCount < 4) ++st->stepCount;
  if (st->stepCount < 4) {
    // Start-up: only the Runge-Kutta 4 start (method 2) exists.
    rungeKutta4(st, t);
  } else {
    const double* x = c->state;
    const Vec &f0 = st->f[0], &f1 = st->f[1], &f2 = st->f[2], &f3 = st->f[3];
    const double h24 = h / 24.0;
    for (std::int32_t i = 0; i < n; ++i)
      st->result[i] = x[i] + h24 * (55.0 * f0[i] - 59.0 * f1[i] + 37.0 * f2[i] - 9.0 * f3[i]);
    double* fp = c->derivative;  // its value k1 is saved in f0
    // The slope at the predicted point overwrites the driver's derivative vector of the last
    // point.
    computeStageDerivatives(c, st->result.data(), t + h, h, fp);
    for (std::int32_t i = 0; i < n; ++i)
      st->result[i] = x[i] + h24 * (9.0 * fp[i] + 19.0 * f0[i] - 5.0 * f1[i] + f2[i]);
  }
  *cell = h;
  return st->result.data();
}

}  // namespace

// All five descriptors share the same state functions and differ in their names, their step
// functions and their leading integers.
const IntegratorDescriptor kEulerMethod = {
    "Euler", 2, 2, 2, 2, 2, 0, 2, 2, createState, destroyState, initState, setContext, eulerStep};
const IntegratorDescriptor kHeunMethod = {
    "Heun", 3, 3, 2, 2, 2, 0, 2, 2, createState, destroyState, initState, setContext, heunStep};
const IntegratorDescriptor kRungeKutta4Method = {
    "Runge Kutta 4.Order", 2, 2, 2, 2, 2, 0, 2, 2, createState, destroyState, initState,
    setContext, rungeKutta4Step};
const IntegratorDescriptor kModifiedEulerMethod = {
    "Modified Euler", 3, 3, 2, 2, 3, 0, 2, 2, createState, destroyState, initState, setContext,
    modifiedEulerStep};
const IntegratorDescriptor kAdamsBashforthMoultonMethod = {
    "Adams-Bashforth-Moulton", 2, 2, 2, 2, 2, 0, 2, 2, createState, destroyState, initState,
    setContext, adamsStep};

}  // namespace kinetra
