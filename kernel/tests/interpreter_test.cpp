// The interpreter in process: the whole command tree, and the handlers that
// read Simulator state set up directly (a loaded model, a stopped run, a
// pending error text).
#include "interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel.h"
#include "errortext.h"
#include "runcontrol.h"
#include "simulator.h"

namespace {

using namespace kinetra;

// The result code of interpretCommand and the reply text, read from the output buffer up to its
// first NUL.
struct Reply {
  std::int32_t code;
  std::string text;
};

class Interpreter : public ::testing::Test {
 protected:
  // Pending error texts are drained first because a failing handler can take such a text as its
  // reply, so a text left over from another test would change the expected replies.
  void SetUp() override {
    while (errorTextPending()) takeErrorText();
    sim = findSimulator(createSimulator());
    ASSERT_NE(sim, nullptr);
  }
  void TearDown() override {
    while (errorTextPending()) takeErrorText();
  }

  // Mode 3 points the channel's input at the command text and its output at a zero-filled
  // 4096-byte buffer. Both are members, so they stay alive while interpretCommand runs, and the
  // zero fill lets the reply be read as a C string.
  Reply run(const std::string& command) {
    text = command;
    buffer.assign(4096, '\0');
    setChannelInput(*sim->channel, 3, text.data());
    setChannelOutput(*sim->channel, 3, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    std::int32_t code = interpretCommand(*sim);
    return {code, std::string(buffer.data())};
  }

  Simulator* sim = nullptr;
  std::string text;
  std::vector<char> buffer;
};

// Collects the word paths of every leaf and every dispatcher.
void walk(std::span<const CommandNode> nodes, const std::string& prefix,
          std::vector<std::string>* leaves, std::vector<std::string>* branches) {
  // Nodes with a handler are leaves; any other node is a dispatcher and is descended with the path
  // so far. For example, "exec" then "info" gives "exec info".
  for (const CommandNode& node : nodes) {
    std::string path = prefix.empty() ? node.word : prefix + " " + node.word;
    if (node.handler != nullptr) {
      leaves->push_back(path);
    } else {
      branches->push_back(path);
      walk(node.children, path, leaves, branches);
    }
  }
}

// Each dispatcher is given the extra word "zzzz" and must refuse it. Each leaf is run with no
// arguments: it may fail, but its reply must start with TRUE or FALSE and must not be the
// unknown-command text, which shows dispatch reached its handler.
TEST_F(Interpreter, EveryLeafIsReachedAndEveryDispatcherRefusesUnknownWords) {
  std::vector<std::string> leaves;
  std::vector<std::string> branches;
  walk(commandTree(), "", &leaves, &branches);
  // exec 22, conf 13, daba 2, modl 28, prot 5, line 9, quit 1.
  EXPECT_EQ(leaves.size(), 80u);
  for (const std::string& path : branches) {
    Reply r = run(path + " zzzz");
    EXPECT_EQ(r.code, -1) << path;
    EXPECT_EQ(r.text, "FALSE\nunknown command.\n") << path;
  }
  for (const std::string& path : leaves) {
    Reply r = run(path);
    EXPECT_NE(r.text, "FALSE\nunknown command.\n") << path;
    EXPECT_TRUE(r.text.rfind("TRUE\n", 0) == 0 || r.text.rfind("FALSE\n", 0) == 0) << path;
  }
}

// The failed step consumes the pending text. "exec info erro" reports a pending text after the
// empty line and gives an empty line once none is left.
TEST_F(Interpreter, StepFailureCarriesThePendingErrorText) {
  postErrorText("model exploded");
  EXPECT_EQ(run("exec step").text, "FALSE\nmodel exploded\n");
  EXPECT_FALSE(errorTextPending());
  postErrorText("again");
  EXPECT_EQ(run("exec info erro").text, "TRUE\n\nagain\n");
  EXPECT_EQ(run("exec info erro").text, "TRUE\n\n\n");
}

// With no text pending, the failing step replies FALSE followed by an empty line.
TEST_F(Interpreter, OutputStepWithoutResultVectorFailsCleanly) {
  sim->runState = kRunReady;
  sim->inputsOverridden = 1;
  EXPECT_EQ(runOutputStep(*sim), -1);
  EXPECT_EQ(sim->inputsOverridden.load(), 0);
  EXPECT_EQ(evaluateAtCurrentTime(*sim), -1);
  EXPECT_EQ(run("exec step").text, "FALSE\n\n");
}

// The run is extended only once stopped. An end time of 0.5, below the current time 1.0, is
// refused; 1.0 itself is accepted and sets the end time.
TEST_F(Interpreter, StopAndExtendRun) {
  EXPECT_EQ(run("exec stop").code, 1);
  EXPECT_EQ(sim->runState.load(), kRunNotReset);  // nothing to stop yet
  sim->runState = kRunRunning;
  sim->time = 1.0;
  EXPECT_EQ(run("exec leng#2").text, "FALSE\nerror occured: stopState and endTime.\n");
  EXPECT_EQ(run("exec stop").text, "TRUE\n\n");
  EXPECT_EQ(sim->runState.load(), kRunStopped);
  EXPECT_EQ(run("exec leng#0.5").code, -1);
  EXPECT_EQ(run("exec leng#1").text, "TRUE\n\n");
  EXPECT_EQ(sim->runState.load(), kRunReady);
  EXPECT_EQ(sim->endTime, 1.0);
}

// A two-state model: dx0 = x1, dx1 = -4 x0 + u0.
double gTime = 0.0;
// Records the time it is called with, so the test can see which time the derivative command
// evaluates at.
void CALLEE_POPS evalND(double*, double t, double, EvaluationFlags* f) {
  gTime = t;
  *f |= EVAL_FLAG_ND_DONE;
}
void CALLEE_POPS evalD(double*, double*, double, double, EvaluationFlags* f) {
  *f |= EVAL_FLAG_D_DONE;
}
// At states (1, 2) and input 0.5: dx0 = 2 and dx1 = -4 * 1 + 0.5 = -3.5, the two values in the
// expected reply.
void CALLEE_POPS evalS(double* dx, double* x, double* u, double, double, EvaluationFlags* f) {
  dx[0] = x[1];
  dx[1] = -4.0 * x[0] + u[0];
  *f |= EVAL_FLAG_S_DONE;
}

TEST_F(Interpreter, DerivativesOfTheLoadedModel) {
  ModelDescriptor model{};
  model.name = "osc";
  model.inputCount = 1;
  model.stateCount = 2;
  model.evalND = evalND;
  model.evalD = evalD;
  model.evalS = evalS;
  // The descriptor is a local object, so it is detached again at the end of the test.
  sim->modelDescriptor = &model;
  sim->configFlags |= kModelLoaded;
  sim->states.assign(2, 0.0);
  sim->derivatives.assign(2, 0.0);
  sim->inputs.assign(1, 0.5);
  sim->time = 0.25;

  EXPECT_EQ(run("exec info deri#9#1#2#TRUE").text,
            "TRUE\n\n2\n2.0000000000000000e+000\n-3.5000000000000000e+000\n");
  EXPECT_EQ(gTime, 0.25);  // evaluated at the current time, not the given one
  EXPECT_EQ(sim->states, (std::vector<double>{1.0, 2.0}));
  // The states 3 and 4 are stored even though the reply is refused because of the last field.
  EXPECT_EQ(run("exec info deri#0#3#4#maybe").text,
            "FALSE\nerror command: man muss TRUE oder FALSE sein.\n");
  EXPECT_EQ(sim->states, (std::vector<double>{3.0, 4.0}));
  // With too few fields the code is 0, yet the reply is FALSE.
  Reply r = run("exec info deri#0#3");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, "FALSE\nerror occured: unable to read value.\n");
  postErrorText("pending");
  EXPECT_EQ(run("exec info deri#0#1#1#FALSE").text,
            "FALSE\nerror occured: unable to read value.\n");
  EXPECT_TRUE(errorTextPending());  // the text stays for whoever takes it

  // The getters that need a model report empty configurations.
  EXPECT_EQ(run("exec info outp").text, "TRUE\n\n0\n");
  EXPECT_EQ(run("exec info exci").text, "TRUE\n\n0\n");
  EXPECT_EQ(run("exec info grap").text, "TRUE\n\n0\n");
  sim->outputRecords = {{"osc.a", "y", nullptr}, {"", "z", nullptr}};
  sim->outputCount = 2;
  sim->frames = {3};
  // All first fields come before all second fields: "osc.a", then the empty name, then "y" and
  // "z".
  EXPECT_EQ(run("exec info outp").text, "TRUE\n\n2\nosc.a\n\ny\nz\n");
  EXPECT_EQ(run("exec info grap").text, "TRUE\n\n2\n3\n0\n");
  sim->excitationFiles = {"u.dat"};
  sim->excitationColumns = {2};
  sim->excitationInputs = {1};
  sim->excitationCount = 1;
  // After the count: the file, its column and its input, for the one excitation.
  EXPECT_EQ(run("exec info exci").text, "TRUE\n\n1\nu.dat\n2\n1\n");

  // Detaching the local model and clearing kModelLoaded keeps anything after this test from
  // reaching it.
  sim->modelDescriptor = nullptr;
  sim->configFlags &= ~static_cast<std::uint32_t>(kModelLoaded);
}

}  // namespace
