// The adaptive and the stiff method run through libkinetra.so as the host
// runs them: "conf" commands, an integrator reset and execStepFkt.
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

class Methods : public SimulatorTest {
 protected:
  // Loads `plugin`, records `outp` (a "conf outp" argument list with its
  // count), configures method `inte` ("index#output#step#abs#rel") and runs
  // to `end`, keeping every output point.
  Trace simulate(const std::string& plugin, const std::string& outp, std::size_t outputs,
                 const std::string& inte, double outputStep, double end) {
    Trace trace;
    runAll({pluginCommand(plugin), "conf time#0#" + std::to_string(end), "conf inte#" + inte,
            "conf outp#" + outp, "conf datf#-#ASCII", "exec rese totl"});
    const double* start = step();  // the start point
    EXPECT_NE(start, nullptr);
    if (start == nullptr) return trace;
    for (double t = outputStep; t <= end + 1e-9; t += outputStep) {
      std::vector<double> r = stepTo(t, outputs);
      EXPECT_FALSE(r.empty()) << "output step to " << t << " failed";
      if (r.empty()) break;
      trace.times.push_back(r[1]);
      trace.outputs.emplace_back(r.begin() + 2, r.end());
    }
    return trace;
  }
};

// x(t) of the stiff lag x' = -1000 (x - cos t), x(0) = 1.
double stiffSolution(double t) {
  const double l = 1000.0;
  return (l * l * std::cos(t) + l * std::sin(t) + std::exp(-l * t)) / (l * l + 1.0);
}

TEST_F(Methods, AdaptiveOnDecayWithinTolerance) {
  double last[2] = {};
  int k = 0;
  for (const char* inte : {"3#0.5#0.1#1e-6#1e-6", "6#0.5#0.1#1e-6#1e-6"}) {
    Trace trace = simulate("test_decay.so", "1#decay#y", 1, inte, 0.5, 2.0);
    ASSERT_EQ(trace.times.size(), 4u) << inte;
    for (std::size_t i = 0; i < trace.times.size(); ++i) {
      EXPECT_NEAR(trace.times[i], 0.5 * static_cast<double>(i + 1), 1e-9) << inte;
      EXPECT_NEAR(trace.outputs[i][0], std::exp(-trace.times[i]), 1e-6) << inte;
    }
    last[k++] = std::fabs(trace.outputs.back()[0] - std::exp(-2.0));
    run("daba free");
  }
  // Dormand-Prince carries its fifth-order result, Fehlberg its fourth-order
  // one: the same tolerance leaves Fehlberg further from the solution.
  EXPECT_LT(4.0 * last[1], last[0]);
}

TEST_F(Methods, AdaptiveRetriesOnAStiffModel) {
  struct Case {
    const char* inte;
    double stagesPerAttempt;
  } cases[] = {{"3#0.1#0.1#1e-6#1e-6", 5.0}, {"6#0.1#0.1#1e-6#1e-6", 6.0}};
  for (const Case& c : cases) {
    Trace trace = simulate("test_stiff.so", "3#stiff#stiff#stiff#x#stages#steps", 3, c.inte, 0.1,
                           1.0);
    ASSERT_EQ(trace.times.size(), 10u) << c.inte;
    EXPECT_NEAR(trace.times.back(), 1.0, 1e-9) << c.inte;
    for (std::size_t i = 0; i < trace.times.size(); ++i)
      EXPECT_NEAR(trace.outputs[i][0], stiffSolution(trace.times[i]), 1e-5) << c.inte << " " << i;
    const double stages = trace.outputs.back()[1];
    const double steps = trace.outputs.back()[2];
    // Far more stage evaluations than accepted steps need: steps were
    // rejected and retried, and yet every output time was reached.
    EXPECT_GE(stages, c.stagesPerAttempt * (steps + 2.0)) << c.inte;
    EXPECT_GT(steps, 100.0) << c.inte;
    run("daba free");
  }
}

TEST_F(Methods, CvodeOnDecayBelowTolerance) {
  Trace trace = simulate("test_decay.so", "1#decay#y", 1, "8#0.5#0.01#1e-8#1e-8", 0.5, 2.0);
  ASSERT_EQ(trace.times.size(), 4u);
  for (std::size_t i = 0; i < trace.times.size(); ++i) {
    // The solver steps over the output time by at most one output step.
    EXPECT_GE(trace.times[i], 0.5 * static_cast<double>(i + 1) - 1e-9);
    EXPECT_LT(trace.times[i], 0.5 * static_cast<double>(i + 2));
    // The solver bounds its local error; its global error here stays within
    // 1e-7 (a direct CVODE loop with the same settings gives the same values).
    EXPECT_LT(std::fabs(trace.outputs[i][0] - std::exp(-trace.times[i])), 1e-6) << i;
  }
}

TEST_F(Methods, CvodeOnAStiffModelTakesFewSteps) {
  Trace trace = simulate("test_stiff.so", "3#stiff#stiff#stiff#x#stages#steps", 3,
                         "8#0.1#0.01#1e-8#1e-8", 0.1, 1.0);
  ASSERT_FALSE(trace.times.empty());
  for (std::size_t i = 0; i < trace.times.size(); ++i)
    EXPECT_NEAR(trace.outputs[i][0], stiffSolution(trace.times[i]), 1e-6) << i;
  EXPECT_LT(trace.outputs.back()[2], 300.0);  // steps; an explicit method needs more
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

TEST_F(Methods, CvodeOnLoadrigAgainstRungeKutta) {
  const std::string outp =
      "3#loadrig.katze_greifer#loadrig.katze_greifer#loadrig.controller.stateSpace"
      "#mbs1katzelage_katze1#mbs1greiferomega_greifer2#u_ist";
  // The step excitation acts at t = 2.
  Trace reference = simulate("loadrig.so", outp, 3, "2#0.001#0.0001#0#0", 0.001, 3.0);
  run("daba free");
  // A small first step keeps the minimum step (0.001 of it) small enough to
  // cross the excitation's jump.
  Trace cvode = simulate("loadrig.so", outp, 3, "8#0.05#0.00001#1e-4#1e-6", 0.05, 3.0);
  ASSERT_FALSE(reference.times.empty());
  ASSERT_FALSE(cvode.times.empty());
  double worst[3] = {};
  double scale[3] = {};
  for (std::size_t i = 0; i < cvode.times.size(); ++i) {
    if (cvode.times[i] > reference.times.back()) break;
    for (std::size_t k = 0; k < 3; ++k) {
      const double ref = interpolate(reference, k, cvode.times[i]);
      worst[k] = std::fmax(worst[k], std::fabs(cvode.outputs[i][k] - ref));
      scale[k] = std::fmax(scale[k], std::fabs(ref));
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_GT(scale[k], 1e-3) << k;  // the excitation moved it
    EXPECT_LT(worst[k], 2e-3 * scale[k]) << k << ": " << worst[k] << " of " << scale[k];
  }
}

TEST_F(Methods, CvodeGivingUpFailsTheOutputStep) {
  // With tight tolerances and a minimum step of 1e-6 the solver cannot cross
  // the excitation's jump at t = 2: the output step fails, once, and the
  // next output step fails at once instead of spinning.
  runAll({pluginCommand("loadrig.so"), "conf time#0#3", "conf inte#8#0.05#0.001#1e-8#1e-8",
          "conf outp#1#loadrig.katze_greifer#mbs1katzelage_katze1", "conf datf#-#ASCII",
          "exec rese totl"});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int steps = 0;
  const double* r = nullptr;
  double lastTime = 0.0;
  while ((r = step()) != nullptr && steps < 1000) {
    lastTime = r[1];
    ++steps;
  }
  const double* again = step();
  testing::internal::GetCapturedStdout();  // "Numeric Error!" and the like
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(again, nullptr);
  EXPECT_NEAR(lastTime, 2.0, 0.06);
  EXPECT_NE(err.find("CVode"), std::string::npos) << err;
}

TEST_F(Methods, CvodeWithZeroTolerancesOnAZeroStateFailsCleanly) {
  // test_linear starts at x = (1, 0): the second state's error weight is
  // 1 / 0, which the solver refuses. The first output step after the start
  // point fails at once, and so does every later one.
  runAll({pluginCommand("test_linear.so"), "conf time#0#1", "conf inte#8#0.1#0.01#0#0",
          "conf outp#1#linear#y", "conf datf#-#ASCII", "exec rese totl"});
  ASSERT_NE(step(), nullptr);  // the start point
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const double* first = step();
  const double* second = step();
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(out.find(".."), std::string::npos);  // no run of zero-length steps
}

}  // namespace
