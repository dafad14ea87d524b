// The cantilever-beam model, loaded by file name as the kernel loads it.
// Expected values are worked out here from the model's equations (geometry,
// mass matrix, generalised forces, the joint law) or from the physics they
// describe, independently of the plug-in's source; the evaluation order is
// not fixed, so comparisons use tolerances.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "../beamrig/joint_law.h"
#include "frame_checks.h"
#include "plugin_harness.h"

namespace {

using plugintest::LoadedPlugin;
using plugintest::Table;

// The seven masses of "mbs1_dsl" (parameters 21..27) copy those of "mbs1"
// (parameters 14..20).
INSTANTIATE_TEST_SUITE_P(beamrig, PluginFrame,
                         ::testing::Values(plugintest::PluginUnderTest{
                             "beamrig.so",
                             {{21, 14}, {22, 15}, {23, 16}, {24, 17}, {25, 18}, {26, 19}, {27, 20}},
                             0.0}),
                         plugintest::pluginTestName);

constexpr int kJoints = 7;
constexpr double kPi = std::numbers::pi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Element suffix: "1_2_..._(k-1)_".
std::string suffix(int k) {
  std::string s;
  for (int i = 1; i < k; ++i) s += std::to_string(i) + "_";
  return s;
}
std::string jointPath(int k) { return "beamrig.jointWithMass" + std::to_string(k); }
std::string actuatorPath(int k) { return jointPath(k) + ".actuator"; }
std::string materialPath(int k) { return jointPath(k) + ".materialCharacteristics"; }
const std::string kMbs = "beamrig.mbs1";
const std::string kDsl = "beamrig.mbs1.mbs1_dsl";

std::string attachment(int k, const std::string& c) { return "singleMass" + suffix(k) + "Atp_1_" + c; }
std::string connector(int k, const std::string& c) {
  return "partPairConnector" + suffix(k) + "J_Mass_" + c;
}

// Geometry of the beam for a state (angles at even indices): joint points
// P(1..8), mass centres C(1..7), as (y, z) pairs.
struct Geometry {
  double py[kJoints + 2], pz[kJoints + 2], cy[kJoints + 1], cz[kJoints + 1];
};
Geometry geometry(const std::vector<double>& x) {
  Geometry g{};
  g.py[1] = 0.002;
  g.pz[1] = 0.0;
  double phi = 0.0;
  for (int k = 1; k <= kJoints; ++k) {
    phi += x[static_cast<std::size_t>(2 * (k - 1))];
    g.py[k + 1] = g.py[k] - 0.004 * std::cos(phi);
    g.pz[k + 1] = g.pz[k] - 0.004 * std::sin(phi);
    g.cy[k] = g.py[k] - 0.002 * std::cos(phi);
    g.cz[k] = g.pz[k] - 0.002 * std::sin(phi);
  }
  return g;
}

using Matrix = std::array<std::array<double, kJoints>, kJoints>;

// M(i, j) = sum over k >= max(i, j) of [0.05 + m (C(k) - P(i)) . (C(k) - P(j))].
Matrix massMatrix(const std::vector<double>& x, double m) {
  const Geometry g = geometry(x);
  Matrix M{};
  for (int i = 1; i <= kJoints; ++i)
    for (int j = 1; j <= kJoints; ++j)
      for (int k = std::max(i, j); k <= kJoints; ++k)
        M[i - 1][j - 1] += 0.05 + m * ((g.cy[k] - g.py[i]) * (g.cy[k] - g.py[j]) +
                                       (g.cz[k] - g.pz[i]) * (g.cz[k] - g.pz[j]));
  return M;
}

Matrix inverse(Matrix a) {
  Matrix inv{};
  for (int i = 0; i < kJoints; ++i) inv[i][i] = 1.0;
  for (int c = 0; c < kJoints; ++c) {
    int pivot = c;
    for (int r = c + 1; r < kJoints; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    std::swap(a[c], a[pivot]);
    std::swap(inv[c], inv[pivot]);
    const double d = a[c][c];
    for (int k = 0; k < kJoints; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (int r = 0; r < kJoints; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (int k = 0; k < kJoints; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

class Beamrig : public ::testing::Test {
 protected:
  void SetUp() override { m.start(); }
  double& var(const std::string& path, Table t, const std::string& name) {
    return m.value(path, t, name);
  }
  double& out(const std::string& path, const std::string& name) {
    return m.value(path, Table::Outputs, name);
  }
  double& in(const std::string& path, const std::string& name) {
    return m.value(path, Table::Inputs, name);
  }
  double& par(const std::string& path, const std::string& name) {
    return m.value(path, Table::Parameters, name);
  }
  std::vector<double> state(const std::vector<double>& angles, const std::vector<double>& rates) {
    std::vector<double> x(2 * kJoints, 0.0);
    for (std::size_t k = 0; k < angles.size(); ++k) x[2 * k] = angles[k];
    for (std::size_t k = 0; k < rates.size(); ++k) x[2 * k + 1] = rates[k];
    return x;
  }

  LoadedPlugin m{"beamrig.so"};
};

TEST_F(Beamrig, DescriptorAndBlockTree) {
  const ModelDescriptor& d = m.d();
  EXPECT_STREQ(d.name, "beamrig");
  const int32_t counts[] = {d.parameterCount, d.inputCount, d.reservedCount1, d.reservedCount2,
                            d.outputCount, d.reservedCount3, d.reservedCount4,
                            d.discreteStoreCount, d.continuousStoreCount, d.stateCount,
                            d.blockCount};
  const int32_t expected[] = {0, 0, 0, 0, 0, 0, 0, 77, 961, 14, 24};
  for (std::size_t i = 0; i < std::size(counts); ++i) EXPECT_EQ(counts[i], expected[i]) << i;
  EXPECT_EQ(m.length(Table::Parameters), 28);
  EXPECT_EQ(m.length(Table::Inputs), 735);
  EXPECT_EQ(m.length(Table::Outputs), 791);
  EXPECT_EQ(m.length(Table::States), 14);

  // name, parameters, inputs, outputs, states, child count, first child
  struct Row {
    std::string name;
    int32_t p, u, y, x, children, firstChild;
  };
  std::vector<Row> rows = {{"beamrig", 0, 0, 0, 0, 8, 1}};
  for (int k = 1; k <= kJoints; ++k)
    rows.push_back({"jointWithMass" + std::to_string(k), 0, 30, 12, 0, 2, 2 * k + 7});
  rows.push_back({"mbs1", 7, 84, 259, 0, 1, 23});
  for (int k = 1; k <= kJoints; ++k) {
    rows.push_back({"actuator", 0, 39, 24, 0, 0, -1});
    rows.push_back({"materialCharacteristics", 2, 12, 3, 0, 0, -1});
  }
  rows.push_back({"mbs1_dsl", 7, 84, 259, 14, 0, -1});
  ASSERT_EQ(rows.size(), 24u);
  for (int b = 0; b < 24; ++b) {
    const BlockEntry& e = d.blocks[b];
    const Row& r = rows[static_cast<std::size_t>(b)];
    EXPECT_EQ(e.name, r.name) << b;
    EXPECT_EQ(e.parameterCount, r.p) << b;
    EXPECT_EQ(e.inputCount, r.u) << b;
    EXPECT_EQ(e.outputCount, r.y) << b;
    EXPECT_EQ(e.stateCount, r.x) << b;
    EXPECT_EQ(e.childCount, r.children) << b;
    if (r.children > 0) {
      EXPECT_EQ(e.firstChild, r.firstChild) << b;
    }
  }
}

// Names and places of variables at the ends of their groups, found by block
// path as the kernel finds them, with their defaults.
TEST_F(Beamrig, VariablesByBlockPath) {
  struct Var {
    std::string path;
    Table table;
    std::string name;
    int32_t index;
    double initial;  // default (parameters, inputs), initial value (states), or NaN
  };
  const Table P = Table::Parameters, U = Table::Inputs, Y = Table::Outputs, X = Table::States;
  const Var vars[] = {
      {materialPath(1), P, "c", 0, 10.0},
      {materialPath(1), P, "d", 1, 1.0},
      {materialPath(7), P, "d", 13, 1.0},
      {kMbs, P, "singleMassmassSingleElement", 14, 0.0005},
      {kMbs, P, "singleMass1_massSingleElement", 15, 0.0005},
      {kMbs, P, "singleMass1_2_3_4_5_6_massSingleElement", 20, 0.0005},
      {kDsl, P, "singleMassmassSingleElement", 21, 0.0},
      {kDsl, P, "singleMass1_2_3_4_5_6_massSingleElement", 27, 0.0},
      {kDsl, X, "qPhiX_jointToMass", 0, 0.05},
      {kDsl, X, "qpPhiX_jointToMass", 1, 0.0},
      {kDsl, X, "qPhiX_jointToMass1_", 2, 0.05},
      {kDsl, X, "qpPhiX_jointToMass1_2_3_4_5_6_", 13, 0.0},
      // Inputs: joint subtrees of 81, joints 3 and 6 with J2 first.
      {jointPath(1), U, "actuatorJ1_Pos_1", 0, 0.0},
      {jointPath(1), U, "actuatorJ1_Ori_1_1", 3, 0.0},
      {jointPath(1), U, "actuatorJ2_Ome_3", 29, 0.0},
      {actuatorPath(1), U, "J1_Pos_1", 30, 0.0},
      {actuatorPath(1), U, "J1_Ori_1_1", 33, 1.0},
      {actuatorPath(1), U, "J1_Ori_1_2", 34, 0.0},
      {actuatorPath(1), U, "J2_Ori_2_2", 52, 1.0},
      {actuatorPath(1), U, "J2_Ori_3_3", 56, 1.0},
      {actuatorPath(1), U, "M_in11", 60, 0.0},
      {actuatorPath(1), U, "F_in13", 65, 0.0},
      {actuatorPath(1), U, "_F_3", 68, 0.0},
      {materialPath(1), U, "deltaOri1_1", 69, 0.0},
      {materialPath(1), U, "deltaOme3", 80, 0.0},
      {jointPath(3), U, "actuatorJ2_Pos_1", 162, 0.0},
      {jointPath(3), U, "actuatorJ1_Pos_1", 177, 0.0},
      {jointPath(4), U, "actuatorJ1_Pos_1", 243, 0.0},
      {jointPath(6), U, "actuatorJ2_Pos_1", 405, 0.0},
      {jointPath(6), U, "actuatorJ1_Ome_3", 434, 0.0},
      {materialPath(7), U, "deltaOri1_1", 555, 0.0},
      {materialPath(7), U, "deltaOme3", 566, 0.0},
      // Force groups C1, C4, C7, M3, C2, M6, M4, C6, M2, C3, M7, M1, C5, M5.
      {kMbs, U, "partPairConnectorJ_Mass_F_1", 567, 0.0},
      {kMbs, U, "partPairConnector1_2_3_J_Mass_F_1", 573, 0.0},
      {kMbs, U, "singleMass1_2_Atp_1_M_1", 588, 0.0},
      {kMbs, U, "singleMassAtp_1_F_1", 633, 0.0},
      {kMbs, U, "singleMass1_2_3_4_Atp_1_M_3", 650, 0.0},
      {kDsl, U, "partPairConnectorJ_Mass_F_1", 651, 0.0},
      {kDsl, U, "singleMass1_2_3_4_Atp_1_M_3", 734, 0.0},
      // Outputs: joint subtrees of 39.
      {jointPath(1), Y, "actuatorJ1_F_1", 0, kNaN},
      {jointPath(1), Y, "actuatorJ2_M_3", 11, kNaN},
      {actuatorPath(1), Y, "J1_M_1", 12, kNaN},
      {actuatorPath(1), Y, "J2_M_1", 15, kNaN},
      {actuatorPath(1), Y, "J1_F_1", 18, kNaN},
      {actuatorPath(1), Y, "J2_F_3", 23, kNaN},
      {actuatorPath(1), Y, "orientationIn11_1", 24, kNaN},
      {actuatorPath(1), Y, "orientationIn13_2", 31, kNaN},
      {actuatorPath(1), Y, "angVelocityIn13", 35, kNaN},
      {materialPath(1), Y, "torque1", 36, kNaN},
      {jointPath(3), Y, "actuatorJ2_F_1", 78, kNaN},
      {jointPath(3), Y, "actuatorJ1_F_1", 84, kNaN},
      {materialPath(7), Y, "torque3", 272, kNaN},
      // mbs1: frame groups in the group order, then the mass centres.
      {kMbs, Y, "partPairConnectorJ_Mass_Pos_1", 273, kNaN},
      {kMbs, Y, "partPairConnector1_2_3_J_Mass_Pos_1", 288, kNaN},
      {kMbs, Y, "singleMass1_2_Atp_1_Pos_1", 318, kNaN},
      {kMbs, Y, "singleMass1_2_3_4_Atp_1_Ome_3", 482, kNaN},
      {kMbs, Y, "singleMassmcPosition_1", 483, kNaN},
      {kMbs, Y, "singleMass1_2_3_4_5_6_mcOrientation_4", 531, kNaN},
      // mbs1_dsl: per element connector frame, mass centre, attachment frame.
      {kDsl, Y, "partPairConnectorJ_Mass_Pos_1", 532, kNaN},
      {kDsl, Y, "singleMassmcPosition_1", 547, kNaN},
      {kDsl, Y, "singleMassAtp_1_Pos_1", 554, kNaN},
      {kDsl, Y, "partPairConnector1_J_Mass_Pos_1", 569, kNaN},
      {kDsl, Y, "singleMass1_2_3_4_5_6_Atp_1_Ome_3", 790, kNaN},
  };
  for (const Var& v : vars) {
    SCOPED_TRACE(v.path + " " + v.name);
    const int32_t index = m.index(v.path, v.table, v.name);
    EXPECT_EQ(index, v.index);
    if (index == v.index && !std::isnan(v.initial)) {
      EXPECT_EQ(*m.table(v.table)[index].defaultValue, v.initial);
    }
  }
  // Only the actuators' six identity entries default to 1.
  double total = 0.0;
  for (int32_t i = 0; i < m.length(Table::Inputs); ++i) total += *m.table(Table::Inputs)[i].defaultValue;
  EXPECT_EQ(total, 7 * 6);
  for (Table t : plugintest::kAllTables)
    for (int32_t i = 0; i < m.length(t); ++i)
      EXPECT_STREQ(m.table(t)[i].unit, "") << plugintest::tableName(t) << " " << i;
}

// The derivative vector at the initial state (every angle 0.05, at rest):
// each spring gives 10 * 0.05 = 0.5 against the joint, gravity a little with it.
TEST_F(Beamrig, DerivativesAtTheInitialState) {
  const std::vector<double> dx = m.derivatives(m.x, 0.0);
  const double expected[14] = {0, 0.00254817, 0, -0.000399983, 0, -0.000401436, 0,
                               -0.000399941, 0, -0.000395514, 0, -0.000388188, 0, -10.0004};
  for (int i = 0; i < 14; ++i) {
    if (expected[i] == 0.0) {
      EXPECT_EQ(dx[static_cast<std::size_t>(i)], 0.0) << i;
    } else {
      EXPECT_NEAR(dx[static_cast<std::size_t>(i)], expected[i], 6e-6 * std::fabs(expected[i])) << i;
    }
  }
  m.evaluateOutputs(m.x, 0.0);
  for (int k = 1; k <= kJoints; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(out(materialPath(k), "torque1"), 0.5, 1e-12);
    EXPECT_EQ(in(actuatorPath(k), "M_in11"), out(materialPath(k), "torque1"));
    for (const char* zero : {"torque2", "torque3"}) EXPECT_EQ(out(materialPath(k), zero), 0.0);
  }
}

// The mass matrix, seen through the plug-in: raising the stiffness of joint
// j by 1 adds -alpha_j to Q(j) alone, so the change of the accelerations is
// column j of M^-1 times -alpha_j.
TEST_F(Beamrig, MassMatrixFromTheResponseToEachSpring) {
  const std::vector<double> x = m.x;
  const std::vector<double> base = m.derivatives(x, 0.0);
  Matrix inv{};
  for (int j = 1; j <= kJoints; ++j) {
    double& c = par(materialPath(j), "c");
    c += 1.0;
    const std::vector<double> raised = m.derivatives(x, 0.0);
    c -= 1.0;
    for (int i = 1; i <= kJoints; ++i)
      inv[i - 1][j - 1] = -(raised[2 * i - 1] - base[2 * i - 1]) / 0.05;
  }
  const Matrix M = inverse(inv);
  EXPECT_NEAR(M[0][0], 0.350000904, 1e-9);
  const Matrix want = massMatrix(x, 0.0005);
  for (int i = 0; i < kJoints; ++i)
    for (int j = 0; j < kJoints; ++j) EXPECT_NEAR(M[i][j], want[i][j], 1e-10) << i << "," << j;
}

// The equations read the masses of "mbs1_dsl", which every evaluation copies
// from "mbs1": a mass written into the copy does not act, one written into
// "mbs1" acts from the next evaluation on.
TEST_F(Beamrig, MassesActThroughTheirCouplings) {
  const std::vector<double> base = m.derivatives(m.x, 0.0);
  par(kDsl, "singleMass1_2_3_4_5_6_massSingleElement") = 1.0;
  EXPECT_EQ(m.derivatives(m.x, 0.0), base);
  par(kMbs, "singleMass1_2_3_4_5_6_massSingleElement") = 0.001;
  const std::vector<double> heavier = m.derivatives(m.x, 0.0);
  EXPECT_NE(heavier[13], base[13]);
  EXPECT_EQ(par(kDsl, "singleMass1_2_3_4_5_6_massSingleElement"), 0.001);
}

// The accelerations have no velocity-product terms: without dampers the
// rates do not act at all, not even on a bent beam spinning at joint 1.
TEST_F(Beamrig, RatesActOnlyThroughTheDampers) {
  for (int k = 1; k <= kJoints; ++k) par(materialPath(k), "d") = 0.0;
  const std::vector<double> angles = {0.4, 0.3, -0.2, 0.5, 0.1, 0.3, 0.2};
  const std::vector<double> still = m.derivatives(state(angles, {}), 0.0);
  const std::vector<double> spinning = m.derivatives(state(angles, {5.0}), 0.0);
  const std::vector<double> moving =
      m.derivatives(state(angles, {1.0, -2.0, 3.0, 0.5, -1.5, 2.5, 4.0}), 0.0);
  for (int k = 0; k < kJoints; ++k) {
    EXPECT_EQ(spinning[2 * k + 1], still[2 * k + 1]) << k;
    EXPECT_EQ(moving[2 * k + 1], still[2 * k + 1]) << k;
  }
  EXPECT_EQ(spinning[0], 5.0);
}

// Without masses and dampers the beam is a set of linear springs on a
// constant mass matrix: the right-hand side is odd and the energy
// 1/2 qd^T M qd + 1/2 c sum q^2 is conserved.
TEST_F(Beamrig, WithoutMassesAndDampingEnergyIsConserved) {
  for (int k = 1; k <= kJoints; ++k) {
    par(kMbs, "singleMass" + suffix(k) + "massSingleElement") = 0.0;
    par(materialPath(k), "d") = 0.0;
  }
  const std::vector<double> x = state({0.1, -0.05, 0.2, 0.03, -0.15, 0.07, 0.12},
                                      {0.3, -0.2, 0.1, 0.0, 0.5, -0.4, 0.25});
  std::vector<double> minus = x;
  for (double& v : minus) v = -v;
  const std::vector<double> f = m.derivatives(x, 0.0);
  const std::vector<double> g = m.derivatives(minus, 0.0);
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(g[i], -f[i], 1e-12 * (1.0 + std::fabs(f[i]))) << i;

  const Matrix M = massMatrix(x, 0.0);
  auto energy = [&M](const std::vector<double>& s) {
    double e = 0.0;
    for (int i = 0; i < kJoints; ++i) {
      e += 0.5 * 10.0 * s[2 * i] * s[2 * i];
      for (int j = 0; j < kJoints; ++j) e += 0.5 * s[2 * i + 1] * M[i][j] * s[2 * j + 1];
    }
    return e;
  };
  std::vector<double> s = x;
  const double e0 = energy(s);
  double worst = 0.0;
  plugintest::rk4(m, s, 0.0, 2.0, 1e-3, [&](double, const std::vector<double>& now) {
    worst = std::max(worst, std::fabs(energy(now) - e0));
  });
  EXPECT_LT(worst, 1e-7 * e0);
  EXPECT_GT(std::fabs(s[0] - x[0]), 1e-3) << "the beam moved";
}

// With its dampers the beam comes to rest where every spring holds the
// gravity moment of the elements beyond its joint: c q_i = G_i(q) with
// G_i = -9.81 m sum over k >= i of (C_y(k) - P_y(i)).
TEST_F(Beamrig, DampedRunSettlesToTheStaticSag) {
  std::vector<double> sag(2 * kJoints, 0.0);
  for (int iteration = 0; iteration < 20; ++iteration) {
    const Geometry g = geometry(sag);
    for (int i = 1; i <= kJoints; ++i) {
      double G = 0.0;
      for (int k = i; k <= kJoints; ++k) G += -9.81 * 0.0005 * (g.cy[k] - g.py[i]);
      sag[static_cast<std::size_t>(2 * (i - 1))] = G / 10.0;
    }
  }
  EXPECT_NEAR(sag[0], 9.81 * 0.0005 * 0.098 / 10.0, 1e-9) << "about 4.8e-5 at the clamp";

  // The spring reads its angle through acos of the cosine, which resolves an
  // angle theta only to about 1e-16 / theta: near the outer joints' 1e-6 rad
  // the resting state is known to a few 1e-10.
  std::vector<double> s = m.x;
  plugintest::rk4(m, s, 0.0, 60.0, 0.005, [](double, const std::vector<double>&) {});
  for (std::size_t i = 0; i < s.size(); i += 2) {
    EXPECT_NEAR(s[i], sag[i], 5e-10) << "angle " << i / 2 + 1;
    EXPECT_NEAR(s[i + 1], 0.0, 2e-9) << "rate " << i / 2 + 1;
  }
}

// Frames and mass centres of a straight beam at rest.
TEST_F(Beamrig, StraightBeamOutputs) {
  m.evaluateOutputs(std::vector<double>(14, 0.0), 0.0);
  for (int k = 1; k <= kJoints; ++k) {
    SCOPED_TRACE(k);
    for (const std::string& block : {kDsl, kMbs}) {
      EXPECT_EQ(out(block, attachment(k, "Pos_1")), 0.0);
      EXPECT_NEAR(out(block, attachment(k, "Pos_2")), 0.002 - 0.004 * (k - 1), 1e-15);
      EXPECT_EQ(out(block, attachment(k, "Pos_3")), 0.0);
      const std::string mc = "singleMass" + suffix(k) + "mc";
      EXPECT_NEAR(out(block, mc + "Position_2"), -0.004 * (k - 1), 1e-15);
      for (int q = 1; q <= 3; ++q) {
        const double v = out(block, mc + "Orientation_" + std::to_string(q));
        EXPECT_EQ(v, 0.0);
        EXPECT_TRUE(std::signbit(v)) << q;
      }
      EXPECT_EQ(out(block, mc + "Orientation_4"), 1.0);
    }
  }
}

// Element 1 turned by 0.3 at rate 0.5, element 2 by a further 0.2 at 0.7.
TEST_F(Beamrig, BentBeamFramesAndJointLoads) {
  m.evaluateOutputs(state({0.3, 0.2}, {0.5, 0.7}), 0.0);
  const double c = std::cos(0.5), s = std::sin(0.5);
  // The attachment frame of element 2 and every copy of it.
  struct Place {
    std::string path, name;
    bool output;
  };
  const Place places[] = {{kDsl, attachment(2, ""), true},
                          {kMbs, attachment(2, ""), true},
                          {jointPath(2), "actuatorJ2_", false},
                          {actuatorPath(2), "J2_", false}};
  for (const Place& p : places) {
    SCOPED_TRACE(p.path + " " + p.name);
    auto v = [&](const std::string& c) -> double {
      return p.output ? out(p.path, p.name + c) : in(p.path, p.name + c);
    };
    EXPECT_NEAR(v("Pos_2"), -0.00182135, 5e-9);
    EXPECT_NEAR(v("Pos_3"), -0.00118208, 5e-9);
    const double A[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    for (int r = 1; r <= 3; ++r)
      for (int col = 1; col <= 3; ++col)
        EXPECT_NEAR(v("Ori_" + std::to_string(r) + "_" + std::to_string(col)), A[3 * (r - 1) + col - 1],
                    1e-15);
    EXPECT_DOUBLE_EQ(v("Ome_1"), 1.2);
    EXPECT_EQ(v("Ome_2"), 0.0);
  }
  EXPECT_NEAR(out(kDsl, "singleMass1_mcPosition_2"), -0.00357651, 5e-9);
  EXPECT_NEAR(out(kDsl, "singleMass1_mcPosition_3"), -0.00214093, 5e-9);
  EXPECT_NEAR(out(kDsl, "singleMass1_mcOrientation_1"), std::sin(0.25), 1e-15);
  EXPECT_NEAR(out(kDsl, "singleMass1_mcOrientation_4"), std::cos(0.25), 1e-15);
  // The connector frame of element 3 sits on element 2.
  EXPECT_NEAR(in(jointPath(3), "actuatorJ1_Ori_2_3"), s, 1e-15);
  EXPECT_DOUBLE_EQ(in(actuatorPath(3), "J1_Ome_1"), 1.2);
  EXPECT_NEAR(out(kMbs, connector(3, "Pos_3")), -0.004 * (std::sin(0.3) + std::sin(0.5)), 1e-15);

  // Joint 2 turned by 0.2 at 0.7 relative to element 1.
  EXPECT_NEAR(out(actuatorPath(2), "orientationIn13_2"), -std::sin(0.2), 1e-15);
  EXPECT_NEAR(out(actuatorPath(2), "orientationIn12_3"), std::sin(0.2), 1e-15);
  EXPECT_NEAR(in(materialPath(2), "deltaOri2_2"), std::cos(0.2), 1e-15);
  EXPECT_NEAR(out(actuatorPath(2), "angVelocityIn11"), 0.7, 1e-15);
  EXPECT_EQ(in(materialPath(2), "deltaOme1"), out(actuatorPath(2), "angVelocityIn11"));
  const double torque = 10.0 * 0.2 + 1.0 * 0.7;
  EXPECT_NEAR(out(materialPath(2), "torque1"), torque, 1e-12);
  // The torque acts on element 1 (through the connector frame of element 2)
  // and, reversed, on element 2; no forces anywhere.
  EXPECT_NEAR(in(kDsl, connector(2, "M_1")), torque, 1e-12);
  EXPECT_NEAR(in(kDsl, attachment(2, "M_1")), -torque, 1e-12);
  EXPECT_NEAR(out(jointPath(2), "actuatorJ2_M_1"), -torque, 1e-12);
  for (int k = 1; k <= kJoints; ++k)
    for (const char* f : {"F_1", "F_2", "F_3"}) {
      EXPECT_EQ(in(kDsl, connector(k, f)), 0.0) << k;
      EXPECT_EQ(in(kDsl, attachment(k, f)), 0.0) << k;
    }
}

// Between output times only the first three stages run: what only outputs
// need keeps the value of the last output evaluation.
TEST_F(Beamrig, OutputOnlyValuesWaitForOutputsND) {
  const std::vector<double> a = state({0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, {});
  const std::vector<double> b = state({0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2}, {});
  m.evaluateOutputs(a, 0.0);
  const double tipA = out(kDsl, attachment(7, "Pos_3"));
  const double r12A = out(actuatorPath(4), "orientationIn12_3");
  m.derivatives(b, 0.0);
  EXPECT_EQ(out(kDsl, attachment(7, "Pos_3")), tipA);
  EXPECT_EQ(out(actuatorPath(4), "orientationIn12_3"), r12A);
  EXPECT_NEAR(out(kDsl, attachment(7, "Ori_2_2")), std::cos(1.4), 1e-15);
  EXPECT_NEAR(out(materialPath(4), "torque1"), 2.0, 1e-12);
  m.evaluateOutputs(b, 0.0);
  EXPECT_LT(out(kDsl, attachment(7, "Pos_3")), tipA);
  EXPECT_NEAR(out(actuatorPath(4), "orientationIn12_3"), std::sin(0.2), 1e-15);
}

// The joint angle from a relative orientation, including the degenerate
// projections where the law's divisor is zero.
TEST(BeamrigJointLaw, AngleFromRelativeOrientation) {
  struct Case {
    const char* what;
    double r31, r32, r33;
    double angle;
  };
  const Case cases[] = {
      {"turned by 0.3", 0.0, -std::sin(0.3), std::cos(0.3), 0.3},
      {"turned by -1.2", 0.0, std::sin(1.2), std::cos(1.2), -1.2},
      {"turned by 4.0 wraps", 0.0, -std::sin(4.0), std::cos(4.0), 4.0 - 2 * kPi},
      {"half turn is +pi", 0.0, 0.0, -1.0, kPi},
      {"tiny angle is exactly 0", 0.0, -1e-9, std::cos(1e-9), 0.0},
      {"no projection, cosine term negative", 1.0, 0.0, -0.5, kPi},
      {"no projection, cosine term positive", 1.0, 0.0, 0.5, 0.0},
      {"no projection, cosine term zero", -1.0, 0.0, 0.0, 0.0},
      {"no projection, cosine term NaN", 1.0, 0.0, kNaN, 0.0},
      {"no projection, sign from R32", 1.0, 0.3, -0.5, -kPi},
      {"no projection, negative R32", 1.0, -0.3, -0.5, kPi},
      {"undefined projection", kNaN, 0.3, -0.5, -kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double a = beamrig::jointAngle(c.r31, c.r32, c.r33);
    EXPECT_NEAR(a, c.angle, 1e-12);
    if (c.angle == 0.0 || std::fabs(c.angle) == kPi) {
      EXPECT_EQ(std::fabs(a), std::fabs(c.angle)) << "exact";
    }
  }
  EXPECT_EQ(beamrig::jointTorque(10.0, 1.0, 0.05, 0.0), 0.5);
}

// Through the plug-in: an angle of 4.0 acts like 4.0 - 2 pi in the spring;
// a non-finite angle evaluates without a fault and flows into the states.
TEST_F(Beamrig, SpringSeesTheWrappedAngle) {
  m.evaluateOutputs(state({0.0, 0.0, 4.0}, {}), 0.0);
  EXPECT_NEAR(out(materialPath(3), "torque1"), 10.0 * (4.0 - 2 * kPi), 1e-9);
  EXPECT_NEAR(out(materialPath(2), "torque1"), 0.0, 1e-15);

  const std::vector<double> dx =
      m.derivatives(state({0.0, std::numeric_limits<double>::infinity()}, {}), 0.0);
  EXPECT_TRUE(std::isnan(dx[3]));
}

}  // namespace
