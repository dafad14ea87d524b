#include "integrator.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/clock.h"

namespace kinetra {

namespace {

SliceClock sliceClock = platform::coarseElapsedMilliseconds;

void makeRing(VectorRing& ring, std::int32_t depth, std::int32_t width) {
  ring.depth = depth;
  ring.width = width;
  ring.newest = 0;
  ring.storage.assign(static_cast<std::size_t>(depth) * static_cast<std::size_t>(width), 0.0);
  ring.slots.assign(static_cast<std::size_t>(depth), nullptr);
  if (width > 0) {
    for (std::int32_t i = 0; i < depth; ++i)
      ring.slots[static_cast<std::size_t>(i)] =
          ring.storage.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
  }
}

void clearAges(VectorRing& ring, std::int32_t fill) {
  if (ring.width <= 0) return;
  for (std::int32_t a = 0; a < fill && a < ring.depth; ++a)
    std::memset(ring.age(a), 0, sizeof(double) * static_cast<std::size_t>(ring.width));
}

std::int32_t nonNegative(std::int32_t n) { return n > 0 ? n : 0; }

// The accepted point at time t with step h: inputs, the model's stages with a
// fresh flags word of 0, at an output point the outputs and the callback,
// and finally the real store saved for the next step.
void evaluateAcceptedPoint(IntegratorWorkspace* ws, double t, double h, bool outputPoint,
                           const StepParameters* parameters) {
  const ModelDescriptor* model = ws->modelDescriptor;
  double* u = ws->inputRing.age(0);
  double* x = ws->stateRing.age(0);
  double* dx = ws->derivativeRing.age(0);
  double* y = ws->outputRing.age(0);
  if (ws->inputFunction != nullptr) ws->inputFunction(u, t);
  EvaluationFlags flags = 0;
  evaluateModel(model, x, dx, u, t, h, &flags);
  if (outputPoint) {
    evaluateOutputs(model, x, u, y, t, h, &flags);
    ws->outputPoint.time = t;
    ws->outputPoint.outputs = y;
    if (parameters != nullptr && parameters->outputCallback != nullptr)
      parameters->outputCallback(&ws->outputPoint);
  }
  model->get_q(ws->continuousStore.empty() ? nullptr : ws->continuousStore.data());
}

// Whether every component of x is finite (neither isNotANumber nor
// isInfinite): a component is NaN or infinite when all its exponent bits are
// set, that is when its magnitude bits plus one unit of the exponent carry
// into the sign bit, so one pass without branches tells. With a `copy` the
// same pass copies x there.
template <bool kCopy>
bool finiteState(const double* x, std::int32_t n, double* copy) {
  constexpr std::uint64_t kMagnitudeBits = 0x7fffffffffffffffULL;
  constexpr std::uint64_t kExponentUnit = 0x0010000000000000ULL;
  std::uint64_t carries = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    carries |= (bits & kMagnitudeBits) + kExponentUnit;
    if constexpr (kCopy) copy[i] = x[i];
  }
  return (carries & ~kMagnitudeBits) == 0;
}

// The finite-state check of the newest state, made after every internal
// step; a state that is not finite marks the workspace.
std::int32_t checkFiniteState(IntegratorWorkspace* ws, bool finite) {
  if (finite) return 1;
  ws->workspaceState = kWorkspaceNotFinite;
  return 0;
}

std::int32_t checkFiniteState(IntegratorWorkspace* ws) {
  return checkFiniteState(
      ws, finiteState<false>(ws->stateRing.age(0), ws->stateRing.width, nullptr));
}

bool failurePosted(const StepParameters* parameters) {
  return parameters != nullptr && parameters->failurePosted != nullptr &&
         parameters->failurePosted();
}

void releaseMethod(IntegratorWorkspace* ws) {
  if (ws->methodState != nullptr) ws->integrator->destroy(ws->methodState);
  ws->methodState = nullptr;
  delete ws->stageContext;
  ws->stageContext = nullptr;
}

// One internal step of the method from time t (the last accepted point);
// whether the new state is finite, checked as it is copied into the ring.
bool takeMethodStep(IntegratorWorkspace* ws, double t, double outputTime, double integrationStep,
                    double* stepCell) {
  ws->stepFlags = EVAL_FLAG_IN_STEP;
  StageContext* context = ws->stageContext;
  context->flags = &ws->stepFlags;
  context->stateCount = ws->modelDescriptor->stateCount;
  context->modelDescriptor = ws->modelDescriptor;
  context->inputs = ws->inputRing.age(1);
  context->state = ws->stateRing.age(1);
  context->derivative = ws->derivativeRing.age(1);
  context->integrationStep = integrationStep;
  context->rightHandSide = evaluateModel;
  ws->integrator->set(ws->methodState, context);
  bool finite = true;
  if (context->stateCount > 0) {
    double reached = 0.0;
    const double* result = ws->integrator->step(t, outputTime, ws->methodState, &reached, stepCell);
    finite = finiteState<true>(result, context->stateCount, ws->stateRing.age(0));
  }
  ws->modelDescriptor->set_q(ws->continuousStore.empty() ? nullptr : ws->continuousStore.data());
  return finite;
}

// The time after an internal step of `step` from t: their sum, as long as
// it lies within the interval's allowance both of its count (the start of
// its run of steps of that length plus their number times that length) and
// of where the output time lies from its own count; else that count. The
// sums are kept wherever they stay within it; the count only catches sums
// that would stray further. A step of another length starts a new run from
// t.
double internalTime(IntegratorWorkspace* ws, double t, double step) {
  if (step != ws->countedStepLength) {
    ws->countedFrom = t;
    ws->countedStepLength = step;
    ws->countedSteps = 0;
  }
  ++ws->countedSteps;
  const double sum = t + step;
  const double counted = ws->countedFrom + static_cast<double>(ws->countedSteps) * step;
  const double off = sum - counted;
  return std::fabs(off) <= ws->sumAllowance &&
                 std::fabs(off - ws->outputTimeOffset) <= ws->sumAllowance
             ? sum
             : counted;
}

}  // namespace

void setSliceClock(SliceClock clock) {
  sliceClock = clock != nullptr ? clock : platform::coarseElapsedMilliseconds;
}

// --- numeric helpers ----------------------------------------------------------

double minDouble(double a, double b) { return (b <= a || std::isnan(a) || std::isnan(b)) ? b : a; }

double maxDouble(double a, double b) { return (b >= a || std::isnan(a) || std::isnan(b)) ? b : a; }

double maxAbsValue(const double* v, std::int32_t n) {
  double m = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    double a = std::fabs(v[i]);
    if (a > m) m = a;  // NaN compares false and is passed over
  }
  return m;
}

double roundHalfAway(double x) {
  double sign = x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
  return std::trunc(x + 0.5 * sign);
}

std::int32_t isNotANumber(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return ((bits >> 52) & 0x7ff) == 0x7ff && (bits & 0xfffffffffffffULL) != 0 ? 1 : 0;
}

std::int32_t isInfinite(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return ((bits >> 52) & 0x7ff) == 0x7ff && (bits & 0xfffffffffffffULL) == 0 ? 1 : 0;
}

double trimStepToEnd(double t, double h, double tEnd, double tol) {
  double s = t + h;
  if (!(s > (tEnd + tol) - 0.1 * h)) return h;
  if (s < tEnd - tol) return (tEnd - t) / 2.0;
  if (s > tEnd + tol) return tEnd - t;
  return h;
}

// A fixed-step method adds the integration step to the time once an internal
// step, and each sum is rounded to a double: the same way at every step
// while the time stays between two powers of two, so the errors add up, and
// after k steps the time can lie k half units in its last place away from
// the exact sum (from t = 256 a hundred steps of 1e-4 end 2.5e-12 short of
// their output time). The tolerance covers that with k + 2 whole units of
// the largest time of the interval (its ends are rounded too), and is never
// less than kTimeTolerance, so nothing changes where that covers it. Nor is
// that allowance more than a thousandth of the integration step (the
// adaptive methods' least step): where the sums are that coarse for the
// step, a sum that strays further than the tolerance from the count of the
// interval's steps is replaced by that count (internalTime), which lies
// within a unit or two of the time's last place of where it belongs; four
// such units are the least tolerance where the time is large (below about
// 2600, kTimeTolerance is more).
namespace {
struct IntervalRounding {
  double unit;      // one unit of epsilon of the interval's largest time
  double rounding;  // what the sums of its steps can gather
};
IntervalRounding intervalRounding(double intervalStart, double outputTime,
                                  double integrationStep) {
  const double magnitude = std::fmax(std::fabs(intervalStart), std::fabs(outputTime));
  const double unit = magnitude * std::numeric_limits<double>::epsilon();
  const double steps = std::fabs(outputTime - intervalStart) / integrationStep;
  return {unit, (steps + 2.0) * unit};
}
}  // namespace

double outputTimeTolerance(double intervalStart, double outputTime, double integrationStep) {
  const IntervalRounding r = intervalRounding(intervalStart, outputTime, integrationStep);
  return std::fmax(std::fmax(kTimeTolerance, 4.0 * r.unit),
                   std::fmin(r.rounding, 1e-3 * integrationStep));
}

// Below 2^51 units of 1e-11 the sum and its scaling to the grid each round
// by less than a quarter of a unit, so the sum rounds to the grid point it
// belongs to (and repeated output steps never drift). Above it a rounding
// can reach the next half and tip the sum onto the next point, again and
// again, and from about 9e4 on the grid cannot even be represented, so the
// rounded sums drift. There they are still taken while they lie within the
// output interval's tolerance (less half a unit of the time's last place)
// of the count of output steps from the last time on the grid (or the
// run's start); a sum that strays further is replaced by that count, which
// lies within the rounding of its own value of where it belongs, however
// many output times came before.
double advanceOutputTime(double current, double outputStep, double integrationStep,
                         double* base, std::int64_t* count) {
  constexpr double kGridHolds = 2251799813685248.0;  // 2^51
  const double scaled = (current + outputStep) * kOutputGrid;
  const double summed = roundHalfAway(scaled) / kOutputGrid;
  if (std::fabs(scaled) < kGridHolds) {
    *base = summed;
    *count = 0;
    return summed;
  }
  ++*count;
  const double counted = *base + static_cast<double>(*count) * outputStep;
  const double allowance = outputTimeTolerance(current, counted, integrationStep) -
                           0.5 * std::fabs(counted) * std::numeric_limits<double>::epsilon();
  return std::fabs(summed - counted) <= allowance ? summed : counted;
}

// --- evaluation sequences ---------------------------------------------------

void evaluateModel(const ModelDescriptor* model, double* x, double* dx, double* u, double t,
                   double h, EvaluationFlags* flags) {
  model->evalND(x, t, h, flags);
  model->evalD(x, u, t, h, flags);
  model->evalS(dx, x, u, t, h, flags);
}

void computeStageDerivatives(const StageContext* context, double* x, double t, double h,
                             double* out) {
  EvaluationFlags flags = EVAL_FLAG_IN_STEP;
  evaluateModel(context->modelDescriptor, x, out, context->inputs, t, h, &flags);
}

void evaluateOutputs(const ModelDescriptor* model, double* x, double* u, double* y, double t,
                     double h, EvaluationFlags* flags) {
  model->outputsND(y, x, t, h, flags);
  model->outputsD(y, x, u, t, h, flags);
}

// --- the method table -----------------------------------------------------

namespace {
struct MethodEntry {
  const IntegratorDescriptor* descriptor;
  const char* name;
};
const MethodEntry kMethods[kMethodCount] = {
    {&kEulerMethod, "EULER"},
    {&kHeunMethod, "HEUN"},
    {&kRungeKutta4Method, "RUNGE_KUTTA_4"},
    {&kFehlbergMethod, "RUNGE_KUTTA_FEHLBERG_45"},
    {&kModifiedEulerMethod, "Modified Euler"},
    {&kEulerMethod, "Shampine-Gordon (not available - Euler)"},
    {&kDormandPrinceMethod, "Dormand-Prince"},
    {&kAdamsBashforthMoultonMethod, "Adams-Bashforth-Moulton"},
    {&kCvodeMethod, "CVODE_stiff"},
};
}  // namespace

const IntegratorDescriptor* integratorForIndex(std::int32_t index) {
  return index >= 0 && index < kMethodCount ? kMethods[index].descriptor : nullptr;
}

const char* integratorNameForIndex(std::int32_t index) {
  return index >= 0 && index < kMethodCount ? kMethods[index].name : nullptr;
}

// --- driver operations ------------------------------------------------------

IntegratorWorkspace* createIntegratorWorkspace(const ModelDescriptor* model, InputFunction inputs,
                                               const IntegratorDescriptor* integrator) {
  auto* ws = new IntegratorWorkspace;
  ws->modelDescriptor = model;
  ws->integrator = integrator;
  std::int32_t n = nonNegative(model->stateCount);
  makeRing(ws->stateRing, integrator->stateDepth, n);
  makeRing(ws->derivativeRing, integrator->derivativeDepth, n);
  makeRing(ws->inputRing, integrator->inputDepth, nonNegative(model->inputCount));
  makeRing(ws->outputRing, integrator->outputDepth, nonNegative(model->outputCount));
  ws->inputFunction = inputs;
  ws->continuousStore.assign(static_cast<std::size_t>(nonNegative(model->continuousStoreCount)),
                             0.0);
  ws->workspaceState = kWorkspaceCreated;
  return ws;
}

void destroyIntegratorWorkspace(IntegratorWorkspace* ws) {
  if (ws == nullptr) return;
  releaseMethod(ws);
  delete ws;
}

void restartIntegratorWorkspace(IntegratorWorkspace* ws, const double* startState, double t0) {
  (void)t0;
  const IntegratorDescriptor* d = ws->integrator;
  for (VectorRing* ring : {&ws->stateRing, &ws->derivativeRing, &ws->inputRing, &ws->outputRing})
    ring->newest = 0;
  ws->stateRing.depth = d->stateDepth;
  ws->derivativeRing.depth = d->derivativeDepth;
  ws->inputRing.depth = d->inputDepth;
  ws->outputRing.depth = d->outputDepth;
  if (ws->stateRing.width > 0 && startState != nullptr) {
    for (std::int32_t a = 0; a < d->stateFill && a < ws->stateRing.depth; ++a)
      std::memcpy(ws->stateRing.age(a), startState,
                  sizeof(double) * static_cast<std::size_t>(ws->stateRing.width));
  }
  clearAges(ws->derivativeRing, d->derivativeFill);
  clearAges(ws->inputRing, d->inputFill);
  clearAges(ws->outputRing, d->outputFill);
  ws->workspaceState = kWorkspaceRestarted;
}

std::int32_t recordStartPoint(IntegratorWorkspace* ws, double t, double integrationStep,
                              double outputStep, const StepParameters* parameters) {
  releaseMethod(ws);
  ws->stageContext = new StageContext;
  ws->methodState = ws->integrator->create();
  ws->integrator->init(parameters, t, ws->modelDescriptor->stateCount, &ws->stateRing,
                       ws->methodState, integrationStep, outputStep);
  ws->workspaceState = kWorkspaceRunning;
  ws->outputTolerance = outputTimeTolerance(t, t, integrationStep);
  const std::int32_t finite = checkFiniteState(ws);
  evaluateAcceptedPoint(ws, t, integrationStep, finite == 1, parameters);
  return finite == 1 && !failurePosted(parameters) ? 1 : 0;
}

std::int32_t advanceToOutputTime(IntegratorWorkspace* ws, double t, double outputTime,
                                 double integrationStep, const StepParameters* parameters,
                                 double* newTime) {
  // An output step that resumes after its slice keeps the step length and
  // the tolerance of its interval.
  if (ws->workspaceState == kWorkspaceSliceExpired) {
    ws->workspaceState = kWorkspaceRunning;
  } else {
    ws->stepLength = integrationStep;
    ws->outputTolerance = outputTimeTolerance(t, outputTime, integrationStep);
    // The sums may stray from the count of the interval's steps by the
    // tolerance less two units of the time's last place (what the count's
    // own rounding takes); the count starts from where run control counts
    // the output time the interval starts from, where the interval starts
    // within the tolerance of it.
    ws->sumAllowance =
        ws->outputTolerance - 2.0 * intervalRounding(t, outputTime, integrationStep).unit;
    const double origin = ws->countOrigin;
    ws->countedFrom = std::fabs(t - origin) <= ws->outputTolerance ? origin : t;
    ws->countedStepLength = integrationStep;
    ws->countedSteps = 0;
    ws->countOrigin = std::numeric_limits<double>::quiet_NaN();
  }
  // An output time that lies past its count is reached by the step that
  // reaches the count: the internal times can be counted, and then lie on
  // the count, not on the output time.
  const double limit =
      std::fmin(outputTime, outputTime - ws->outputTimeOffset) - ws->outputTolerance;
  ws->yielded = 0;
  // The clock is read after every internal step that leaves the output time
  // ahead: however slow the steps turn, the output step ends at most one
  // internal step after its slice. The slice clock is a coarse one, a few
  // nanoseconds a reading.
  const std::int64_t c0 = sliceClock();
  const std::atomic<std::int32_t>* yieldRequest =
      parameters != nullptr ? parameters->yieldRequest : nullptr;
  bool (*const posted)() = parameters != nullptr ? parameters->failurePosted : nullptr;
  std::int32_t result = 1;
  for (;;) {
    for (VectorRing* ring :
         {&ws->stateRing, &ws->derivativeRing, &ws->inputRing, &ws->outputRing})
      ring->rotate();
    ws->modelDescriptor->update();
    // Trimmed with the least tolerance: the methods that take the offered
    // step land on the output time itself.
    double offered = trimStepToEnd(t, ws->stepLength, outputTime, kTimeTolerance);
    // A step that begins at or past the output time would be offered a step
    // of zero or less; time must still move forward.
    if (!(offered > 0.0)) offered = integrationStep;
    double cell = offered;
    const bool finiteStep = takeMethodStep(ws, t, outputTime, integrationStep, &cell);
    ws->stepLength = cell;
    t = internalTime(ws, t, cell);
    bool reached = t >= limit;
    // A failure ends the output step in the internal step where it shows,
    // whether or not that step reaches the output time: where it shows
    // depends on the model alone, never on the slice or the host's calls. A
    // state that is not finite is evaluated but never recorded.
    const std::int32_t finite = checkFiniteState(ws, finiteStep);
    evaluateAcceptedPoint(ws, t, ws->stepLength, reached && finite == 1, parameters);
    if (finite != 1) {
      result = 0;
      break;
    }
    if (posted != nullptr && posted()) {
      if (t < limit) ws->workspaceState = kWorkspaceSliceExpired;
      result = 0;
      break;
    }
    if (!(t < limit)) break;
    // Ending here and resuming later takes the same internal steps as going
    // on: the next output step keeps the step length and the output time.
    if (yieldRequest != nullptr && yieldRequest->load(std::memory_order_relaxed) > 0) {
      ws->workspaceState = kWorkspaceSliceExpired;
      ws->yielded = 1;
      break;
    }
    const std::int64_t c = sliceClock();
    if (static_cast<std::int32_t>(c - c0) > kTimeSliceMs || c < c0) {
      ws->workspaceState = kWorkspaceSliceExpired;
      break;
    }
  }
  if (newTime != nullptr) *newTime = t;
  return result;
}

std::int32_t evaluateCurrentPoint(IntegratorWorkspace* ws, double t, double integrationStep,
                                  const StepParameters* parameters) {
  // The newest state is not finite after a run that failed on it: nothing
  // is evaluated or recorded, and the workspace stays as it is (a restarted
  // one still records its start point at the next output step).
  if (!finiteState<false>(ws->stateRing.age(0), ws->stateRing.width, nullptr)) return 0;
  evaluateAcceptedPoint(ws, t, integrationStep, true, parameters);
  return 1;
}

}  // namespace kinetra
