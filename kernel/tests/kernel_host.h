// The kernel as the host drives it: libkinetra.so loaded by file name, its
// exports bound by name, one command per text in input mode 3 with the reply
// in a buffer (output mode 3).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_library.h"
#include "temp_dir.h"

namespace kerneltest {

struct Reply {
  std::int32_t code;
  std::string text;
};

// The matrix record the linearisation exports fill in and read.
struct TepoMatrix {
  std::int32_t rows;
  std::int32_t cols;
  double* data;
};

class KernelHost {
 public:
  using CrSimulator = std::int32_t(CALLEE_POPS*)();
  using SetInput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*);
  using SetOutput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*, std::int32_t);
  using Interp = std::int32_t(CALLEE_POPS*)(std::int32_t);
  using Step = double*(CALLEE_POPS*)(std::int32_t);

  KernelHost() : KernelHost(testsupport::HostLibrary::Path{testsupport::libraryPath("libkinetra.so")}) {}
  // A copy of the kernel at a path of its own.
  explicit KernelHost(const testsupport::HostLibrary::Path& path) : lib_(path) {
    crSimulator = lib_.bind<CrSimulator>("crSimulator");
    setInput = lib_.bind<SetInput>("setSimCmdInput");
    setOutput = lib_.bind<SetOutput>("setSimCmdOutput");
    interp = lib_.bind<Interp>("interpSimCmd");
    execStep = lib_.bind<Step>("execStepFkt");
    evalRhs = lib_.bind<Step>("evalRightHandSide");
  }

  Reply run(std::int32_t handle, const std::string& command) {
    std::string text = command;
    std::vector<char> buffer(1 << 16, '\0');
    setInput(handle, 3, text.data());
    setOutput(handle, 3, buffer.data(), static_cast<std::int32_t>(buffer.size()) - 1);
    const std::int32_t code = interp(handle);
    return {code, std::string(buffer.data())};
  }

  // The simulation time "exec" "info" "simt" reports.
  double simulationTime(std::int32_t handle) {
    Reply r = run(handle, "exec info simt");
    return std::stod(r.text.substr(r.text.find("\n\n") + 2));
  }

  // Waits (at most `limit`) until the simulation time reaches `t`.
  bool waitForTime(std::int32_t handle, double t,
                   std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (simulationTime(handle) < t) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Any other export, bound by name.
  template <typename Fn>
  Fn bind(const char* name) const {
    return lib_.bind<Fn>(name);
  }

  CrSimulator crSimulator = nullptr;
  SetInput setInput = nullptr;
  SetOutput setOutput = nullptr;
  Interp interp = nullptr;
  Step execStep = nullptr;
  Step evalRhs = nullptr;

 private:
  testsupport::HostLibrary lib_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tests over one KernelHost per suite: a new handle per test; the plug-in is
// unloaded after each test, so that the next one finds it idle.
class SimulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = std::make_unique<KernelHost>(); }
  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    handle = host_->crSimulator();
    ASSERT_GE(handle, 1);
  }
  void TearDown() override { run("daba free"); }

  Reply run(const std::string& command) { return host_->run(handle, command); }
  void ok(const std::string& command) {
    Reply r = run(command);
    EXPECT_EQ(r.code, 1) << command << "\n" << r.text;
  }
  double* step() { return host_->execStep(handle); }

  // Runs the commands in turn; each must succeed: the first that fails is
  // reported as a fatal failure and the rest are not run.
  void runAll(std::initializer_list<std::string> commands) {
    for (const std::string& c : commands) {
      Reply r = run(c);
      ASSERT_EQ(r.code, 1) << c << "\n" << r.text;
    }
  }

  // The command that loads the plug-in `file` (its Linux file name).
  static std::string pluginCommand(const std::string& file) {
    return "daba getm#" + testsupport::libraryPath(file);
  }

  // Output steps until the output time `t` is reached; the ResultVector
  // there (flag, time and `outputs` values), or an empty vector when a step
  // fails.
  std::vector<double> stepTo(double t, std::size_t outputs) {
    for (int guard = 0; guard < 1000000; ++guard) {
      const double* r = step();
      if (r == nullptr) return {};
      if (r[0] == 1.0 && r[1] >= t - 1e-9) return std::vector<double>(r, r + outputs + 2);
    }
    return {};
  }

  template <typename Fn>
  static Fn bind(const char* name) {
    return host_->bind<Fn>(name);
  }

  static inline std::unique_ptr<KernelHost> host_;
  std::int32_t handle = 0;
};

// A SimulatorTest with a new folder per test for its files, removed with
// everything in it after the test (after the tear-down's "daba free").
class HostTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    if (HasFatalFailure()) return;
    folder_.emplace("kinetra_run_");
    dir = folder_->path().string();
  }

  std::string dir;

 private:
  std::optional<testsupport::TempDir> folder_;
};

}  // namespace kerneltest
