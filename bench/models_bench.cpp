// One integrator-step evaluation (evalND, evalD, evalS with a word of 16) and
// one accepted output point (the stages plus outputsND, outputsD with a word
// of 0) of a model plug-in, bound by name from lib/ as the kernel binds it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_library.h"
#include "model_interface.h"

namespace {

struct Plugin {
  explicit Plugin(const std::string& file)
      : lib(file), d(*lib.bind<ModelExportFn>("model")()) {
    p.resize(static_cast<std::size_t>(d.parameterCount) + 1);
    x.resize(static_cast<std::size_t>(d.stateCount) + 1);
    dx.resize(x.size());
    y.resize(static_cast<std::size_t>(d.outputCount) + 1);
    d.reset_u();
    d.reset_p();
    d.init_p(p.data());
    d.set_p(p.data());
    d.init_x(x.data());
  }
  testsupport::HostLibrary lib;
  const ModelDescriptor& d;
  std::vector<double> p, x, dx, y;
};

void evaluationSequence(benchmark::State& state, const char* file, double t) {
  Plugin m(file);
  for (auto _ : state) {
    EvaluationFlags word = EVAL_FLAG_IN_STEP;
    m.d.evalND(m.x.data(), t, 1e-3, &word);
    m.d.evalD(m.x.data(), nullptr, t, 1e-3, &word);
    m.d.evalS(m.dx.data(), m.x.data(), nullptr, t, 1e-3, &word);
    benchmark::DoNotOptimize(m.dx.data());
  }
}

void outputPoint(benchmark::State& state, const char* file, double t) {
  Plugin m(file);
  for (auto _ : state) {
    EvaluationFlags word = 0;
    m.d.evalND(m.x.data(), t, 1e-3, &word);
    m.d.evalD(m.x.data(), nullptr, t, 1e-3, &word);
    m.d.evalS(m.dx.data(), m.x.data(), nullptr, t, 1e-3, &word);
    m.d.outputsND(m.y.data(), m.x.data(), t, 1e-3, &word);
    m.d.outputsD(m.y.data(), m.x.data(), nullptr, t, 1e-3, &word);
    benchmark::DoNotOptimize(m.y.data());
  }
}

BENCHMARK_CAPTURE(evaluationSequence, loadrig, "loadrig.so", 3.0);
BENCHMARK_CAPTURE(outputPoint, loadrig, "loadrig.so", 3.0);

}  // namespace

BENCHMARK_MAIN();
