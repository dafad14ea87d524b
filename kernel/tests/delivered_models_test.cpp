// The delivered plug-ins run through libkinetra.so as the host runs them:
// loaded by file name, commands in input mode 3, output steps by
// execStepFkt, outputs picked by block path and name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel_host.h"

namespace {

using kerneltest::SimulatorTest;

// Output points of one run: time and recorded outputs at each output time.
struct Trace {
  std::vector<double> times;
  std::vector<std::vector<double>> outputs;
};

class DeliveredModels : public SimulatorTest {
 protected:
  // Loads `plugin`, records `outp` (a "conf outp" argument list with its
  // count), configures method `inte` ("index#output step#integration
  // step#abs#rel"), applies `setup` (parameter changes, which a total reset
  // would undo; an integrator reset keeps them) and runs to `end`, keeping
  // every output point.
  Trace simulate(const std::string& plugin, const std::vector<std::string>& setup,
                 const std::string& outp, std::size_t outputs, const std::string& inte,
                 double outputStep, double end) {
    Trace trace;
    runAll({pluginCommand(plugin), "conf time#0#" + std::to_string(end), "conf inte#" + inte,
            "conf outp#" + outp, "conf datf#-#ASCII", "exec rese totl"});
    for (const std::string& c : setup) runAll({c});
    if (!setup.empty()) runAll({"exec rese inte"});
    const double* start = step();  // the start point
    EXPECT_NE(start, nullptr) << inte;
    if (start == nullptr) return trace;
    trace.times.push_back(start[1]);
    trace.outputs.emplace_back(start + 2, start + 2 + outputs);
    const long count = std::lround(end / outputStep);
    for (long k = 1; k <= count; ++k) {
      const double t = static_cast<double>(k) * outputStep;
      std::vector<double> r = stepTo(t, outputs);
      EXPECT_FALSE(r.empty()) << inte << ": output step to " << t << " failed";
      if (r.empty()) break;
      trace.times.push_back(r[1]);
      trace.outputs.emplace_back(r.begin() + 2, r.end());
    }
    return trace;
  }
};

// Sleeve height (its stop is at 0.031) and the force of the pole on the
// sleeve along the pole (stop spring and damper, and friction).
const char* const kDazedidodeOutputs = "2#Dazedidode.mbs1#Dazedidode.friction#ringpos3#F3";
constexpr double kStop = 0.031;
// Both friction coefficients 0: the sleeve falls freely from 0.38 onto its
// stop, 0.349 below, at t = sqrt(2 * 0.349 / 9.81).
const char* const kNoFriction = "modl modi para#Dazedidode.friction#2#my0#my1#0#0";

TEST_F(DeliveredModels, DazedidodeWithRungeKuttaLandsOnItsStopAndStaysBounded) {
  const double end = 0.6;
  Trace trace = simulate("Dazedidode.so", {kNoFriction}, kDazedidodeOutputs, 2, "2#0.001#5e-5#0#0",
                         0.001, end);
  ASSERT_EQ(trace.times.size(), 601u);
  EXPECT_NEAR(trace.times.back(), end, 1e-9);
  EXPECT_NEAR(trace.outputs.front()[0], 0.38, 1e-12);
  const double landing = std::sqrt(2.0 * 0.349 / 9.81);
  double firstContact = -1.0;
  double lowest = 1.0, largestForce = 0.0;
  for (std::size_t i = 0; i < trace.times.size(); ++i) {
    const double height = trace.outputs[i][0], force = trace.outputs[i][1];
    ASSERT_TRUE(std::isfinite(height) && std::isfinite(force)) << trace.times[i];
    if (trace.times[i] < landing - 0.002) {
      // Free fall: the analytic height, and no force on the sleeve.
      EXPECT_NEAR(height, 0.38 - 4.905 * trace.times[i] * trace.times[i], 1e-6) << trace.times[i];
      EXPECT_EQ(force, 0.0) << trace.times[i];
    }
    // The stiff stop throws it back up within the first output step: the
    // first output point at the stop is just above it.
    if (firstContact < 0.0 && height <= kStop + 1e-4) firstContact = trace.times[i];
    lowest = std::fmin(lowest, height);
    largestForce = std::fmax(largestForce, std::fabs(force));
    EXPECT_LE(height, 0.38 + 1e-9) << trace.times[i];
  }
  EXPECT_NEAR(firstContact, landing, 0.001);
  EXPECT_GT(largestForce, 0.1);  // the stop caught it
  // The stiff stop lets it in by well under a millimetre; the force stays
  // far below what an unstable integration would produce.
  EXPECT_GT(lowest, kStop - 1e-3);
  EXPECT_LT(largestForce, 1000.0);
}

// Linear interpolation of output k of a fine trace at time t.
double interpolate(const Trace& fine, std::size_t k, double t) {
  for (std::size_t i = 1; i < fine.times.size(); ++i) {
    if (fine.times[i] >= t) {
      const double t0 = fine.times[i - 1], t1 = fine.times[i];
      const double w = (t - t0) / (t1 - t0);
      return (1.0 - w) * fine.outputs[i - 1][k] + w * fine.outputs[i][k];
    }
  }
  return fine.outputs.back()[k];
}

// What a run of Dazedidode with the default friction shows from t = 0 on.
struct Landing {
  double lowest = 1.0;       // lowest sleeve height
  bool forceAtStop = false;  // a force at a point on the stop
};

Landing landingOf(const Trace& trace) {
  Landing l;
  for (std::size_t i = 0; i < trace.times.size(); ++i) {
    const double t = trace.times[i], height = trace.outputs[i][0], force = trace.outputs[i][1];
    EXPECT_TRUE(std::isfinite(height) && std::isfinite(force)) << t;
    EXPECT_LT(std::fabs(force), 1000.0) << t;
    EXPECT_LE(height, 0.38 + 1e-9) << t;
    l.lowest = std::fmin(l.lowest, height);
    if (height <= kStop + 1e-4 && force != 0.0) l.forceAtStop = true;
  }
  return l;
}

TEST_F(DeliveredModels, DazedidodeWithFrictionUnderRungeKuttaAndCvode) {
  // The friction slows the fall: it lands at about 4.73 s.
  Trace reference =
      simulate("Dazedidode.so", {}, kDazedidodeOutputs, 2, "2#0.001#5e-5#0#0", 0.001, 5.0);
  run("daba free");
  ASSERT_EQ(reference.times.size(), 5001u);
  const Landing rk4 = landingOf(reference);
  EXPECT_LE(rk4.lowest, kStop);
  EXPECT_GT(rk4.lowest, kStop - 1e-3);
  EXPECT_TRUE(rk4.forceAtStop);
  struct Case {
    const char* inte;
    double end;
  } cases[] = {
      // The sliding phase, with a large step; it lands at about 4.73 s.
      {"8#0.01#1e-3#1e-6#1e-6", 4.7},
      // The stop's damper switches on abruptly at the landing (a jump of
      // several hundred newtons): the error test passes there only with
      // steps of a few 1e-10 s, so the first step, which also sets the
      // minimum step (a thousandth of it), is tiny. With a first step of
      // 1e-3 or even 1e-6 the solver gives up at the landing.
      {"8#0.01#1e-9#1e-6#1e-6", 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inte);
    Trace trace = simulate("Dazedidode.so", {}, kDazedidodeOutputs, 2, c.inte, 0.01, c.end);
    run("daba free");
    ASSERT_GE(trace.times.size(), 2u);
    EXPECT_GE(trace.times.back(), c.end - 1e-9);
    double worst = 0.0;
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
      const double t = trace.times[i];
      if (t < 4.7)
        worst = std::fmax(worst, std::fabs(trace.outputs[i][0] - interpolate(reference, 0, t)));
    }
    EXPECT_LT(worst, 2e-5);  // both follow the sliding phase
    const Landing l = landingOf(trace);
    if (c.end > 4.8) {
      EXPECT_LE(l.lowest, kStop + 1e-4);
      EXPECT_GT(l.lowest, kStop - 1e-3);
      EXPECT_TRUE(l.forceAtStop);
    } else {
      EXPECT_GT(l.lowest, kStop);
    }
  }
}

// Tip mass position (y along the beam, z across) and the torque of the
// first joint.
const char* const kBeamrigOutputs =
    "3#beamrig.mbs1#beamrig.mbs1#beamrig.jointWithMass1.materialCharacteristics"
    "#singleMass1_2_3_4_5_6_mcPosition_2#singleMass1_2_3_4_5_6_mcPosition_3#torque1";

TEST_F(DeliveredModels, BeamrigStaysBoundedWithEveryFixedStepMethod) {
  const double end = 0.5;
  Trace reference;
  for (const char* method : {"2", "0", "1", "4", "5", "7"}) {
    SCOPED_TRACE(method);
    Trace trace = simulate("beamrig.so", {}, kBeamrigOutputs, 3,
                           std::string(method) + "#0.01#1e-4#0#0", 0.01, end);
    run("daba free");
    ASSERT_EQ(trace.times.size(), 51u);
    EXPECT_NEAR(trace.times.back(), end, 1e-9);
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
      const std::vector<double>& y = trace.outputs[i];
      for (double v : y) ASSERT_TRUE(std::isfinite(v)) << trace.times[i];
      // The tip's mass centre is 0.024 from the clamp when the beam is
      // straight; the joints only bend it. The first joint's torque starts
      // at 10 * 0.05; the damped beam never reaches twice that.
      EXPECT_LE(std::hypot(y[0], y[1]), 0.024 + 1e-12) << trace.times[i];
      EXPECT_GT(std::hypot(y[0], y[1]), 0.02) << trace.times[i];
      EXPECT_LT(std::fabs(y[2]), 1.0) << trace.times[i];
    }
    if (reference.times.empty()) {
      reference = trace;  // Runge-Kutta 4
      // The beam moved.
      EXPECT_GT(std::fabs(trace.outputs.back()[1] - trace.outputs.front()[1]), 1e-3);
      continue;
    }
    // Every method follows the same motion: the first-order ones to about
    // 1e-4 in the torque at this step.
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
      EXPECT_NEAR(trace.outputs[i][0], reference.outputs[i][0], 1e-7) << trace.times[i];
      EXPECT_NEAR(trace.outputs[i][1], reference.outputs[i][1], 1e-6) << trace.times[i];
      EXPECT_NEAR(trace.outputs[i][2], reference.outputs[i][2], 5e-4) << trace.times[i];
    }
  }
}

}  // namespace
