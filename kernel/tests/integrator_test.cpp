// The integration driver and its methods, in process, on small models whose
// exact solutions are known: x' = -x from x(0) = 1, and a linear
// two-state oscillator.
#include "integrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kinetra;

// --- a decay model: x' = -x, output y = x -----------------------------------

double gDecayState = 0.0;
double gRate = -1.0;   // x' = gRate x
bool gPoison = false;  // evalS writes NaN derivatives
int gEvalSCount = 0;
std::vector<std::string> gCalls;

void CALLEE_POPS noInit(ModelInitInfo*) {}
void CALLEE_POPS noVoid() {}
void CALLEE_POPS noReal(double*) {}
void CALLEE_POPS noInt(std::int32_t*) {}
// The slice clock of some tests: it stands still for the first
// `gFastSteps` internal steps (the calls of update), then every internal
// step takes `gSlowStepMs`.
std::int64_t gStepClock = 0;
std::int64_t gUpdates = 0;
std::int64_t gFastSteps = 0;
std::int64_t gSlowStepMs = 0;
std::int64_t stepClock() { return gStepClock; }

void CALLEE_POPS recordUpdate() {
  gCalls.push_back("update");
  if (++gUpdates > gFastSteps) gStepClock += gSlowStepMs;
}
void CALLEE_POPS recordSetQ(double*) { gCalls.push_back("set_q"); }
void CALLEE_POPS recordGetQ(double*) { gCalls.push_back("get_q"); }
void CALLEE_POPS decayND(double* x, double, double, EvaluationFlags* f) {
  gDecayState = x != nullptr ? x[0] : 0.0;  // a model without states gets null
  *f |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS decayD(double* x, double*, double t, double h, EvaluationFlags* f) {
  if (!(*f & EVAL_FLAG_ND_DONE)) decayND(x, t, h, f);
  *f |= EVAL_FLAG_D_DONE;
}
void CALLEE_POPS decayS(double* dx, double* x, double* u, double t, double h,
                        EvaluationFlags* f) {
  if (!(*f & EVAL_FLAG_D_DONE)) decayD(x, u, t, h, f);
  ++gEvalSCount;
  if (dx != nullptr) dx[0] = gPoison ? std::numeric_limits<double>::quiet_NaN() : gRate * gDecayState;
  *f |= EVAL_FLAG_S_DONE;
}
void CALLEE_POPS decayOutND(double* y, double* x, double t, double h, EvaluationFlags* f) {
  if (!(*f & EVAL_FLAG_ND_DONE)) decayND(x, t, h, f);
  y[0] = gDecayState;
}
void CALLEE_POPS decayOutD(double*, double* x, double* u, double t, double h,
                           EvaluationFlags* f) {
  if (!(*f & EVAL_FLAG_D_DONE)) decayD(x, u, t, h, f);
}

ModelDescriptor makeModel(std::int32_t states) {
  ModelDescriptor m{};
  m.name = "decay";
  m.outputCount = 1;
  m.stateCount = states;
  m.continuousStoreCount = 1;
  m.init = noInit;
  m.init_chan = noVoid;
  m.init_p = m.set_p = m.init_q = m.get_q0 = m.set_q0 = m.init_x = noReal;
  m.get_q = recordGetQ;
  m.set_q = recordSetQ;
  m.init_s = m.get_s = m.set_s = noInt;
  m.reset_p = m.reset_u = noVoid;
  m.update = recordUpdate;
  m.evalND = decayND;
  m.evalD = decayD;
  m.evalS = decayS;
  m.outputsND = decayOutND;
  m.outputsD = decayOutD;
  return m;
}

std::vector<OutputPoint> gPoints;
std::vector<double> gPointValues;
void collect(OutputPoint* p) {
  gPoints.push_back(*p);
  gPointValues.push_back(p->outputs[0]);
}

// Runs one experiment: start point, then output steps to `tEnd`.
struct Experiment {
  ModelDescriptor model = makeModel(1);
  IntegratorWorkspace* ws = nullptr;
  StepParameters parameters;
  double t = 0.0;

  explicit Experiment(std::int32_t method, double absTol = 1e-8, double relTol = 1e-8) {
    gPoints.clear();
    gPointValues.clear();
    gCalls.clear();
    gPoison = false;
    gRate = -1.0;
    ws = createIntegratorWorkspace(&model, nullptr, integratorForIndex(method));
    double x0 = 1.0;
    restartIntegratorWorkspace(ws, &x0, 0.0);
    parameters.absoluteTolerance = absTol;
    parameters.relativeTolerance = relTol;
    parameters.outputCallback = collect;
  }
  ~Experiment() { destroyIntegratorWorkspace(ws); }

  // Output steps every `dtOut` with integration step `h` until `tEnd`;
  // returns the recorded output at the last point.
  double to(double tEnd, double dtOut, double h) {
    EXPECT_EQ(recordStartPoint(ws, t, h, dtOut, &parameters), 1);
    double tOut = dtOut;
    while (tOut <= tEnd + 1e-12) {
      double next = t;
      if (advanceToOutputTime(ws, t, tOut, h, &parameters, &next) != 1) return NAN;
      t = next;
      if (ws->workspaceState == kWorkspaceRunning) tOut = roundHalfAway((tOut + dtOut) * 1e11) / 1e11;
    }
    return gPointValues.back();
  }
};

TEST(NumericHelpers, NanRulesAndRounding) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(minDouble(1.0, nan)));
  EXPECT_TRUE(std::isnan(maxDouble(1.0, nan)));
  EXPECT_EQ(minDouble(nan, 2.0), 2.0);
  EXPECT_EQ(maxDouble(3.0, 2.0), 3.0);
  const double v[] = {1.0, nan, -3.0};
  EXPECT_EQ(maxAbsValue(v, 3), 3.0);
  EXPECT_EQ(maxAbsValue(v, 0), 0.0);
  EXPECT_EQ(roundHalfAway(2.5), 3.0);
  EXPECT_EQ(roundHalfAway(-2.5), -3.0);
  EXPECT_EQ(roundHalfAway(0.0), 0.0);
  EXPECT_EQ(isNotANumber(nan), 1);
  EXPECT_EQ(isNotANumber(INFINITY), 0);
  EXPECT_EQ(isInfinite(-INFINITY), 1);
  EXPECT_EQ(isInfinite(1e308), 0);
}

TEST(NumericHelpers, TrimStepToEnd) {
  struct Case {
    double t, h, expected;
  } cases[] = {{0.0, 0.3, 0.3}, {0.69, 0.3, 0.155}, {0.8, 0.3, 0.2}, {0.7, 0.3, 0.3}};
  for (const auto& c : cases)
    EXPECT_NEAR(trimStepToEnd(c.t, c.h, 1.0, kTimeTolerance), c.expected, 1e-15) << c.t;
}

TEST(MethodTable, NamesAndIndexFiveIsEuler) {
  EXPECT_STREQ(integratorNameForIndex(2), "RUNGE_KUTTA_4");
  EXPECT_STREQ(integratorNameForIndex(5), "Shampine-Gordon (not available - Euler)");
  EXPECT_EQ(integratorForIndex(5), integratorForIndex(0));
  EXPECT_STREQ(integratorForIndex(8)->name, "CVODE_stiff");
  EXPECT_EQ(integratorForIndex(9), nullptr);
  EXPECT_EQ(integratorForIndex(-1), nullptr);
}

TEST(FixedStepMethods, OneStepOnDecay) {
  // One step of h = 0.1 from x = 1 on x' = -x.
  struct Case {
    std::int32_t method;
    double expected;
  } cases[] = {{0, 0.9}, {1, 0.905}, {4, 0.905}, {2, 0.9048375}, {7, 0.9048375}};
  for (const auto& c : cases) {
    Experiment run(c.method);
    EXPECT_NEAR(run.to(0.1, 0.1, 0.1), c.expected, 1e-15) << c.method;
  }
}

TEST(FixedStepMethods, EulerIsBinaryExact) {
  Experiment run(0);
  EXPECT_EQ(run.to(0.5, 0.5, 0.125), 0.586181640625);  // (7/8)^4
  Experiment index5(5);
  EXPECT_EQ(index5.to(0.5, 0.5, 0.125), 0.586181640625);
}

TEST(FixedStepMethods, OrdersAgainstExactSolution) {
  for (std::int32_t method : {2, 7}) {
    Experiment coarse(method), fine(method);
    double e1 = std::fabs(coarse.to(2.0, 0.5, 0.1) - std::exp(-2.0));
    double e2 = std::fabs(fine.to(2.0, 0.5, 0.05) - std::exp(-2.0));
    EXPECT_LT(e1, 1e-5) << method;
    EXPECT_GT(e1 / e2, 10.0) << method;  // fourth order: about 16
  }
  Experiment heun(1), modified(4);
  EXPECT_EQ(heun.to(1.0, 0.5, 0.125), modified.to(1.0, 0.5, 0.125));
}

TEST(FixedStepMethods, AdamsStartsWithThreeRungeKuttaSteps) {
  auto pointsOf = [](std::int32_t method, double tEnd) {
    Experiment run(method);
    run.to(tEnd, 0.1, 0.1);
    return gPointValues;
  };
  // Start point plus three internal steps: identical to Runge-Kutta 4.
  std::vector<double> abm = pointsOf(7, 0.3), rk4 = pointsOf(2, 0.3);
  ASSERT_EQ(abm.size(), 4u);
  EXPECT_EQ(abm, rk4);
  // The fourth step is the first multistep step.
  abm = pointsOf(7, 0.4);
  rk4 = pointsOf(2, 0.4);
  EXPECT_NE(abm.back(), rk4.back());
  EXPECT_NEAR(abm.back(), std::exp(-0.4), 1e-5);
}

TEST(Driver, StartPointRecordsWithoutStepping) {
  Experiment run(0);
  gCalls.clear();
  ASSERT_EQ(recordStartPoint(run.ws, 0.0, 0.125, 0.5, &run.parameters), 1);
  ASSERT_EQ(gPoints.size(), 1u);
  EXPECT_EQ(gPoints[0].time, 0.0);
  EXPECT_EQ(gPointValues[0], 1.0);
  EXPECT_EQ(gCalls, std::vector<std::string>{"get_q"});
  // The next output step: four internal steps, one output point at 0.5.
  gCalls.clear();
  double t = 0.0;
  ASSERT_EQ(advanceToOutputTime(run.ws, 0.0, 0.5, 0.125, &run.parameters, &t), 1);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(gPoints.size(), 2u);
  std::vector<std::string> step = {"update", "set_q", "get_q"};
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), step.begin(), step.end());
  EXPECT_EQ(gCalls, expected);
}

TEST(Driver, StepPastOutputTimeStillMovesForward) {
  // An output step that begins at its output time is offered the integration
  // step, never zero.
  Experiment run(2);
  ASSERT_EQ(recordStartPoint(run.ws, 0.0, 0.1, 0.05, &run.parameters), 1);
  double t = 0.0;
  ASSERT_EQ(advanceToOutputTime(run.ws, 0.0, 0.05, 0.1, &run.parameters, &t), 1);
  EXPECT_NEAR(t, 0.1, 1e-15);  // fixed-step methods report the integration step
  double t2 = t;
  ASSERT_EQ(advanceToOutputTime(run.ws, t, 0.1, 0.1, &run.parameters, &t2), 1);
  EXPECT_GT(t2, t);
}

std::int64_t gFakeClock = 0;
std::int64_t fakeClock() { return gFakeClock += 300; }

TEST(Driver, TimeSliceYieldsAndResumes) {
  setSliceClock(fakeClock);
  Experiment run(0);
  ASSERT_EQ(recordStartPoint(run.ws, 0.0, 0.125, 1.0, &run.parameters), 1);
  double t = 0.0;
  // Each clock reading advances 300 ms: the second check is past 500 ms.
  ASSERT_EQ(advanceToOutputTime(run.ws, 0.0, 1.0, 0.125, &run.parameters, &t), 1);
  EXPECT_EQ(run.ws->workspaceState, kWorkspaceSliceExpired);
  EXPECT_EQ(t, 0.25);
  EXPECT_EQ(gPoints.size(), 1u);  // no output point for the cut output step
  while (run.ws->workspaceState == kWorkspaceSliceExpired)
    ASSERT_EQ(advanceToOutputTime(run.ws, t, 1.0, 0.125, &run.parameters, &t), 1);
  setSliceClock(nullptr);
  EXPECT_EQ(t, 1.0);
  ASSERT_EQ(gPoints.size(), 2u);
  EXPECT_EQ(gPointValues.back(), std::pow(0.875, 8));
}

TEST(Driver, TheSliceHoldsWhenStepsTurnSlow) {
  // A thousand steps that take no time, then steps of 200 ms: the output
  // step ends on the third slow step, 600 ms after it began, within one
  // step of its 500 ms slice.
  setSliceClock(stepClock);
  Experiment run(0);
  ASSERT_EQ(recordStartPoint(run.ws, 0.0, 0.001, 100.0, &run.parameters), 1);
  gStepClock = 0;
  gUpdates = 0;
  gFastSteps = 1000;
  gSlowStepMs = 200;
  double t = 0.0;
  ASSERT_EQ(advanceToOutputTime(run.ws, 0.0, 100.0, 0.001, &run.parameters, &t), 1);
  gSlowStepMs = 0;
  setSliceClock(nullptr);
  EXPECT_EQ(run.ws->workspaceState, kWorkspaceSliceExpired);
  EXPECT_EQ(run.ws->yielded, 0);
  EXPECT_EQ(gUpdates, 1003);
  EXPECT_LE(gStepClock, kTimeSliceMs + 200);
}

TEST(Driver, AYieldRequestEndsTheOutputStepAfterEachInternalStep) {
  // With the request standing, every output step takes exactly one internal
  // step and ends early; the run goes on in the same internal steps as one
  // without the request and records the same points, bit for bit.
  const double h = 0.05;
  for (std::int32_t method : {0, 2, 6, 7, 8}) {
    SCOPED_TRACE(method);
    Experiment plain(method);
    plain.to(2.0, 0.5, h);
    const std::vector<OutputPoint> points = gPoints;
    const std::vector<double> values = gPointValues;

    Experiment yielding(method);
    std::atomic<std::int32_t> request{1};
    yielding.parameters.yieldRequest = &request;
    ASSERT_EQ(recordStartPoint(yielding.ws, 0.0, h, 0.5, &yielding.parameters), 1);
    double t = 0.0;
    double tOut = 0.5;
    int outputSteps = 0;
    while (tOut <= 2.0 + 1e-12 && outputSteps < 100000) {
      gCalls.clear();
      ASSERT_EQ(advanceToOutputTime(yielding.ws, t, tOut, h, &yielding.parameters, &t), 1);
      ++outputSteps;
      EXPECT_EQ(std::count(gCalls.begin(), gCalls.end(), "update"), 1);
      if (yielding.ws->workspaceState == kWorkspaceRunning)
        tOut = roundHalfAway((tOut + 0.5) * 1e11) / 1e11;
      else
        EXPECT_EQ(yielding.ws->yielded, 1);
    }
    EXPECT_GT(outputSteps, 4);
    ASSERT_EQ(gPoints.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(gPoints[i].time, points[i].time);
    EXPECT_EQ(gPointValues, values);
  }
}

// How far a time t may lie from where it belongs once its sums have been
// caught by their count: a thousandth of the integration step h, or four
// units of epsilon of t where t itself is coarser.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
double countedTolerance(double t, double h) {
  return std::fmax(4.0 * std::fabs(t) * kEpsilon, 1e-3 * h);
}

// Output steps of 0.01 in steps of 1e-6 from t = 1e4 and from 1e8: the sums
// of 1e-6 would drift 3.4e-9 an output step from 1e4 (more than the
// tolerance allows there), and from 1e8 each rounds by up to 0.7 % of the
// step. Every output step takes exactly its 10,000 steps and ends on its
// output time to a thousandth of a step (or four units of that time); cut
// into single steps by a yield request, it ends on the same times, bit for
// bit.
TEST(Driver, ShortStepsAtLargeTimesEndOnTheOutputTime) {
  const double h = 1e-6;
  for (double start : {1e4, 1e8}) {
    for (std::int32_t method : {0, 2}) {
      SCOPED_TRACE("from " + std::to_string(start) + ", method " + std::to_string(method));
      std::vector<double> reached[2];
      for (int yielding = 0; yielding < 2; ++yielding) {
        Experiment run(method);
        std::atomic<std::int32_t> request{yielding};
        run.parameters.yieldRequest = &request;
        ASSERT_EQ(recordStartPoint(run.ws, start, h, 0.01, &run.parameters), 1);
        double t = start;
        for (int k = 1; k <= 3; ++k) {
          const double tOut = start + 0.01 * k;
          gUpdates = 0;
          do {
            gCalls.clear();
            ASSERT_EQ(advanceToOutputTime(run.ws, t, tOut, h, &run.parameters, &t), 1);
          } while (run.ws->workspaceState == kWorkspaceSliceExpired && gUpdates < 20000);
          EXPECT_EQ(gUpdates, 10000);
          EXPECT_LE(std::fabs(t - tOut), countedTolerance(tOut, h)) << t - tOut;
          reached[yielding].push_back(t);
          t = tOut;  // run control goes on from the output time
        }
      }
      EXPECT_EQ(reached[0], reached[1]);
    }
  }
}

// Output times where the grid of 1e-11 cannot hold them, each output step
// one integration step: each lies within four units of epsilon of its
// decimal value (the sum of the last and the output step where that stays
// close enough to their count, else the count) however many output steps
// came before it, also across the time from which the grid no longer holds
// (about 22518).
TEST(NumericHelpers, OutputTimesStayOnTheirDecimalValues) {
  struct Case {
    long long startThousandths, stepThousandths;
    int count;
  } cases[] = {{100000000, 1, 10000},   // 1e5, 0.001
               {22500000, 100, 1000},   // 22500, 0.1, across 22518
               {1000000000, 2, 500},    // 1e6, 0.002
               {-100000000, 3, 1000}};  // -1e5, 0.003
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startThousandths);
    auto value = [](long long thousandths) {
      char text[48];
      std::snprintf(text, sizeof text, "%lld.%03lld", thousandths / 1000,
                    std::llabs(thousandths % 1000));
      if (thousandths < 0 && thousandths > -1000) text[0] = '-';
      return std::strtod(text, nullptr);
    };
    const double start = value(c.startThousandths);
    const double step = value(c.stepThousandths);
    double base = start;
    std::int64_t count = 0;
    double t = start;
    for (int k = 1; k <= c.count; ++k) {
      t = advanceOutputTime(t, step, step, &base, &count);
      const double expected = value(c.startThousandths + k * c.stepThousandths);
      if (std::fabs(t - expected) > 4.0 * std::fabs(expected) * kEpsilon) {
        ADD_FAILURE() << "output time " << k << " at " << t - expected << " from its value";
        break;
      }
    }
  }
}

TEST(Driver, NonFiniteStateFailsTheStep) {
  Experiment run(2);
  ASSERT_EQ(recordStartPoint(run.ws, 0.0, 0.1, 0.1, &run.parameters), 1);
  gPoison = true;
  double t = 0.0;
  EXPECT_EQ(advanceToOutputTime(run.ws, 0.0, 0.1, 0.1, &run.parameters, &t), 0);
  EXPECT_EQ(run.ws->workspaceState, kWorkspaceNotFinite);
  gPoison = false;
}

TEST(Driver, AStartStateNotFiniteIsNotRecorded) {
  Experiment run(0);
  double x0 = std::numeric_limits<double>::infinity();
  restartIntegratorWorkspace(run.ws, &x0, 0.0);
  EXPECT_EQ(recordStartPoint(run.ws, 0.0, 0.1, 0.5, &run.parameters), 0);
  EXPECT_EQ(run.ws->workspaceState, kWorkspaceNotFinite);
  EXPECT_TRUE(gPoints.empty());
}

// How output steps end before their output time: never, on a standing
// yield request, or on their time slice (each internal step outlasts it).
struct Ending {
  const char* name;
  std::int32_t request;
  std::int64_t msPerStep;
};
const Ending kEndings[] = {{"at output points", 0, 0},
                           {"on a yield request", 1, 0},
                           {"on the time slice", 0, kTimeSliceMs + 1}};

// The start point, then output steps to output times `dtOut` apart, each
// ending as `ending` says, until one fails (at most `maxCalls`). An output
// step that succeeds with a state that is not finite is a failure of the
// test, and the run stops there.
void stepUntilFailure(Experiment& run, const Ending& ending, double dtOut, double h,
                      int maxCalls) {
  std::atomic<std::int32_t> request{ending.request};
  run.parameters.yieldRequest = &request;
  gStepClock = 0;
  gUpdates = 0;
  gFastSteps = 0;
  gSlowStepMs = ending.msPerStep;
  setSliceClock(stepClock);
  EXPECT_EQ(recordStartPoint(run.ws, 0.0, h, dtOut, &run.parameters), 1);
  double tOut = dtOut;
  for (int call = 0; call < maxCalls; ++call) {
    if (advanceToOutputTime(run.ws, run.t, tOut, h, &run.parameters, &run.t) != 1) break;
    if (!std::isfinite(run.ws->stateRing.age(0)[0])) {
      ADD_FAILURE() << "success with the state " << run.ws->stateRing.age(0)[0] << " at t = "
                    << run.t;
      break;
    }
    if (run.ws->workspaceState == kWorkspaceRunning)
      tOut = roundHalfAway((tOut + dtOut) * 1e11) / 1e11;
  }
  setSliceClock(nullptr);
  gSlowStepMs = 0;
  run.parameters.yieldRequest = nullptr;
}

TEST(Driver, AStateTurnedNonFiniteFailsTheInternalStepItTurnedIn) {
  // x' = 1000 x from x(0) = 1 overflows near t = 0.71, inside the second
  // output step. Every method fails the output step in the internal step
  // whose state is not finite, however the output steps end: none succeeds
  // after it, no point of it is recorded, and the run takes the same
  // internal steps to the same time whichever way its steps end.
  const double h = 1.0 / 4096.0;
  for (std::int32_t method = 0; method < kMethodCount; ++method) {
    SCOPED_TRACE(method);
    std::int64_t steps = -1;
    double failedAt = 0.0;
    for (const Ending& ending : kEndings) {
      SCOPED_TRACE(ending.name);
      Experiment run(method, 1e-6, 1e-6);
      gRate = 1000.0;
      stepUntilFailure(run, ending, 0.5, h, 100000);
      EXPECT_EQ(run.ws->workspaceState, kWorkspaceNotFinite);
      EXPECT_GT(run.t, 0.5);
      EXPECT_LT(run.t, 1.0);
      EXPECT_EQ(gPoints.size(), 2u);  // the start point and the first output time
      for (double value : gPointValues) EXPECT_TRUE(std::isfinite(value)) << value;
      if (steps < 0) {
        steps = gUpdates;
        failedAt = run.t;
      } else {
        EXPECT_EQ(gUpdates, steps);
        EXPECT_EQ(run.t, failedAt);
      }
    }
  }
}

TEST(Driver, ModelWithoutStatesStillAdvances) {
  Experiment run(2);
  destroyIntegratorWorkspace(run.ws);
  run.model = makeModel(0);
  run.ws = createIntegratorWorkspace(&run.model, nullptr, integratorForIndex(2));
  restartIntegratorWorkspace(run.ws, nullptr, 0.0);
  ASSERT_EQ(recordStartPoint(run.ws, 0.0, 0.25, 0.5, &run.parameters), 1);
  double t = 0.0;
  ASSERT_EQ(advanceToOutputTime(run.ws, 0.0, 0.5, 0.25, &run.parameters, &t), 1);
  EXPECT_EQ(t, 0.5);
  EXPECT_EQ(gPoints.size(), 2u);
}

TEST(AdaptiveMethods, WithinToleranceAndOrdersDiffer) {
  Experiment dopri(6, 1e-6, 1e-6), fehlberg(3, 1e-6, 1e-6);
  double d = dopri.to(2.0, 0.5, 0.1);
  double f = fehlberg.to(2.0, 0.5, 0.1);
  EXPECT_NEAR(d, std::exp(-2.0), 1e-5);
  EXPECT_NEAR(f, std::exp(-2.0), 1e-5);
  EXPECT_NE(d, f);  // fifth- versus fourth-order solution
}

TEST(AdaptiveMethods, FirstStepIsTheIntegrationStep) {
  Experiment dopri(6), fehlberg(3);
  dopri.to(0.0, 1.0, 0.1);
  double t = 0.0;
  ASSERT_EQ(advanceToOutputTime(dopri.ws, 0.0, 1.0, 0.1, &dopri.parameters, &t), 1);
  EXPECT_GT(t, 0.0);
  // Unreachable tolerances: steps fall to the minimum 0.001 h and are taken.
  Experiment tight(6, 1e-300, 1e-300);
  double value = tight.to(0.01, 0.01, 0.1);
  EXPECT_NEAR(value, std::exp(-0.01), 1e-9);
}

TEST(StiffMethod, DecayWithinTolerance) {
  Experiment cvode(8, 1e-8, 1e-8);
  double v = cvode.to(2.0, 0.5, 0.01);
  EXPECT_NEAR(gPoints.back().time, 2.0, 0.5);
  EXPECT_NEAR(v, std::exp(-gPoints.back().time), 1e-5);
}

TEST(StiffMethod, ZeroTolerancesFailCleanly) {
  Experiment cvode(8, 0.0, 0.0);
  ASSERT_EQ(recordStartPoint(cvode.ws, 0.0, 0.01, 0.5, &cvode.parameters), 1);
  double t = 0.0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(advanceToOutputTime(cvode.ws, 0.0, 0.5, 0.01, &cvode.parameters, &t), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cvode.ws->workspaceState, kWorkspaceNotFinite);
}

}  // namespace
