// Host calls while a worker runs. The worker steps the kernel tests' slow
// model (x' = -x, every evaluation of the derivatives takes `cost` = 2 ms of
// wall time) with Runge-Kutta 4, four evaluations per internal step,
// integration step 0.01 and output step 1: a hundred internal steps of about
// 8 ms each per output step, longer than the 500 ms time slice of an output
// step. Measured as wall time, from the host's thread:
//   hostCommand: one command as a host sends it, setSimCmdInput,
//                setSimCmdOutput and interpSimCmd with "exec info simt",
//                at a random point of an internal step;
//   stop:        "exec stop" the same way, a few internal steps after
//                "exec star" (which is not measured).
// Each runs on the machine as it is (loaded:0) and with every processor kept
// busy by spinning threads besides (loaded:1). The benchmark time is the mean
// latency; the counters give the largest latency of the whole command
// ("max_ms") and of each export.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_library.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Keeps every processor busy while it lives.
class Load {
 public:
  explicit Load(bool on) {
    if (!on) return;
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~Load() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The latency of one command and of each of its exports (milliseconds).
struct Latency {
  double input = 0.0, output = 0.0, interpret = 0.0;
  double total() const { return input + output + interpret; }
};

struct Kernel {
  using Cr = std::int32_t (*)();
  using SetIn = void (*)(std::int32_t, std::int32_t, void*);
  using SetOut = void (*)(std::int32_t, std::int32_t, void*, std::int32_t);
  using Interp = std::int32_t (*)(std::int32_t);

  // One command; `code` receives the result of interpSimCmd.
  Latency send(std::int32_t h, const std::string& command, std::int32_t* code) {
    std::string text = command;
    const Clock::time_point t0 = Clock::now();
    setIn(h, 3, text.data());
    const Clock::time_point t1 = Clock::now();
    setOut(h, 3, reply, sizeof reply);
    const Clock::time_point t2 = Clock::now();
    *code = interp(h);
    const Clock::time_point t3 = Clock::now();
    return {millisecondsBetween(t0, t1), millisecondsBetween(t1, t2), millisecondsBetween(t2, t3)};
  }

  bool run(std::int32_t h, const std::string& command) {
    std::int32_t code = 0;
    send(h, command, &code);
    return code == 1;
  }

  // A handle whose worker runs; 0 when the kernel refused.
  std::int32_t startRun() {
    const std::int32_t h = crSimulator();
    const bool ok = run(h, "daba getm#" + testsupport::libraryPath("test_slow.so")) &&
                    run(h, "conf time#0#1000000") && run(h, "conf inte#2#1#0.01#0#0") &&
                    run(h, "conf datf#-#ASCII") && run(h, "conf outp#1#slow#x") &&
                    run(h, "exec rese totl") && run(h, "modl modi para#slow#1#cost#2") &&
                    run(h, "exec star");
    return ok ? h : 0;
  }

  void finish(std::int32_t h) {
    run(h, "exec stop");
    run(h, "quit");
    run(h, "daba free");
  }

  testsupport::HostLibrary lib{"libkinetra.so"};
  Cr crSimulator = lib.bind<Cr>("crSimulator");
  SetIn setIn = lib.bind<SetIn>("setSimCmdInput");
  SetOut setOut = lib.bind<SetOut>("setSimCmdOutput");
  Interp interp = lib.bind<Interp>("interpSimCmd");
  char reply[4096] = {};
};

// The largest latencies seen, as counters.
struct Largest {
  Latency each;
  double total = 0.0;
  void add(const Latency& l) {
    each.input = std::max(each.input, l.input);
    each.output = std::max(each.output, l.output);
    each.interpret = std::max(each.interpret, l.interpret);
    total = std::max(total, l.total());
  }
  void report(benchmark::State& state) const {
    state.counters["max_ms"] = total;
    state.counters["max_setSimCmdInput_ms"] = each.input;
    state.counters["max_setSimCmdOutput_ms"] = each.output;
    state.counters["max_interpSimCmd_ms"] = each.interpret;
  }
};

// Sends `command` once per iteration, after `prepare` (not measured), while
// a worker runs.
template <typename Prepare>
void measure(benchmark::State& state, const char* command, Prepare prepare) {
  Load load(state.range(0) != 0);
  Kernel k;
  const std::int32_t h = k.startRun();
  if (h == 0) {
    state.SkipWithError("the kernel refused the run");
    return;
  }
  std::mt19937 random(1);
  Largest largest;
  for (auto _ : state) {
    if (!prepare(k, h, random)) {
      state.SkipWithError("the preparation failed");
      break;
    }
    std::int32_t code = 0;
    const Latency l = k.send(h, command, &code);
    if (code != 1) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(l.total() / 1000.0);
    largest.add(l);
  }
  k.finish(h);
  largest.report(state);
}

// At a random point of an internal step.
void hostCommand(benchmark::State& state) {
  measure(state, "exec info simt", [](Kernel&, std::int32_t, std::mt19937& random) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    return true;
  });
}

// A few internal steps after the worker started (again, but the first time).
void stop(benchmark::State& state) {
  bool first = true;
  measure(state, "exec stop", [&first](Kernel& k, std::int32_t h, std::mt19937& random) {
    const bool started = first || k.run(h, "exec star");
    first = false;
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + random() % 8000));
    return started;
  });
}

BENCHMARK(hostCommand)->ArgName("loaded")->Arg(0)->Arg(1)->UseManualTime()->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(stop)->ArgName("loaded")->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
