// beamrig: one integrator-step evaluation (evalND, evalD, evalS with a word
// of 16: kinematics, mass matrix and its factor, joint laws, substitutions)
// and one accepted output point (the same plus outputsND and outputsD with a
// word of 0), bound by name from lib/ as the kernel binds it.
#include <benchmark/benchmark.h>

#include <vector>

#include "host_library.h"
#include "model_interface.h"

namespace {

struct Beam {
  Beam() : lib("beamrig.so"), d(*lib.bind<ModelExportFn>("model")()) {
    x.resize(static_cast<std::size_t>(d.stateCount));
    dx.resize(x.size());
    d.reset_u();
    d.reset_p();
    d.init_p(nullptr);
    d.set_p(nullptr);
    d.init_x(x.data());
  }
  testsupport::HostLibrary lib;
  const ModelDescriptor& d;
  std::vector<double> x, dx;
};

void BM_beamrigEvaluationSequence(benchmark::State& state) {
  Beam m;
  for (auto _ : state) {
    EvaluationFlags word = EVAL_FLAG_IN_STEP;
    m.d.evalND(m.x.data(), 0.0, 1e-3, &word);
    m.d.evalD(m.x.data(), nullptr, 0.0, 1e-3, &word);
    m.d.evalS(m.dx.data(), m.x.data(), nullptr, 0.0, 1e-3, &word);
    benchmark::DoNotOptimize(m.dx.data());
  }
}
BENCHMARK(BM_beamrigEvaluationSequence);

void BM_beamrigOutputPoint(benchmark::State& state) {
  Beam m;
  for (auto _ : state) {
    EvaluationFlags word = 0;
    m.d.evalND(m.x.data(), 0.0, 1e-3, &word);
    m.d.evalD(m.x.data(), nullptr, 0.0, 1e-3, &word);
    m.d.evalS(m.dx.data(), m.x.data(), nullptr, 0.0, 1e-3, &word);
    m.d.outputsND(nullptr, m.x.data(), 0.0, 1e-3, &word);
    m.d.outputsD(nullptr, m.x.data(), nullptr, 0.0, 1e-3, &word);
    benchmark::DoNotOptimize(m.dx.data());
  }
}
BENCHMARK(BM_beamrigOutputPoint);

}  // namespace

BENCHMARK_MAIN();
