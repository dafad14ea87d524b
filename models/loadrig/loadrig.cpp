// loadrig: a gantry crane in one plane. A trolley on a rail carries a gripper
// that swings as a pendulum; a motor drives the trolley through a spindle with
// an elastic, damped coupling; a state-feedback position controller with a
// pre-filter drives the motor towards a step set-point.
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

// Kind 0 is the interface's single kind for both parameters and states, so the state table below
// uses this constant as well.
constexpr int32_t kParameter = VARIABLE_KIND_PARAMETER_OR_STATE;

// Motor-side inertia enters as its square root.
constexpr double kMotorRootInertia = 0.020178989072795493;

// All stores are static, so the variable tables below can hold their addresses at compile time.
// stageND reads the states and the time, then fills the derivatives, many outputs and inputs, and
// `work`. stageOutputs reads the states and `work`, so it gives stale sines, cosines and forces
// unless stageND ran on the same state first.
struct Loadrig {
  // Stores.
  static inline constinit std::array<double, 10> Vx{};
  // Derivatives in state order, written whole by each stageND.
  static inline constinit std::array<double, 10> Vdx{};
  // Every state starts at zero.
  static inline constinit std::array<double, 10> x_default{};
  static inline constinit std::array<double, 155> Vy{};
  static inline constinit std::array<double, 87> Vu{};
  // Every input defaults to zero.
  static constexpr std::array<double, 87> u_default{};
  static inline constinit std::array<double, 27> Vp{};
  // The first seven entries are the model's own parameters. Each later section is one block's copy
  // of them, and its default equals the value evalParameterCouplings copies in: 54772.25 is both
  // k_vorf and the vorfilter gain.
  static inline constinit std::array<double, 27> p_default{
      0.1,    2.0,      54772.25,  54772.25,  10926.06,  -4008.007, -2020.042,  // model
      0.0025, 0.005,    0.05,      400.0,                                   // antr
      0.0,                                                                   // verstaerkung_motor
      0.0,    0.0,      0.0,                                                 // getriebe
      0.0,    0.0,      0.0,       0.0,       0.0,                           // controller
      54772.25, 10926.06, -4008.007, -2020.042,                              // stateSpace
      54772.25,                                                              // vorfilter
      0.0,    0.0};                                                          // sprungAnregung

  // These match the root block's counts in kBlocks: seven parameters at index 0, no inputs, and
  // one output at index 0.
  static constexpr int32_t kExternalParameters = 7;
  static constexpr int32_t kExternalInputs = 0;
  static constexpr int32_t kExternalOutputs = 1;

  // Values of the first stage that the output stage reuses.
  struct Work {
    // Sine and cosine of the gripper angle x2. stageOutputs builds the gripper's position and
    // rotation from these, not from a fresh sin/cos.
    double s2, c2;  // sine and cosine of the gripper angle
    double w;       // step value
    double Mm;      // motor torque
    // F1..F3 are the coupling torque scaled by the ratio i, acting on the trolley. Ml1..Ml3 are
    // the same torques negated, acting on the motor.
    double F1, F2, F3;
    double Ml1, Ml2, Ml3;
  };
  // Written only by stageND and read only by stageOutputs.
  static inline constinit Work work{};

  // Host edits to k_motor..i_spindel (Vp[7..10]) and to the controller gains last only until this
  // runs again.
  static void writeBuiltInParameters() {
    Vp[7] = 0.0025;  // k_motor
    Vp[8] = 0.005;   // d_spindel_katze
    Vp[9] = 0.05;    // c_spindel_katze
    Vp[10] = 400.0;  // i_spindel
    // The controller block's own gains are read by no equation.
    fill(0.0, Vp[15], Vp[16], Vp[17], Vp[18], Vp[19]);
  }

  // The equations read only the copies on the left, never the sources. For example, a new k_zust1
  // in Vp[3] reaches the feedback only after Vp[20] is refreshed here, and a value written
  // straight into Vp[20] lasts until then.
  static void evalParameterCouplings() {
    Vp[11] = Vp[7];
    Vp[12] = Vp[8];
    Vp[13] = Vp[9];
    Vp[14] = Vp[10];
    Vp[25] = Vp[0];
    Vp[26] = Vp[1];
    Vp[24] = Vp[2];
    Vp[20] = Vp[3];
    Vp[21] = Vp[4];
    Vp[22] = Vp[5];
    Vp[23] = Vp[6];
  }

  // These inputs are fed by no equation, so they hold zero.
  static void writeConstants() {
    // Motor-side torque inputs `spindelM_motor1`, `motorM_last1` (both
    // motor blocks) and the velocity inputs of block antr.
    fill(0.0, Vu[28], Vu[31], Vu[40], Vu[43]);
    fill(0.0, Vu[13], Vu[14], Vu[15]);
  }

  static void stageND(double t) {
    const double x0 = Vx[0], x1 = Vx[1], x2 = Vx[2], x3 = Vx[3], x5 = Vx[5];
    const double x6 = Vx[6], x7 = Vx[7], x8 = Vx[8], x9 = Vx[9];
    const double s2 = std::sin(x2);
    const double c2 = std::cos(x2);

    // Step excitation and pre-filter.
    const double w = t > Vp[26] ? Vp[25] : 0.0;
    const double u_soll = w * Vp[24];
    // State feedback (gains of block stateSpace) and control error.
    const double u_ist = ((x9 * Vp[22] + (x1 * Vp[21] + x0 * Vp[20])) + x3 * Vp[23]);
    const double e = u_soll - u_ist;
    // Motor.
    const double Mm = e * Vp[11];
    // Elastic, damped coupling of block getriebe.
    const double d = Vp[12], c = Vp[13], i = Vp[14];
    // dw1 is the twist rate between motor speed x5 and the trolley speed x1 carried through the
    // ratio. The other two axes carry zero twist rate, but they keep the generated products.
    const double dw1 = x5 - i * x1;
    const double dw2 = 0.0 - 0.0 * i;
    const double dw3 = 0.0 - i * 0.0;
    // Damping times twist rate plus stiffness times the accumulated twist x6..x8. The operand
    // order differs per axis, as generated.
    const double T1 = dw1 * d + c * x6;
    const double T2 = dw2 * d + x7 * c;
    const double T3 = d * dw3 + c * x8;
    const double F1 = T1 * i, F2 = T2 * i, F3 = T3 * i;
    const double Ml1 = -T1, Ml2 = -T2, Ml3 = -T3;
    // Dividing twice by the root gives the generated rounding. A single division by
    // 0.020178989072795493 squared can differ in the last bit.
    const double motorAcc = ((Mm + Vu[43]) + Ml1) / kMotorRootInertia / kMotorRootInertia;

    // Trolley and gripper: mass 0.38, lever 0.23, gravity -9.81.
    const double M11 = s2 * (0.38 * s2) + ((c2 * 0.38) * c2 + 0.38);
    const double M12 = (c2 * 0.38) * -0.23;
    const double M22 = 0.021102;
    const double g1 = (-9.81 * c2) * 0.38;
    const double g2 = (-s2 * -9.81) * 0.38;
    // Gravity's components projected onto the travel direction, plus the coupling force F1 from
    // the spindle.
    const double f1 = g1 * s2 + (g2 * c2 + F1);
    const double f2 = g2 * -0.23;
    const double L11 = std::sqrt(M11);
    const double L21 = M12 / L11;
    const double L22 = std::sqrt(M22 - L21 * L21);
    const double z1 = f1 / L11;
    const double z2 = (f2 - L21 * z1) / L22;
    const double a2 = z2 / L22;
    const double a1 = (z1 - L21 * a2) / L11;

    // The entries follow kStateNames. x4's rate is the motor speed x5, x6..x8 integrate the twist
    // rates, and x9 integrates the gripper rate x3.
    Vdx = {x1, a1, x3, a2, x5, motorAcc, dw1, dw2, dw3, x3};
    work = Work{s2, c2, w, Mm, F1, F2, F3, Ml1, Ml2, Ml3};

    // Each entry the model wires to one signal gets the same value, whether it is an output or the
    // input it feeds.
    fill(w, Vy[154], Vu[59], Vu[84]);
    fill(u_soll, Vy[152], Vu[85]);
    fill(u_ist, Vy[151], Vu[86]);
    fill(e, Vy[150], Vy[153], Vu[9], Vu[46]);
    fill(Mm, Vy[141], Vu[22], Vu[34]);
    fill(F1, Vy[80], Vy[144], Vu[0], Vu[3], Vu[6]);
    fill(Ml1, Vy[147], Vu[25], Vu[37]);
    fill(x0, Vy[1], Vy[13], Vy[45], Vu[60], Vu[72]);
    // vec3 fills three consecutive entries starting at each address. Only the first component of
    // these velocities is non-zero.
    for (double* v : {&Vy[4], &Vy[16], &Vy[48], &Vu[19], &Vu[50]}) vec3(v, x1, 0.0, 0.0);
    fill(x1, Vu[63], Vu[75]);
    fill(x3, Vy[11], Vy[23], Vy[68], Vu[70], Vu[82]);
    for (double* v : {&Vy[86], &Vy[131], &Vu[56]}) vec3(v, x5, 0.0, 0.0);
  }

  static void stageOutputs(double /*t*/) {
    const double x0 = Vx[0], x4 = Vx[4], x5 = Vx[5];
    const Work& k = work;
    const double s2 = k.s2, c2 = k.c2;
    const double s4 = std::sin(x4);
    const double c4 = std::cos(x4);

    Vy[0] = k.w;
    // The motor torque's second and third components, and the inputs they feed, are always zero.
    fill(0.0, Vy[142], Vy[143], Vu[23], Vu[24], Vu[35], Vu[36]);
    Vy[77] = k.F1;
    fill(k.F2, Vy[78], Vy[81], Vy[145], Vu[1], Vu[4], Vu[7]);
    fill(k.F3, Vy[79], Vy[82], Vy[146], Vu[2], Vu[5], Vu[8]);
    fill(k.Ml2, Vy[148], Vu[26], Vu[38]);
    fill(k.Ml3, Vy[149], Vu[27], Vu[39]);
    fill(0.0, Vu[29], Vu[30], Vu[32], Vu[33], Vu[41], Vu[42], Vu[44], Vu[45]);

    // Trolley: position (x0, 0, 0), no rotation.
    fill(x0, Vy[28], Vy[54], Vu[16], Vu[47]);
    fill(0.0, Vy[2], Vy[3], Vy[14], Vy[15], Vy[29], Vy[30], Vy[46], Vy[47], Vy[55], Vy[56]);
    fill(0.0, Vu[17], Vu[18], Vu[48], Vu[49], Vu[61], Vu[62], Vu[73], Vu[74]);
    fill(0.0, Vu[64], Vu[65], Vu[76], Vu[77]);
    fill(0.0, Vu[10], Vu[11], Vu[12]);
    for (double* v : {&Vy[25], &Vy[51]}) vec3(v, 0.0, 0.0, 0.0);
    // Worked example for the identity matrix: the trace is 3, so m0 = 1 is the pivot and m1..m3 =
    // halfRoot(0) = 0. The trolley's outputs are therefore (-0, -0, -0, 1).
    const auto trolley = modelframe::quaternionFromRotation(
        RotationMatrix{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0});
    for (double* v : {&Vy[31], &Vy[57]}) modelframe::writeOrientationOutputs(v, trolley);

    // Gripper.
    const double a = x0 * c2;
    const double b = s2 * x0 - 0.23;
    const double P1 = c2 * a + s2 * b;
    const double P3 = a * -s2 + b * c2;
    for (double* v : {&Vy[35], &Vy[38], &Vy[61], &Vy[70]}) vec3(v, P1, 0.0, P3);
    // Arcsine folds the angle into [-pi/2, pi/2], so x2 = pi reads about 0, while the quaternion
    // below still shows the full turn.
    const double phi = std::asin(s2);
    for (double* v : {&Vy[7], &Vy[19], &Vy[64], &Vu[66], &Vu[78]}) vec3(v, 0.0, phi, 0.0);
    fill(0.0, Vy[10], Vy[12], Vy[22], Vy[24], Vy[67], Vy[69], Vu[69], Vu[71], Vu[81], Vu[83]);
    const auto gripper = modelframe::quaternionFromRotation(
        RotationMatrix{c2, 0.0, -s2, 0.0, 1.0, 0.0, s2, 0.0, c2});
    for (double* v : {&Vy[41], &Vy[73]}) modelframe::writeOrientationOutputs(v, gripper);

    // Motor and spindle turn together about x.
    const double angle = modelframe::signedAngle(s4, c4);
    for (double* v : {&Vy[99], &Vy[112], &Vy[83], &Vy[128], &Vu[53]}) vec3(v, angle, 0.0, 0.0);
    for (double* v : {&Vy[102], &Vy[115]}) vec3(v, x5, 0.0, 0.0);
    for (double* v : {&Vy[105], &Vy[118], &Vy[89], &Vy[92], &Vy[125], &Vy[134]})
      vec3(v, 0.0, 0.0, 0.0);
    const auto motor = modelframe::quaternionFromRotation(
        RotationMatrix{1.0, 0.0, 0.0, 0.0, c4, s4, 0.0, -s4, c4});
    for (double* v : {&Vy[108], &Vy[121], &Vy[95], &Vy[137]})
      modelframe::writeOrientationOutputs(v, motor);
  }
};

using Frame = modelframe::Frame<Loadrig>;

// Block tree: name, then count and first index of the block's own
// parameters, inputs, outputs and states, then child count and first child.
// Leaves keep the first-child values they were generated with.
constexpr BlockEntry kBlocks[] = {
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

// The order matches p_default and the indices evalParameterCouplings uses. Names repeat across
// blocks because each block lists its own copy.
constexpr const char* kParameterNames[] = {
    "h_sprung", "t0_sprung", "k_vorf", "k_zust1", "k_zust2", "k_zust3", "k_zust4",  // loadrig
    "k_motor", "d_spindel_katze", "c_spindel_katze", "i_spindel",                 // antr
    "kMotor",                                                                     // verstaerkung_motor
    "d_spindel_katze", "c_spindel_katze", "i",                                    // getriebe
    "k_vorf", "k_zust1", "k_zust2", "k_zust3", "k_zust4",                         // controller
    "k_zust1", "k_zust2", "k_zust3", "k_zust4",                                   // stateSpace
    "k_vorf",                                                                     // vorfilter
    "h", "t0",                                                                    // sprungAnregung
};

// Twelve names shared by the input sections of mbs2 and mbs2_dsl.
#define MOTOR_INPUTS N3("motorM_an"), N3("spindelM_last"), N3("spindelM_motor"), N3("motorM_last")

// One name per entry of Vu, in index order. The N3 groups expand to three names each.
constexpr const char* kInputNames[] = {
    N3("mbs1katzeF_katze"),  // katze_greifer
    N3("katzeF_katze"),      // mbs1
    N3("katzeF_katze"),      // mbs1_dsl
    "u_motor", N3("lage_katze"), N3("geschw_katze"), N3("getriebelage_katze"),
    N3("getriebegeschw_katze"),  // antr
    MOTOR_INPUTS,                // mbs2
    MOTOR_INPUTS,                // mbs2_dsl
    "u_Motor",                   // verstaerkung_motor
    N3("lage_katze"), N3("geschw_katze"), N3("phi_spindel"), N3("omega_spindel"),  // getriebe
    "xg_soll", N3("lage_katze"), N3("geschw_katze"), N3("phi_greifer"),
    N3("omega_greifer"),  // controller
    N3("lage_katze"), N3("geschw_katze"), N3("phi_greifer"), N3("omega_greifer"),  // stateSpace
    "xg_soll",             // vorfilter
    "u_soll", "u_ist",     // summation
};

constexpr const char* kOutputNames[] = {
    "lage_greifer_soll",  // loadrig
    N3("mbs1katzelage_katze"), N3("mbs1katzegeschw_katze"), N3("mbs1greiferphi_greifer"),
    N3("mbs1greiferomega_greifer"),  // katze_greifer
    N3("katzelage_katze"), N3("katzegeschw_katze"), N3("greiferphi_greifer"),
    N3("greiferomega_greifer"), N3("katzephi_katze"), N3("katzemcPosition_"),
    N4("katzemcOrientation_"), N3("greiferlage_greifer"), N3("greifermcPosition_"),
    N4("greifermcOrientation_"),  // mbs1
    N3("katzelage_katze"), N3("katzegeschw_katze"), N3("katzephi_katze"), N3("katzemcPosition_"),
    N4("katzemcOrientation_"), N3("greiferlage_greifer"), N3("greiferphi_greifer"),
    N3("greiferomega_greifer"), N3("greifermcPosition_"),
    N4("greifermcOrientation_"),  // mbs1_dsl
    N3("f_katze"), N3("getriebef_katze"),  // antr
    N3("spindelphi_spindel"), N3("spindelomega_spindel"), N3("spindellage_spindel"),
    N3("spindelmcPosition_"), N4("spindelmcOrientation_"), N3("motorphi_motor"),
    N3("motoromega_motor"), N3("motormcPosition_"), N4("motormcOrientation_"),  // mbs2
    N3("motorphi_motor"), N3("motoromega_motor"), N3("motormcPosition_"),
    N4("motormcOrientation_"), N3("spindellage_spindel"), N3("spindelphi_spindel"),
    N3("spindelomega_spindel"), N3("spindelmcPosition_"),
    N4("spindelmcOrientation_"),               // mbs2_dsl
    N3("m_motor"),                             // verstaerkung_motor
    N3("f_katze"), N3("m_last_spindel"),       // getriebe
    "u_epsilon",                               // controller
    "u_ist",                                   // stateSpace
    "u_soll",                                  // vorfilter
    "epsilon",                                 // summation
    "y",                                       // sprungAnregung
};

// The order here fixes the meaning of the Vx and Vdx indices that stageND and stageOutputs use.
constexpr const char* kStateNames[] = {
    "qTx_transx", "qpTx_transx", "qPhiY_drehy", "qpPhiY_drehy",  // mbs1_dsl
    "qPhiX_drehx_motor", "qpPhiX_drehx_motor",                   // mbs2_dsl
    "delta_phi1", "delta_phi2", "delta_phi3",                    // getriebe
    "greifer_phi",                                               // stateSpace
};

#undef MOTOR_INPUTS
#undef N3
#undef N4

constexpr auto kParameters =
    modelframe::variableTable(kParameterNames, Loadrig::Vp.data(), Loadrig::p_default.data(),
                              kParameter);
constexpr auto kInputs = modelframe::variableTable(
    kInputNames, Loadrig::Vu.data(), Loadrig::u_default.data(), VARIABLE_KIND_INPUT);
// Outputs have no defaults, matching the null defaultValue the interface prescribes for the output
// table.
constexpr auto kOutputs = modelframe::variableTable(kOutputNames, Loadrig::Vy.data(),
                                                          nullptr, VARIABLE_KIND_OUTPUT);
constexpr auto kStates = modelframe::variableTable(kStateNames, Loadrig::Vx.data(),
                                                         Loadrig::x_default.data(), kParameter);

// Only the counts named here are given explicitly; the block tree and the four tables are passed
// as built above.
constexpr ModelDescriptor kDescriptor =
    Frame::descriptor(kBlocks, kParameters, kInputs, kOutputs, kStates,
                      modelframe::DescriptorCounts{.reservedCount2 = 1,
                                                   .discreteStoreCount = 41,
                                                   .continuousStoreCount = 283});

}  // namespace

// Exports the plug-in's entry points, through which the kernel reaches kDescriptor and everything
// else.
MODEL_FRAME_EXPORTS(kDescriptor)
