// beamrig: a horizontal cantilever beam that bends under gravity, cut into
// seven rigid elements joined by revolute joints about the world x axis.
// Each joint has an actuator block that measures the relative rotation of
// its two frames and distributes the joint moment onto them, and a material
// block with a torsional spring and damper. The multibody block "mbs1_dsl"
// holds the seven joint angles and rates and the equations of motion;
// "mbs1" wraps it.
//
// All indices into the stores come from beamrig_layout.h and are fixed at
// compile time: the per-joint code below is unrolled over k = 1..7, so every
// stage is straight-line code over fixed store elements.
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "beamrig_layout.h"
#include "joint_law.h"
#include "model_interface.h"
#include "modelframe/frame.h"
#include "modelframe/orientation.h"

namespace {

using namespace beamrig::layout;

// Calls f(std::integral_constant<int, I>) for I = 0 .. N-1, unrolled.
template <int N, class F>
inline void unroll(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
  }(std::make_integer_sequence<int, N>{});
}

// Geometry of the beam (metres, kilograms, seconds).
constexpr double kClampY = 0.002;         // joint point of element 1
constexpr double kElementLength = 0.004;  // joint to next joint, along the element's -y axis
constexpr double kCentreOffset = 0.002;   // joint to mass centre, along the element's -y axis
constexpr double kInertia = 0.05;         // about the element's x axis through its mass centre
constexpr double kGravity = 9.81;         // along world -z

constexpr double kStiffness = 10.0;
constexpr double kDamping = 1.0;
constexpr double kElementMass = 0.0005;
constexpr double kInitialAngle = 0.05;

constexpr auto makeParameterDefaults() {
  std::array<double, kParameterCount> p{};
  for (int k = 1; k <= kJoints; ++k) {
    p[parStiffness(k)] = kStiffness;
    p[parDamping(k)] = kDamping;
    p[parMbsMass(k)] = kElementMass;
    p[parDslMass(k)] = 0.0;  // a coupled copy: holds its source's value after set_p
  }
  return p;
}

constexpr auto makeStateDefaults() {
  std::array<double, kStateCount> x{};
  for (int k = 1; k <= kJoints; ++k) {
    x[stAngle(k)] = kInitialAngle;
    x[stRate(k)] = 0.0;
  }
  return x;
}

// The actuators' frame inputs start as identity orientations.
constexpr auto makeInputDefaults() {
  std::array<double, kInputCount> u{};
  for (int k = 1; k <= kJoints; ++k)
    for (int side = 1; side <= 2; ++side)
      for (int i = 1; i <= 3; ++i) u[inActuatorFrame(k, side, ori(i, i))] = 1.0;
  return u;
}

struct Beamrig {
  static inline constinit std::array<double, kStateCount> Vx{};
  static inline constinit std::array<double, kStateCount> Vdx{};
  static inline constinit std::array<double, kStateCount> x_default = makeStateDefaults();
  static inline constinit std::array<double, kOutputCount> Vy{};
  static inline constinit std::array<double, kInputCount> Vu{};
  static constexpr std::array<double, kInputCount> u_default = makeInputDefaults();
  static inline constinit std::array<double, kParameterCount> Vp{};
  static inline constinit std::array<double, kParameterCount> p_default = makeParameterDefaults();

  static constexpr int32_t kExternalParameters = 0;
  static constexpr int32_t kExternalInputs = 0;
  static constexpr int32_t kExternalOutputs = 0;

  // Values one stage leaves for the later ones.
  struct Work {
    double c[kJoints + 1], s[kJoints + 1];  // cos, sin of element k's absolute angle; [0] the clamp
    double omega[kJoints + 1];              // element k's absolute rate; [0] the clamp
    double py[kJoints + 2], pz[kJoints + 2];  // joint points P(1..8)
    double cy[kJoints + 1], cz[kJoints + 1];  // mass centres C(1..7)
    double L[kJoints + 1][kJoints + 1];       // Cholesky factor of the mass matrix (1-based, lower)
    double R[kJoints + 1][4][4];              // relative orientation of joint k (1-based)
  };
  static inline constinit Work work{};

  // --- writers of one value into every entry wired to it ---

  // Frame component C of a frame: the output of "mbs1_dsl", its copy in
  // "mbs1", and the frame inputs of the joint's "jointWithMass" and
  // "actuator" blocks (J1 for a connector frame, J2 for an attachment frame).
  template <bool Mass, int K, int C>
  static void frame(double v) {
    constexpr int side = Mass ? 2 : 1;
    constexpr int dslOut = outDslFrame(Mass, K, C), mbsOut = outMbsFrame(Mass, K, C);
    constexpr int jointIn = inJointFrame(K, side, C), actuatorIn = inActuatorFrame(K, side, C);
    Vy[dslOut] = v;
    Vy[mbsOut] = v;
    Vu[jointIn] = v;
    Vu[actuatorIn] = v;
  }

  // Force component F of the actuator's output to frame J<Side> of joint K,
  // on its way through "jointWithMass", "mbs1" and "mbs1_dsl" (J1 feeds the
  // connector group, J2 the attachment group).
  template <int K, int Side, int F>
  static void load(double v) {
    constexpr bool mass = Side == 2;
    constexpr int actuatorOut =
        F < 3 ? outActuatorForce(K, Side, F + 1) : outActuatorMoment(K, Side, F - 2);
    constexpr int jointOut = outJointForce(K, Side, F);
    constexpr int mbsIn = inMbs(false, mass, K, F), dslIn = inMbs(true, mass, K, F);
    Vy[actuatorOut] = v;
    Vy[jointOut] = v;
    Vu[mbsIn] = v;
    Vu[dslIn] = v;
  }

  // Orientation matrix of element k: rows are its axes in world coordinates.
  template <bool Mass, int K, int E>
  static void orientation() {
    const double c = work.c[E], s = work.s[E];
    frame<Mass, K, ori(1, 1)>(1.0);
    frame<Mass, K, ori(1, 2)>(0.0);
    frame<Mass, K, ori(1, 3)>(0.0);
    frame<Mass, K, ori(2, 1)>(0.0);
    frame<Mass, K, ori(2, 2)>(c);
    frame<Mass, K, ori(2, 3)>(s);
    frame<Mass, K, ori(3, 1)>(0.0);
    frame<Mass, K, ori(3, 2)>(-s);
    frame<Mass, K, ori(3, 3)>(c);
  }

  // Relative orientation entry R(r, c) of joint K and its copy into the
  // material block.
  template <int K, int Row, int Col>
  static void relativeOrientation() {
    const double v = work.R[K][Row][Col];
    Vy[outRelativeOri(K, Row, Col)] = v;
    Vu[inDeltaOri(K, Row, Col)] = v;
  }

  // Relative angular velocity w(i) of joint K in J1's axes, with its copy.
  template <int K, int I>
  static void relativeRate() {
    const auto& R = work.R[K];
    const double w = ((R[1][I] * Vu[inActuatorFrame(K, 2, ome(1))] +
                       R[2][I] * Vu[inActuatorFrame(K, 2, ome(2))]) +
                      R[3][I] * Vu[inActuatorFrame(K, 2, ome(3))]) -
                     Vu[inActuatorFrame(K, 1, ome(I))];
    Vy[outRelativeOme(K, I)] = w;
    Vu[inDeltaOme(K, I)] = w;
  }

  // Reaction on J2, in J2's axes: -R(row, .) times the joint force or moment.
  template <int K, int Row, bool Moment>
  static double reaction() {
    const auto& R = work.R[K];
    constexpr auto in = Moment ? inMomentIn : inForceIn;
    return -((R[Row][1] * Vu[in(K, 1)] + R[Row][2] * Vu[in(K, 2)]) + R[Row][3] * Vu[in(K, 3)]);
  }

  // World x moment about P(I) of the loads on a frame of element Owner whose
  // origin is P(Owner) and whose axes are turned by (c, s) about x: the
  // frame's own x moment plus the moment of its force.
  template <bool Mass, int Owner, int I>
  static double frameMoment(double c, double s) {
    constexpr int f2 = inMbs(true, Mass, Owner, force(2));
    constexpr int f3 = inMbs(true, Mass, Owner, force(3));
    constexpr int m1 = inMbs(true, Mass, Owner, moment(1));
    const double fy = c * Vu[f2] - s * Vu[f3];
    const double fz = s * Vu[f2] + c * Vu[f3];
    const double ry = work.py[Owner] - work.py[I];
    const double rz = work.pz[Owner] - work.pz[I];
    return Vu[m1] + (ry * fz - rz * fy);
  }

  // --- parameters ---

  static void writeBuiltInParameters() {
    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      Vp[parStiffness(k)] = kStiffness;
      Vp[parDamping(k)] = kDamping;
      Vp[parMbsMass(k)] = kElementMass;
    });
  }

  // The equations read the masses from "mbs1_dsl" only.
  static void evalParameterCouplings() {
    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      Vp[parDslMass(k)] = Vp[parMbsMass(k)];
    });
  }

  // --- stages ---

  static void writeConstants() {
    // The clamp frame: fixed, unrotated, at rest.
    unroll<kFrameSize>([](auto c) {
      constexpr int C = decltype(c)::value;
      constexpr double v = C == pos(2) ? kClampY
                           : (C == ori(1, 1) || C == ori(2, 2) || C == ori(3, 3)) ? 1.0
                                                                                   : 0.0;
      frame<false, 1, C>(v);
    });
    // The joints transmit no force and turn about x only.
    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      Vy[outTorque(k, 2)] = 0.0;
      Vy[outTorque(k, 3)] = 0.0;
      Vu[inMomentIn(k, 2)] = 0.0;
      Vu[inMomentIn(k, 3)] = 0.0;
      Vu[inForceIn(k, 1)] = 0.0;
      Vu[inForceIn(k, 2)] = 0.0;
      Vu[inForceIn(k, 3)] = 0.0;
    });
  }

  // Kinematics, frames, the fixed parts of the joints, the mass matrix and
  // its factor.
  static void stageND(double /*t*/) {
    double phi = 0.0, rate = 0.0;
    work.c[0] = 1.0;
    work.s[0] = 0.0;
    work.omega[0] = 0.0;
    work.py[1] = kClampY;
    work.pz[1] = 0.0;
    unroll<kJoints>([&](auto i) {
      constexpr int k = decltype(i)::value + 1;
      phi = phi + Vx[stAngle(k)];
      rate = rate + Vx[stRate(k)];
      const double c = std::cos(phi), s = std::sin(phi);
      work.c[k] = c;
      work.s[k] = s;
      work.omega[k] = rate;
      work.py[k + 1] = work.py[k] - kElementLength * c;
      work.pz[k + 1] = work.pz[k] - kElementLength * s;
      work.cy[k] = work.py[k] - kCentreOffset * c;
      work.cz[k] = work.pz[k] - kCentreOffset * s;
      Vdx[stAngle(k)] = Vx[stRate(k)];

      // Attachment frame of element k, and the connector frame on element
      // k-1 (the clamp frame of element 1 is constant).
      orientation<true, k, k>();
      frame<true, k, ome(1)>(rate);
      frame<true, k, ome(2)>(0.0);
      frame<true, k, ome(3)>(0.0);
      if constexpr (k >= 2) {
        orientation<false, k, k - 1>();
        frame<false, k, ome(1)>(work.omega[k - 1]);
      }
    });

    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      // R = A2 * A1^T from the actuator's frame inputs.
      constexpr int a1 = inActuatorFrame(k, 1, ori(1, 1));
      constexpr int a2 = inActuatorFrame(k, 2, ori(1, 1));
      auto& R = work.R[k];
      unroll<9>([&](auto rc) {
        constexpr int r = decltype(rc)::value / 3, c = decltype(rc)::value % 3;
        R[r + 1][c + 1] = (Vu[a2 + 3 * r] * Vu[a1 + 3 * c] + Vu[a2 + 3 * r + 1] * Vu[a1 + 3 * c + 1]) +
                          Vu[a2 + 3 * r + 2] * Vu[a1 + 3 * c + 2];
      });
      relativeOrientation<k, 3, 2>();
      // Force components the equations of motion read.
      load<k, 2, force(2)>(reaction<k, 2, false>());
      if constexpr (k >= 2) {
        load<k, 1, force(2)>(Vu[inForceIn(k, 2)]);
        load<k, 1, force(3)>(Vu[inForceIn(k, 3)]);
      }
    });

    // Mass matrix M(i, j) = sum over k >= max(i, j) of
    // [inertia + m(k) (C(k) - P(i)) . (C(k) - P(j))], and its Cholesky factor
    // L L^T, column by column.
    double M[kJoints + 1][kJoints + 1];
    unroll<kJoints>([&](auto ii) {
      constexpr int i = decltype(ii)::value + 1;
      unroll<i>([&](auto jj) {
        constexpr int j = decltype(jj)::value + 1;
        double sum = 0.0;
        unroll<kJoints - i + 1>([&](auto kk) {
          constexpr int k = decltype(kk)::value + i;
          const double m = Vp[parDslMass(k)];
          const double lever = (work.cy[k] - work.py[i]) * (work.cy[k] - work.py[j]) +
                               (work.cz[k] - work.pz[i]) * (work.cz[k] - work.pz[j]);
          sum = sum + (kInertia + m * lever);
        });
        M[i][j] = sum;
      });
    });
    auto& L = work.L;
    unroll<kJoints>([&](auto jj) {
      constexpr int j = decltype(jj)::value + 1;
      double diagonal = M[j][j];
      unroll<j - 1>([&](auto mm) {
        constexpr int m = decltype(mm)::value + 1;
        diagonal = diagonal - L[j][m] * L[j][m];
      });
      L[j][j] = std::sqrt(diagonal);
      unroll<kJoints - j>([&](auto ii) {
        constexpr int i = decltype(ii)::value + j + 1;
        double v = M[i][j];
        unroll<j - 1>([&](auto mm) {
          constexpr int m = decltype(mm)::value + 1;
          v = v - L[i][m] * L[j][m];
        });
        L[i][j] = v / L[j][j];
      });
    });
  }

  static void stageD(double* /*u*/, double /*t*/) {
    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      Vy[outRelativeOri(k, 1, 1)] = work.R[k][1][1];
      Vy[outRelativeOri(k, 3, 1)] = work.R[k][3][1];
      Vy[outRelativeOri(k, 3, 3)] = work.R[k][3][3];
    });
  }

  // Joint torques, their way to the multibody block, the generalised forces
  // and the accelerations.
  static void stageS(double* /*u*/, double /*t*/) {
    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      Vu[inDeltaOri(k, 1, 1)] = Vy[outRelativeOri(k, 1, 1)];
      Vu[inDeltaOri(k, 3, 1)] = Vy[outRelativeOri(k, 3, 1)];
      Vu[inDeltaOri(k, 3, 3)] = Vy[outRelativeOri(k, 3, 3)];
      relativeRate<k, 1>();
      const double alpha = beamrig::jointAngle(Vu[inDeltaOri(k, 3, 1)], Vu[inDeltaOri(k, 3, 2)],
                                               Vu[inDeltaOri(k, 3, 3)]);
      const double torque = beamrig::jointTorque(Vp[parStiffness(k)], Vp[parDamping(k)], alpha,
                                                 Vu[inDeltaOme(k, 1)]);
      Vy[outTorque(k, 1)] = torque;
      Vu[inMomentIn(k, 1)] = torque;
      load<k, 2, moment(1)>(reaction<k, 1, true>());
      load<k, 2, force(3)>(reaction<k, 3, false>());
      if constexpr (k >= 2) load<k, 1, moment(1)>(Vu[inMomentIn(k, 1)]);
    });

    // Generalised force of joint i: the x moments of the frames fixed on
    // elements k >= i (attachment frame of k, connector frame of k+1), the
    // x moments of their forces about P(i), and gravity on the elements.
    double Q[kJoints + 1];
    unroll<kJoints>([&](auto ii) {
      constexpr int i = decltype(ii)::value + 1;
      double q = 0.0;
      unroll<kJoints - i + 1>([&](auto kk) {
        constexpr int k = decltype(kk)::value + i;
        const double c = work.c[k], s = work.s[k];
        q = q + frameMoment<true, k, i>(c, s);
        if constexpr (k < kJoints) q = q + frameMoment<false, k + 1, i>(c, s);
        q = q + (work.cy[k] - work.py[i]) * (-kGravity * Vp[parDslMass(k)]);
      });
      Q[i] = q;
    });

    // L z = Q, then L^T qdd = z.
    const auto& L = work.L;
    double z[kJoints + 1];
    unroll<kJoints>([&](auto ii) {
      constexpr int i = decltype(ii)::value + 1;
      double v = Q[i];
      unroll<i - 1>([&](auto mm) {
        constexpr int m = decltype(mm)::value + 1;
        v = v - L[i][m] * z[m];
      });
      z[i] = v / L[i][i];
    });
    double acceleration[kJoints + 2];
    unroll<kJoints>([&](auto ii) {
      constexpr int i = kJoints - decltype(ii)::value;
      double v = z[i];
      unroll<kJoints - i>([&](auto mm) {
        constexpr int m = decltype(mm)::value + i + 1;
        v = v - L[m][i] * acceleration[m];
      });
      acceleration[i] = v / L[i][i];
      Vdx[stRate(i)] = acceleration[i];
    });
  }

  // Positions, mass-centre orientations and the joint quantities that only
  // outputs show.
  static void stageOutputs(double /*t*/) {
    unroll<kJoints>([](auto i) {
      constexpr int k = decltype(i)::value + 1;
      const double py = work.py[k], pz = work.pz[k];
      frame<true, k, pos(1)>(0.0);
      frame<true, k, pos(2)>(py);
      frame<true, k, pos(3)>(pz);
      if constexpr (k >= 2) {
        frame<false, k, pos(1)>(0.0);
        frame<false, k, pos(2)>(py);
        frame<false, k, pos(3)>(pz);
        frame<false, k, ome(2)>(0.0);
        frame<false, k, ome(3)>(0.0);
      }

      constexpr int dslCentre = outDslCentre(k, 0), mbsCentre = outMbsCentre(k, 0);
      Vy[dslCentre] = Vy[mbsCentre] = 0.0;
      Vy[dslCentre + 1] = Vy[mbsCentre + 1] = work.cy[k];
      Vy[dslCentre + 2] = Vy[mbsCentre + 2] = work.cz[k];
      const double c = work.c[k], s = work.s[k];
      const auto q = modelframe::quaternionFromRotation(
          modelframe::RotationMatrix{1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c});
      modelframe::writeOrientationOutputs(&Vy[dslCentre + 3], q);
      modelframe::writeOrientationOutputs(&Vy[mbsCentre + 3], q);

      relativeOrientation<k, 1, 2>();
      relativeOrientation<k, 1, 3>();
      relativeOrientation<k, 2, 1>();
      relativeOrientation<k, 2, 2>();
      relativeOrientation<k, 2, 3>();
      relativeRate<k, 2>();
      relativeRate<k, 3>();

      constexpr int carried = inCarriedF(k, 1);
      Vu[carried] = Vu[carried + 1] = Vu[carried + 2] = 0.0;
      load<k, 1, force(1)>(Vu[inForceIn(k, 1)]);
      load<k, 1, moment(2)>(Vu[inMomentIn(k, 2)]);
      load<k, 1, moment(3)>(Vu[inMomentIn(k, 3)]);
      load<k, 2, force(1)>(reaction<k, 1, false>());
      load<k, 2, moment(2)>(reaction<k, 2, true>());
      load<k, 2, moment(3)>(reaction<k, 3, true>());
      if constexpr (k == 1) {
        // The clamp's connector frame takes no part in the equations.
        load<1, 1, moment(1)>(Vu[inMomentIn(1, 1)]);
        load<1, 1, force(2)>(Vu[inForceIn(1, 2)]);
        load<1, 1, force(3)>(Vu[inForceIn(1, 3)]);
      }
    });
  }
};

using Frame = modelframe::Frame<Beamrig>;

// --- block tree ---------------------------------------------------------------
// Name, then count and first index of the block's own parameters, inputs,
// outputs and states, then child count and first child. Leaves store the
// block index at which their children would have been placed.

constexpr const char* kJointNames[kJoints + 1] = {
    "",               "jointWithMass1", "jointWithMass2", "jointWithMass3",
    "jointWithMass4", "jointWithMass5", "jointWithMass6", "jointWithMass7"};

constexpr BlockEntry joint(int k) {
  return {kJointNames[k], 0, parStiffness(k), 30, jointInputs(k), 12, jointOutputs(k), 0, 0,
          2,              2 * k + 7};
}
constexpr BlockEntry actuator(int k) {
  return {"actuator", 0, parStiffness(k), 39, jointInputs(k) + 30, 24, jointOutputs(k) + 12, 0, 0,
          0,          2 * k + 9};
}
constexpr BlockEntry material(int k) {
  return {"materialCharacteristics", 2, parStiffness(k), 12, jointInputs(k) + 69, 3,
          jointOutputs(k) + 36,      0, 0,               0,  2 * k + 9};
}

constexpr BlockEntry kBlocks[] = {
    {"beamrig", 0, 0, 0, 0, 0, 0, 0, 0, 8, 1},
    joint(1),
    joint(2),
    joint(3),
    joint(4),
    joint(5),
    joint(6),
    joint(7),
    {"mbs1", 7, parMbsMass(1), 84, kMbsInputs, 259, kMbsOutputs, 0, 0, 1, 23},
    actuator(1),
    material(1),
    actuator(2),
    material(2),
    actuator(3),
    material(3),
    actuator(4),
    material(4),
    actuator(5),
    material(5),
    actuator(6),
    material(6),
    actuator(7),
    material(7),
    {"mbs1_dsl", 7, parDslMass(1), 84, kDslInputs, 259, kDslOutputs, 14, 0, 0, 24},
};
static_assert(std::size(kBlocks) == 24);

// Each table's length is the sum of the blocks' counts, and a block's own
// entries end where the next block in depth-first order begins.
constexpr bool blocksMatchTables() {
  int parameters = 0, inputs = 0, outputs = 0, states = 0;
  const int walk[] = {0, 1, 9, 10, 2, 11, 12, 3, 13, 14, 4, 15, 16,
                      5, 17, 18, 6, 19, 20, 7, 21, 22, 8, 23};
  for (int b : walk) {
    const BlockEntry& e = kBlocks[b];
    if (e.firstParameter != parameters || e.firstInput != inputs || e.firstOutput != outputs ||
        e.firstState != states)
      return false;
    parameters += e.parameterCount;
    inputs += e.inputCount;
    outputs += e.outputCount;
    states += e.stateCount;
  }
  return parameters == kParameterCount && inputs == kInputCount && outputs == kOutputCount &&
         states == kStateCount;
}
static_assert(blocksMatchTables(), "block table and variable tables disagree");

// --- variable tables ------------------------------------------------------------

template <class Names, std::size_t N>
constexpr std::array<VariableEntry, N> variables(double* values, const double* defaults,
                                                 int32_t kind) {
  static_assert(kNames<Names>.offsets.size() == N);
  std::array<VariableEntry, N> table{};
  for (std::size_t i = 0; i < N; ++i)
    table[i] = VariableEntry{kNames<Names>.at(i), "", values + i,
                             defaults != nullptr ? const_cast<double*>(defaults + i) : nullptr,
                             kind};
  return table;
}

constexpr int32_t kParameterKind = VARIABLE_KIND_PARAMETER_OR_STATE;

constexpr auto kParameters = variables<ParameterNames, kParameterCount>(
    Beamrig::Vp.data(), Beamrig::p_default.data(), kParameterKind);
constexpr auto kInputs = variables<InputNames, kInputCount>(
    Beamrig::Vu.data(), Beamrig::u_default.data(), VARIABLE_KIND_INPUT);
constexpr auto kOutputs = variables<OutputNames, kOutputCount>(
    Beamrig::Vy.data(), nullptr, VARIABLE_KIND_OUTPUT);
constexpr auto kStates = variables<StateNames, kStateCount>(
    Beamrig::Vx.data(), Beamrig::x_default.data(), kParameterKind);

// Working values: 961 reals (angles, levers, the mass matrix, its factor and
// the substitution vectors) and 77 case selectors (three range flags per
// joint for the angle, eight per element for the quaternion).
constexpr ModelDescriptor kDescriptor =
    Frame::descriptor(kBlocks, kParameters, kInputs, kOutputs, kStates,
                      modelframe::DescriptorCounts{.discreteStoreCount = 7 * 3 + 7 * 8,
                                                   .continuousStoreCount = 961});

}  // namespace

MODEL_FRAME_EXPORTS(kDescriptor)
