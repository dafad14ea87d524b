// The trolley-and-gripper model, loaded by file name as the kernel loads it.
// Expected values are worked out here from the model's equations (or from
// the physics they describe), independently of the plug-in's source.
#include <gtest/gtest.h>

#include <algorithm>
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

// Each pair is {copy, source}: after set_p the copy's entry holds the source's value. For example,
// {11, 7} makes verstaerkung_motor's kMotor equal antr's k_motor, and {25, 0} makes
// sprungAnregung's h equal the root's h_sprung. SetPWritesBuiltInValues checks every pair. Time
// 0.0 lies before the default step time of 2.0.
INSTANTIATE_TEST_SUITE_P(loadrig, PluginFrame,
                         ::testing::Values(plugintest::PluginUnderTest{
                             "loadrig.so",
                             {{11, 7}, {12, 8}, {13, 9}, {14, 10}, {25, 0}, {26, 1},
                              {24, 2}, {20, 3}, {21, 4}, {22, 5}, {23, 6}},
                             0.0}),
                         plugintest::pluginTestName);

// External parameter defaults: step height and time, pre-filter gain, the
// four feedback gains.
constexpr double kDefaults[7] = {0.1, 2.0, 54772.25, 54772.25, 10926.06, -4008.007, -2020.042};
// Divides the motor torque twice in the expected motor acceleration. The derivatives are compared
// with EXPECT_EQ, so this value must keep every digit it has.
constexpr double kRootInertia = 0.020178989072795493;

// Each test gets a freshly loaded and started plug-in. par, out and in return references through
// the table entries' value pointers, so a write through them changes the value the plug-in itself
// reads.
class Loadrig : public ::testing::Test {
 protected:
  // Runs the kernel's start sequence, so the parameters and x hold their start values before any
  // test body runs.
  void SetUp() override { m.start(); }
  double& par(int32_t i) { return m.value(Table::Parameters, i); }
  double& out(int32_t i) { return m.value(Table::Outputs, i); }
  double& in(int32_t i) { return m.value(Table::Inputs, i); }

  LoadedPlugin m{"loadrig.so"};
};

// The descriptor's own counts size the kernel vectors. They differ from the table lengths: 7
// external parameters against 27 parameter entries, and 0 kernel inputs against 87 input entries.
TEST_F(Loadrig, DescriptorAndBlockTree) {
  const ModelDescriptor& d = m.d();
  EXPECT_STREQ(d.name, "loadrig");
  const int32_t counts[] = {d.parameterCount, d.inputCount, d.reservedCount1, d.reservedCount2,
                            d.outputCount, d.reservedCount3, d.reservedCount4,
                            d.discreteStoreCount, d.continuousStoreCount, d.stateCount,
                            d.blockCount};
  // Order matches counts above. The single kernel output is y[0], which the other tests compare
  // with the step signal.
  const int32_t expected[] = {7, 0, 0, 1, 1, 0, 0, 41, 283, 10, 14};
  for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(counts[i], expected[i]) << i;

  // Fields are name, then count and first index for parameters, inputs, outputs, states and
  // children. For example, antr owns parameters 7..10 and outputs 77..82, and its children are
  // blocks 7..9 (mbs2, verstaerkung_motor, getriebe). A block with a count of 0 still has its
  // first index checked.
  const BlockEntry blocks[14] = {
      {"loadrig", 7, 0, 0, 0, 1, 0, 0, 0, 4, 1},
      {"katze_greifer", 0, 7, 3, 0, 12, 1, 0, 0, 1, 5},
      {"antr", 4, 7, 13, 9, 6, 77, 0, 4, 3, 7},
      {"controller", 5, 15, 13, 59, 1, 150, 0, 9, 3, 11},
      {"sprungAnregung", 2, 25, 0, 87, 1, 154, 0, 10, 0, 14},
      {"mbs1", 0, 7, 3, 3, 32, 13, 0, 0, 1, 6},
      {"mbs1_dsl", 0, 7, 3, 6, 32, 45, 4, 0, 0, 7},
      {"mbs2", 0, 11, 12, 22, 29, 83, 0, 4, 1, 10},
      {"verstaerkung_motor", 1, 11, 1, 46, 3, 141, 0, 6, 0, 11},
      {"getriebe", 3, 12, 12, 47, 6, 144, 3, 6, 0, 11},
      {"mbs2_dsl", 0, 11, 12, 34, 29, 112, 2, 4, 0, 11},
      {"stateSpace", 4, 20, 12, 72, 1, 151, 1, 9, 0, 14},
      {"vorfilter", 1, 24, 1, 84, 1, 152, 0, 10, 0, 14},
      {"summation", 0, 25, 2, 85, 1, 153, 0, 10, 0, 14},
  };
  plugintest::expectBlockTable(d, blocks);
  // Each length is the sum of the block counts above. Parameters: 7+4+5+2+1+3+4+1 = 27. States:
  // 4+3+2+1 = 10.
  EXPECT_EQ(m.length(Table::Parameters), 27);
  EXPECT_EQ(m.length(Table::Inputs), 87);
  EXPECT_EQ(m.length(Table::Outputs), 155);
  EXPECT_EQ(m.length(Table::States), 10);
}

// Parameters and states in full; inputs and outputs at the ends of their
// name groups, found by block path as the kernel finds them.
TEST_F(Loadrig, VariablesByBlockPath) {
  struct Var {
    const char* path;
    Table table;
    const char* name;
    int32_t index;
    // NaN means there is no default to compare; the loop below tests it with isnan.
    double initial;  // default (parameters), initial value (states), or NaN
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const char* const root = "loadrig";
  const char* const antr = "loadrig.antr";
  const char* const getriebe = "loadrig.antr.getriebe";
  const char* const controller = "loadrig.controller";
  const char* const stateSpace = "loadrig.controller.stateSpace";
  const char* const mbs1 = "loadrig.katze_greifer.mbs1";
  const char* const mbs1dsl = "loadrig.katze_greifer.mbs1.mbs1_dsl";
  const char* const mbs2 = "loadrig.antr.mbs2";
  const char* const mbs2dsl = "loadrig.antr.mbs2.mbs2_dsl";
  // A lookup searches only the named block's own range, so k_zust1 resolves to 3, 16 or 20
  // depending on its path. The initial column is the entry's default, not its current value.
  // kMotor at 11 has default 0.0 even though set_p writes 0.0025 into its value.
  const Var vars[] = {
      {root, Table::Parameters, "h_sprung", 0, 0.1},
      {root, Table::Parameters, "t0_sprung", 1, 2.0},
      {root, Table::Parameters, "k_vorf", 2, 54772.25},
      {root, Table::Parameters, "k_zust1", 3, 54772.25},
      {root, Table::Parameters, "k_zust2", 4, 10926.06},
      {root, Table::Parameters, "k_zust3", 5, -4008.007},
      {root, Table::Parameters, "k_zust4", 6, -2020.042},
      {antr, Table::Parameters, "k_motor", 7, 0.0025},
      {antr, Table::Parameters, "d_spindel_katze", 8, 0.005},
      {antr, Table::Parameters, "c_spindel_katze", 9, 0.05},
      {antr, Table::Parameters, "i_spindel", 10, 400.0},
      {"loadrig.antr.verstaerkung_motor", Table::Parameters, "kMotor", 11, 0.0},
      {getriebe, Table::Parameters, "d_spindel_katze", 12, 0.0},
      {getriebe, Table::Parameters, "c_spindel_katze", 13, 0.0},
      {getriebe, Table::Parameters, "i", 14, 0.0},
      {controller, Table::Parameters, "k_vorf", 15, 0.0},
      {controller, Table::Parameters, "k_zust1", 16, 0.0},
      {controller, Table::Parameters, "k_zust2", 17, 0.0},
      {controller, Table::Parameters, "k_zust3", 18, 0.0},
      {controller, Table::Parameters, "k_zust4", 19, 0.0},
      {stateSpace, Table::Parameters, "k_zust1", 20, 54772.25},
      {stateSpace, Table::Parameters, "k_zust2", 21, 10926.06},
      {stateSpace, Table::Parameters, "k_zust3", 22, -4008.007},
      {stateSpace, Table::Parameters, "k_zust4", 23, -2020.042},
      {"loadrig.controller.vorfilter", Table::Parameters, "k_vorf", 24, 54772.25},
      {"loadrig.sprungAnregung", Table::Parameters, "h", 25, 0.0},
      {"loadrig.sprungAnregung", Table::Parameters, "t0", 26, 0.0},
      {mbs1dsl, Table::States, "qTx_transx", 0, 0.0},
      {mbs1dsl, Table::States, "qpTx_transx", 1, 0.0},
      {mbs1dsl, Table::States, "qPhiY_drehy", 2, 0.0},
      {mbs1dsl, Table::States, "qpPhiY_drehy", 3, 0.0},
      {mbs2dsl, Table::States, "qPhiX_drehx_motor", 4, 0.0},
      {mbs2dsl, Table::States, "qpPhiX_drehx_motor", 5, 0.0},
      {getriebe, Table::States, "delta_phi1", 6, 0.0},
      {getriebe, Table::States, "delta_phi2", 7, 0.0},
      {getriebe, Table::States, "delta_phi3", 8, 0.0},
      {stateSpace, Table::States, "greifer_phi", 9, 0.0},
      {root, Table::Outputs, "lage_greifer_soll", 0, none},
      {"loadrig.katze_greifer", Table::Outputs, "mbs1katzelage_katze1", 1, none},
      {"loadrig.katze_greifer", Table::Outputs, "mbs1greiferomega_greifer3", 12, none},
      {mbs1, Table::Outputs, "katzelage_katze1", 13, none},
      {mbs1, Table::Outputs, "katzemcOrientation_1", 31, none},
      {mbs1, Table::Outputs, "greifermcOrientation_4", 44, none},
      {mbs1dsl, Table::Outputs, "katzelage_katze1", 45, none},
      {mbs1dsl, Table::Outputs, "greiferlage_greifer1", 61, none},
      {mbs1dsl, Table::Outputs, "greifermcOrientation_4", 76, none},
      {antr, Table::Outputs, "f_katze1", 77, none},
      {antr, Table::Outputs, "getriebef_katze3", 82, none},
      {mbs2, Table::Outputs, "spindelphi_spindel1", 83, none},
      {mbs2, Table::Outputs, "motorphi_motor1", 99, none},
      {mbs2, Table::Outputs, "motormcOrientation_4", 111, none},
      {mbs2dsl, Table::Outputs, "motorphi_motor1", 112, none},
      {mbs2dsl, Table::Outputs, "spindellage_spindel1", 125, none},
      {mbs2dsl, Table::Outputs, "spindelmcOrientation_4", 140, none},
      {"loadrig.antr.verstaerkung_motor", Table::Outputs, "m_motor1", 141, none},
      {getriebe, Table::Outputs, "f_katze1", 144, none},
      {getriebe, Table::Outputs, "m_last_spindel3", 149, none},
      {controller, Table::Outputs, "u_epsilon", 150, none},
      {stateSpace, Table::Outputs, "u_ist", 151, none},
      {"loadrig.controller.vorfilter", Table::Outputs, "u_soll", 152, none},
      {"loadrig.controller.summation", Table::Outputs, "epsilon", 153, none},
      {"loadrig.sprungAnregung", Table::Outputs, "y", 154, none},
      {"loadrig.katze_greifer", Table::Inputs, "mbs1katzeF_katze1", 0, 0.0},
      {mbs1, Table::Inputs, "katzeF_katze3", 5, 0.0},
      {mbs1dsl, Table::Inputs, "katzeF_katze1", 6, 0.0},
      {antr, Table::Inputs, "u_motor", 9, 0.0},
      {antr, Table::Inputs, "getriebegeschw_katze3", 21, 0.0},
      {mbs2, Table::Inputs, "motorM_an1", 22, 0.0},
      {mbs2, Table::Inputs, "motorM_last3", 33, 0.0},
      {mbs2dsl, Table::Inputs, "motorM_last1", 43, 0.0},
      {"loadrig.antr.verstaerkung_motor", Table::Inputs, "u_Motor", 46, 0.0},
      {getriebe, Table::Inputs, "omega_spindel3", 58, 0.0},
      {controller, Table::Inputs, "xg_soll", 59, 0.0},
      {controller, Table::Inputs, "omega_greifer3", 71, 0.0},
      {stateSpace, Table::Inputs, "lage_katze1", 72, 0.0},
      {stateSpace, Table::Inputs, "omega_greifer3", 83, 0.0},
      {"loadrig.controller.vorfilter", Table::Inputs, "xg_soll", 84, 0.0},
      {"loadrig.controller.summation", Table::Inputs, "u_soll", 85, 0.0},
      {"loadrig.controller.summation", Table::Inputs, "u_ist", 86, 0.0},
  };
  for (const Var& v : vars) {
    SCOPED_TRACE(std::string(v.path) + " " + v.name);
    const int32_t index = m.index(v.path, v.table, v.name);
    EXPECT_EQ(index, v.index);
    // Skipped on an index mismatch, because a lookup returning -1 would read before the table.
    if (index == v.index && !std::isnan(v.initial)) {
      EXPECT_EQ(*m.table(v.table)[index].defaultValue, v.initial);
    }
  }
  for (Table t : plugintest::kAllTables)
    for (int32_t i = 0; i < m.length(t); ++i)
      EXPECT_STREQ(m.table(t)[i].unit, "") << plugintest::tableName(t) << " " << i;
}

// set_p writes the built-in values and clears the controller block's own
// gains; a built-in changed through its entry acts until the next set_p.
TEST_F(Loadrig, SetPWritesBuiltInValues) {
  // The built-ins and the controller's gains start out as 99 so the test can tell that set_p
  // overwrites each of them.
  for (int32_t i : {7, 8, 9, 10, 15, 16, 17, 18, 19}) par(i) = 99.0;
  // The kernel's external vector, sized by parameterCount (7). Each value differs, so a misrouted
  // copy shows.
  m.p = {0.3, 1.5, 2.0, 3.0, 4.0, 5.0, 6.0};
  m.d().set_p(m.pv());
  // Entries 0..6 come from p and 7..10 are the built-ins. Entries 11..14 copy 7..10, 15..19 are
  // cleared, 20..23 copy p[3..6], 24 copies p[2], and 25 and 26 copy p[0] and p[1].
  const std::pair<int32_t, double> after[] = {
      {0, 0.3},    {1, 1.5},     {2, 2.0},    {3, 3.0},   {4, 4.0},  {5, 5.0},  {6, 6.0},
      {7, 0.0025}, {8, 0.005},   {9, 0.05},   {10, 400.0}, {11, 0.0025}, {12, 0.005},
      {13, 0.05},  {14, 400.0},  {15, 0.0},   {16, 0.0},  {17, 0.0}, {18, 0.0}, {19, 0.0},
      {20, 3.0},   {21, 4.0},    {22, 5.0},   {23, 6.0},  {24, 2.0}, {25, 0.3}, {26, 1.5}};
  for (auto [i, v] : after) EXPECT_EQ(par(i), v) << "parameter " << i;

  // Motor torque per unit of control signal, doubled: the motor's angular
  // acceleration at the first instant of the step doubles with it.
  m.d().set_p(m.pv());
  const std::vector<double> zero(10, 0.0);
  // Index 5 is the motor's angular acceleration. At t 2.5 with h 0.3 and step time 1.5, the zero
  // state gives e = 0.3 * 2.0 and a load torque of 0. Doubling k_motor therefore scales the result
  // by exactly 2, which is why the comparison below can be exact.
  const double stepped = m.derivatives(zero, 2.5)[5];
  par(7) = 0.005;
  EXPECT_EQ(m.derivatives(zero, 2.5)[5], 2.0 * stepped);
  m.d().set_p(m.pv());
  // set_p puts the built-in back over the value written at entry 7.
  EXPECT_EQ(par(7), 0.0025);
  EXPECT_EQ(m.derivatives(zero, 2.5)[5], stepped);
}

// At t at or before the step time every derivative is exactly 0 at the
// initial state; just after it the step acts on the motor alone.
TEST_F(Loadrig, StepActsOnlyAfterItsTime) {
  const std::vector<double> zero(10, 0.0);
  // A late and an early step time, so that nothing in the model depends on the default of 2.0.
  for (double t0 : {2.0, 0.5}) {
    m.p = {0.1, t0, kDefaults[2], kDefaults[3], kDefaults[4], kDefaults[5], kDefaults[6]};
    m.d().set_p(m.pv());
    SCOPED_TRACE(t0);
    // The step uses t > t0, so at t equal to t0 the signal is still 0.
    for (double t : {0.0, t0 / 2, t0}) {
      for (double v : m.derivatives(zero, t)) EXPECT_EQ(v, 0.0) << "t " << t;
      m.evaluateOutputs(zero, t);
      EXPECT_EQ(m.y[0], 0.0);
      EXPECT_EQ(out(154), 0.0);
    }
    // The smallest double above t0 is the first time at which the signal equals h.
    const double after = std::nextafter(t0, 10.0);
    const std::vector<double> dx = m.derivatives(zero, after);
    // At the zero state the load torque is 0, so the motor acceleration is h * k_vorf * k_motor
    // divided twice by the inertia. Every other derivative multiplies a zero state or a zero
    // force.
    const double motorAcc = ((0.1 * 54772.25) * 0.0025) / kRootInertia / kRootInertia;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(dx[k], k == 5 ? motorAcc : 0.0) << k;
    m.evaluateOutputs(zero, after);
    // The kernel's single output carries the step signal, like output entries 0 and 154.
    EXPECT_EQ(m.y[0], 0.1);
    EXPECT_EQ(out(0), 0.1);
    EXPECT_EQ(out(154), 0.1);
  }
}

// All states 0, before the step: identity orientations (-0, -0, -0, 1),
// negative-zero motor and spindle angles, the gripper hanging 0.23 below
// the trolley.
TEST_F(Loadrig, OutputsAtRest) {
  m.evaluateOutputs(std::vector<double>(10, 0.0), 0.0);
  // Each group holds four entries: the vector part first, then the scalar part. The three zeros
  // must carry the sign bit, which EXPECT_EQ alone cannot see.
  for (int32_t first : {31, 41, 57, 73, 95, 108, 121, 137}) {
    SCOPED_TRACE(first);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(out(first + k), 0.0);
      EXPECT_TRUE(std::signbit(out(first + k)));
    }
    EXPECT_EQ(out(first + 3), 1.0);
  }
  // These carry the motor and spindle angle (x4 in SignalsReachTheirEntries). A zero angle comes
  // out as negative zero.
  for (double* v : {&out(99), &out(112), &out(83), &out(128), &in(53)}) {
    EXPECT_EQ(*v, 0.0);
    EXPECT_TRUE(std::signbit(*v));
  }
  // Gripper position (P1, 0, P3). At x = 0: a = 0 and b = -0.23, so P1 = 0 and P3 = b * 1 = -0.23.
  for (int32_t first : {35, 38, 61, 70}) {
    EXPECT_EQ(out(first), 0.0);
    EXPECT_EQ(out(first + 1), 0.0);
    EXPECT_EQ(out(first + 2), -0.23);
  }
}

// The model's equations worked out for one state.
struct Expected {
  // w is the step signal, u_soll and u_ist are the controller's two signals, e is their
  // difference, Mm is the motor torque, F and Ml are the three coupling forces and load torques,
  // and P1, P3 and phi describe the gripper's position and angle.
  double w, u_soll, u_ist, e, Mm, F[3], Ml[3], dx[10];
  double P1, P3, phi;
};

// The tests compare with EXPECT_EQ, so the grouping of every sum and product here is part of the
// expected value. Regrouping can move the last bit.
Expected equations(const std::vector<double>& x, double t, const double (&p)[7]) {
  Expected r{};
  const double kMotor = 0.0025, d = 0.005, c = 0.05, i = 400.0;
  const double s2 = std::sin(x[2]), c2 = std::cos(x[2]);
  // Strictly after p[1]: at t equal to p[1] the signal is 0.
  r.w = t > p[1] ? p[0] : 0.0;
  r.u_soll = r.w * p[2];
  r.u_ist = ((x[9] * p[5] + (x[1] * p[4] + x[0] * p[3])) + x[3] * p[6]);
  r.e = r.u_soll - r.u_ist;
  r.Mm = r.e * kMotor;
  // dw2 and dw3 are the rates of twists 2 and 3. Both are 0, so x7 and x8 never leave their start
  // values.
  const double dw1 = x[5] - i * x[1], dw2 = 0 - 0 * i, dw3 = 0 - i * 0;
  // Each coupling torque is damping times twist rate plus stiffness times twist. It reaches the
  // trolley multiplied by i and the motor negated.
  const double T[3] = {dw1 * d + c * x[6], dw2 * d + x[7] * c, d * dw3 + c * x[8]};
  for (int k = 0; k < 3; ++k) {
    r.F[k] = T[k] * i;
    r.Ml[k] = -T[k];
  }
  const double motorAcc = ((r.Mm + 0.0) + r.Ml[0]) / kRootInertia / kRootInertia;
  // 2x2 mass matrix of trolley and gripper. At x2 = 0: M11 = 0.76 and M12 = -0.0874.
  const double M11 = s2 * (0.38 * s2) + ((c2 * 0.38) * c2 + 0.38);
  const double M12 = (c2 * 0.38) * -0.23;
  const double M22 = 0.021102;
  const double g1 = (-9.81 * c2) * 0.38, g2 = (-s2 * -9.81) * 0.38;
  const double f1 = g1 * s2 + (g2 * c2 + r.F[0]), f2 = g2 * -0.23;
  // Solved by Cholesky. At x2 = 0, L21^2 ≈ 0.01005 is below M22, so L22 is real. Forward
  // substitution gives z and back substitution gives the accelerations a1 and a2.
  const double L11 = std::sqrt(M11), L21 = M12 / L11, L22 = std::sqrt(M22 - L21 * L21);
  const double z1 = f1 / L11, z2 = (f2 - L21 * z1) / L22;
  const double a2 = z2 / L22, a1 = (z1 - L21 * a2) / L11;
  const double dx[10] = {x[1], a1, x[3], a2, x[5], motorAcc, dw1, dw2, dw3, x[3]};
  std::copy(std::begin(dx), std::end(dx), r.dx);
  // Algebraically P1 = x0 - 0.23 s2 and P3 = -0.23 c2.
  const double a = x[0] * c2, b = s2 * x[0] - 0.23;
  r.P1 = c2 * a + s2 * b;
  r.P3 = a * -s2 + b * c2;
  // Equals x2 only for |x2| ≤ pi/2; kState's x2 = 0.15 stays within that.
  r.phi = std::asin(s2);
  return r;
}

// A state away from rest with every coupling twist non-zero (x7 and x8
// included), after the step.
const std::vector<double> kState = {0.03, -0.2, 0.15, 0.4, 3.0, -5.0, 0.01, 0.002, -0.003, 0.12};
// After the default step time of 2.0.
constexpr double kAfterStep = 2.5;

TEST_F(Loadrig, DerivativesFollowTheEquations) {
  // The fixture writes no parameters, so the expected values use the defaults.
  const Expected r = equations(kState, kAfterStep, kDefaults);
  const std::vector<double> dx = m.derivatives(kState, kAfterStep);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(dx[k], r.dx[k]) << "derivative " << k;
  // The gripper swings back towards hanging straight down.
  const std::vector<double> tilted = {0, 0, 0.2, 0, 0, 0, 0, 0, 0, 0.2};
  EXPECT_LT(m.derivatives(tilted, 0.0)[3], 0.0);
}

// Every output and input entry carries the signal the model wires to it;
// the first stage writes its column and leaves the output-only entries
// alone until outputsND.
TEST_F(Loadrig, SignalsReachTheirEntries) {
  const std::vector<double>& x = kState;
  const Expected r = equations(x, kAfterStep, kDefaults);
  struct Want {
    double value;
    double tolerance;  // 0: the exact bits
    bool firstStage;
  };
  std::map<std::pair<Table, int32_t>, Want> want;
  bool duplicate = false;
  // emplace fails on a repeated key, which flags the listing error checked below.
  auto put = [&](bool first, double v, Table t, std::initializer_list<int32_t> at,
                 double tol = 0.0) {
    for (int32_t i : at) duplicate |= !want.emplace(std::make_pair(t, i), Want{v, tol, first}).second;
  };
  auto putRange = [&](bool first, const double (&v)[3], Table t, int32_t from, double tol = 0.0) {
    for (int k = 0; k < 3; ++k) put(first, v[k], t, {from + k}, tol);
  };
  const Table Y = Table::Outputs, U = Table::Inputs;
  // nd marks entries that evalND must already have written; outs marks those that only outputsND
  // writes.
  const bool nd = true, outs = false;

  put(nd, r.w, Y, {154});
  put(nd, r.w, U, {59, 84});
  put(outs, r.w, Y, {0});
  put(nd, r.u_soll, Y, {152});
  put(nd, r.u_soll, U, {85});
  put(nd, r.u_ist, Y, {151});
  put(nd, r.u_ist, U, {86});
  put(nd, r.e, Y, {150, 153});
  put(nd, r.e, U, {9, 46});
  put(nd, r.Mm, Y, {141});
  put(nd, r.Mm, U, {22, 34});
  // Constant-zero entries are listed as well, so the count check below covers every entry.
  put(outs, 0.0, Y, {142, 143});
  put(outs, 0.0, U, {23, 24, 35, 36});
  put(nd, r.F[0], Y, {80, 144});
  put(nd, r.F[0], U, {0, 3, 6});
  put(outs, r.F[0], Y, {77});
  put(outs, r.F[1], Y, {78, 81, 145});
  put(outs, r.F[1], U, {1, 4, 7});
  put(outs, r.F[2], Y, {79, 82, 146});
  put(outs, r.F[2], U, {2, 5, 8});
  put(nd, r.Ml[0], Y, {147});
  put(nd, r.Ml[0], U, {25, 37});
  put(outs, r.Ml[1], Y, {148});
  put(outs, r.Ml[1], U, {26, 38});
  put(outs, r.Ml[2], Y, {149});
  put(outs, r.Ml[2], U, {27, 39});
  put(nd, 0.0, U, {28, 31, 40, 43});
  put(outs, 0.0, U, {29, 30, 32, 33, 41, 42, 44, 45});
  // Trolley.
  put(nd, x[0], Y, {1, 13, 45});
  put(nd, x[0], U, {60, 72});
  put(outs, x[0], Y, {28, 54});
  put(outs, x[0], U, {16, 47});
  put(outs, 0.0, Y, {2, 3, 14, 15, 29, 30, 46, 47, 55, 56});
  put(outs, 0.0, U, {17, 18, 48, 49, 61, 62, 73, 74});
  const double velocity[3] = {x[1], 0.0, 0.0};
  for (int32_t from : {4, 16, 48}) putRange(nd, velocity, Y, from);
  for (int32_t from : {19, 50}) putRange(nd, velocity, U, from);
  put(nd, x[1], U, {63, 75});
  put(outs, 0.0, U, {64, 65, 76, 77});
  put(nd, 0.0, U, {13, 14, 15});
  put(outs, 0.0, U, {10, 11, 12});
  const double zero3[3] = {0.0, 0.0, 0.0};
  for (int32_t from : {25, 51}) putRange(outs, zero3, Y, from);
  // The trolley does not rotate, so its orientation stays the identity with negative-zero vector
  // part.
  const double identity[4] = {-0.0, -0.0, -0.0, 1.0};
  for (int32_t from : {31, 57})
    for (int k = 0; k < 4; ++k) put(outs, identity[k], Y, {from + k});
  // Gripper: rotation by -x2 about y.
  const double position[3] = {r.P1, 0.0, r.P3};
  for (int32_t from : {35, 38, 61, 70}) putRange(outs, position, Y, from);
  const double angle[3] = {0.0, r.phi, 0.0};
  for (int32_t from : {7, 19, 64}) putRange(outs, angle, Y, from);
  for (int32_t from : {66, 78}) putRange(outs, angle, U, from);
  put(nd, x[3], Y, {11, 23, 68});
  put(nd, x[3], U, {70, 82});
  put(outs, 0.0, Y, {10, 12, 22, 24, 67, 69});
  put(outs, 0.0, U, {69, 71, 81, 83});
  // These quaternions are derived from a rotation matrix, so their bits may differ from the
  // half-angle form; hence the tolerance.
  const double gripper[4] = {0.0, std::sin(x[2] / 2), 0.0, std::cos(x[2] / 2)};
  for (int32_t from : {41, 73})
    for (int k = 0; k < 4; ++k) put(outs, gripper[k], Y, {from + k}, 1e-14);
  // Motor and spindle: rotation by -x4 about x; x4 = 3 lies below pi.
  const double turn[3] = {x[4], 0.0, 0.0};
  // The angle comes back from sine and cosine. x4 = 3 lies below pi, so it returns unchanged; 4.0
  // would wrap to 4 - 2 pi.
  for (int32_t from : {99, 112, 83, 128}) putRange(outs, turn, Y, from, 1e-14);
  putRange(outs, turn, U, 53, 1e-14);
  const double spin[3] = {x[5], 0.0, 0.0};
  for (int32_t from : {102, 115}) putRange(outs, spin, Y, from);
  for (int32_t from : {86, 131}) putRange(nd, spin, Y, from);
  putRange(nd, spin, U, 56);
  for (int32_t from : {105, 118, 89, 92, 125, 134}) putRange(outs, zero3, Y, from);
  const double motor[4] = {std::sin(x[4] / 2), 0.0, 0.0, std::cos(x[4] / 2)};
  for (int32_t from : {108, 121, 95, 137})
    for (int k = 0; k < 4; ++k) put(outs, motor[k], Y, {from + k}, 1e-14);

  ASSERT_FALSE(duplicate) << "an entry is listed twice";
  // 155 outputs and 87 inputs, the table lengths from DescriptorAndBlockTree.
  ASSERT_EQ(want.size(), 155u + 87u) << "every output and input is listed";

  // Before outputsND, an output-only entry must still hold the sentinel's exact bits.
  auto check = [&](bool afterOutputs) {
    for (const auto& [key, w] : want) {
      const double got = m.value(key.first, key.second);
      SCOPED_TRACE(std::string(plugintest::tableName(key.first)) + " " +
                   std::to_string(key.second));
      if (!w.firstStage && !afterOutputs) {
        EXPECT_TRUE(plugintest::isSentinel(got)) << "written before outputsND: " << got;
      } else if (w.tolerance == 0.0) {
        EXPECT_EQ(got, w.value);
      } else {
        EXPECT_NEAR(got, w.value, w.tolerance);
      }
    }
  };
  // Marks every entry, so any entry left untouched is recognisable by its bits; NaN never compares
  // equal by value.
  for (const auto& entry : want) m.value(entry.first.first, entry.first.second) =
      plugintest::sentinel();
  std::vector<double> state = x;
  // A word of 0, as at an accepted output point. Only evalND runs before the first check.
  EvaluationFlags word = 0;
  m.d().evalND(state.data(), kAfterStep, 0.0, &word);
  check(false);
  m.d().outputsND(m.yv(), state.data(), kAfterStep, 0.0, &word);
  check(true);
  // The kernel vector gets the step signal as well.
  EXPECT_EQ(m.y[0], r.w);
}

// A classic RK4 run of the step response: nothing moves before the step
// time; the trolley settles where the control error vanishes,
// x0 = h_sprung * k_vorf / k_zust1 (gripper hanging still, no twist).
// Throughout, the controller's gripper angle mirrors the gripper angle (both
// integrate x3 from 0), the twists 2 and 3 stay 0, and the coupling twist
// stays x4 - 400 x0 (its derivative is x5 - 400 x1).
TEST_F(Loadrig, StepResponseSettles) {
  // 9 / 5e-4 gives 18000 steps. The observer checks the invariants after each step.
  auto run = [&](double kVorf) {
    m.p = {0.1, 2.0, kVorf, kDefaults[3], kDefaults[4], kDefaults[5], kDefaults[6]};
    m.d().set_p(m.pv());
    std::vector<double> x(10, 0.0);
    int broken = 0;
    plugintest::rk4(m, x, 0.0, 9.0, 5e-4, [&](double t, const std::vector<double>& s) {
      // x9 and x2 integrate the same x3 by the same formula, so their bits must agree. x7 and x8
      // must remain +0.
      bool ok = plugintest::sameBits(s[9], s[2]) && plugintest::sameBits(s[7], 0.0) &&
                plugintest::sameBits(s[8], 0.0) &&
                std::fabs(s[6] - (s[4] - 400.0 * s[0])) <= 1e-9 * (1.0 + std::fabs(s[4]));
      // Stops short of 2.0 so the check does not depend on whether a rounded stage time of the
      // last step before 2.0 lands past the step time.
      if (t < 1.999)
        for (double v : s) ok = ok && v == 0.0;
      // Reports at most three failures per run.
      if (!ok && broken++ < 3) ADD_FAILURE() << "invariant broken at t = " << t;
    });
    return x;
  };
  const std::vector<double> x = run(kDefaults[2]);
  // 0.1 * k_vorf / k_zust1 = 0.1 with the defaults, so x4 settles at 400 * 0.1 = 40.
  const double target = 0.1 * kDefaults[2] / kDefaults[3];
  EXPECT_NEAR(x[0], target, 1e-7);
  EXPECT_NEAR(x[1], 0.0, 1e-7);
  EXPECT_NEAR(x[2], 0.0, 1e-7);
  EXPECT_NEAR(x[3], 0.0, 1e-7);
  EXPECT_NEAR(x[4], 400.0 * target, 1e-5);
  EXPECT_NEAR(x[5], 0.0, 1e-5);
  EXPECT_NEAR(x[6], 0.0, 1e-7);

  const std::vector<double> doubled = run(2.0 * kDefaults[2]);
  // Doubling k_vorf doubles the target to 0.2, so the tolerance doubles too.
  EXPECT_NEAR(doubled[0], 2.0 * x[0], 2e-7);
}

// A non-finite state gives non-finite outputs, and evaluation divides by no
// zero on the way (that trap is unmasked here).
TEST_F(Loadrig, NonFiniteStateGivesNonFiniteOutputs) {
  std::vector<double> x(10, 0.0);
  // A NaN gripper angle and an infinite motor angle; the sine and cosine of either are NaN.
  x[2] = std::numeric_limits<double>::quiet_NaN();
  x[4] = std::numeric_limits<double>::infinity();
  // Both evaluations run with the divide-by-zero trap on. It is turned off again before the
  // expectations.
  testsupport::enableFpTraps(testsupport::kTrapDivideByZero);
  m.evaluateOutputs(x, kAfterStep);
  const std::vector<double> dx = m.derivatives(x, kAfterStep);
  testsupport::disableFpTraps(testsupport::kTrapDivideByZero);
  // The NaN reaches the trolley and gripper accelerations through the mass matrix.
  EXPECT_TRUE(std::isnan(dx[1]));
  EXPECT_TRUE(std::isnan(dx[3]));
  // Gripper quaternions (41, 73) and motor and spindle quaternions (95 onward).
  for (int32_t first : {41, 73, 95, 108, 121, 137})
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isnan(out(first + k))) << first + k;
  for (int32_t i : {99, 112, 83, 128}) EXPECT_TRUE(std::isnan(out(i))) << i;
  // The x and z components of the gripper position; y is the constant 0.
  for (int32_t i : {35, 37}) EXPECT_TRUE(std::isnan(out(i))) << i;
}

}  // namespace
