// Layout of the beamrig variable tables: where every variable stands in its
// store, and its name. Both are produced at compile time from the naming
// rules of the model (element suffixes, fifteen frame components, six force
// components, the group order of the multibody blocks), and checked against
// each other and against the table lengths before anything is built on them.
//
// Elements and joints are numbered k = 1..7 from the clamped end. A frame is
// either the connector frame of element k (fixed on element k-1, or on the
// clamp for k = 1) or the attachment frame of element k ("mass" frames).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace beamrig::layout {

using std::string_view;

inline constexpr int kJoints = 7;

// Table lengths.
inline constexpr int kParameterCount = 28;
inline constexpr int kInputCount = 735;
inline constexpr int kOutputCount = 791;
inline constexpr int kStateCount = 14;

// Element suffix: the numbers 1 .. k-1, each followed by an underscore.
inline constexpr string_view kSuffix[kJoints + 1] = {
    "", "", "1_", "1_2_", "1_2_3_", "1_2_3_4_", "1_2_3_4_5_", "1_2_3_4_5_6_"};

// Frame components: position 0..2, orientation 3..11 (row by row), angular
// velocity 12..14.
inline constexpr int kFrameSize = 15;
inline constexpr string_view kFrameComponents[kFrameSize] = {
    "Pos_1",   "Pos_2",   "Pos_3",   "Ori_1_1", "Ori_1_2", "Ori_1_3", "Ori_2_1", "Ori_2_2",
    "Ori_2_3", "Ori_3_1", "Ori_3_2", "Ori_3_3", "Ome_1",   "Ome_2",   "Ome_3"};
constexpr int pos(int i) { return i - 1; }
constexpr int ori(int r, int c) { return 3 + 3 * (r - 1) + (c - 1); }
constexpr int ome(int i) { return 12 + i - 1; }

// Force components: force 0..2, moment 3..5.
inline constexpr int kForceSize = 6;
inline constexpr string_view kForceComponents[kForceSize] = {"F_1", "F_2", "F_3",
                                                             "M_1", "M_2", "M_3"};
constexpr int force(int i) { return i - 1; }
constexpr int moment(int i) { return 3 + i - 1; }

// Mass-centre group: position 0..2, quaternion 3..6.
inline constexpr int kCentreSize = 7;
inline constexpr string_view kCentreComponents[kCentreSize] = {
    "mcPosition_1",    "mcPosition_2",    "mcPosition_3",   "mcOrientation_1",
    "mcOrientation_2", "mcOrientation_3", "mcOrientation_4"};

inline constexpr string_view kDigits[4] = {"0", "1", "2", "3"};

// Frame and force groups of "mbs1" and "mbs1_dsl" stand in this order.
struct Group {
  bool mass;  // attachment frame of element k; otherwise its connector frame
  int k;
};
inline constexpr Group kGroupOrder[14] = {{false, 1}, {false, 4}, {false, 7}, {true, 3},
                                          {false, 2}, {true, 6},  {true, 4},  {false, 6},
                                          {true, 2},  {false, 3}, {true, 7},  {true, 1},
                                          {false, 5}, {true, 5}};
constexpr int groupPosition(bool mass, int k) {
  for (int g = 0; g < 14; ++g)
    if (kGroupOrder[g].mass == mass && kGroupOrder[g].k == k) return g;
  return -1;
}

// Joints 3 and 6 list their J2 frame and force entries before the J1 ones.
constexpr bool sidesSwapped(int k) { return k == 3 || k == 6; }

// --- subtree starts ------------------------------------------------------
constexpr int jointInputs(int k) { return 81 * (k - 1); }    // 30 + 39 + 12 per joint
constexpr int jointOutputs(int k) { return 39 * (k - 1); }   // 12 + 24 + 3 per joint
inline constexpr int kMbsInputs = 567;                        // 84, then 84 of mbs1_dsl
inline constexpr int kDslInputs = 651;
inline constexpr int kMbsOutputs = 273;                       // 259, then 259 of mbs1_dsl
inline constexpr int kDslOutputs = 532;

// --- inputs ---------------------------------------------------------------
// "actuatorJ<side>_" + frame component c of "jointWithMass"k.
constexpr int inJointFrame(int k, int side, int c) {
  const bool first = (side == 1) != sidesSwapped(k);
  return jointInputs(k) + (first ? 0 : kFrameSize) + c;
}
// "J<side>_" + frame component c of the actuator of joint k.
constexpr int inActuatorFrame(int k, int side, int c) {
  return jointInputs(k) + 30 + kFrameSize * (side - 1) + c;
}
constexpr int inMomentIn(int k, int i) { return jointInputs(k) + 60 + i - 1; }   // "M_in1"i
constexpr int inForceIn(int k, int i) { return jointInputs(k) + 63 + i - 1; }    // "F_in1"i
constexpr int inCarriedF(int k, int i) { return jointInputs(k) + 66 + i - 1; }   // "_F_"i
// "deltaOri"r"_"c and "deltaOme"i of the material block of joint k.
constexpr int inDeltaOri(int k, int r, int c) { return jointInputs(k) + 69 + 3 * (r - 1) + c - 1; }
constexpr int inDeltaOme(int k, int i) { return jointInputs(k) + 78 + i - 1; }
// Force component f of a group of "mbs1" (dsl false) or "mbs1_dsl" (dsl true).
constexpr int inMbs(bool dsl, bool mass, int k, int f) {
  return (dsl ? kDslInputs : kMbsInputs) + kForceSize * groupPosition(mass, k) + f;
}

// --- outputs --------------------------------------------------------------
// "actuatorJ<side>_" + force component f of "jointWithMass"k.
constexpr int outJointForce(int k, int side, int f) {
  const bool first = (side == 1) != sidesSwapped(k);
  return jointOutputs(k) + (first ? 0 : kForceSize) + f;
}
// "J<side>_M_"i and "J<side>_F_"i of the actuator of joint k.
constexpr int outActuatorMoment(int k, int side, int i) {
  return jointOutputs(k) + 12 + 3 * (side - 1) + i - 1;
}
constexpr int outActuatorForce(int k, int side, int i) {
  return jointOutputs(k) + 18 + 3 * (side - 1) + i - 1;
}
// "orientationIn1"r"_"c and "angVelocityIn1"i of the actuator of joint k.
constexpr int outRelativeOri(int k, int r, int c) { return jointOutputs(k) + 24 + 3 * (r - 1) + c - 1; }
constexpr int outRelativeOme(int k, int i) { return jointOutputs(k) + 33 + i - 1; }
constexpr int outTorque(int k, int i) { return jointOutputs(k) + 36 + i - 1; }
// Frame component c of a frame of "mbs1" / "mbs1_dsl".
constexpr int outMbsFrame(bool mass, int k, int c) {
  return kMbsOutputs + kFrameSize * groupPosition(mass, k) + c;
}
constexpr int outDslFrame(bool mass, int k, int c) {
  return kDslOutputs + (kFrameSize + kCentreSize + kFrameSize) * (k - 1) +
         (mass ? kFrameSize + kCentreSize : 0) + c;
}
// Mass-centre component j of element k.
constexpr int outMbsCentre(int k, int j) { return kMbsOutputs + 14 * kFrameSize + kCentreSize * (k - 1) + j; }
constexpr int outDslCentre(int k, int j) {
  return kDslOutputs + (kFrameSize + kCentreSize + kFrameSize) * (k - 1) + kFrameSize + j;
}

// --- parameters and states --------------------------------------------------
constexpr int parStiffness(int k) { return 2 * (k - 1); }
constexpr int parDamping(int k) { return 2 * (k - 1) + 1; }
constexpr int parMbsMass(int k) { return 13 + k; }
constexpr int parDslMass(int k) { return 20 + k; }
constexpr int stAngle(int k) { return 2 * (k - 1); }
constexpr int stRate(int k) { return 2 * (k - 1) + 1; }

// --- names, in table order ---------------------------------------------------
// Each generator calls emit(parts...) once per entry; the entry's name is
// the concatenation of the parts.

inline constexpr string_view kConnector = "partPairConnector";
inline constexpr string_view kConnectorTail = "J_Mass_";
inline constexpr string_view kMass = "singleMass";
inline constexpr string_view kAttachmentTail = "Atp_1_";

template <class Emit>
constexpr void groupName(Emit& emit, bool mass, int k, string_view component) {
  if (mass)
    emit(kMass, kSuffix[k], kAttachmentTail, component);
  else
    emit(kConnector, kSuffix[k], kConnectorTail, component);
}

struct ParameterNames {
  template <class Emit>
  static constexpr void generate(Emit& emit) {
    for (int k = 1; k <= kJoints; ++k) {
      emit(string_view("c"));
      emit(string_view("d"));
    }
    for (int copy = 0; copy < 2; ++copy)
      for (int k = 1; k <= kJoints; ++k) emit(kMass, kSuffix[k], string_view("massSingleElement"));
  }
};

struct StateNames {
  template <class Emit>
  static constexpr void generate(Emit& emit) {
    for (int k = 1; k <= kJoints; ++k) {
      emit(string_view("qPhiX_jointToMass"), kSuffix[k]);
      emit(string_view("qpPhiX_jointToMass"), kSuffix[k]);
    }
  }
};

struct InputNames {
  template <class Emit>
  static constexpr void generate(Emit& emit) {
    for (int k = 1; k <= kJoints; ++k) {
      // jointWithMass
      for (int n = 0; n < 2; ++n) {
        const int side = sidesSwapped(k) ? 2 - n : 1 + n;
        for (string_view c : kFrameComponents) emit(string_view("actuatorJ"), kDigits[side], string_view("_"), c);
      }
      // actuator
      for (int side = 1; side <= 2; ++side)
        for (string_view c : kFrameComponents) emit(string_view("J"), kDigits[side], string_view("_"), c);
      for (string_view s : {string_view("M_in1"), string_view("F_in1")})
        for (int i = 1; i <= 3; ++i) emit(s, kDigits[i]);
      for (int i = 1; i <= 3; ++i) emit(string_view("_F_"), kDigits[i]);
      // materialCharacteristics
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) emit(string_view("deltaOri"), kDigits[r], string_view("_"), kDigits[c]);
      for (int i = 1; i <= 3; ++i) emit(string_view("deltaOme"), kDigits[i]);
    }
    for (int block = 0; block < 2; ++block)
      for (const Group& g : kGroupOrder)
        for (string_view f : kForceComponents) groupName(emit, g.mass, g.k, f);
  }
};

struct OutputNames {
  template <class Emit>
  static constexpr void generate(Emit& emit) {
    for (int k = 1; k <= kJoints; ++k) {
      // jointWithMass
      for (int n = 0; n < 2; ++n) {
        const int side = sidesSwapped(k) ? 2 - n : 1 + n;
        for (string_view f : kForceComponents) emit(string_view("actuatorJ"), kDigits[side], string_view("_"), f);
      }
      // actuator
      for (string_view kindName : {string_view("_M_"), string_view("_F_")})
        for (int side = 1; side <= 2; ++side)
          for (int i = 1; i <= 3; ++i) emit(string_view("J"), kDigits[side], kindName, kDigits[i]);
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
          emit(string_view("orientationIn1"), kDigits[r], string_view("_"), kDigits[c]);
      for (int i = 1; i <= 3; ++i) emit(string_view("angVelocityIn1"), kDigits[i]);
      // materialCharacteristics
      for (int i = 1; i <= 3; ++i) emit(string_view("torque"), kDigits[i]);
    }
    // mbs1: the frame groups, then the mass centres.
    for (const Group& g : kGroupOrder)
      for (string_view c : kFrameComponents) groupName(emit, g.mass, g.k, c);
    for (int k = 1; k <= kJoints; ++k)
      for (string_view c : kCentreComponents) emit(kMass, kSuffix[k], c);
    // mbs1_dsl: per element its connector frame, mass centre, attachment frame.
    for (int k = 1; k <= kJoints; ++k) {
      for (string_view c : kFrameComponents) groupName(emit, false, k, c);
      for (string_view c : kCentreComponents) emit(kMass, kSuffix[k], c);
      for (string_view c : kFrameComponents) groupName(emit, true, k, c);
    }
  }
};

// All names of one table as zero-terminated texts in one character block.
template <std::size_t Count, std::size_t Chars>
struct NameBlock {
  std::array<char, Chars> chars{};
  std::array<uint32_t, Count> offsets{};

  constexpr const char* at(std::size_t i) const { return chars.data() + offsets[i]; }
  constexpr string_view view(std::size_t i) const { return string_view(at(i)); }
};

struct NameSize {
  std::size_t count = 0;
  std::size_t chars = 0;
};

template <class G>
constexpr NameSize measure() {
  NameSize size;
  auto emit = [&size](auto... parts) {
    ++size.count;
    size.chars += (parts.size() + ... + 1);
  };
  G::generate(emit);
  return size;
}

template <class G>
constexpr auto buildNames() {
  constexpr NameSize size = measure<G>();
  NameBlock<size.count, size.chars> block;
  std::size_t n = 0, at = 0;
  auto emit = [&](auto... parts) {
    block.offsets[n++] = static_cast<uint32_t>(at);
    auto put = [&](string_view part) {
      for (char ch : part) block.chars[at++] = ch;
    };
    (put(parts), ...);
    block.chars[at++] = '\0';
  };
  G::generate(emit);
  return block;
}

template <class G>
inline constexpr auto kNames = buildNames<G>();

// --- checks -----------------------------------------------------------------

static_assert(kNames<ParameterNames>.offsets.size() == kParameterCount);
static_assert(kNames<StateNames>.offsets.size() == kStateCount);
static_assert(kNames<InputNames>.offsets.size() == kInputCount);
static_assert(kNames<OutputNames>.offsets.size() == kOutputCount);
static_assert(kDslInputs == kMbsInputs + 14 * kForceSize && kInputCount == kDslInputs + 14 * kForceSize);
static_assert(kDslOutputs == kMbsOutputs + 14 * kFrameSize + 7 * kCentreSize &&
              kOutputCount == kDslOutputs + 7 * (2 * kFrameSize + kCentreSize));
static_assert(kMbsInputs == jointInputs(kJoints + 1) && kMbsOutputs == jointOutputs(kJoints + 1));

// Does entry i of names read as the concatenation of the parts?
template <class Block, class... Parts>
constexpr bool named(const Block& names, int i, Parts... parts) {
  if (i < 0 || static_cast<std::size_t>(i) >= names.offsets.size()) return false;
  string_view name = names.view(static_cast<std::size_t>(i));
  bool ok = true;
  auto take = [&](string_view part) {
    if (ok && name.substr(0, part.size()) == part)
      name.remove_prefix(part.size());
    else
      ok = false;
  };
  (take(string_view(parts)), ...);
  return ok && name.empty();
}

// Every index function above lands on the entry of the name it stands for.
constexpr bool indicesMatchNames() {
  const auto& P = kNames<ParameterNames>;
  const auto& X = kNames<StateNames>;
  const auto& U = kNames<InputNames>;
  const auto& Y = kNames<OutputNames>;
  bool ok = true;
  for (int k = 1; k <= kJoints; ++k) {
    ok = ok && named(P, parStiffness(k), "c") && named(P, parDamping(k), "d");
    ok = ok && named(P, parMbsMass(k), kMass, kSuffix[k], "massSingleElement");
    ok = ok && named(P, parDslMass(k), kMass, kSuffix[k], "massSingleElement");
    ok = ok && named(X, stAngle(k), "qPhiX_jointToMass", kSuffix[k]);
    ok = ok && named(X, stRate(k), "qpPhiX_jointToMass", kSuffix[k]);
    for (int side = 1; side <= 2; ++side) {
      for (int c = 0; c < kFrameSize; ++c) {
        ok = ok && named(U, inJointFrame(k, side, c), "actuatorJ", kDigits[side], "_", kFrameComponents[c]);
        ok = ok && named(U, inActuatorFrame(k, side, c), "J", kDigits[side], "_", kFrameComponents[c]);
      }
      for (int f = 0; f < kForceSize; ++f) {
        ok = ok && named(Y, outJointForce(k, side, f), "actuatorJ", kDigits[side], "_", kForceComponents[f]);
        const bool mass = side == 2;
        ok = ok && named(U, inMbs(false, mass, k, f), mass ? kMass : kConnector, kSuffix[k],
                         mass ? kAttachmentTail : kConnectorTail, kForceComponents[f]);
        ok = ok && named(U, inMbs(true, mass, k, f), mass ? kMass : kConnector, kSuffix[k],
                         mass ? kAttachmentTail : kConnectorTail, kForceComponents[f]);
      }
      for (int c = 0; c < kFrameSize; ++c) {
        const bool mass = side == 2;
        for (int dsl = 0; dsl < 2; ++dsl)
          ok = ok && named(Y, dsl ? outDslFrame(mass, k, c) : outMbsFrame(mass, k, c),
                           mass ? kMass : kConnector, kSuffix[k],
                           mass ? kAttachmentTail : kConnectorTail, kFrameComponents[c]);
      }
      for (int i = 1; i <= 3; ++i) {
        ok = ok && named(Y, outActuatorMoment(k, side, i), "J", kDigits[side], "_M_", kDigits[i]);
        ok = ok && named(Y, outActuatorForce(k, side, i), "J", kDigits[side], "_F_", kDigits[i]);
      }
    }
    for (int i = 1; i <= 3; ++i) {
      ok = ok && named(U, inMomentIn(k, i), "M_in1", kDigits[i]);
      ok = ok && named(U, inForceIn(k, i), "F_in1", kDigits[i]);
      ok = ok && named(U, inCarriedF(k, i), "_F_", kDigits[i]);
      ok = ok && named(U, inDeltaOme(k, i), "deltaOme", kDigits[i]);
      ok = ok && named(Y, outRelativeOme(k, i), "angVelocityIn1", kDigits[i]);
      ok = ok && named(Y, outTorque(k, i), "torque", kDigits[i]);
      for (int c = 1; c <= 3; ++c) {
        ok = ok && named(U, inDeltaOri(k, i, c), "deltaOri", kDigits[i], "_", kDigits[c]);
        ok = ok && named(Y, outRelativeOri(k, i, c), "orientationIn1", kDigits[i], "_", kDigits[c]);
      }
    }
    for (int j = 0; j < kCentreSize; ++j) {
      ok = ok && named(Y, outMbsCentre(k, j), kMass, kSuffix[k], kCentreComponents[j]);
      ok = ok && named(Y, outDslCentre(k, j), kMass, kSuffix[k], kCentreComponents[j]);
    }
  }
  return ok;
}
static_assert(indicesMatchNames(), "variable indices and names disagree");

// The index functions reach every entry of the input and output tables
// exactly once.
constexpr bool indicesCoverTables() {
  std::array<int, kInputCount> u{};
  std::array<int, kOutputCount> y{};
  bool inRange = true;
  auto hit = [&inRange](auto& seen, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= seen.size())
      inRange = false;
    else
      ++seen[static_cast<std::size_t>(i)];
  };
  for (int k = 1; k <= kJoints; ++k) {
    for (int side = 1; side <= 2; ++side) {
      const bool mass = side == 2;
      for (int c = 0; c < kFrameSize; ++c) {
        hit(u, inJointFrame(k, side, c));
        hit(u, inActuatorFrame(k, side, c));
        hit(y, outMbsFrame(mass, k, c));
        hit(y, outDslFrame(mass, k, c));
      }
      for (int f = 0; f < kForceSize; ++f) {
        hit(y, outJointForce(k, side, f));
        hit(u, inMbs(false, mass, k, f));
        hit(u, inMbs(true, mass, k, f));
      }
      for (int i = 1; i <= 3; ++i) {
        hit(y, outActuatorMoment(k, side, i));
        hit(y, outActuatorForce(k, side, i));
      }
    }
    for (int i = 1; i <= 3; ++i) {
      hit(u, inMomentIn(k, i));
      hit(u, inForceIn(k, i));
      hit(u, inCarriedF(k, i));
      hit(u, inDeltaOme(k, i));
      hit(y, outRelativeOme(k, i));
      hit(y, outTorque(k, i));
      for (int c = 1; c <= 3; ++c) {
        hit(u, inDeltaOri(k, i, c));
        hit(y, outRelativeOri(k, i, c));
      }
    }
    for (int j = 0; j < kCentreSize; ++j) {
      hit(y, outMbsCentre(k, j));
      hit(y, outDslCentre(k, j));
    }
  }
  bool once = inRange;
  for (int n : u) once = once && n == 1;
  for (int n : y) once = once && n == 1;
  return once;
}
static_assert(indicesCoverTables(), "variable indices leave gaps or overlap");

}  // namespace beamrig::layout
