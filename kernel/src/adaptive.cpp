// Embedded Runge-Kutta methods with step control: Runge-Kutta-Fehlberg 4(5)
// (carries the fourth-order solution) and Dormand-Prince 5(4) (carries the
// fifth-order solution). One call of `step` is one accepted internal step.
#include <cmath>
#include <cstdint>
#include <vector>

#include "integrator.h"

namespace kinetra {
namespace {

// The step factor is clamped between kShrinkLimit and kGrowthLimit, so one step changes by at most
// ten times down or four times up.
constexpr double kGrowthLimit = 4.0;
constexpr double kShrinkLimit = 0.1;
constexpr double kSafety = 0.5;
// Steps never shrink below this fraction of the context's integration step.
constexpr double kMinimumStepFactor = 0.001;
// The smallest normal double keeps the error denominator above zero when both tolerances are zero
// or the state is all zero.
constexpr double kErrorScaleFloor = 2.2250738585072014e-308;

// Dormand-Prince needs seven stages and Fehlberg six; the arrays are sized for the larger.
constexpr int kMaxStages = 7;

// Butcher tableau of an embedded pair; row i holds a_ij for j < i.
struct Tableau {
  int stages;
  double c[kMaxStages];
  double a[kMaxStages][kMaxStages];
  double b5[kMaxStages];  // fifth-order weights
  double b4[kMaxStages];  // embedded fourth-order weights
  bool carriesFifthOrder;
};

// Its last row of a equals b5 with c of 1, so the seventh stage's argument is already the
// fifth-order solution.
constexpr Tableau kDormandPrince = {
    7,
    {0.0, 1.0 / 5.0, 3.0 / 10.0, 4.0 / 5.0, 8.0 / 9.0, 1.0, 1.0},
    {{},
     {1.0 / 5.0},
     {3.0 / 40.0, 9.0 / 40.0},
     {44.0 / 45.0, -56.0 / 15.0, 32.0 / 9.0},
     {19372.0 / 6561.0, -25360.0 / 2187.0, 64448.0 / 6561.0, -212.0 / 729.0},
     {9017.0 / 3168.0, -355.0 / 33.0, 46732.0 / 5247.0, 49.0 / 176.0, -5103.0 / 18656.0},
     {35.0 / 384.0, 0.0, 500.0 / 1113.0, 125.0 / 192.0, -2187.0 / 6784.0, 11.0 / 84.0}},
    {35.0 / 384.0, 0.0, 500.0 / 1113.0, 125.0 / 192.0, -2187.0 / 6784.0, 11.0 / 84.0, 0.0},
    {5179.0 / 57600.0, 0.0, 7571.0 / 16695.0, 393.0 / 640.0, -92097.0 / 339200.0,
     187.0 / 2100.0, 1.0 / 40.0},
    true};

// Fehlberg takes the fourth-order b4 result, built after the step is accepted.
constexpr Tableau kFehlberg = {
    6,
    {0.0, 1.0 / 4.0, 3.0 / 8.0, 12.0 / 13.0, 1.0, 1.0 / 2.0},
    {{},
     {1.0 / 4.0},
     {3.0 / 32.0, 9.0 / 32.0},
     {1932.0 / 2197.0, -7200.0 / 2197.0, 7296.0 / 2197.0},
     {439.0 / 216.0, -8.0, 3680.0 / 513.0, -845.0 / 4104.0},
     {-8.0 / 27.0, 2.0, -3544.0 / 2565.0, 1859.0 / 4104.0, -11.0 / 40.0}},
    {16.0 / 135.0, 0.0, 6656.0 / 12825.0, 28561.0 / 56430.0, -9.0 / 50.0, 2.0 / 55.0},
    {25.0 / 216.0, 0.0, 1408.0 / 2565.0, 2197.0 / 4104.0, -1.0 / 5.0, 0.0},
    false};

struct AdaptiveState {
  StageContext* context = nullptr;
  std::int32_t n = 0;
  double absoluteTolerance = 0.0;
  double relativeTolerance = 0.0;
  // Negative means no step proposed yet, so the next step starts from the context's integration
  // step.
  double nextStep = -1.0;
  std::vector<double> work;
  std::vector<double> k[kMaxStages];  // k[0] unused: k1 is the context's derivative
  std::vector<double> weightedSum;
};

AdaptiveState* S(MethodState s) { return static_cast<AdaptiveState*>(s); }

MethodState createState() { return new AdaptiveState; }
void destroyState(MethodState s) { delete S(s); }

// A negative n is treated as zero. A null parameters pointer keeps the tolerances already held.
// Every call clears the proposed step and resizes all buffers to n.
std::int32_t initState(const StepParameters* parameters, double, std::int32_t n,
                       const VectorRing*, MethodState s, double, double) {
  AdaptiveState* st = S(s);
  st->n = n > 0 ? n : 0;
  if (parameters != nullptr) {
    st->absoluteTolerance = parameters->absoluteTolerance;
    st->relativeTolerance = parameters->relativeTolerance;
  }
  st->nextStep = -1.0;
  const std::size_t size = static_cast<std::size_t>(st->n);
  st->work.assign(size, 0.0);
  for (auto& v : st->k) v.assign(size, 0.0);
  st->weightedSum.assign(size, 0.0);
  return 0;
}

std::int32_t setContext(MethodState s, StageContext* context) {
  S(s)->context = context;
  return 0;
}

// k1 is read from the context, so its derivative must hold the derivative at the step's starting
// state before each step.
const double* stageDerivative(const AdaptiveState* st, int j) {
  return j == 0 ? st->context->derivative : st->k[j].data();
}

double* adaptiveStep(const Tableau& tab, double t, double outputTime, MethodState s,
                     double* cell) {
  AdaptiveState* st = S(s);
  const StageContext* c = st->context;
  const std::int32_t n = st->n;
  const double* x = c->state;
  const double hInt = c->integrationStep;

  double h = st->nextStep < 0.0 ? hInt : st->nextStep;
  h = trimStepToEnd(t, h, outputTime, kTimeTolerance);
  if (h <= 0.0) h = hInt;  // a step must move time forward
  // Computed once from the starting state. For example, relative tolerance 1e-6, largest magnitude
  // 100 and absolute tolerance 1e-8 give a scale of 1e-4.
  const double scale =
      maxDouble(st->relativeTolerance * maxAbsValue(x, n), st->absoluteTolerance);
  const double hMin = kMinimumStepFactor * hInt;
  double hNew;
  for (;;) {
    // Each stage writes its argument into work, then its derivative into k[i]; after the loop work
    // holds the last stage's argument.
    for (int i = 1; i < tab.stages; ++i) {
      for (std::int32_t m = 0; m < n; ++m) {
        double sum = 0.0;
        for (int j = 0; j < i; ++j) sum += tab.a[i][j] * stageDerivative(st, j)[m];
        st->work[m] = x[m] + h * sum;
      }
      computeStageDerivatives(c, st->work.data(), t + tab.c[i] * h, tab.c[i] * h,
                              st->k[i].data());
    }
    double err = 0.0;
    const double denominator = maxDouble(scale, kErrorScaleFloor);
    for (std::int32_t m = 0; m < n; ++m) {
      double s5 = 0.0, s4 = 0.0;
      for (int j = 0; j < tab.stages; ++j) {
        const double kj = stageDerivative(st, j)[m];
        s5 += tab.b5[j] * kj;
        s4 += tab.b4[j] * kj;
      }
      // The difference of the two solutions over the scale; err keeps the largest component, and
      // an err of 1 or more rejects the step.
      const double ratio = std::fabs(h * s5 - h * s4) / denominator;
      err = maxDouble(err, ratio);
    }
    double factor = kGrowthLimit;
    // The factor is the fourth root of (kSafety·h)/err; for h = 0.2 and err = 0.00625 it is 2, so
    // hNew = 0.4. An err of zero gives the growth limit.
    if (err != 0.0) factor = std::sqrt(std::sqrt(1.0 / (err / (kSafety * h))));
    factor = minDouble(kGrowthLimit, maxDouble(kShrinkLimit, factor));
    hNew = factor * h;
    // The attempt just made is kept, and the next step starts from hMin.
    if (hNew <= hMin) {
      hNew = hMin;
      break;  // accepted at the minimum step whatever its error
    }
    // Written as a negation, so a NaN err also ends the loop.
    if (!(err >= 1.0)) break;
    // Rejected: retry shorter, never past the output time, and strictly
    // shorter than the rejected attempt so the retries end.
    double retry = trimStepToEnd(t, hNew, outputTime, kTimeTolerance);
    // If trimming yields no positive step shorter than h, the retry falls back to a tenth of h.
    if (!(retry < h) || retry <= 0.0) retry = kShrinkLimit * h;
    h = retry;
  }
  // The proposal for the next call goes to nextStep, while the cell gets the step actually taken.
  st->nextStep = hNew;
  *cell = h;
  // Because the last stage used the b5 weights, no further sum is needed.
  if (tab.carriesFifthOrder) return st->work.data();  // the last stage's argument
  // Fehlberg's result is x plus h times the b4-weighted sum of the stages, written into work.
  for (std::int32_t m = 0; m < n; ++m) {
    double sum = 0.0;
    for (int j = 0; j < tab.stages; ++j) sum += tab.b4[j] * stageDerivative(st, j)[m];
    st->weightedSum[m] = sum;
  }
  for (std::int32_t m = 0; m < n; ++m) st->work[m] = x[m] + h * st->weightedSum[m];
  // The pointer refers to the state's own buffer, which the next step overwrites.
  return st->work.data();
}

double* dormandPrinceStep(double t, double tOut, MethodState s, double*, double* cell) {
  return adaptiveStep(kDormandPrince, t, tOut, s, cell);
}

double* fehlbergStep(double t, double tOut, MethodState s, double*, double* cell) {
  return adaptiveStep(kFehlberg, t, tOut, s, cell);
}

}  // namespace

// Both descriptors share the state functions and differ only in name and step function.
const IntegratorDescriptor kFehlbergMethod = {
    "Runge-Kutta-Fehlberg 4(5).Order", 2, 2, 2, 2, 2, 0, 2, 2, createState, destroyState,
    initState, setContext, fehlbergStep};
const IntegratorDescriptor kDormandPrinceMethod = {
    "Dormand-Prince", 2, 2, 2, 2, 2, 0, 2, 2, createState, destroyState, initState, setContext,
    dormandPrinceStep};

}  // namespace kinetra
