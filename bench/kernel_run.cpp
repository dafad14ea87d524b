// Kernel overhead on a whole run: loadrig with Runge-Kutta 4, integration
// step 1e-4, output step 1e-2, 10 s of simulated time (1001 output points),
// stepped through execStepFkt of libkinetra.so (loaded by file name), with
// and without an ASCII result file, against a bare loop in this file that
// makes the same sequence of plug-in calls (same evaluations per step) and
// keeps the recorded outputs, without the kernel. The ratios kernel / bare
// are printed after the runs (from the least time of each), and measured once
// more with the runs interleaved (counters of "interleaved").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_library.h"
#include "model_interface.h"

namespace {

constexpr double kEndTime = 10.0;
constexpr double kIntegrationStep = 1e-4;
constexpr int kStepsPerOutput = 100;  // output step 1e-2
constexpr int kOutputSteps = 1000;
constexpr int kRecorded = 5;

const char* const kRecordedOutputs =
    "conf outp#5#loadrig#loadrig.katze_greifer#loadrig.katze_greifer#"
    "loadrig.controller.stateSpace#loadrig.antr.verstaerkung_motor#lage_greifer_soll#"
    "mbs1katzelage_katze1#mbs1greiferphi_greifer2#u_ist#m_motor1";

struct Kernel {
  using Cr = std::int32_t (*)();
  using SetIn = void (*)(std::int32_t, std::int32_t, void*);
  using SetOut = void (*)(std::int32_t, std::int32_t, void*, std::int32_t);
  using Interp = std::int32_t (*)(std::int32_t);
  using Step = double* (*)(std::int32_t);

  Kernel()
      : lib("libkinetra.so"),
        crSimulator(lib.bind<Cr>("crSimulator")),
        setIn(lib.bind<SetIn>("setSimCmdInput")),
        setOut(lib.bind<SetOut>("setSimCmdOutput")),
        interp(lib.bind<Interp>("interpSimCmd")),
        step(lib.bind<Step>("execStepFkt")) {}

  bool run(std::int32_t handle, const std::string& command) {
    std::string text = command;
    setIn(handle, 3, text.data());
    setOut(handle, 3, reply, sizeof reply);
    return interp(handle) == 1;
  }

  // A handle configured for the run; 0 when the kernel refused.
  std::int32_t configure(const std::string& resultFile) {
    const std::int32_t h = crSimulator();
    const bool ok = run(h, "daba getm#" + testsupport::libraryPath("loadrig.so")) &&
                    run(h, "conf time#0#10") && run(h, "conf inte#2#0.01#1e-4#0#0") &&
                    run(h, "conf datf#" + (resultFile.empty() ? std::string("-") : resultFile) +
                               "#ASCII") &&
                    run(h, kRecordedOutputs);
    return ok ? h : 0;
  }

  // One whole run; the time reached.
  double wholeRun(std::int32_t h) {
    run(h, "exec rese totl");
    double last = -1.0;
    for (int i = 0; i <= kOutputSteps; ++i) {
      const double* rv = step(h);
      if (rv == nullptr) return -1.0;
      last = rv[1];
    }
    return last;
  }

  testsupport::HostLibrary lib;
  Cr crSimulator;
  SetIn setIn;
  SetOut setOut;
  Interp interp;
  Step step;
  char reply[4096] = {};
};

std::string resultFilePath() {
  return (std::filesystem::temp_directory_path() / "bench_kernel_run.dat").string();
}

// The kernel's calls for one run, made directly: the start point, then per
// internal step update, the three stage evaluations of Runge-Kutta 4 (each a
// fresh word of 16), set_q, the accepted point (word 0; at an output point
// also the outputs, read into the result), get_q.
class BareLoop {
 public:
  BareLoop() : lib_("loadrig.so"), d_(*lib_.bind<ModelExportFn>("model")()) {
    n_ = static_cast<std::size_t>(d_.stateCount);
    p_.resize(static_cast<std::size_t>(d_.parameterCount));
    q_.resize(static_cast<std::size_t>(d_.continuousStoreCount));
    y_.resize(static_cast<std::size_t>(d_.outputCount) + 1);
    s_.resize(static_cast<std::size_t>(d_.discreteStoreCount));
    for (std::vector<double>* v : {&x_, &dx_, &work_, &k2_, &k3_, &k4_}) v->resize(n_);
    const std::int32_t outputs[kRecorded] = {0, 1, 8, 151, 141};  // the kernel's recorded outputs
    for (int i = 0; i < kRecorded; ++i) recorded_[i] = d_.outputs[outputs[i]].value;
  }

  // One whole run; the time reached.
  double wholeRun() {
    d_.reset_u();
    d_.reset_p();
    d_.init_p(p_.data());
    d_.set_p(p_.data());
    d_.init_q(q_.data());
    d_.set_q0(q_.data());
    d_.init_s(s_.data());
    d_.set_s(s_.data());
    d_.init_x(x_.data());
    const double h = kIntegrationStep;
    const double half = 0.5 * h;
    double t = 0.0;
    accepted(t, h, true);
    for (int o = 0; o < kOutputSteps; ++o) {
      for (int k = 0; k < kStepsPerOutput; ++k) {
        d_.update();
        for (std::size_t i = 0; i < n_; ++i) work_[i] = x_[i] + half * dx_[i];
        stage(work_.data(), t + h / 2.0, half, k2_.data());
        for (std::size_t i = 0; i < n_; ++i) work_[i] = x_[i] + half * k2_[i];
        stage(work_.data(), t + h / 2.0, half, k3_.data());
        for (std::size_t i = 0; i < n_; ++i) work_[i] = x_[i] + h * k3_[i];
        stage(work_.data(), t + h, h, k4_.data());
        for (std::size_t i = 0; i < n_; ++i)
          x_[i] += h * (((k2_[i] + k3_[i]) * 2.0 + dx_[i] + k4_[i]) * 0.16666666666666666);
        d_.set_q(q_.data());
        t += h;
        accepted(t, h, k == kStepsPerOutput - 1);
      }
    }
    benchmark::DoNotOptimize(result_);
    return result_[1];
  }

 private:
  void stage(double* xs, double t, double h, double* out) {
    EvaluationFlags word = EVAL_FLAG_IN_STEP;
    d_.evalND(xs, t, h, &word);
    d_.evalD(xs, nullptr, t, h, &word);
    d_.evalS(out, xs, nullptr, t, h, &word);
  }
  void accepted(double t, double h, bool output) {
    EvaluationFlags word = 0;
    d_.evalND(x_.data(), t, h, &word);
    d_.evalD(x_.data(), nullptr, t, h, &word);
    d_.evalS(dx_.data(), x_.data(), nullptr, t, h, &word);
    if (output) {
      d_.outputsND(y_.data(), x_.data(), t, h, &word);
      d_.outputsD(y_.data(), x_.data(), nullptr, t, h, &word);
      result_[1] = t;
      for (int i = 0; i < kRecorded; ++i) result_[2 + i] = *recorded_[i];
    }
    d_.get_q(q_.data());
  }

  testsupport::HostLibrary lib_;
  const ModelDescriptor& d_;
  std::size_t n_ = 0;
  std::vector<double> p_, q_, y_, x_, dx_, work_, k2_, k3_, k4_;
  std::vector<std::int32_t> s_;
  const double* recorded_[kRecorded] = {};
  double result_[kRecorded + 2] = {};
};

void kernelRun(benchmark::State& state, bool withFile) {
  Kernel k;
  const std::int32_t h = k.configure(withFile ? resultFilePath() : "");
  if (h == 0) {
    state.SkipWithError("the kernel refused the configuration");
    return;
  }
  double last = 0.0;
  for (auto _ : state) last = k.wholeRun(h);
  k.run(h, "quit");
  k.run(h, "daba free");
  if (last < kEndTime - 1e-9) state.SkipWithError("the run did not reach its end time");
  std::filesystem::remove(resultFilePath());
}

void bareLoop(benchmark::State& state) {
  BareLoop bare;
  for (auto _ : state) bare.wholeRun();
}

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The three runs in turn within each iteration, so that a changing load on
// the machine falls on all of them alike; the counters are the ratios of the
// thread CPU times, kernel over bare loop.
void interleaved(benchmark::State& state) {
  Kernel k;
  BareLoop bare;
  const std::int32_t plain = k.configure("");
  const std::int32_t filed = k.configure(resultFilePath());
  if (plain == 0 || filed == 0) {
    state.SkipWithError("the kernel refused the configuration");
    return;
  }
  double bareTime = 0.0, plainTime = 0.0, fileTime = 0.0;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    bare.wholeRun();
    const double t1 = threadSeconds();
    k.wholeRun(plain);
    const double t2 = threadSeconds();
    k.wholeRun(filed);
    const double t3 = threadSeconds();
    bareTime += t1 - t0;
    plainTime += t2 - t1;
    fileTime += t3 - t2;
  }
  for (std::int32_t h : {plain, filed}) {
    k.run(h, "quit");
    k.run(h, "daba free");
  }
  std::filesystem::remove(resultFilePath());
  state.counters["kernel/bare"] = plainTime / bareTime;
  state.counters["kernel_file/bare"] = fileTime / bareTime;
}

BENCHMARK_CAPTURE(kernelRun, no_file, false)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK_CAPTURE(kernelRun, ascii_file, true)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(bareLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(interleaved)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Keeps the least CPU time per iteration of every benchmark over its
// repetitions for the ratios (the least is the one other load disturbed least).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations == 0 || r.error_occurred || r.run_type == Run::RT_Aggregate) continue;
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find("/min_time"));
      name = name.substr(0, name.find("/repeats"));
      const double t = r.GetAdjustedCPUTime();
      auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto bare = reporter.times.find("bareLoop");
  if (bare != reporter.times.end() && bare->second > 0.0) {
    for (const char* name : {"kernelRun/no_file", "kernelRun/ascii_file"}) {
      const auto k = reporter.times.find(name);
      if (k != reporter.times.end())
        std::printf("%-22s %.3fx the bare loop\n", name, k->second / bare->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
