// A test fixture that drives libkinetra.so as the host does: loaded by file
// name, exports bound by name, commands in input mode 3 ("#" between tokens)
// and replies in output mode 3.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_library.h"

namespace kernelhost {

struct TepoMatrix {
  std::int32_t rows;
  std::int32_t cols;
  double* data;
};

struct Reply {
  std::int32_t code;
  std::string text;
};

class KernelHost : public ::testing::Test {
 protected:
  using CrSimulator = std::int32_t(CALLEE_POPS*)();
  using SetInput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*);
  using SetOutput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*, std::int32_t);
  using Interp = std::int32_t(CALLEE_POPS*)(std::int32_t);
  using Step = double*(CALLEE_POPS*)(std::int32_t);

  static void SetUpTestSuite() {
    lib_ = std::make_unique<testsupport::HostLibrary>("libkinetra.so");
  }
  static void TearDownTestSuite() { lib_.reset(); }

  void SetUp() override {
    setInput = lib_->bind<SetInput>("setSimCmdInput");
    setOutput = lib_->bind<SetOutput>("setSimCmdOutput");
    interp = lib_->bind<Interp>("interpSimCmd");
    execStep = lib_->bind<Step>("execStepFkt");
    handle = lib_->bind<CrSimulator>("crSimulator")();
    ASSERT_GE(handle, 1);
  }
  void TearDown() override { run("daba free"); }

  template <typename Fn>
  Fn bind(const char* name) const {
    return lib_->bind<Fn>(name);
  }

  Reply run(const std::string& command) {
    std::string text = command;
    std::vector<char> buffer(1 << 16, '\0');
    setInput(handle, 3, text.data());
    setOutput(handle, 3, buffer.data(), static_cast<std::int32_t>(buffer.size() - 1));
    const std::int32_t code = interp(handle);
    return {code, std::string(buffer.data())};
  }

  // Runs every command and expects each to succeed.
  void runAll(std::initializer_list<std::string> commands) {
    for (const std::string& c : commands) {
      Reply r = run(c);
      ASSERT_EQ(r.code, 1) << c << "\n" << r.text;
    }
  }

  std::string pluginCommand(const std::string& file) {
    return "daba getm#" + testsupport::libraryPath(file);
  }

  // Output steps until the output time `t` is reached; the ResultVector
  // there, or an empty vector when a step fails.
  std::vector<double> stepTo(double t, std::size_t outputs) {
    for (int guard = 0; guard < 1000000; ++guard) {
      const double* r = execStep(handle);
      if (r == nullptr) return {};
      if (r[0] == 1.0 && r[1] >= t - 1e-9) return std::vector<double>(r, r + outputs + 2);
    }
    return {};
  }

  static std::unique_ptr<testsupport::HostLibrary> lib_;
  SetInput setInput = nullptr;
  SetOutput setOutput = nullptr;
  Interp interp = nullptr;
  Step execStep = nullptr;
  std::int32_t handle = 0;
};

inline std::unique_ptr<testsupport::HostLibrary> KernelHost::lib_;

}  // namespace kernelhost
