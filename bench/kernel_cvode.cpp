// CVODE through the kernel against a direct CVODE loop.
//
// Kernel: libkinetra.so bound by name; "daba getm", "conf time", "conf inte"
// with method 8, "conf outp", "exec rese totl", then execStepFkt until the
// end time. Direct: the same plug-in bound by name, one CVODE solver with the
// kernel's settings (BDF, GMRES without preconditioner, classical
// Gram-Schmidt, linear-solver tolerance 0, minimum step 0.001 h, maximum
// step the output step, first step h) taking one step per call towards each
// output time, with the outputs evaluated at each output point.
//
// The ratio kernel / direct of the mean time of one run is reported as the
// counter "ratio" of the kernel benchmark, against the direct benchmark of
// the same plug-in that ran before it in the same process.
#include <benchmark/benchmark.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_spgmr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_library.h"
#include "model_interface.h"

namespace {

struct Setup {
  const char* plugin;
  const char* outputBlock;
  const char* outputName;
  double end, outputStep, step, absolute, relative;
};

// loadrig: the step excitation at t = 2 is crossed; decay: the cheapest
// right-hand side, so that the kernel's own work per step shows most.
const Setup kLoadrig{"loadrig.so", "loadrig.katze_greifer", "mbs1katzelage_katze1", 3.0, 0.05,
                     1e-5, 1e-4, 1e-6};
const Setup kDecay{"test_decay.so", "decay", "y", 20.0, 0.05, 0.01, 1e-8, 1e-8};

std::map<std::string, double>& directSeconds() {
  static std::map<std::string, double> meanSeconds;
  return meanSeconds;
}

// --- direct loop ----------------------------------------------------------------

struct Model {
  const ModelDescriptor* d;
  std::vector<double> u;
};

int rhs(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  auto* m = static_cast<Model*>(data);
  EvaluationFlags flags = EVAL_FLAG_IN_STEP;
  double* x = N_VGetArrayPointer(y);
  double* u = m->u.empty() ? nullptr : m->u.data();
  m->d->evalND(x, t, 0.0, &flags);
  m->d->evalD(x, u, t, 0.0, &flags);
  m->d->evalS(N_VGetArrayPointer(ydot), x, u, t, 0.0, &flags);
  return 0;
}

void check(int flag, const char* call) {
  if (flag < 0) throw std::runtime_error(std::string(call) + " failed");
}

struct SolverCounts {
  long steps = 0;
  long rhs = 0;  // right-hand sides of the solver and of its Jacobian-vector products
};

double directRun(const Setup& s, testsupport::HostLibrary& lib, SolverCounts* counts) {
  Model m{lib.bind<ModelExportFn>("model")(), {}};
  const ModelDescriptor& d = *m.d;
  const auto n = static_cast<sunindextype>(d.stateCount);
  std::vector<double> p(static_cast<std::size_t>(d.parameterCount) + 1);
  std::vector<double> y(static_cast<std::size_t>(d.outputCount) + 1);
  std::vector<double> q(static_cast<std::size_t>(d.continuousStoreCount) + 1);
  std::vector<std::int32_t> is(static_cast<std::size_t>(d.discreteStoreCount) + 1);
  m.u.assign(static_cast<std::size_t>(d.inputCount), 0.0);
  d.reset_u();
  d.reset_p();
  d.init_p(p.data());
  d.set_p(p.data());
  d.init_q(q.data());
  d.set_q0(q.data());
  d.init_s(is.data());
  d.set_s(is.data());

  SUNContext ctx = nullptr;
  check(SUNContext_Create(nullptr, &ctx), "SUNContext_Create");
  N_Vector x = N_VNew_Serial(n, ctx);
  d.init_x(N_VGetArrayPointer(x));
  void* mem = CVodeCreate(CV_BDF, ctx);
  check(CVodeInit(mem, rhs, 0.0, x), "CVodeInit");
  check(CVodeSStolerances(mem, s.relative, s.absolute), "CVodeSStolerances");
  check(CVodeSetMinStep(mem, 0.001 * s.step), "CVodeSetMinStep");
  check(CVodeSetMaxStep(mem, s.outputStep), "CVodeSetMaxStep");
  check(CVodeSetInitStep(mem, s.step), "CVodeSetInitStep");
  SUNLinearSolver ls = SUNLinSol_SPGMR(x, SUN_PREC_NONE, 0, ctx);
  check(CVodeSetLinearSolver(mem, ls, nullptr), "CVodeSetLinearSolver");
  check(SUNLinSol_SPGMRSetGSType(ls, SUN_CLASSICAL_GS), "SUNLinSol_SPGMRSetGSType");
  check(CVodeSetEpsLin(mem, 0.0), "CVodeSetEpsLin");
  check(CVodeSetUserData(mem, &m), "CVodeSetUserData");

  double t = 0.0;
  double last = 0.0;
  const long outputs = std::lround(s.end / s.outputStep);
  for (long k = 1; k <= outputs; ++k) {
    const double tOut = static_cast<double>(k) * s.outputStep;
    while (t < tOut - 2.3e-12) check(CVode(mem, tOut, x, &t, CV_ONE_STEP), "CVode");
    EvaluationFlags flags = 0;
    double* xv = N_VGetArrayPointer(x);
    double* u = m.u.empty() ? nullptr : m.u.data();
    d.outputsND(y.data(), xv, t, 0.0, &flags);
    d.outputsD(y.data(), xv, u, t, 0.0, &flags);
    last = xv[0];
  }
  long steps = 0, rhsEvals = 0, jvEvals = 0;
  CVodeGetNumSteps(mem, &steps);
  CVodeGetNumRhsEvals(mem, &rhsEvals);
  CVodeGetNumLinRhsEvals(mem, &jvEvals);
  counts->steps = steps;
  counts->rhs = rhsEvals + jvEvals;
  SUNLinSolFree(ls);
  CVodeFree(&mem);
  N_VDestroy_Serial(x);
  SUNContext_Free(&ctx);
  return last;
}

void direct(benchmark::State& state, const Setup* s) {
  testsupport::HostLibrary lib(s->plugin);
  double total = 0.0;
  SolverCounts counts;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(directRun(*s, lib, &counts));
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    total += dt.count();
  }
  directSeconds()[s->plugin] = total / static_cast<double>(state.iterations());
  state.counters["steps"] = static_cast<double>(counts.steps);
  state.counters["rhs/step"] =
      counts.steps > 0 ? static_cast<double>(counts.rhs) / static_cast<double>(counts.steps) : 0.0;
}

// --- through the kernel ---------------------------------------------------------

struct Kernel {
  using CrSimulator = std::int32_t (*)();
  using SetInput = void (*)(std::int32_t, std::int32_t, void*);
  using SetOutput = void (*)(std::int32_t, std::int32_t, void*, std::int32_t);
  using Interp = std::int32_t (*)(std::int32_t);
  using Step = double* (*)(std::int32_t);

  testsupport::HostLibrary lib{"libkinetra.so"};
  SetInput setInput = lib.bind<SetInput>("setSimCmdInput");
  SetOutput setOutput = lib.bind<SetOutput>("setSimCmdOutput");
  Interp interp = lib.bind<Interp>("interpSimCmd");
  Step step = lib.bind<Step>("execStepFkt");
  std::int32_t handle = lib.bind<CrSimulator>("crSimulator")();
  std::vector<char> reply = std::vector<char>(4096);

  void command(const std::string& text) {
    std::string copy = text;
    setInput(handle, 3, copy.data());
    setOutput(handle, 3, reply.data(), static_cast<std::int32_t>(reply.size()));
    if (interp(handle) != 1) throw std::runtime_error("command failed: " + text + "\n" + reply.data());
  }
};

void kernel(benchmark::State& state, const Setup* s) {
  Kernel k;
  k.command("daba getm#" + testsupport::libraryPath(s->plugin));
  k.command("conf time#0#" + std::to_string(s->end));
  char inte[256];
  std::snprintf(inte, sizeof inte, "conf inte#8#%.17g#%.17g#%.17g#%.17g", s->outputStep, s->step,
                s->absolute, s->relative);
  k.command(inte);
  k.command(std::string("conf outp#1#") + s->outputBlock + "#" + s->outputName);
  k.command("conf datf#-#ASCII");
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    k.command("exec rese totl");
    const double* r = nullptr;
    do {
      r = k.step(k.handle);
      if (r == nullptr) {
        state.SkipWithError("output step failed");
        return;
      }
    } while (!(r[0] == 1.0 && r[1] >= s->end - 1e-9));
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    total += dt.count();
  }
  k.command("daba free");
  const double mean = total / static_cast<double>(state.iterations());
  const auto it = directSeconds().find(s->plugin);
  if (it != directSeconds().end() && it->second > 0.0) state.counters["ratio"] = mean / it->second;
}

BENCHMARK_CAPTURE(direct, loadrig, &kLoadrig)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, loadrig, &kLoadrig)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(direct, decay, &kDecay)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, decay, &kDecay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
