// Dazedidode: a toy in one plane. A sleeve slides down a fixed vertical pole
// and can tilt on it; a body hangs on the sleeve through a rotational spring.
// Friction between sleeve and pole grows with the square of the tilt; the
// sleeve lands on a stop and the body's beak hits the pole, both through a
// stiff spring with a damper that acts only while the contact closes.
//
// Generalised coordinates: sleeve travel x0, sleeve tilt x2, body angle
// relative to the sleeve x4 (x1, x3, x5 their rates). The first stage builds
// the kinematics and the Cholesky factors of the 3x3 mass matrix, the second
// the contact forces, the third the generalised forces and the accelerations.
//
// Arithmetic is written in the generated model's order (parentheses included):
// results must match it to the last bit.
#include <array>
#include <cmath>
#include <cstdint>

#include "model_interface.h"
#include "modelframe/frame.h"
#include "modelframe/model_source.h"
#include "modelframe/orientation.h"

namespace {

using modelframe::RotationMatrix;
using modelframe::fill;
using modelframe::vec3;

constexpr int32_t kParameter = VARIABLE_KIND_PARAMETER_OR_STATE;

// Contacts: spring stiffness and damping of the stop and of the beak.
constexpr double kContactStiffness = -1000000.0;
constexpr double kContactDamping = -3000.0;

struct Dazedidode {
  // Stores.
  static inline constinit std::array<double, 6> Vx{};
  static inline constinit std::array<double, 6> Vdx{};
  static inline constinit std::array<double, 6> x_default{};
  static inline constinit std::array<double, 100> Vy{};
  static inline constinit std::array<double, 27> Vu{};
  static constexpr std::array<double, 27> u_default{};
  static inline constinit std::array<double, 4> Vp{};
  // woodymass (mbs1), woodymass (mbs1_dsl, coupled copy), my0, my1.
  static inline constinit std::array<double, 4> p_default{0.05, 0.0, 0.7, 7e6};

  static constexpr int32_t kExternalParameters = 0;
  static constexpr int32_t kExternalInputs = 0;
  static constexpr int32_t kExternalOutputs = 0;

  // Working values carried from one stage to the next. The stages read
  // these, never the output or input entries (which the host may write).
  struct Work {
    double x2, x3, x4;        // states the third stage reads, as evalND saw them
    double s2, c2, s4, c4;
    double a, b;              // sleeve point in sleeve coordinates
    double r1, r3;            // sleeve position (x, z)
    double v1, v3;            // sleeve velocity (x, z)
    double theta;             // sleeve tilt angle
    double e1, e2, e3, e4;    // body rotation entries
    double p, q;              // body point in sleeve coordinates
    double beak1, beak3;      // beak position (x, z)
    double beakVel1, beakVel3;
    double h1, h2, e5, e6;    // mass matrix terms the forces reuse
    double L11, L21, L31, L22, L32, L33;
    double Frs, Frd, Fbs, Fbd;  // contact spring and damper forces
    double vr;                  // sleeve velocity along the pole
  };
  static inline constinit Work work{};

  static void writeBuiltInParameters() {
    Vp[0] = 0.05;  // woodymass
    Vp[3] = 7e6;   // my1
    Vp[2] = 0.7;   // my0
  }

  static void evalParameterCouplings() { Vp[1] = Vp[0]; }

  static void stageND(double /*t*/) {
    const double x0 = Vx[0], x1 = Vx[1], x2 = Vx[2], x3 = Vx[3], x4 = Vx[4], x5 = Vx[5];
    const double m = Vp[1];
    const double s2 = std::sin(x2);
    const double c2 = std::cos(x2);
    const double s4 = std::sin(x4);
    const double c4 = std::cos(x4);

    // Sleeve.
    const double a = c2 * 0.38 + x0 * c2;
    const double b = s2 * -0.38 + (-s2) * x0;
    const double r1 = s2 * a + c2 * b;
    const double r3 = b * (-s2) + a * c2;
    const double v1 = s2 * (x1 * c2) + c2 * ((-s2) * x1);
    const double v3 = (x1 * c2) * c2 + (-s2) * ((-s2) * x1);
    const double theta = std::asin(s2);

    // Body rotation and body point.
    const double e1 = s2 * (-s4) + c2 * c4;
    const double e2 = c2 * s4 + s2 * c4;
    const double e3 = c2 * (-s4) + (-s2) * c4;
    const double e4 = s4 * (-s2) + c2 * c4;
    const double p = (b + 0.005) * s4 + c4 * a;
    const double q = (c4 * (b + 0.005) + (-s4) * a) - (-0.025);

    // Beak.
    const double beak1 = (p + 0.02) * e2 + (q + -0.02) * e1;
    const double beak3 = (q + -0.02) * e3 + (p + 0.02) * e4;
    const double w = x5 + x3;
    const double g1 = (-s4) * ((x3 * -0.005) + (x1 * c2)) + c4 * ((-s2) * x1);
    const double g2 =
        (((-s2) * x1) * s4 + ((x3 * -0.005) + (x1 * c2)) * c4) + ((x3 + x5) * -0.025);
    const double beakVel1 = (0.02 * w + g2) * e2 + e1 * (g1 + 0.02 * w);
    const double beakVel3 = (0.02 * w + g2) * e4 + e3 * (g1 + 0.02 * w);

    // Mass matrix and its Cholesky factor.
    const double h1 = 0.005 * s4;
    const double h2 = (-0.005 * c4) - 0.025;
    const double e5 = (-s4 * c2) + (c4 * (-s2));
    const double e6 = (c2 * c4) + ((-s2) * s4);
    const double M11 =
        (e5 * (m * e5) + (((0.005 * c2) * c2) + ((-s2 * 0.005) * (-s2)))) + e6 * (e6 * m);
    const double M21 = (h2 * (e6 * m)) + ((m * e5) * h1);
    const double M31 = (e6 * m) * -0.025;
    const double M22 = (((h2 * m) * h2) + ((h1 * (h1 * m)) + 4e-06)) + 2e-05;
    const double M32 = ((h2 * m) * -0.025) + 2e-05;
    const double M33 = (-0.025 * (m * -0.025)) + 2e-05;
    const double L11 = std::sqrt(M11);
    const double L21 = M21 / L11;
    const double L31 = M31 / L11;
    const double L22 = std::sqrt(M22 - L21 * L21);
    const double L32 = (M32 - L21 * L31) / L22;
    const double L33 = std::sqrt(M33 - (L32 * L32 + L31 * L31));

    Work& k = work;
    k.x2 = x2, k.x3 = x3, k.x4 = x4;
    k.s2 = s2, k.c2 = c2, k.s4 = s4, k.c4 = c4;
    k.a = a, k.b = b, k.r1 = r1, k.r3 = r3, k.v1 = v1, k.v3 = v3, k.theta = theta;
    k.e1 = e1, k.e2 = e2, k.e3 = e3, k.e4 = e4, k.p = p, k.q = q;
    k.beak1 = beak1, k.beak3 = beak3, k.beakVel1 = beakVel1, k.beakVel3 = beakVel3;
    k.h1 = h1, k.h2 = h2, k.e5 = e5, k.e6 = e6;
    k.L11 = L11, k.L21 = L21, k.L31 = L31, k.L22 = L22, k.L32 = L32, k.L33 = L33;

    // Rates of the positions; the accelerations follow in the third stage.
    Vdx[0] = x1;
    Vdx[2] = x3;
    Vdx[4] = x5;

    fill(r3, Vy[14], Vy[56], Vu[14]);
    fill(v3, Vy[11], Vy[63], Vu[17]);
    fill(theta, Vy[4], Vy[65], Vu[19]);
    fill(beak1, Vy[6], Vy[81], Vu[21]);
    fill(beakVel1, Vy[0], Vy[84], Vu[24]);
    // Friction force, x component; beak force, z component.
    fill(0.0, Vy[94], Vu[3], Vu[9]);
    fill(0.0, Vy[99], Vu[2], Vu[8]);
  }

  // Contacts. A spring acts whenever the gap is 0 or less; the damper only
  // while the contact closes (gap and approach velocity both not positive).
  static void stageD(double* /*u*/, double /*t*/) {
    Work& k = work;
    // Sleeve on its stop.
    const double gr = k.r3 - 0.031;
    const double vr = k.v3;
    k.Frs = gr > 0.0 ? 0.0 : gr * kContactStiffness;
    k.Frd = (gr <= 0.0 && vr <= 0.0) ? vr * kContactDamping : 0.0;
    k.vr = vr;
    // Beak on the pole.
    const double gb = k.beak1 - 0.001;
    const double vb = k.beakVel1;
    k.Fbs = gb > 0.0 ? 0.0 : gb * kContactStiffness;
    k.Fbd = (vb <= 0.0 && gb <= 0.0) ? vb * kContactDamping : 0.0;
  }

  static void stageS(double* /*u*/, double /*t*/) {
    const Work& k = work;
    const double x2 = k.x2, x3 = k.x3, x4 = k.x4;
    const double m = Vp[1], my0 = Vp[2], my1 = Vp[3];
    const double s2 = k.s2, c2 = k.c2;
    const double e1 = k.e1, e2 = k.e2, e3 = k.e3, e4 = k.e4;
    const double e5 = k.e5, e6 = k.e6, h1 = k.h1, h2 = k.h2;

    // Force of the pole on the sleeve along the pole (stop and friction),
    // and of the pole on the beak.
    const double Ff = (k.Frd + k.Frs) - (((k.theta * k.theta) * my1 + my0) * k.vr);
    const double Fb = k.Fbd + k.Fbs;
    const double uf = Vu[9];  // ringF_fric1
    const double ub = Vu[8];  // woodyF_pole3

    const double k1 = ((-s2 * -9.81) * 0.005) + ((-s2 * Ff) + (c2 * uf));
    const double k2 = (0.005 * (c2 * -9.81)) + ((Ff * c2) + (uf * s2));
    const double k3 = ((e3 * -9.81) * m) + ((e3 * ub) + (e1 * Fb));
    const double k4 = ((-9.81 * e4) * m) + ((e4 * ub) + (Fb * e2));
    const double k5 = -((((e4 * ub) + (Fb * e2)) * -0.02) - (((e3 * ub) + (e1 * Fb)) * 0.02));

    // Generalised forces, with the tilt spring and damper of the sleeve and
    // the rotational spring of the body.
    const double f1 = ((e5 * k3) + ((k2 * c2) + (k1 * (-s2)))) + (e6 * k4);
    const double f2 = ((((h2 * k4) + (h1 * k3)) + k5) - (20 * x2)) - (x3 * 0.1);
    const double f3 = ((k5 + (k4 * -0.025)) - (0.1 * x4));

    const double z1 = f1 / k.L11;
    const double z2 = (f2 - k.L21 * z1) / k.L22;
    const double z3 = (f3 - (k.L32 * z2 + k.L31 * z1)) / k.L33;
    const double a3 = z3 / k.L33;
    const double a2 = (z2 - k.L32 * a3) / k.L22;
    const double a1 = (z1 - (k.L21 * a2 + k.L31 * a3)) / k.L11;

    Vdx[1] = a1;
    Vdx[3] = a2;
    Vdx[5] = a3;

    fill(Ff, Vy[96], Vu[5], Vu[11]);
    fill(Fb, Vy[97], Vu[0], Vu[6]);
  }

  static void stageOutputs(double /*t*/) {
    const Work& k = work;
    const double s2 = k.s2, c2 = k.c2;

    // Sleeve.
    fill(k.r1, Vy[12], Vy[54], Vu[12]);
    fill(0.0, Vy[13], Vy[55], Vu[13]);
    for (double* v : {&Vy[26], &Vy[67]}) vec3(v, k.r1, 0.0, k.a * c2 + k.b * (-s2));
    fill(k.v1, Vy[9], Vy[61], Vu[15]);
    fill(0.0, Vy[10], Vy[62], Vu[16]);
    fill(0.0, Vy[3], Vy[5], Vy[64], Vy[66], Vu[18], Vu[20]);
    const auto sleeve =
        modelframe::quaternionFromRotation(RotationMatrix{c2, 0.0, -s2, 0.0, 1.0, 0.0, s2, 0.0, c2});
    for (double* v : {&Vy[22], &Vy[29], &Vy[57], &Vy[70]})
      modelframe::writeOrientationOutputs(v, sleeve);

    // Beak.
    fill(0.0, Vy[7], Vy[82], Vu[22]);
    fill(k.beak3, Vy[8], Vy[83], Vu[23]);
    fill(0.0, Vy[1], Vy[85], Vu[25]);
    fill(k.beakVel3, Vy[2], Vy[86], Vu[26]);

    // Body.
    const double body1 = k.e2 * k.p + k.e1 * k.q;
    const double body3 = k.e4 * k.p + k.e3 * k.q;
    for (double* v : {&Vy[33], &Vy[40], &Vy[74], &Vy[87]}) vec3(v, body1, 0.0, body3);
    const auto body = modelframe::quaternionFromRotation(
        RotationMatrix{k.e1, 0.0, k.e3, 0.0, 1.0, 0.0, k.e2, 0.0, k.e4});
    for (double* v : {&Vy[36], &Vy[43], &Vy[77], &Vy[90]})
      modelframe::writeOrientationOutputs(v, body);

    // Pole: fixed at the origin.
    for (double* v : {&Vy[15], &Vy[47]}) vec3(v, 0.0, 0.0, 0.0);
    const auto pole = modelframe::quaternionFromRotation(
        RotationMatrix{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0});
    for (double* v : {&Vy[18], &Vy[50]}) modelframe::writeOrientationOutputs(v, pole);

    // Force components that stay 0: friction y, beak y.
    fill(0.0, Vy[95], Vu[4], Vu[10]);
    fill(0.0, Vy[98], Vu[1], Vu[7]);
  }
};

using Frame = modelframe::Frame<Dazedidode>;

// Block tree: name, then count and first index of the block's own
// parameters, inputs, outputs and states, then child count and first child.
// Leaves keep the first-child values they were generated with.
constexpr BlockEntry kBlocks[] = {
    {"Dazedidode", 0, 0, 0, 0, 0, 0, 0, 0, 3, 1},
    {"mbs1", 1, 0, 6, 0, 47, 0, 0, 0, 1, 4},
    {"friction", 2, 2, 9, 12, 3, 94, 0, 6, 0, 5},
    {"beak", 0, 4, 6, 21, 3, 97, 0, 6, 0, 5},
    {"mbs1_dsl", 1, 1, 6, 6, 47, 47, 6, 0, 0, 5},
};

constexpr const char* kParameterNames[] = {
    "woodymass",    // mbs1
    "woodymass",    // mbs1_dsl
    "my0", "my1",   // friction
};

constexpr const char* kInputNames[] = {
    N3("woodyF_pole"), N3("ringF_fric"),                  // mbs1
    N3("woodyF_pole"), N3("ringF_fric"),                  // mbs1_dsl
    N3("posring"),     N3("velring"),    N3("carring"),   // friction
    N3("pos"),         N3("vel"),                         // beak
};

constexpr const char* kOutputNames[] = {
    // mbs1
    N3("woodyvelbeak"), N3("ringcar"), N3("woodyposbeak"), N3("ringvel"), N3("ringpos"),
    N3("polepos"), N4("poleori"), N4("ringori"), N3("ringmcPosition_"),
    N4("ringmcOrientation_"), N3("woodypos"), N4("woodyori"), N3("woodymcPosition_"),
    N4("woodymcOrientation_"),
    // mbs1_dsl
    N3("polepos"), N4("poleori"), N3("ringpos"), N4("ringori"), N3("ringvel"), N3("ringcar"),
    N3("ringmcPosition_"), N4("ringmcOrientation_"), N3("woodypos"), N4("woodyori"),
    N3("woodyposbeak"), N3("woodyvelbeak"), N3("woodymcPosition_"), N4("woodymcOrientation_"),
    N3("F"),  // friction
    N3("F"),  // beak
};

constexpr const char* kStateNames[] = {
    "qTz_bearing",  "qpTz_bearing",  "qPhiY_bearing",
    "qpPhiY_bearing", "qPhiY_spring", "qpPhiY_spring",  // mbs1_dsl
};

#undef N3
#undef N4

constexpr auto kParameters = modelframe::variableTable(
    kParameterNames, Dazedidode::Vp.data(), Dazedidode::p_default.data(), kParameter);
constexpr auto kInputs = modelframe::variableTable(
    kInputNames, Dazedidode::Vu.data(), Dazedidode::u_default.data(), VARIABLE_KIND_INPUT);
// The friction force is the one signal with a unit.
constexpr auto kOutputs = [] {
  auto t = modelframe::variableTable(kOutputNames, Dazedidode::Vy.data(), nullptr,
                                     VARIABLE_KIND_OUTPUT);
  for (std::size_t i = 94; i < 97; ++i) t[i].unit = "N";
  return t;
}();
constexpr auto kStates = modelframe::variableTable(
    kStateNames, Dazedidode::Vx.data(), Dazedidode::x_default.data(), kParameter);

constexpr ModelDescriptor kDescriptor = Frame::descriptor(
    kBlocks, kParameters, kInputs, kOutputs, kStates,
    modelframe::DescriptorCounts{.discreteStoreCount = 46, .continuousStoreCount = 306});

}  // namespace

MODEL_FRAME_EXPORTS(kDescriptor)
