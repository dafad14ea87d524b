// Numerical linearisation in process: test_linear.so loaded by the plug-in
// host, an integration workspace built for it by hand, then "line" commands
// through the interpreter.
#include "linearisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "channel.h"
#include "host_library.h"
#include "integrator.h"
#include "interpreter.h"
#include "modelhost.h"
#include "simulator.h"

namespace {

using namespace kinetra;
using testsupport::libraryPath;

constexpr const char* kOk = "TRUE\n\n";
constexpr const char* kNumeFailed = "FALSE\nerror occured: numerical linearization failed.\n";
constexpr const char* kNoSet = "FALSE\nerror occured: object not exist.\n";

IntegratorWorkspace* gParked = nullptr;  // a workspace taken away by a test case

std::vector<double> valuesOf(const TepoMatrix* m) {
  if (m == nullptr || m->data == nullptr) return {};
  return std::vector<double>(m->data, m->data + m->rows * m->cols);
}

// Parses the count and the values of a "line" "getr" reply.
std::vector<double> parseGetr(const std::string& reply) {
  EXPECT_EQ(reply.rfind(kOk, 0), 0u) << reply;
  std::vector<double> values;
  const char* p = reply.c_str() + std::strlen(kOk);
  char* end = nullptr;
  long count = std::strtol(p, &end, 10);
  p = end;
  for (long i = 0; i < count; ++i) {
    values.push_back(std::strtod(p, &end));
    EXPECT_NE(end, p);
    p = end;
  }
  EXPECT_STREQ(p, "\n");
  return values;
}

class Linearisation : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = findSimulator(createSimulator());
    ASSERT_NE(sim, nullptr);
  }
  void TearDown() override { unloadModel(*sim); }

  // Loads a test plug-in and builds a workspace at its start state, as an
  // integrator reset does.
  void loadWithWorkspace(const std::string& file, std::int32_t method = 2) {
    std::uint32_t errorWord = 0;
    ASSERT_EQ(loadModel(*sim, libraryPath(file).c_str(), &errorWord), 1) << file;
    sim->workspace =
        createIntegratorWorkspace(sim->modelDescriptor, nullptr, integratorForIndex(method));
    restartIntegratorWorkspace(sim->workspace, sim->states.empty() ? nullptr : sim->states.data(),
                               0.0);
    sim->time = 0.0;
  }

  std::int32_t command(const std::string& text) {
    input = text;
    reply.assign(4096, '\0');
    setChannelInput(*sim->channel, 3, input.data());
    setChannelOutput(*sim->channel, 3, reply.data(), static_cast<std::int32_t>(reply.size()));
    const std::int32_t result = interpretCommand(*sim);
    reply.resize(std::strlen(reply.c_str()));
    return result;
  }

  Simulator* sim = nullptr;
  std::string input;
  std::string reply;
};

TEST_F(Linearisation, LinearModelGivesItsMatrices) {
  loadWithWorkspace("test_linear.so");
  // A binary perturbation keeps every difference exact.
  ASSERT_EQ(command("conf line vari#0.25"), 1);
  ASSERT_EQ(command("line nume"), 1);
  EXPECT_EQ(reply, kOk);
  EXPECT_EQ(valuesOf(findMatrix(*sim, MatrixId::A)), (std::vector<double>{0, -2, 1, -3}));
  EXPECT_EQ(valuesOf(findMatrix(*sim, MatrixId::B)), (std::vector<double>{0, 1}));
  EXPECT_EQ(valuesOf(findMatrix(*sim, MatrixId::C)), (std::vector<double>{1, 0}));
  EXPECT_EQ(valuesOf(findMatrix(*sim, MatrixId::D)), (std::vector<double>{0.5}));

  // Column by column through the reply: A(0,0), A(1,0), A(0,1), A(1,1).
  ASSERT_EQ(command("line getr ph_a"), 1);
  EXPECT_EQ(reply,
            "TRUE\n\n4\n0.0000000000000000e+000\n-2.0000000000000000e+000\n"
            "1.0000000000000000e+000\n-3.0000000000000000e+000\n");
  ASSERT_EQ(command("line getr ph_d"), 1);
  EXPECT_EQ(reply, "TRUE\n\n1\n5.0000000000000000e-001\n");
  ASSERT_EQ(command("line test ph_c"), 1);
  EXPECT_EQ(reply, "TRUE\nTRUE\n");

  // The default perturbation 1e-5: the same up to rounding.
  ASSERT_EQ(command("conf line vari#1e-5"), 1);
  ASSERT_EQ(command("line nume"), 1);
  ASSERT_EQ(command("line getr ph_a"), 1);
  const std::vector<double> a = parseGetr(reply);
  const double expected[] = {0, -2, 1, -3};
  ASSERT_EQ(a.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(a[i], expected[i], 1e-9) << i;
}

TEST_F(Linearisation, AtTheWorkspacesNewestPoint) {
  loadWithWorkspace("test_linear.so");
  // A model that is not linear in its point would show it; here the outputs
  // of the last perturbed evaluation stay in the plug-in: y = x1 + 0.5 u at
  // the last input perturbation (u = -d).
  sim->linVariation = 0.25;
  sim->workspace->stateRing.age(0)[0] = 3.0;
  sim->workspace->inputRing.age(0)[0] = 2.0;
  ASSERT_EQ(linearise(*sim), 1);
  EXPECT_EQ(valuesOf(findMatrix(*sim, MatrixId::D)), (std::vector<double>{0.5}));
  const VariableEntry& y = sim->modelDescriptor->outputs[0];
  EXPECT_EQ(*y.value, 3.0 + 0.5 * (2.0 - 0.25));
}

TEST_F(Linearisation, ExtraInputsAndOutputs) {
  loadWithWorkspace("test_linear.so");
  const ModelDescriptor* model = sim->modelDescriptor;
  const VariableEntry* force = &model->inputs[1];
  const VariableEntry* ghost = &model->inputs[2];  // no value address
  const VariableEntry* speed = &model->outputs[1];
  // force, ghost, one that was not found; speed, ghost (as an output), and a
  // count larger than the entries kept.
  sim->extraInputCount = 3;
  sim->extraInputValues = {force, ghost, nullptr};
  sim->extraOutputCount = 3;
  sim->extraOutputValues = {speed, ghost};
  *force->value = 0.75;
  sim->linVariation = 0.25;
  ASSERT_EQ(linearise(*sim), 1);
  EXPECT_EQ(*force->value, 0.75);  // restored after its perturbation
  // n = 2, m = 1 + 3, p = 1 + 3.
  const TepoMatrix* b = findMatrix(*sim, MatrixId::B);
  ASSERT_EQ(b->rows, 2);
  ASSERT_EQ(b->cols, 4);
  EXPECT_EQ(valuesOf(b), (std::vector<double>{0, 1, 0, 1, 0, 0, 0, 0}));
  const TepoMatrix* c = findMatrix(*sim, MatrixId::C);
  ASSERT_EQ(c->rows, 4);
  EXPECT_EQ(valuesOf(c), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0}));
  std::vector<double> d(16, 0.0);
  d[0] = 0.5;
  EXPECT_EQ(valuesOf(findMatrix(*sim, MatrixId::D)), d);
}

TEST_F(Linearisation, RefusedWithoutAWorkspaceForThisModel) {
  // No model at all.
  EXPECT_EQ(command("line nume"), -1);
  EXPECT_EQ(reply, kNumeFailed);
  EXPECT_EQ(sim->linearisation, nullptr);

  loadWithWorkspace("test_linear.so");
  sim->linVariation = 0.25;
  ASSERT_EQ(linearise(*sim), 1);
  LinearisationSet* earlier = sim->linearisation;
  const std::vector<double> a = valuesOf(earlier->a);

  struct Case {
    const char* what;
    void (*spoil)(Simulator&);
    void (*mend)(Simulator&);
  } cases[] = {
      {"zero perturbation", [](Simulator& s) { s.linVariation = 0.0; },
       [](Simulator& s) { s.linVariation = 0.25; }},
      {"NaN perturbation",
       [](Simulator& s) { s.linVariation = std::numeric_limits<double>::quiet_NaN(); },
       [](Simulator& s) { s.linVariation = 0.25; }},
      {"worker running", [](Simulator& s) { s.runState.store(kRunRunning); },
       [](Simulator& s) { s.runState.store(kRunNotReset); }},
      {"workspace of another model",
       [](Simulator& s) { s.workspace->modelDescriptor = nullptr; },
       [](Simulator& s) { s.workspace->modelDescriptor = s.modelDescriptor; }},
      {"no workspace", [](Simulator& s) { std::swap(s.workspace, gParked); },
       [](Simulator& s) { std::swap(s.workspace, gParked); }},
  };
  for (const Case& c : cases) {
    c.spoil(*sim);
    EXPECT_EQ(command("line nume"), -1) << c.what;
    EXPECT_EQ(reply, kNumeFailed) << c.what;
    c.mend(*sim);
    EXPECT_EQ(sim->linearisation, earlier) << c.what;
    EXPECT_EQ(valuesOf(earlier->a), a) << c.what;
  }
}

TEST_F(Linearisation, UnloadingReleasesTheSetButNotItsValues) {
  loadWithWorkspace("test_linear.so");
  sim->linVariation = 0.25;
  ASSERT_EQ(command("prot fvec both"), 1);
  ASSERT_EQ(command("line nume"), 1);
  ASSERT_EQ(command("line getr ph_a"), 1);
  const double* handedOut = sim->floatArrayData;
  ASSERT_EQ(sim->floatArrayLength, 4);
  // A new linearisation replaces the set; the old values stay readable.
  ASSERT_EQ(command("line nume"), 1);
  EXPECT_EQ(handedOut[1], -2.0);
  ASSERT_EQ(unloadModel(*sim), 1);
  EXPECT_EQ(sim->linearisation, nullptr);
  EXPECT_EQ(handedOut[3], -3.0);
  for (const char* leaf : {"line getr ph_a", "line getr ph_d", "line test ph_b"}) {
    EXPECT_EQ(command(leaf), -1) << leaf;
    EXPECT_EQ(reply, kNoSet) << leaf;
  }
  // Loading a model again needs a new workspace before it can be linearised.
  std::uint32_t errorWord = 0;
  ASSERT_EQ(loadModel(*sim, libraryPath("test_linear.so").c_str(), &errorWord), 1);
  EXPECT_EQ(command("line nume"), -1);
  EXPECT_EQ(reply, kNumeFailed);
}

TEST_F(Linearisation, FloatVectorSwitches) {
  loadWithWorkspace("test_linear.so");
  sim->linVariation = 0.25;
  ASSERT_EQ(command("line nume"), 1);
  ASSERT_EQ(command("prot fvec arry"), 1);
  ASSERT_EQ(command("line getr ph_b"), 1);
  EXPECT_EQ(reply, kOk);
  EXPECT_EQ(sim->floatArrayData, findMatrix(*sim, MatrixId::B)->data);
  EXPECT_EQ(sim->floatArrayLength, 2);
  ASSERT_EQ(command("prot fvec chan"), 1);
  ASSERT_EQ(command("line getr ph_c"), 1);
  EXPECT_EQ(parseGetr(reply), (std::vector<double>{1, 0}));
  EXPECT_EQ(sim->floatArrayLength, 2);  // unchanged without the array switch
  EXPECT_EQ(command("line getr ph_e"), -1);
  EXPECT_EQ(reply, "FALSE\nunknown command.\n");
}

TEST_F(Linearisation, ModelWithoutInputsHasEmptyBAndD) {
  loadWithWorkspace("test_stiff.so");
  ASSERT_EQ(command("line nume"), 1);
  const TepoMatrix* b = findMatrix(*sim, MatrixId::B);
  EXPECT_EQ(b->rows, 0);
  EXPECT_EQ(b->cols, 0);
  EXPECT_EQ(b->data, nullptr);
  ASSERT_EQ(command("line getr ph_b"), 1);
  EXPECT_EQ(reply, "TRUE\n\n0\n");
  ASSERT_EQ(command("line test ph_d"), 1);
  EXPECT_EQ(reply, "TRUE\nTRUE\n");
  // x' = -lambda (x - cos t): A = -lambda, for any perturbation.
  ASSERT_EQ(command("line getr ph_a"), 1);
  const std::vector<double> a = parseGetr(reply);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NEAR(a[0], -1000.0, 1e-6);
}

TEST_F(Linearisation, TestReportsNaN) {
  loadWithWorkspace("test_linear.so");
  sim->linVariation = 0.25;
  ASSERT_EQ(command("line nume"), 1);
  findMatrix(*sim, MatrixId::A)->data[0] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(command("line test ph_a"), 1);
  EXPECT_EQ(reply, "TRUE\nFALSE\nerror occured: matrix not found.\n");
  // "getr" reports it as it is.
  ASSERT_EQ(command("line getr ph_a"), 1);
  EXPECT_EQ(reply.rfind("TRUE\n\n4\nnan\n-2.0000000000000000e+000\n", 0), 0u) << reply;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double v[] = {nan, 1.0, INFINITY};
  EXPECT_EQ(hasNoNaN(3, v), 0);
  EXPECT_EQ(hasNoNaN(2, v + 1), 1);
  EXPECT_EQ(hasNoNaN(0, nullptr), 1);
}

TEST(MatrixRecords, EmptyForCountsBelowOne) {
  for (auto [rows, cols] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, -1}}) {
    TepoMatrix* m = createTepoMatrix(rows, cols);
    EXPECT_EQ(m->rows, 0);
    EXPECT_EQ(m->cols, 0);
    EXPECT_EQ(m->data, nullptr);
    delete m;
  }
  LinearisationSet* set = createLinearisationSet(2, 0, 1);
  EXPECT_EQ(set->a->rows * set->a->cols, 4);
  EXPECT_EQ(valuesOf(set->c), (std::vector<double>{0, 0}));
  EXPECT_EQ(set->d->data, nullptr);
  freeLinearisationSet(set);
  EXPECT_EQ(createValueArray(0), nullptr);
  EXPECT_EQ(createValueArray(-5), nullptr);
}

}  // namespace
