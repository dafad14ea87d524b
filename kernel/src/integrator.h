// The integration driver: advances a loaded model from one output time to the
// next in internal steps of the chosen method, evaluates the model at every
// accepted point and hands output points to the recording callback.
//
// Methods plug in through the five operations of an IntegratorDescriptor and
// see the model only through the StageContext; the driver knows nothing of a
// particular method, and run control knows nothing of the driver's rings.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "model_interface.h"

namespace kinetra {

// Time tolerance of output times and trimming (time units): the least
// tolerance of an output time (see outputTimeTolerance).
constexpr double kTimeTolerance = 2.3e-12;
// Output times lie on a grid of 1e-11 where the grid can hold them
// (advanceOutputTime).
constexpr double kOutputGrid = 1e11;
// Wall time one output step may take before it yields (milliseconds).
constexpr std::int32_t kTimeSliceMs = 500;

struct OutputPoint {
  double time = 0.0;
  double* outputs = nullptr;  // newest slot of the output ring
};

using OutputCallback = void (*)(OutputPoint* point);
// Fills `destination` (the model's external inputs) for time `t`.
using InputFunction = void (*)(double* destination, double t);

struct StepParameters {
  double absoluteTolerance = 0.0;
  double relativeTolerance = 0.0;
  std::int32_t adamsStartMethod = 2;
  OutputCallback outputCallback = nullptr;
  // When not null: while the counter it points to is above zero, an output
  // step ends after its current internal step as if its time slice had run
  // out (someone waits for the thread that runs it). Null: only the slice.
  const std::atomic<std::int32_t>* yieldRequest = nullptr;
  // When not null: asked after the start point and after every internal
  // step; true (the model has posted a failure) fails the output step in
  // that internal step.
  bool (*failurePosted)() = nullptr;
};

using RightHandSide = void (*)(const ModelDescriptor* model, double* x, double* dx, double* u,
                               double t, double h, EvaluationFlags* flags);

// What a method sees of the model during one internal step.
struct StageContext {
  EvaluationFlags* flags = nullptr;  // the step's flags word
  std::int32_t stateCount = 0;
  const ModelDescriptor* modelDescriptor = nullptr;
  double* inputs = nullptr;      // inputs of the current point (input ring, age 1)
  double* state = nullptr;       // current state (state ring, age 1)
  double* derivative = nullptr;  // derivative at the current point (age 1)
  double integrationStep = 0.0;  // configured integration step h_int
  RightHandSide rightHandSide = nullptr;
};

// The most recent points of one kind of vector; age 0 is the newest.
struct VectorRing {
  std::vector<double*> slots;  // null slots for width 0
  std::vector<double> storage;
  std::int32_t newest = 0;
  std::int32_t depth = 0;
  std::int32_t width = 0;

  // 0 <= a < depth; no division on this path, which every evaluation takes.
  double* age(std::int32_t a) const {
    std::int32_t i = newest + a;
    if (i >= depth) i -= depth;
    return slots[static_cast<std::size_t>(i)];
  }
  void rotate() { newest = newest == 0 ? depth - 1 : newest - 1; }
};

using MethodState = void*;

// One integration method: depths and fills of the rings, and its operations.
struct IntegratorDescriptor {
  const char* name;
  std::int32_t stateDepth, derivativeDepth, inputDepth, outputDepth;
  std::int32_t stateFill, derivativeFill, inputFill, outputFill;
  MethodState (*create)();
  void (*destroy)(MethodState state);
  std::int32_t (*init)(const StepParameters* parameters, double t0, std::int32_t stateCount,
                       const VectorRing* stateRing, MethodState state, double integrationStep,
                       double outputStep);
  std::int32_t (*set)(MethodState state, StageContext* context);
  // One internal step; `stepCell` holds the offered step on entry and the
  // step taken on return. Returns the new state (owned by the method state).
  double* (*step)(double t, double outputTime, MethodState state, double* reachedTime,
                  double* stepCell);
};

// Workspace states.
enum WorkspaceState : std::int32_t {
  kWorkspaceCreated = 1,
  kWorkspaceRestarted = 2,
  kWorkspaceRunning = 3,       // the last output step reached its output time
  kWorkspaceSliceExpired = 6,  // it ended before it: slice, yield, posted failure
  kWorkspaceNotFinite = 12,
};

struct IntegratorWorkspace {
  const ModelDescriptor* modelDescriptor = nullptr;
  const IntegratorDescriptor* integrator = nullptr;
  VectorRing stateRing;
  VectorRing derivativeRing;
  VectorRing inputRing;
  VectorRing outputRing;
  InputFunction inputFunction = nullptr;
  std::vector<double> continuousStore;
  OutputPoint outputPoint;
  std::int32_t workspaceState = 0;
  // 1 when the last output step ended early on its yield request rather than
  // on its time slice (the workspace state is kWorkspaceSliceExpired either way).
  std::int32_t yielded = 0;
  double stepLength = 0.0;
  // How close to its output time an internal step of the current output
  // interval ends on it (outputTimeTolerance, set as the interval begins).
  double outputTolerance = kTimeTolerance;
  // The internal times of an interval are the sums of its steps while those
  // stay within `sumAllowance` of their count, a run of `countedSteps` steps
  // of `countedStepLength` from `countedFrom`, and within it of the output
  // time's offset from its own count (internalTime in integrator.cpp). The
  // caller (run control) sets `countOrigin`, where it counts the output time
  // the interval starts from, and `outputTimeOffset`, how far the interval's
  // output time lies from where it counts it, before a new interval: the
  // count starts from `countOrigin` where the interval starts within the
  // tolerance of it, else from the interval's start; `countOrigin` is used
  // up as the interval begins, the offset holds for the whole interval.
  double sumAllowance = 0.0;
  double countedFrom = 0.0;
  double countedStepLength = 0.0;
  std::int64_t countedSteps = 0;
  double countOrigin = std::numeric_limits<double>::quiet_NaN();
  double outputTimeOffset = 0.0;
  StageContext* stageContext = nullptr;
  MethodState methodState = nullptr;
  EvaluationFlags stepFlags = 0;  // the flags word of the current internal step
};

// --- the method table -----------------------------------------------------

constexpr std::int32_t kMethodCount = 9;

// Descriptor of method index 0..8 (index 5 is the Euler descriptor), or null.
const IntegratorDescriptor* integratorForIndex(std::int32_t index);
// The name text "conf" "inte" stores for index 0..8, or null.
const char* integratorNameForIndex(std::int32_t index);

// --- driver operations ------------------------------------------------------
//
// recordStartPoint and advanceToOutputTime return 1, or 0 when the output
// step failed: in the internal step whose state is not finite (workspace
// state 12), or in the one after which `failurePosted` answered true. An
// internal step whose state is not finite records no output point.
// evaluateCurrentPoint returns 1, or 0 without evaluating or recording
// anything when the newest state is not finite.

IntegratorWorkspace* createIntegratorWorkspace(const ModelDescriptor* model, InputFunction inputs,
                                               const IntegratorDescriptor* integrator);
void destroyIntegratorWorkspace(IntegratorWorkspace* ws);
void restartIntegratorWorkspace(IntegratorWorkspace* ws, const double* startState, double t0);
std::int32_t recordStartPoint(IntegratorWorkspace* ws, double t, double integrationStep,
                              double outputStep, const StepParameters* parameters);
std::int32_t advanceToOutputTime(IntegratorWorkspace* ws, double t, double outputTime,
                                 double integrationStep, const StepParameters* parameters,
                                 double* newTime);
std::int32_t evaluateCurrentPoint(IntegratorWorkspace* ws, double t, double integrationStep,
                                  const StepParameters* parameters);

// --- evaluation sequences ---------------------------------------------------

void evaluateModel(const ModelDescriptor* model, double* x, double* dx, double* u, double t,
                   double h, EvaluationFlags* flags);
void computeStageDerivatives(const StageContext* context, double* x, double t, double h,
                             double* out);
void evaluateOutputs(const ModelDescriptor* model, double* x, double* u, double* y, double t,
                     double h, EvaluationFlags* flags);

// --- numeric helpers ----------------------------------------------------------

double minDouble(double a, double b);
double maxDouble(double a, double b);
double maxAbsValue(const double* v, std::int32_t n);
double roundHalfAway(double x);
std::int32_t isNotANumber(double x);
std::int32_t isInfinite(double x);
double trimStepToEnd(double t, double h, double tEnd, double tol);
// The tolerance within which an internal step of the output interval from
// `intervalStart` to `outputTime` ends on the output time: kTimeTolerance,
// or more where the rounding of the time over the interval's integration
// steps can exceed it (see integrator.cpp).
double outputTimeTolerance(double intervalStart, double outputTime, double integrationStep);
// The output time one output step after `current`: on the grid of 1e-11
// while that grid can hold it, else the sum rounded to that grid as long as
// it lies within the interval's tolerance (outputTimeTolerance with
// `integrationStep`, less half a unit of its last place) of `*base` (the
// last output time on that grid, or the run's start) plus `*count` output
// steps, and that count where it does not. A run starts with `*base` its
// start time and `*count` 0; the call keeps both up to date.
double advanceOutputTime(double current, double outputStep, double integrationStep,
                         double* base, std::int64_t* count);

// Milliseconds of the clock the time slice reads; replaceable for tests.
using SliceClock = std::int64_t (*)();
void setSliceClock(SliceClock clock);  // null restores the coarse steady clock

// --- method descriptors (defined with their methods) ------------------------

extern const IntegratorDescriptor kEulerMethod;
extern const IntegratorDescriptor kHeunMethod;
extern const IntegratorDescriptor kRungeKutta4Method;
extern const IntegratorDescriptor kModifiedEulerMethod;
extern const IntegratorDescriptor kAdamsBashforthMoultonMethod;
extern const IntegratorDescriptor kFehlbergMethod;
extern const IntegratorDescriptor kDormandPrinceMethod;
extern const IntegratorDescriptor kCvodeMethod;

}  // namespace kinetra
