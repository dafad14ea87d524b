// A worker run hands the kernel lock to a waiting host call at its next
// internal step, in process: the test_gate model lets the test decide how
// many internal steps the worker may take, and the kernel lock tells when a
// host call waits for it, so every count below is exact. The slice clock
// stands still, so no output step here ends on its time slice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "errortext.h"
#include "host_library.h"
#include "integrator.h"
#include "interpreter.h"
#include "kernel_host.h"
#include "kernellock.h"
#include "plugins/test_gate.h"
#include "runcontrol.h"
#include "simulator.h"

namespace {

using namespace kinetra;

// Bounds every wait, so that a kernel that never hands the lock over fails
// the test instead of hanging it.
constexpr std::int64_t kDeadlineMs = 60000;

struct Reply {
  std::int32_t code = 0;
  std::string text;
};

// One command as the host sends it: the channel set (no kernel lock), then
// interpSimCmd's body under the kernel lock.
Reply command(Simulator& sim, const std::string& text) {
  std::string input = text;
  std::vector<char> buffer(1 << 12, '\0');
  setChannelInput(*sim.channel, 3, input.data());
  setChannelOutput(*sim.channel, 3, buffer.data(), static_cast<std::int32_t>(buffer.size()) - 1);
  KernelLock lock;
  const std::int32_t code = interpretCommand(sim);
  return {code, buffer.data()};
}

std::int64_t frozenClock() { return 0; }

bool waitFor(const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (!done.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Euler with integration step 0.125 and output step 1: eight internal steps
// per output step, each waiting at the gate until the test allows it.
class WorkerYield : public ::testing::Test {
 protected:
  void SetUp() override {
    gate_ = model_.bind<TestGateExportFn>("testGate")();
    gate_->reset();
    setSliceClock(frozenClock);
    ASSERT_EQ(command(sim_, "daba getm#" + model_.path()).code, 1);
    for (const char* c : {"conf time#0#100", "conf inte#0#1#0.125#0#0", "conf outp#1#gate#x"})
      ASSERT_EQ(command(sim_, c).code, 1) << c;
  }

  void TearDown() override {
    gate_->open();
    {
      KernelLock lock;
      stopWorker(sim_);
    }
    command(sim_, "daba free");
    setSliceClock(nullptr);
  }

  // Starts the worker and lets it take `steps` internal steps; returns once
  // it waits at the gate in the next one, holding the kernel lock.
  void startHeldAt(std::int64_t steps) {
    gate_->allow(steps);
    ASSERT_EQ(command(sim_, "exec star").code, 1);
    ASSERT_EQ(gate_->waitArrived(steps + 1, kDeadlineMs), steps + 1);
  }

  // Sends `text` from a second host thread while the worker waits at the
  // gate, lets the worker take exactly one more internal step once the call
  // waits for the kernel lock, and returns the call's reply. Fails when the
  // call does not come back without further steps.
  Reply callAfterOneStep(const std::string& text) {
    const std::int64_t arrived = gate_->arrived();
    std::atomic<bool> done{false};
    Reply reply;
    std::thread host([&] {
      reply = command(sim_, text);
      done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (hostCallsWaiting().load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_FALSE(done.load()) << "the call did not wait for the worker's step";
    gate_->allow(arrived);  // the step waiting at the gate, and no other
    const bool returned = waitFor(done);
    EXPECT_TRUE(returned) << "the call waited for more than one internal step";
    if (!returned) gate_->open();
    host.join();
    return reply;
  }

  testsupport::HostLibrary model_{"test_gate.so"};
  Simulator sim_;
  const TestGate* gate_ = nullptr;
};

TEST_F(WorkerYield, AHostCallWaitsForOneInternalStep) {
  startHeldAt(3);
  // Each call gets the lock after the step the worker is in, and the worker
  // goes on at once to its next step, where it waits at the gate again.
  const char* times[] = {"5.0000000000000000e-001", "6.2500000000000000e-001",
                         "7.5000000000000000e-001"};
  for (std::int64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(callAfterOneStep("exec info simt").text, std::string("TRUE\n\n") + times[k] + "\n");
    EXPECT_EQ(gate_->waitArrived(5 + k, kDeadlineMs), 5 + k);
  }
  // The output step that made way three times still ends on its output
  // time and records its point there.
  gate_->allow(8);
  ASSERT_EQ(gate_->waitArrived(9, kDeadlineMs), 9);
  EXPECT_EQ(callAfterOneStep("exec info simt").text, "TRUE\n\n1.1250000000000000e+000\n");
  EXPECT_EQ(sim_.resultVector[1], 1.0);
  EXPECT_EQ(sim_.resultVector[2], 0.34360891580581665);  // 0.875^8
}

TEST_F(WorkerYield, StopWaitsForOneInternalStepAndTheWorkerLeaves) {
  startHeldAt(2);
  EXPECT_EQ(callAfterOneStep("exec stop").text, "TRUE\n\n");
  // Nothing holds the worker any more: it has left at its next pass
  // without another step (it would have run on to the output time).
  gate_->open();
  {
    KernelLock lock;
    stopWorker(sim_);
  }
  EXPECT_EQ(gate_->arrived(), 3);
  EXPECT_EQ(command(sim_, "exec info simt").text, "TRUE\n\n3.7500000000000000e-001\n");
  EXPECT_EQ(sim_.runState.load(), kRunStopped);
  // The run goes on from where it stopped, to the same output time.
  ASSERT_EQ(command(sim_, "exec leng#2").code, 1);
  double* rv = nullptr;
  {
    KernelLock lock;
    ASSERT_EQ(runOutputStep(sim_), 1);
    rv = sim_.resultVector.data();
  }
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], 1.0);
  EXPECT_EQ(gate_->arrived(), 8);
}

TEST_F(WorkerYield, ARunEndsAtTheFirstOutputPointPastItsEndTime) {
  // The end time 1.5 lies inside the second output step; a call that the
  // step makes way for past it does not end the run there.
  ASSERT_EQ(command(sim_, "conf time#0#1.5").code, 1);
  startHeldAt(12);
  EXPECT_EQ(callAfterOneStep("exec info simt").text, "TRUE\n\n1.6250000000000000e+000\n");
  gate_->open();
  sim_.workerThread.join();  // the worker leaves by itself at the end time
  EXPECT_EQ(sim_.runState.load(), kRunStopped);
  EXPECT_EQ(sim_.time, 2.0);
  EXPECT_EQ(sim_.resultVector[0], 1.0);
  EXPECT_EQ(sim_.resultVector[1], 2.0);
  EXPECT_EQ(gate_->arrived(), 16);
}

TEST_F(WorkerYield, TheInputOverrideLastsTheWholeOutputStep) {
  // An excitation table drives u = 0; the whole-vector form of "modl" "modi"
  // "inpu" takes u = 1 from the input vector for one output step. A host
  // call that the step makes way for does not end it early.
  const testsupport::TempDir folder("kinetra_run_");
  const std::string table = folder.file("u.dat");
  {
    std::FILE* f = std::fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("% ASCII_IO Format --\n\nCOMMENT :\"u\"\n\n"
               "NUMBER_OF_CHANNELS = 2;\nNUMBER_OF_VALUES = 2;\n\n"
               "INFO ( 1,:) = [\n' \"\"' ...\n' \"t\"' ...\n' \"s\"'];\n\n"
               "INFO ( 2,:) = [\n' \"\"' ...\n' \"u\"' ...\n' \"\"'];\n\n"
               "DATA = [\n0.0 0.0\n1.0E+003 0.0\n];",
               f);
    std::fclose(f);
  }
  ASSERT_EQ(command(sim_, "conf exci#1#" + table + "#2#1").code, 1);
  startHeldAt(2);
  EXPECT_EQ(callAfterOneStep("modl modi inpu#gate.*#2#1#0").text, "TRUE\n\n");
  for (std::int64_t k = 4; k <= 5; ++k) {
    ASSERT_EQ(gate_->waitArrived(k, kDeadlineMs), k);
    EXPECT_EQ(callAfterOneStep("exec info simt").code, 1);
  }
  gate_->allow(8);
  ASSERT_EQ(gate_->waitArrived(9, kDeadlineMs), 9);
  EXPECT_EQ(callAfterOneStep("exec info simt").code, 1);
  // Steps 1 to 4 start from points evaluated with u = 0 (the override came
  // during step 3); points 4 to 8 are evaluated with u = 1.
  const double h = 0.125;
  double x = 1.0;
  for (int k = 1; k <= 8; ++k) x = x + h * ((k >= 5 ? 1.0 : 0.0) - x);
  EXPECT_EQ(sim_.resultVector[1], 1.0);
  EXPECT_EQ(sim_.resultVector[2], x);
}

// A text that the plug-in posts fails the output step in the internal step
// it was posted in, also when the output step makes way for a host call at
// every internal step and the host takes every text it finds ("exec" "info"
// "erro") between them. Posted in the internal step that reaches the output
// point, it fails the step after that point was recorded.
TEST(YieldedOutputStep, APostedTextFailsTheInternalStepItWasPostedIn) {
  struct Case {
    const char* failAt;  // the model posts at every evaluation from then on
    int failingStep;     // of the eight internal steps of the output step
    double recorded;     // the time of the last point recorded
  };
  const Case cases[] = {{"0.25", 2, 0.0}, {"1", 8, 1.0}};
  testsupport::HostLibrary model("test_debug.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    Simulator sim;
    // Euler, eight internal steps per output step.
    for (const std::string& line :
         {"daba getm#" + model.path(), std::string("conf time#0#10"),
          std::string("conf inte#0#1#0.125#0#0"), std::string("conf outp#1#failing#x"),
          std::string("exec rese totl"),
          std::string("modl modi para#failing#1#failAt#") + c.failAt})
      ASSERT_EQ(command(sim, line).code, 1) << line;
    {
      // A host call waits at every internal step.
      const std::atomic<std::int32_t> request{1};
      KernelLock lock;
      ASSERT_EQ(runOutputStep(sim, &request), 1);  // the start point
      testing::internal::CaptureStderr();
      int step = 1;
      for (; step <= 8 && runOutputStep(sim, &request) == 1; ++step)
        EXPECT_STREQ(takeErrorText(), "") << "internal step " << step;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "Numeric Error!\n");
      EXPECT_EQ(step, c.failingStep);
      EXPECT_EQ(sim.time, 0.125 * c.failingStep);
      EXPECT_EQ(sim.resultVector[1], c.recorded);
      EXPECT_EQ(sim.runState.load(), kRunStopped);
      const std::string text = takeErrorText();
      EXPECT_EQ(text.rfind(std::string("failing: evaluation failed at t = ") + c.failAt, 0), 0u)
          << text;
    }
    EXPECT_EQ(command(sim, "daba free").code, 1);
    takeErrorText();
  }
}

}  // namespace
