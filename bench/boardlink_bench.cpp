// Round trips per second of clib_set_float64 + clib_get_float64 through the
// simulated board, against the limit of this design: a bare memcpy handed
// between two threads with a condition variable, twice per round trip (one
// exchange for the write, one for the read). Prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "host_library.h"
#include "platform/board/board_sim_control.h"

namespace {

// Sets up one simulated board with a registered application for the link calls. The constructor
// throws when the temporary directory or the registration fails, so the benchmark never runs
// against a half-built board.
struct LinkSetup {
  LinkSetup() : link("librtlink.so"), sim("libdsp32.so") {
    setFloat64 = link.bind<int32_t (*)(int32_t, uint32_t, double)>("clib_set_float64");
    getFloat64 = link.bind<double (*)(int32_t, uint32_t)>("clib_get_float64");
    auto registerApplication = link.bind<int32_t (*)(int32_t)>("clib_register_application");
    auto reset = sim.bind<void (*)()>("boardsim_reset");
    auto addBoard = sim.bind<int32_t (*)(int32_t, const char*, int32_t)>("boardsim_add_board");
    auto layoutOf = sim.bind<int32_t (*)(int32_t, BoardSimLayout*)>("boardsim_layout");
    auto setApplication = sim.bind<int32_t (*)(int32_t, const char*)>("boardsim_set_application");

    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's own writable buffer;
    // afterwards pattern holds the created directory's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "boardbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    reset();
    addBoard(0, "board0", 12);
    BoardSimLayout layout{};
    layoutOf(0, &layout);
    // The user base of board 0 is the variable that every set and get below writes and reads.
    address = layout.userBase;
    const std::string app = (dir / "bench.x86").string();
    std::ofstream(app) << "application image\n";
    // The map gives the layout's server-init, command-queue and answer-queue values under fixed
    // names, next to the application image.
    std::ofstream map((dir / "bench.map").string());
    map << "BOARDMAP 1\nmaster_cmd_server_init " << layout.serverInit << "\n__cfg_CQP " << layout.commandQueueVar
        << "\n__cfg_AQP " << layout.answerQueueVar << "\n";
    // Closed so the map is complete on disk before the application is set and registered.
    map.close();
    setApplication(0, app.c_str());
    if (registerApplication(1) != 0) throw std::runtime_error("registration failed");
  }
  ~LinkSetup() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir, ec);
  }
  testsupport::HostLibrary link;
  testsupport::HostLibrary sim;
  int32_t (*setFloat64)(int32_t, uint32_t, double);
  double (*getFloat64)(int32_t, uint32_t);
  uint32_t address = 0;
  std::filesystem::path dir;
};

void BM_LinkSetGetFloat64(benchmark::State& state) {
  // Being static, the board is built on the first call only, and every repetition reuses it.
  static LinkSetup setup;  // registered on the benchmark thread
  double value = 0.5;
  for (auto _ : state) {
    if (setup.setFloat64(0, setup.address, value) != 0) state.SkipWithError("set failed");
    double back = setup.getFloat64(0, setup.address);
    if (back != value) state.SkipWithError("wrong value");
    benchmark::DoNotOptimize(back);
    // Each round trip writes a different value (0.5, 1.5, 2.5, …), so a read that returns the
    // previous write is caught.
    value += 1.0;
  }
  // Items per second becomes round trips per second, which RatioReporter reads as
  // "items_per_second".
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkSetGetFloat64)->UseRealTime();

// The server side of the bare handoff: copies 8 bytes per request.
class Handoff {
 public:
  // server_ is declared last, so the thread starts only after the mutex, condition variable and
  // flags exist.
  Handoff() : server_([this] { serve(); }) {}
  ~Handoff() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Setting stop_ under the lock means serve cannot check its predicate and then miss the
      // notification.
      stop_ = true;
    }
    cv_.notify_all();
    server_.join();
  }
  // One exchange: the request travels to the server thread and back.
  void exchange(bool write, double* value) {
    // The caller keeps the lock except inside wait, so one request at a time is in the window.
    // After a write the window comes back unchanged; after a read it holds variable_.
    std::unique_lock<std::mutex> lock(mu_);
    write_ = write;
    std::memcpy(window_, value, sizeof window_);
    request_ = true;
    cv_.notify_all();
    // notify_all because both sides wait on the same condition variable.
    cv_.wait(lock, [this] { return !request_; });
    std::memcpy(value, window_, sizeof window_);
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return request_ || stop_; });
      // stop_ is checked first, so a request still pending at shutdown is not served.
      if (stop_) return;
      if (write_) {
        std::memcpy(variable_, window_, sizeof window_);
      } else {
        std::memcpy(window_, variable_, sizeof window_);
      }
      request_ = false;
      cv_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool request_ = false;
  bool write_ = false;
  bool stop_ = false;
  // Eight bytes, the size of the double that exchange copies in and out.
  unsigned char window_[8] = {};
  unsigned char variable_[8] = {};
  std::thread server_;
};

void BM_HandoffSetGet(benchmark::State& state) {
  Handoff handoff;
  double value = 0.5;
  for (auto _ : state) {
    double written = value;
    handoff.exchange(true, &written);
    double back = 0.0;
    // back starts at 0.0, so a matching value can only have come from variable_.
    handoff.exchange(false, &back);
    if (back != value) state.SkipWithError("wrong value");
    benchmark::DoNotOptimize(back);
    value += 1.0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandoffSetGet)->UseRealTime();

// Keeps the round-trip rates to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The mean of repetitions when there are several, else the single run.
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      // With several repetitions, only the mean aggregate is kept, and the single repetitions are
      // skipped.
      const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
      if (mean || (run.run_type == Run::RT_Iteration && run.repetitions <= 1))
        rates[run.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double link = 0, bare = 0;
  for (const auto& [name, rate] : reporter.rates) {
    if (name == "BM_LinkSetGetFloat64") link = rate;
    if (name == "BM_HandoffSetGet") bare = rate;
  }
  // Printed only when both benchmarks ran. For example, bare 200000/s and link 50000/s print a
  // ratio of 4.00.
  if (link > 0 && bare > 0) {
    std::printf("board link round trips/s: %.0f, bare handoff round trips/s: %.0f, ratio (bare / link): %.2f\n",
                link, bare, bare / link);
  }
  benchmark::Shutdown();
  return 0;
}
