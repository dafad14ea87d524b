// The pole model (sleeve on a pole, spring-mounted body, friction, beak
// contact), loaded by file name as the kernel loads it. Expected values are
// worked out here from the model's equations or from the mechanics they
// describe (free fall, the resting state, energy), independently of the
// plug-in's source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numbers>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fp_traps.h"
#include "frame_checks.h"
#include "plugin_harness.h"

namespace {

using plugintest::LoadedPlugin;
using plugintest::Table;

INSTANTIATE_TEST_SUITE_P(Dazedidode, PluginFrame,
                         ::testing::Values(plugintest::PluginUnderTest{
                             "Dazedidode.so", {{1, 0}}, 0.0}),
                         plugintest::pluginTestName);

constexpr double kG = 9.81;
constexpr double kBodyMass = 0.05;
constexpr double kSleeveMass = 0.005;
constexpr double kWeight = (kBodyMass + kSleeveMass) * kG;
// Sleeve height above the pole's origin at x0 = 0, and the stop's height.
constexpr double kStart = 0.38;
constexpr double kStop = 0.031;
constexpr int32_t kFriction = 96;  // friction force along the pole (block friction, F3)
constexpr int32_t kBeakForce = 97;  // beak contact force (block beak, F1)

// Parameter entries.
constexpr int32_t kMass = 0, kMassCopy = 1, kMy0 = 2, kMy1 = 3;

class Dazedidode : public ::testing::Test {
 protected:
  void SetUp() override { m.start(); }
  double& par(int32_t i) { return m.value(Table::Parameters, i); }
  double& out(int32_t i) { return m.value(Table::Outputs, i); }
  double& in(int32_t i) { return m.value(Table::Inputs, i); }
  // Friction off: the sleeve's force along the pole is the stop contact alone.
  void noFriction() { par(kMy0) = par(kMy1) = 0.0; }
  // Derivatives and every output at one state.
  std::vector<double> evaluate(const std::vector<double>& x) {
    m.evaluateOutputs(x, 0.0);
    return m.derivatives(x, 0.0);
  }

  LoadedPlugin m{"Dazedidode.so"};
};

// Names "a1".."an" of a group.
void group(std::vector<std::string>& names, const char* stem, int n) {
  for (int k = 1; k <= n; ++k) names.push_back(stem + std::to_string(k));
}

TEST_F(Dazedidode, DescriptorAndBlockTree) {
  const ModelDescriptor& d = m.d();
  EXPECT_STREQ(d.name, "Dazedidode");
  const int32_t counts[] = {d.parameterCount, d.inputCount, d.reservedCount1, d.reservedCount2,
                            d.outputCount, d.reservedCount3, d.reservedCount4,
                            d.discreteStoreCount, d.continuousStoreCount, d.stateCount,
                            d.blockCount};
  const int32_t expected[] = {0, 0, 0, 0, 0, 0, 0, 46, 306, 6, 5};
  for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(counts[i], expected[i]) << i;

  const BlockEntry blocks[5] = {
      {"Dazedidode", 0, 0, 0, 0, 0, 0, 0, 0, 3, 1},
      {"mbs1", 1, 0, 6, 0, 47, 0, 0, 0, 1, 4},
      {"friction", 2, 2, 9, 12, 3, 94, 0, 6, 0, 5},
      {"beak", 0, 4, 6, 21, 3, 97, 0, 6, 0, 5},
      {"mbs1_dsl", 1, 1, 6, 6, 47, 47, 6, 0, 0, 5},
  };
  plugintest::expectBlockTable(d, blocks);
  EXPECT_EQ(m.length(Table::Parameters), 4);
  EXPECT_EQ(m.length(Table::Inputs), 27);
  EXPECT_EQ(m.length(Table::Outputs), 100);
  EXPECT_EQ(m.length(Table::States), 6);
}

// Every entry's name and unit, and the defaults of parameters and states;
// spot checks of the lookup by block path.
TEST_F(Dazedidode, VariableNamesUnitsAndDefaults) {
  std::vector<std::string> outputs;
  const std::pair<const char*, int> mbs1[] = {
      {"woodyvelbeak", 3}, {"ringcar", 3},         {"woodyposbeak", 3},     {"ringvel", 3},
      {"ringpos", 3},      {"polepos", 3},         {"poleori", 4},          {"ringori", 4},
      {"ringmcPosition_", 3}, {"ringmcOrientation_", 4}, {"woodypos", 3},   {"woodyori", 4},
      {"woodymcPosition_", 3}, {"woodymcOrientation_", 4}};
  const std::pair<const char*, int> dsl[] = {
      {"polepos", 3},  {"poleori", 4},         {"ringpos", 3},          {"ringori", 4},
      {"ringvel", 3},  {"ringcar", 3},         {"ringmcPosition_", 3},  {"ringmcOrientation_", 4},
      {"woodypos", 3}, {"woodyori", 4},        {"woodyposbeak", 3},     {"woodyvelbeak", 3},
      {"woodymcPosition_", 3}, {"woodymcOrientation_", 4}};
  for (auto [stem, n] : mbs1) group(outputs, stem, n);
  for (auto [stem, n] : dsl) group(outputs, stem, n);
  group(outputs, "F", 3);
  group(outputs, "F", 3);
  std::vector<std::string> inputs;
  for (int block = 0; block < 2; ++block) {
    group(inputs, "woodyF_pole", 3);
    group(inputs, "ringF_fric", 3);
  }
  for (const char* stem : {"posring", "velring", "carring", "pos", "vel"}) group(inputs, stem, 3);
  const std::vector<std::string> parameters = {"woodymass", "woodymass", "my0", "my1"};
  const std::vector<std::string> states = {"qTz_bearing",    "qpTz_bearing", "qPhiY_bearing",
                                           "qpPhiY_bearing", "qPhiY_spring", "qpPhiY_spring"};
  const std::map<Table, const std::vector<std::string>*> names = {
      {Table::Parameters, &parameters},
      {Table::Inputs, &inputs},
      {Table::Outputs, &outputs},
      {Table::States, &states}};
  for (auto [table, list] : names) {
    ASSERT_EQ(static_cast<std::size_t>(m.length(table)), list->size())
        << plugintest::tableName(table);
    for (std::size_t i = 0; i < list->size(); ++i) {
      SCOPED_TRACE(std::string(plugintest::tableName(table)) + " " + std::to_string(i));
      const VariableEntry& e = m.table(table)[i];
      EXPECT_EQ(e.name, (*list)[i]);
      const bool newton = table == Table::Outputs && i >= 94 && i <= 96;
      EXPECT_STREQ(e.unit, newton ? "N" : "");
      if (table == Table::Inputs || table == Table::States) {
        EXPECT_EQ(*e.defaultValue, 0.0);
      }
    }
  }
  const double defaults[] = {0.05, 0.0, 0.7, 7e6};
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(*m.table(Table::Parameters)[i].defaultValue, defaults[i]) << i;

  struct Var {
    const char* path;
    Table table;
    const char* name;
    int32_t index;
  };
  const Var vars[] = {
      {"Dazedidode.mbs1", Table::Parameters, "woodymass", 0},
      {"Dazedidode.mbs1.mbs1_dsl", Table::Parameters, "woodymass", 1},
      {"Dazedidode.friction", Table::Parameters, "my1", 3},
      {"Dazedidode.mbs1.mbs1_dsl", Table::States, "qpPhiY_spring", 5},
      {"Dazedidode.mbs1", Table::Outputs, "woodymcOrientation_4", 46},
      {"Dazedidode.mbs1.mbs1_dsl", Table::Outputs, "polepos1", 47},
      {"Dazedidode.friction", Table::Outputs, "F3", 96},
      {"Dazedidode.beak", Table::Outputs, "F1", 97},
      {"Dazedidode.mbs1.mbs1_dsl", Table::Inputs, "ringF_fric1", 9},
      {"Dazedidode.friction", Table::Inputs, "carring3", 20},
      {"Dazedidode.beak", Table::Inputs, "vel3", 26},
  };
  for (const Var& v : vars)
    EXPECT_EQ(m.index(v.path, v.table, v.name), v.index) << v.path << " " << v.name;
}

// set_p writes the built-in values and couples the body mass; a value
// written into the copy lasts until the next evaluation, one written into
// the source until the next set_p.
TEST_F(Dazedidode, SetPWritesBuiltInValues) {
  for (int32_t i = 0; i < 4; ++i) par(i) = 99.0;
  m.d().set_p(nullptr);
  EXPECT_EQ(par(kMass), 0.05);
  EXPECT_EQ(par(kMassCopy), 0.05);
  EXPECT_EQ(par(kMy0), 0.7);
  EXPECT_EQ(par(kMy1), 7e6);
  m.d().reset_p();
  EXPECT_EQ(par(kMassCopy), 0.0) << "the copy's own default";

  // A tilted body at rest above the stop: its angular acceleration depends
  // on its mass.
  m.d().set_p(nullptr);
  const std::vector<double> x = {0.0, 0.0, 0.0, 0.0, 0.3, 0.0};
  const double dflt = m.derivatives(x, 0.0)[5];
  par(kMassCopy) = 0.2;
  EXPECT_EQ(m.derivatives(x, 0.0)[5], dflt) << "the copy is overwritten first";
  par(kMass) = 0.2;
  const double heavy = m.derivatives(x, 0.0)[5];
  EXPECT_NE(heavy, dflt);
  EXPECT_EQ(par(kMassCopy), 0.2);
  m.d().set_p(nullptr);
  EXPECT_EQ(m.derivatives(x, 0.0)[5], dflt);

  // The friction coefficients act at the next evaluation, until set_p.
  const std::vector<double> sliding = {0.0, -0.5, 0.0, 0.0, 0.0, 0.0};
  evaluate(sliding);
  EXPECT_NEAR(out(kFriction), 0.7 * 0.5, 1e-15);
  par(kMy0) = 0.2;
  evaluate(sliding);
  EXPECT_NEAR(out(kFriction), 0.2 * 0.5, 1e-15);
  m.d().set_p(nullptr);
  evaluate(sliding);
  EXPECT_NEAR(out(kFriction), 0.7 * 0.5, 1e-15);
}

// At the initial state nothing touches (sleeve gap 0.349, beak gap 0.009)
// and the whole toy falls freely: the body keeps its pose.
TEST_F(Dazedidode, FreeFallAtTheInitialState) {
  const std::vector<double> dx = evaluate(std::vector<double>(6, 0.0));
  const double expected[6] = {0.0, -kG, 0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(dx[i], expected[i], 1e-12) << i;
  EXPECT_EQ(out(14) - kStop, kStart - kStop);
  EXPECT_NEAR(out(6) - 0.001, 0.009, 1e-15);
  EXPECT_EQ(out(kFriction), 0.0);
  EXPECT_EQ(out(kBeakForce), 0.0);
  // Nothing turned: every orientation reads (-0, -0, -0, 1), the vector
  // part negated.
  for (int32_t first : {18, 50, 22, 29, 57, 70, 36, 43, 77, 90}) {
    SCOPED_TRACE(first);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(out(first + k), 0.0);
      EXPECT_TRUE(std::signbit(out(first + k)));
    }
    EXPECT_EQ(out(first + 3), 1.0);
  }
}

// Contact forces by gap and approach velocity: the spring part -1e6 * gap
// for a gap at or below 0, the damping part -3000 * velocity only while the
// gap is not positive and the contact closes (velocity not positive).
TEST_F(Dazedidode, ContactSignTable) {
  noFriction();
  // A sleeve state whose gap is exactly 0. The sleeve's height is
  // (s2 * -0.38 + (-s2) * x0) * (-s2) + (c2 * 0.38 + x0 * c2) * c2, which is
  // 0.38 + x0 but rounds differently for a slight tilt: search a few tilts
  // and neighbouring travels for a gap of exactly 0.
  auto height = [](double x0, double x2) {
    const double s2 = std::sin(x2), c2 = std::cos(x2);
    const double a = c2 * 0.38 + x0 * c2;
    const double b = s2 * -0.38 + (-s2) * x0;
    return b * (-s2) + a * c2;
  };
  double touching = 0.0, touchingTilt = -1.0;
  for (int j = 0; j < 400 && touchingTilt < 0.0; ++j) {
    const double x2 = 1e-8 * j;
    double x0 = kStop - kStart;
    for (int k = 0; k < 8; ++k) x0 = std::nextafter(x0, -1.0);
    for (int k = 0; k < 16 && touchingTilt < 0.0; ++k, x0 = std::nextafter(x0, 1.0))
      if (height(x0, x2) - kStop == 0.0) touching = x0, touchingTilt = x2;
  }
  ASSERT_GE(touchingTilt, 0.0) << "no state with a gap of exactly 0 found";

  struct Case {
    double gap;  // 0 means exactly touching
    double velocity;
    double force;
  };
  const Case sleeve[] = {
      {1e-3, -0.5, 0.0},     // approaching, still apart
      {1e-6, -0.01, 0.0},    // about to touch
      {1e-4, 0.01, 0.0},     // apart, leaving
      {0.0, -0.01, 30.0},    // touching and closing: damper only
      {0.0, 0.01, 0.0},      // touching and leaving
      {0.0, 0.0, 0.0},       // touching, at rest
      {-1e-4, 0.01, 100.0},  // pressed in, leaving: spring only
      {-1e-4, 0.0, 100.0},   // pressed in, at rest
      {-1e-4, -0.01, 130.0}, // pressed in, closing: spring and damper
  };
  for (const Case& c : sleeve) {
    SCOPED_TRACE("sleeve gap " + std::to_string(c.gap) + " velocity " + std::to_string(c.velocity));
    const double x0 = c.gap == 0.0 ? touching : c.gap - (kStart - kStop);
    const double x2 = c.gap == 0.0 ? touchingTilt : 0.0;
    evaluate({x0, c.velocity, x2, 0.0, 0.0, 0.0});
    EXPECT_NEAR(out(kFriction), c.force, 1e-8);
    EXPECT_EQ(out(kBeakForce), 0.0);
    // Touching at rest, both parts act and each is -0 (0 * -1e6, 0 * -3000):
    // the force is -0 exactly.
    if (c.gap == 0.0 && c.velocity == 0.0) {
      EXPECT_TRUE(std::signbit(out(kFriction)));
    }
  }

  // The beak: with the sleeve upright the beak sits at
  // 0.005 + 0.005 cos x4 + 0.02 sin x4 from the pole's axis and moves at
  // (0.02 cos x4 - 0.005 sin x4) x5; the pole's surface is at 0.001.
  auto beakGap = [](double x4) { return 0.004 + 0.005 * std::cos(x4) + 0.02 * std::sin(x4); };
  auto beakRate = [](double x4) { return 0.02 * std::cos(x4) - 0.005 * std::sin(x4); };
  auto angleAt = [&](double gap) {
    double x4 = -0.44;
    for (int k = 0; k < 50; ++k) x4 -= (beakGap(x4) - gap) / beakRate(x4);
    return x4;
  };
  const Case beak[] = {
      {1e-3, -0.5, 0.0},
      {1e-6, -0.01, 0.0},
      {-1e-4, 0.01, 100.0},
      {-1e-4, 0.0, 100.0},
      {-1e-4, -0.01, 130.0},
  };
  for (const Case& c : beak) {
    SCOPED_TRACE("beak gap " + std::to_string(c.gap) + " velocity " + std::to_string(c.velocity));
    const double x4 = angleAt(c.gap);
    evaluate({0.0, 0.0, 0.0, 0.0, x4, c.velocity / beakRate(x4)});
    EXPECT_NEAR(out(6) - 0.001, c.gap, 1e-15);
    EXPECT_NEAR(out(0), c.velocity, 1e-15);
    EXPECT_NEAR(out(kBeakForce), c.force, 1e-8);
    EXPECT_EQ(out(kFriction), 0.0);
  }
}


// The mechanics in closed form. With H = 0.38 + x0 the sleeve's centre is at
// (0, 0, H) and tilts by x2; the body hangs from a hinge 0.005 out along
// the sleeve, its centre 0.025 further on, turned by th = x2 + x4 in all;
// the beak sits at (0.02, 0.02) from the body's centre in body axes. Positions
// are (x, z) in the plane of motion.
struct Mechanics {
  double th, w;                 // body angle and rate
  double body1, body3;          // body centre
  double bodyVel1, bodyVel3;
  double beak1, beak3;
  double beakVel1, beakVel3;
};
Mechanics mechanics(const std::vector<double>& x) {
  Mechanics k{};
  const double H = kStart + x[0];
  k.th = x[2] + x[4];
  k.w = x[3] + x[5];
  const double s = std::sin(k.th), c = std::cos(k.th);
  k.body1 = 0.005 * std::cos(x[2]) + 0.025 * c;
  k.body3 = H - 0.005 * std::sin(x[2]) - 0.025 * s;
  k.bodyVel1 = -0.005 * std::sin(x[2]) * x[3] - 0.025 * s * k.w;
  k.bodyVel3 = x[1] - 0.005 * std::cos(x[2]) * x[3] - 0.025 * c * k.w;
  k.beak1 = k.body1 + 0.02 * (s - c);
  k.beak3 = k.body3 + 0.02 * (s + c);
  k.beakVel1 = k.bodyVel1 + 0.02 * (c + s) * k.w;
  k.beakVel3 = k.bodyVel3 + 0.02 * (c - s) * k.w;
  return k;
}

// Every output and input entry carries the signal the model wires to it, and
// each is written by its stage: the first stage, the third (the forces), or
// the output stage.
TEST_F(Dazedidode, SignalsReachTheirEntries) {
  // Sleeve 2e-4 into its stop and closing; beak pressed into the pole and
  // closing; friction on.
  const std::vector<double> x = {-0.3492, -0.05, 0.002, 0.3, -0.46, -0.8};
  const Mechanics k = mechanics(x);
  const double sleeveGap = (kStart + x[0]) - kStop;
  const double beakGap = k.beak1 - 0.001;
  ASSERT_LT(sleeveGap, 0.0);
  ASSERT_LT(beakGap, 0.0);
  ASSERT_LT(k.beakVel1, 0.0);
  const double Ff = -1e6 * sleeveGap - 3000.0 * x[1] - (0.7 + 7e6 * x[2] * x[2]) * x[1];
  const double Fb = -1e6 * beakGap - 3000.0 * k.beakVel1;

  enum Stage { ND, S, Out };
  std::map<std::pair<Table, int32_t>, std::pair<double, Stage>> want;
  bool duplicate = false;
  const Table Y = Table::Outputs, U = Table::Inputs;
  auto put = [&](Stage st, double v, Table t, std::initializer_list<int32_t> at) {
    for (int32_t i : at)
      duplicate |= !want.emplace(std::make_pair(t, i), std::make_pair(v, st)).second;
  };
  // Sleeve position (0, 0, H), velocity (0, 0, x1), angles (0, x2, 0).
  put(ND, kStart + x[0], Y, {14, 56});
  put(ND, kStart + x[0], U, {14});
  put(Out, 0.0, Y, {12, 13, 54, 55, 26, 27, 67, 68});
  put(Out, 0.0, U, {12, 13});
  put(Out, kStart + x[0], Y, {28, 69});
  put(ND, x[1], Y, {11, 63});
  put(ND, x[1], U, {17});
  put(Out, 0.0, Y, {9, 10, 61, 62});
  put(Out, 0.0, U, {15, 16});
  put(ND, x[2], Y, {4, 65});
  put(ND, x[2], U, {19});
  put(Out, 0.0, Y, {3, 5, 64, 66});
  put(Out, 0.0, U, {18, 20});
  // Beak position and velocity.
  put(ND, k.beak1, Y, {6, 81});
  put(ND, k.beak1, U, {21});
  put(Out, 0.0, Y, {7, 82});
  put(Out, 0.0, U, {22});
  put(Out, k.beak3, Y, {8, 83});
  put(Out, k.beak3, U, {23});
  put(ND, k.beakVel1, Y, {0, 84});
  put(ND, k.beakVel1, U, {24});
  put(Out, 0.0, Y, {1, 85});
  put(Out, 0.0, U, {25});
  put(Out, k.beakVel3, Y, {2, 86});
  put(Out, k.beakVel3, U, {26});
  // Body position.
  for (int32_t first : {33, 40, 74, 87}) {
    put(Out, k.body1, Y, {first});
    put(Out, 0.0, Y, {first + 1});
    put(Out, k.body3, Y, {first + 2});
  }
  // Pole at the origin, unturned.
  put(Out, 0.0, Y, {15, 16, 17, 47, 48, 49});
  for (int32_t first : {18, 50}) {
    put(Out, 0.0, Y, {first, first + 1, first + 2});
    put(Out, 1.0, Y, {first + 3});
  }
  // Orientations: the sleeve turned by -x2 about y, the body by -th; the
  // outputs carry the vector part negated, then the scalar part.
  for (int32_t first : {22, 29, 57, 70}) {
    put(Out, 0.0, Y, {first, first + 2});
    put(Out, std::sin(x[2] / 2), Y, {first + 1});
    put(Out, std::cos(x[2] / 2), Y, {first + 3});
  }
  for (int32_t first : {36, 43, 77, 90}) {
    put(Out, 0.0, Y, {first, first + 2});
    put(Out, std::sin(k.th / 2), Y, {first + 1});
    put(Out, std::cos(k.th / 2), Y, {first + 3});
  }
  // Forces: friction (0, 0, Ff) and beak (Fb, 0, 0).
  put(ND, 0.0, Y, {94, 99});
  put(ND, 0.0, U, {3, 9, 2, 8});
  put(Out, 0.0, Y, {95, 98});
  put(Out, 0.0, U, {4, 10, 1, 7});
  put(S, Ff, Y, {96});
  put(S, Ff, U, {5, 11});
  put(S, Fb, Y, {97});
  put(S, Fb, U, {0, 6});

  ASSERT_FALSE(duplicate) << "an entry is listed twice";
  ASSERT_EQ(want.size(), 100u + 27u) << "every output and input is listed";

  auto check = [&](Stage reached) {
    for (const auto& [key, w] : want) {
      const double got = m.value(key.first, key.second);
      SCOPED_TRACE(std::string(plugintest::tableName(key.first)) + " " +
                   std::to_string(key.second));
      if (w.second > reached) {
        EXPECT_TRUE(plugintest::isSentinel(got)) << "written too early: " << got;
      } else {
        EXPECT_NEAR(got, w.first, 1e-12 * std::max(1.0, std::fabs(w.first)));
      }
    }
  };
  for (const auto& entry : want)
    m.value(entry.first.first, entry.first.second) = plugintest::sentinel();
  std::vector<double> state = x, dx(6);
  EvaluationFlags word = 0;
  m.d().evalND(state.data(), 0.0, 0.0, &word);
  check(ND);
  m.d().evalD(state.data(), nullptr, 0.0, 0.0, &word);
  check(ND);
  m.d().evalS(dx.data(), state.data(), nullptr, 0.0, 0.0, &word);
  check(S);
  m.d().outputsND(nullptr, state.data(), 0.0, 0.0, &word);
  m.d().outputsD(nullptr, state.data(), nullptr, 0.0, 0.0, &word);
  check(Out);
}

// Resting on the stop: the sleeve pressed in until the spring carries the
// whole weight, the tilt spring and the body's spring balancing gravity's
// torques. Then nothing moves, the contact force is the weight and the beak
// stays clear of the pole.
TEST_F(Dazedidode, RestsOnTheStop) {
  // Gravity's torques from dV/dx2 = 0 and dV/dx4 = 0, solved by fixed-point
  // iteration (a contraction here).
  double x2 = 0.0, x4 = 0.0;
  for (int k = 0; k < 100; ++k) {
    const double th = x2 + x4;
    x2 = kG * kBodyMass * (0.005 * std::cos(x2) + 0.025 * std::cos(th)) / 20.0;
    x4 = kG * kBodyMass * 0.025 * std::cos(th) / 0.1;
  }
  const double x0 = (kStop - kStart) - kWeight / 1e6;
  const std::vector<double> rest = {x0, 0.0, x2, 0.0, x4, 0.0};
  EXPECT_GT(x4, 0.1);

  const std::vector<double> dx = evaluate(rest);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(dx[i], 0.0, 1e-7) << i;
  EXPECT_NEAR(out(kFriction), kWeight, 1e-9);
  EXPECT_EQ(out(kBeakForce), 0.0);
  EXPECT_GT(out(6), 0.001);

  // Left alone, it stays there.
  std::vector<double> x = rest;
  plugintest::rk4(m, x, 0.0, 0.05, 5e-5, [](double, const std::vector<double>&) {});
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(x[i], rest[i], 1e-9) << i;
}

// Without friction the sleeve falls freely, x0 = -g t^2 / 2, until it meets
// its stop at t = sqrt(2 * 0.349 / g); the body keeps its pose meanwhile.
TEST_F(Dazedidode, FallsFreelyOntoTheStop) {
  noFriction();
  const double h = 5e-5;
  const double landing = std::sqrt(2.0 * (kStart - kStop) / kG);
  std::vector<double> x(6, 0.0);
  double touched = -1.0;
  int off = 0;
  plugintest::rk4(m, x, 0.0, landing + 0.01, h, [&](double t, const std::vector<double>& s) {
    if (touched < 0.0 && (kStart + s[0]) - kStop <= 0.0) touched = t;
    if (touched < 0.0) {
      const bool ok = std::fabs(s[0] + 0.5 * kG * t * t) < 1e-9 &&
                      std::fabs(s[1] + kG * t) < 1e-9 && std::fabs(s[2]) < 1e-9 &&
                      std::fabs(s[4]) < 1e-9;
      if (!ok && off++ < 3) ADD_FAILURE() << "off free fall at t = " << t;
    }
  });
  ASSERT_GT(touched, 0.0) << "never reached the stop";
  EXPECT_GE(touched, landing);
  EXPECT_LE(touched, landing + h);
  // After 10 ms on the stop: held there, the contact pushing up.
  EXPECT_NEAR(x[0], kStop - kStart, 1e-3);
  evaluate(x);
  EXPECT_GT(out(kFriction), 0.0);
}

// The accelerations from the mechanics: M(q) a = Q, with the mass matrix of
// the body (0.05 kg, 2e-5 kg m^2 about its centre, turning at x3 + x5) and
// the sleeve (0.005 kg, 4e-6 kg m^2, turning at x3) built from the
// Jacobians of their positions, and the generalised forces Q of gravity, the
// sleeve's tilt spring and damper (20 N m/rad, 0.1 N m s/rad), the body's
// spring (0.1 N m/rad), the force along the pole on the sleeve (stop and
// friction) and the beak's force across the pole, each through the virtual
// work of its point of action. The model's equations leave out the
// velocity-product terms of a full multibody formulation, so this holds at
// every state, moving or not.
std::array<double, 3> accelerations(const std::vector<double>& x, double Ff, double Fb) {
  const Mechanics k = mechanics(x);
  const double s = std::sin(k.th), c = std::cos(k.th);
  const double s2 = std::sin(x[2]), c2 = std::cos(x[2]);
  // Jacobians (columns x0, x2, x4) of the body's centre and the beak's x.
  const double jb1[3] = {0.0, -0.005 * s2 - 0.025 * s, -0.025 * s};
  const double jb3[3] = {1.0, -0.005 * c2 - 0.025 * c, -0.025 * c};
  const double jbeak1[3] = {0.0, jb1[1] + 0.02 * (c + s), jb1[2] + 0.02 * (c + s)};
  const double rot[3] = {0.0, 1.0, 1.0};  // body's angle th = x2 + x4
  double M[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      M[i][j] = kBodyMass * (jb1[i] * jb1[j] + jb3[i] * jb3[j]) + 2e-5 * rot[i] * rot[j] +
                (i == 0 && j == 0 ? kSleeveMass : 0.0) + (i == 1 && j == 1 ? 4e-6 : 0.0);
  double Q[3];
  for (int i = 0; i < 3; ++i)
    Q[i] = -kG * (kBodyMass * jb3[i] + (i == 0 ? kSleeveMass : 0.0)) + Fb * jbeak1[i];
  Q[0] += Ff;
  Q[1] += -20.0 * x[2] - 0.1 * x[3];
  Q[2] += -0.1 * x[4];
  // Gaussian elimination (M is symmetric positive definite).
  for (int p = 0; p < 3; ++p)
    for (int r = p + 1; r < 3; ++r) {
      const double f = M[r][p] / M[p][p];
      for (int j = p; j < 3; ++j) M[r][j] -= f * M[p][j];
      Q[r] -= f * Q[p];
    }
  std::array<double, 3> a{};
  for (int i = 2; i >= 0; --i) {
    double v = Q[i];
    for (int j = i + 1; j < 3; ++j) v -= M[i][j] * a[j];
    a[i] = v / M[i][i];
  }
  return a;
}

TEST_F(Dazedidode, AccelerationsFollowTheMechanics) {
  const std::vector<std::vector<double>> states = {
      {0.0, 0.0, 0.0, 0.0, 0.3, 0.0},                // hanging tilted, at rest
      {-0.1, 0.0, 0.003, 0.0, -0.2, 0.0},            // tilted the other way
      {-0.2, -0.3, 0.002, 0.5, 0.25, -3.0},          // sliding and swinging
      {-0.3492, -0.05, 0.002, 0.3, -0.46, -0.8},     // both contacts closing
      {-0.3491, 0.02, -0.001, -0.2, -0.47, 0.4},     // both contacts opening
  };
  for (const auto& x : states) {
    SCOPED_TRACE(::testing::PrintToString(x));
    const std::vector<double> dx = evaluate(x);
    const double Ff = out(kFriction), Fb = out(kBeakForce);
    // The forces themselves, from the contact rules and the friction law.
    const Mechanics k = mechanics(x);
    const double sleeveGap = (kStart + x[0]) - kStop, beakGap = k.beak1 - 0.001;
    const double stop = sleeveGap > 0.0 ? 0.0
                        : -1e6 * sleeveGap - (x[1] <= 0.0 ? 3000.0 * x[1] : 0.0);
    const double beak = beakGap > 0.0 ? 0.0
                        : -1e6 * beakGap - (k.beakVel1 <= 0.0 ? 3000.0 * k.beakVel1 : 0.0);
    EXPECT_NEAR(Ff, stop - (0.7 + 7e6 * x[2] * x[2]) * x[1], 1e-9 * (1.0 + std::fabs(Ff)));
    EXPECT_NEAR(Fb, beak, 1e-9 * (1.0 + std::fabs(Fb)));

    const std::array<double, 3> a = accelerations(x, Ff, Fb);
    EXPECT_EQ(dx[0], x[1]);
    EXPECT_EQ(dx[2], x[3]);
    EXPECT_EQ(dx[4], x[5]);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(dx[2 * i + 1], a[i], 1e-9 * (1.0 + std::fabs(a[i]))) << "acceleration " << i;
  }
}

// The default toy, released at rest: it falls (friction grows with the
// tilt the body's swing causes), lands on its stop and stays there, every
// state bounded. The contact damper makes the model stiff: classic RK4
// needs a step of about 5e-5.
TEST_F(Dazedidode, DefaultRunLandsAndStaysBounded) {
  std::vector<double> x(6, 0.0);
  double landed = -1.0;
  int bad = 0;
  plugintest::rk4(m, x, 0.0, 5.5, 5e-5, [&](double t, const std::vector<double>& s) {
    const double gap = (kStart + s[0]) - kStop;
    if (landed < 0.0 && gap <= 0.0) landed = t;
    bool ok = gap > -1e-3 && std::fabs(s[1]) < 1.0 && std::fabs(s[2]) < 0.01 &&
              std::fabs(s[3]) < 50.0 && std::fabs(s[4]) < 0.5 && std::fabs(s[5]) < 50.0;
    if (landed >= 0.0) ok = ok && gap < 1e-3;
    if (!ok && bad++ < 3)
      ADD_FAILURE() << "out of bounds at t = " << t << ": " << ::testing::PrintToString(s);
  });
  ASSERT_GT(landed, 0.0) << "never reached the stop";
  // Friction holds the sleeve back: it takes many times as long as falling.
  EXPECT_GT(landed, 5.0 * std::sqrt(2.0 * (kStart - kStop) / kG));
}

// The stop's damper (3000 N s/m on 0.055 kg) puts an eigenvalue near
// -5.5e4 1/s into a closing contact, far beyond the free toy's own (the tilt
// damper on the sleeve's small inertia, near -2.5e4 1/s). Classic RK4 with a
// step of 1e-4 follows the free toy, but not a landing: there it makes the
// sleeve bounce off faster than it came in. With a small enough step the
// sleeve lands at its impact speed and settles on the stop.
TEST_F(Dazedidode, ContactDamperMakesTheModelStiff) {
  noFriction();
  struct Run {
    double fastest;    // largest sleeve speed
    double farthest;   // largest distance from the stop after 10 ms
    std::vector<double> end;
  };
  auto run = [&](std::vector<double> x, double h) {
    Run r{0.0, 0.0, {}};
    plugintest::rk4(m, x, 0.0, 0.05, h, [&](double t, const std::vector<double>& s) {
      r.fastest = std::max(r.fastest, std::isfinite(s[1]) ? std::fabs(s[1]) : 1e300);
      if (t > 0.01) r.farthest = std::max(r.farthest, std::fabs((kStart + s[0]) - kStop));
    });
    r.end = x;
    return r;
  };
  // Free: falling and swinging well above the stop.
  const std::vector<double> free = {0.0, -0.1, 0.001, 0.0, 0.12, 0.0};
  const Run coarse = run(free, 1e-4), fine = run(free, 2e-5);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(coarse.end[i], fine.end[i], 1e-6) << i;

  // Landing at 0.5 m/s from 1 mm above the stop.
  const std::vector<double> landing = {(kStop - kStart) + 1e-3, -0.5, 0.0, 0.0, 0.0, 0.0};
  const Run stiff = run(landing, 1e-4);
  EXPECT_GT(stiff.fastest, 1.0) << "the landing needs a smaller step";
  const Run settled = run(landing, 2e-5);
  EXPECT_LT(settled.fastest, 0.5 + kG * 0.01);
  EXPECT_LT(settled.farthest, 1e-5);
}

// The sleeve tilted by exactly pi: its quaternion pivots on component 2
// (magnitude 1); the other components are zero. Its tilt angle is the
// arcsine of the tilt's sine, so it reads (nearly) 0 there.
TEST_F(Dazedidode, SleeveTurnedByPiPivotsOnComponent2) {
  evaluate({0.0, 0.0, std::numbers::pi, 0.0, 0.0, 0.0});
  for (int32_t i : {4, 65}) EXPECT_NEAR(out(i), 0.0, 1e-15) << i;
  for (int32_t first : {22, 29, 57, 70}) {
    EXPECT_EQ(out(first + 1), -1.0) << first;
    for (int32_t k : {0, 2, 3}) EXPECT_EQ(out(first + k), 0.0) << first + k;
  }
}

// A non-finite state gives non-finite derivatives, no trap on the way.
TEST_F(Dazedidode, NonFiniteStateGivesNonFiniteDerivatives) {
  std::vector<double> x(6, 0.0);
  x[4] = std::numeric_limits<double>::quiet_NaN();
  testsupport::enableFpTraps(testsupport::kTrapDivideByZero);
  evaluate(x);
  const std::vector<double> dx = m.derivatives(x, 0.0);
  testsupport::disableFpTraps(testsupport::kTrapDivideByZero);
  for (int i : {1, 3, 5}) EXPECT_TRUE(std::isnan(dx[i])) << i;
  EXPECT_TRUE(std::isnan(out(kBeakForce)));
}

}  // namespace
