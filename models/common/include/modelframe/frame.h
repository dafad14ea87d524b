// The frame every model plug-in is built on.
//
// A model supplies one struct with its static stores and its equations; the
// frame turns it into the 21 entry points, the descriptor and the two exports.
// Everything here is constant-initialised static data or code: nothing runs
// when the library is loaded.
//
// The model struct `M` provides
//   stores (std::array<double, n>, `static inline constinit`, zero unless a
//   default is given):
//     Vx, Vdx, x_default      states, derivatives, initial states
//     Vy                      outputs (external ones first)
//     Vu                      inputs (external ones first)
//     u_default               input defaults (may be `static constexpr`)
//     Vp, p_default           parameters (external ones first) and defaults
//   counts:
//     kExternalParameters, kExternalInputs, kExternalOutputs (int32_t)
//   equations (static functions; any of them may be left out, it then does
//   nothing):
//     writeBuiltInParameters()  built-in values of the parameters that are
//                               neither external nor coupled copies
//     evalParameterCouplings()  Vp[copy] = Vp[source] for every coupling
//     writeConstants()          variables whose value follows from the model
//                               structure alone (run before the state copy)
//     stageND(t)                first stage, after couplings and state copy
//     stageD(u, t)              second stage
//     stageS(u, t)              third stage; leaves every derivative in Vdx
//     stageOutputs(t)           quantities only outputs need
// The working values of the stages (`Vq`, `Vs` in the descriptor's counts)
// are private to the model; the frame never touches the kernel's store
// vectors.
//
// The model's block table, variable tables and descriptor are `constexpr`
// (read-only data, fixed when the library is built); the exports come from
// MODEL_FRAME_EXPORTS(descriptor).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model_interface.h"
#include "platform/export.h"

namespace modelframe {

// The text `TepoGetVersion` returns.
inline constexpr char kRevisionText[] = "$Revision: 3.5 $";

// A variable table over one store: entry i is called names[i] and addresses
// element i of `values` and of `defaults` (null for outputs). Units are all
// "" here; a model with units patches its entries before storing the table:
//
//   constexpr auto kOutputs = [] {
//     auto t = modelframe::variableTable(kOutputNames, M::Vy.data(), nullptr,
//                                        VARIABLE_KIND_OUTPUT);
//     for (std::size_t i = 94; i < 97; ++i) t[i].unit = "N";
//     return t;
//   }();
//
// Input defaults are never written through their entries, so a read-only
// `u_default` is fine behind the interface's non-const pointer.
template <std::size_t N>
constexpr std::array<VariableEntry, N> variableTable(const std::array<const char*, N>& names,
                                                     double* values, const double* defaults,
                                                     int32_t kind) {
  std::array<VariableEntry, N> table{};
  for (std::size_t i = 0; i < N; ++i) {
    table[i] = VariableEntry{names[i], "", values + i,
                             defaults != nullptr ? const_cast<double*>(defaults + i) : nullptr,
                             kind};
  }
  return table;
}
template <std::size_t N>
constexpr std::array<VariableEntry, N> variableTable(const char* const (&names)[N],
                                                     double* values, const double* defaults,
                                                     int32_t kind) {
  std::array<const char*, N> list{};
  for (std::size_t i = 0; i < N; ++i) list[i] = names[i];
  return variableTable(list, values, defaults, kind);
}

// The descriptor's counts that do not follow from the stores.
struct DescriptorCounts {
  int32_t reservedCount1 = 0;
  int32_t reservedCount2 = 0;
  int32_t reservedCount3 = 0;
  int32_t reservedCount4 = 0;
  int32_t discreteStoreCount = 0;
  int32_t continuousStoreCount = 0;
};

template <class M>
struct Frame {
  static constexpr std::size_t nx = M::Vx.size();
  static constexpr std::size_t np = M::kExternalParameters;
  static constexpr std::size_t nu = M::kExternalInputs;
  static constexpr std::size_t ny = M::kExternalOutputs;
  static_assert(M::Vdx.size() == nx && M::x_default.size() == nx, "state stores");
  static_assert(M::p_default.size() == M::Vp.size() && np <= M::Vp.size(), "parameter stores");
  static_assert(M::u_default.size() == M::Vu.size() && nu <= M::Vu.size(), "input stores");
  static_assert(ny <= M::Vy.size(), "output store");

  // --- lifecycle and stores: the kernel's store vectors stay untouched ---
  static void CALLEE_POPS init(ModelInitInfo*) {}
  static void CALLEE_POPS init_chan() {}
  static void CALLEE_POPS intStoreEntry(int32_t*) {}
  static void CALLEE_POPS realStoreEntry(double*) {}
  static void CALLEE_POPS update() {}

  // --- parameters and inputs ---
  static void CALLEE_POPS init_p(double* p) {
    for (std::size_t i = 0; i < np; ++i) p[i] = M::p_default[i];
  }
  static void CALLEE_POPS set_p(double* p) {
    if constexpr (requires { M::writeBuiltInParameters(); }) M::writeBuiltInParameters();
    for (std::size_t i = 0; i < np; ++i) M::Vp[i] = p[i];
    couplings();
  }
  static void CALLEE_POPS reset_p() { M::Vp = M::p_default; }
  static void CALLEE_POPS reset_u() {
    for (std::size_t i = 0; i < M::Vu.size(); ++i) M::Vu[i] = M::u_default[i];
  }
  static void CALLEE_POPS init_x(double* x) {
    for (std::size_t i = 0; i < nx; ++i) {
      M::Vx[i] = M::x_default[i];
      x[i] = M::x_default[i];
    }
  }

  // --- staged evaluation; a stage whose bit is set is not run again ---
  static void CALLEE_POPS evalND(double* x, double t, double /*h*/, EvaluationFlags* flags) {
    couplings();
    if constexpr (requires { M::writeConstants(); }) M::writeConstants();
    // The caller's vector keeps exactly the values it had.
    for (std::size_t i = 0; i < nx; ++i) {
      M::Vx[i] = x[i];
      x[i] = M::Vx[i];
    }
    M::stageND(t);
    *flags |= EVAL_FLAG_ND_DONE;
  }
  static void CALLEE_POPS evalD(double* x, double* u, double t, double h,
                                EvaluationFlags* flags) {
    if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
    if constexpr (requires { M::stageD(u, t); }) M::stageD(u, t);
    *flags |= EVAL_FLAG_D_DONE;
  }
  static void CALLEE_POPS evalS(double* dx, double* x, double* u, double t, double h,
                                EvaluationFlags* flags) {
    if ((*flags & EVAL_FLAG_D_DONE) == 0) evalD(x, u, t, h, flags);
    if constexpr (requires { M::stageS(u, t); }) M::stageS(u, t);
    for (std::size_t i = 0; i < nx; ++i) dx[i] = M::Vdx[i];
    *flags |= EVAL_FLAG_S_DONE;
  }
  static void CALLEE_POPS outputsND(double* y, double* x, double t, double h,
                                    EvaluationFlags* flags) {
    if ((*flags & EVAL_FLAG_ND_DONE) == 0) evalND(x, t, h, flags);
    if constexpr (requires { M::stageOutputs(t); }) M::stageOutputs(t);
    for (std::size_t i = 0; i < ny; ++i) y[i] = M::Vy[i];
  }
  static void CALLEE_POPS outputsD(double* /*y*/, double* x, double* u, double t, double h,
                                   EvaluationFlags* flags) {
    if ((*flags & EVAL_FLAG_D_DONE) != 0) return;
    evalD(x, u, t, h, flags);
  }

  // The descriptor over the model's block table (a C array) and its four
  // variable tables. Block 0's name is the model's name.
  template <std::size_t NB, std::size_t NP, std::size_t NU, std::size_t NY, std::size_t NX>
  static constexpr ModelDescriptor descriptor(const BlockEntry (&blocks)[NB],
                                              const std::array<VariableEntry, NP>& parameters,
                                              const std::array<VariableEntry, NU>& inputs,
                                              const std::array<VariableEntry, NY>& outputs,
                                              const std::array<VariableEntry, NX>& states,
                                              DescriptorCounts counts) {
    static_assert(NP == M::Vp.size() && NU == M::Vu.size() && NY == M::Vy.size() && NX == nx,
                  "every table covers its whole store");
    return ModelDescriptor{
        blocks[0].name,
        static_cast<int32_t>(np),
        static_cast<int32_t>(nu),
        counts.reservedCount1,
        counts.reservedCount2,
        static_cast<int32_t>(ny),
        counts.reservedCount3,
        counts.reservedCount4,
        counts.discreteStoreCount,
        counts.continuousStoreCount,
        static_cast<int32_t>(nx),
        &init,
        &init_chan,
        &init_p,
        &set_p,
        &intStoreEntry,   // init_s
        &intStoreEntry,   // get_s
        &intStoreEntry,   // set_s
        &realStoreEntry,  // init_q
        &realStoreEntry,  // get_q0
        &realStoreEntry,  // set_q0
        &realStoreEntry,  // get_q
        &realStoreEntry,  // set_q
        &init_x,
        &reset_p,
        &reset_u,
        &evalND,
        &evalD,
        &evalS,
        &outputsND,
        &outputsD,
        &update,
        static_cast<int32_t>(NB),
        blocks,
        parameters.data(),
        inputs.data(),
        outputs.data(),
        states.data(),
        nullptr,
        nullptr,
    };
  }

 private:
  static void couplings() {
    if constexpr (requires { M::evalParameterCouplings(); }) M::evalParameterCouplings();
  }
};

}  // namespace modelframe

// Defines the two exports of a plug-in over its descriptor.
#define MODEL_FRAME_EXPORTS(descriptor)                                             \
  extern "C" SIM_EXPORT const ModelDescriptor* CALLEE_POPS model(void) {            \
    return &(descriptor);                                                           \
  }                                                                                 \
  extern "C" SIM_EXPORT const char* CALLEE_POPS TepoGetVersion(void) {              \
    return ::modelframe::kRevisionText;                                             \
  }
