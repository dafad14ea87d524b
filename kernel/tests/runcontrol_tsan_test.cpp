// Stress test of the worker thread against the host thread, run under
// ThreadSanitizer: while a worker steps the decay model, the host starts,
// stops, steps, extends, quits, resets, reconfigures and unloads in a fixed
// pseudo-random order. Every command must keep its reply conventions, and
// after every quit the result file must announce exactly the rows it holds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel_host.h"
#include "plugins/test_gate.h"

namespace {

using kerneltest::KernelHost;
using kerneltest::readFile;
using kerneltest::Reply;

std::size_t rowsOf(const std::string& text) {
  const std::size_t data = text.find("DATA = [\n");
  if (data == std::string::npos) return 0;
  std::size_t rows = 0;
  for (std::size_t p = data + 9; p < text.size(); ++p) rows += text[p] == '\n' ? 1 : 0;
  return rows;
}

std::int64_t announcedRows(const std::string& text) {
  const std::string key = "NUMBER_OF_VALUES   =";
  const std::size_t p = text.find(key);
  if (p == std::string::npos) return -1;
  return std::stoll(text.substr(p + key.size(), 11));
}

TEST(RunStress, HostCommandsWhileTheWorkerRuns) {
  KernelHost host;
  const std::int32_t h = host.crSimulator();
  ASSERT_GE(h, 1);
  const testsupport::TempDir folder("kinetra_run_");
  const std::string dir = folder.path().string();
  const std::string path = dir + "/stress.dat";
  const std::string load = "daba getm#" + testsupport::libraryPath("test_decay.so");
  const char* configuration[] = {
      "conf time#0#20",
      "conf inte#2#0.01#0.001#0#0",
      "conf outp#2#decay#decay.plant.integ#y#x",
      "conf grap#2#1#1",
      "prot data chan",
  };
  auto configure = [&] {
    ASSERT_EQ(host.run(h, load).code, 1);
    for (const char* c : configuration) ASSERT_EQ(host.run(h, c).code, 1) << c;
    ASSERT_EQ(host.run(h, "conf datf#" + path + "#ASCII").code, 1);
  };
  configure();

  // The file is complete each time quit closes it; the kernel opens a new
  // one only at the first step after the next reset.
  auto checkClosedFile = [&] {
    const std::string text = readFile(path);
    if (text.empty()) return;
    EXPECT_EQ(announcedRows(text), static_cast<std::int64_t>(rowsOf(text)));
    EXPECT_EQ(text.substr(text.size() - 2), "];");
  };

  std::mt19937 random(12345);
  for (int cycle = 0; cycle < 400; ++cycle) {
    switch (random() % 12) {
      case 0:
      case 1: {
        Reply r = host.run(h, "exec star");
        EXPECT_TRUE(r.text == "TRUE\n\n" || r.text == "FALSE\nerror occured:.\n") << r.text;
        break;
      }
      case 2:
        EXPECT_EQ(host.run(h, "exec stop").code, 1);
        break;
      case 3:
        // The ResultVector is the host's to read only while no worker
        // writes it, so only the call itself is made here.
        host.execStep(h);
        break;
      case 4: {
        Reply r = host.run(h, "exec step");
        EXPECT_TRUE(r.text.rfind("TRUE\n\n", 0) == 0 || r.text.rfind("FALSE\n", 0) == 0);
        break;
      }
      case 5:
        EXPECT_EQ(host.run(h, "quit").code, 255);
        checkClosedFile();
        break;
      case 6:
        host.run(h, "exec leng#" + std::to_string(host.simulationTime(h) + 5.0));
        break;
      case 7:
        EXPECT_EQ(host.run(h, "daba free").code, 1);
        configure();
        break;
      case 8:
        EXPECT_EQ(host.run(h, "exec rese totl").code, 1);
        break;
      case 9:
        EXPECT_EQ(host.run(h, "conf outp#2#decay#decay.plant.integ#y#x").code, 1);
        break;
      case 10:
        host.evalRhs(h);
        break;
      default:
        EXPECT_EQ(host.run(h, "exec info deri#0#0.5#TRUE").code, 1);
        break;
    }
  }
  EXPECT_EQ(host.run(h, "daba free").code, 1);
  EXPECT_EQ(host.run(h, "quit").code, 255);
  checkClosedFile();
}

// Two handles with a worker each: the kernel lock keeps their output steps
// (and the process-wide contexts) apart, so both record the same run even
// though they share one plug-in.
TEST(RunStress, TwoHandlesRunAtOnce) {
  KernelHost host;
  std::int32_t handles[2] = {host.crSimulator(), host.crSimulator()};
  const testsupport::TempDir folder("kinetra_run_");
  const std::string dir = folder.path().string();
  for (int i = 0; i < 2; ++i) {
    const std::int32_t h = handles[i];
    ASSERT_EQ(host.run(h, "daba getm#" + testsupport::libraryPath("test_decay.so")).code, 1);
    ASSERT_EQ(host.run(h, "conf time#0#50").code, 1);
    ASSERT_EQ(host.run(h, "conf inte#7#0.5#0.125#0#0").code, 1);
    ASSERT_EQ(host.run(h, "conf outp#1#decay#y").code, 1);
    ASSERT_EQ(host.run(h, "conf datf#" + dir + "/h" + std::to_string(i) + ".dat#ASCII").code, 1);
  }
  for (std::int32_t h : handles) ASSERT_EQ(host.run(h, "exec star").code, 1);
  for (std::int32_t h : handles) ASSERT_TRUE(host.waitForTime(h, 50.0));
  for (std::int32_t h : handles) EXPECT_EQ(host.run(h, "quit").code, 255);
  for (std::int32_t h : handles) EXPECT_EQ(host.run(h, "daba free").code, 1);
  const std::string text = readFile(dir + "/h0.dat");
  EXPECT_EQ(announcedRows(text), 101);
  EXPECT_EQ(rowsOf(text), 101u);
  EXPECT_EQ(readFile(dir + "/h1.dat"), text);
}

// A worker run that the host queries every few milliseconds makes way for
// each query at its next internal step, in the middle of its output steps;
// the run still records exactly what the host-driven run records, byte for
// byte. The end time lies between two output times, so the run ends at the
// first output point past it however the queries fall; a run whose state
// turns non-finite ends in the internal step where it does, with the points
// before it recorded.
TEST(RunStress, QueriesDuringARunLeaveTheResultFileAsTheHostDrivenRun) {
  struct Case {
    const char* model;
    int outputSteps;  // to the last output point
    double outputStep;
    bool fails;  // the last output step fails before its output point
    std::vector<std::string> configuration;
  };
  const Case cases[] = {
      // Runge-Kutta 4, a thousand internal steps per output step.
      {"test_decay.so", 300, 0.01, false,
       {"conf time#0#2.995", "conf inte#2#0.01#1e-5#0#0", "conf outp#2#decay#decay#y#rate",
        "exec rese totl"}},
      // Dormand-Prince on a stiff model: step control keeps the steps short
      // and rejects many, and the kept step length carries across the yields.
      {"test_stiff.so", 100, 0.01, false,
       {"conf time#0#0.995", "conf inte#6#0.01#1e-3#1e-8#1e-8",
        "conf outp#3#stiff#stiff#stiff#x#stages#steps", "exec rese totl",
        "modl modi para#stiff#1#lambda#1e5"}},
      // Euler on x' = 1000 x with h = 2^-20: the state overflows at about
      // t = 0.71, some 300000 internal steps before the output point.
      {"test_decay.so", 1, 1.0, true,
       {"conf time#0#10", "conf inte#0#1#9.5367431640625e-7#0#0", "conf outp#2#decay#decay#y#rate",
        "exec rese totl", "modl modi para#decay#1#k#-1000"}},
  };
  const testsupport::TempDir folder("kinetra_run_");
  const std::string dir = folder.path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    KernelHost host;
    auto configure = [&](std::int32_t h, const std::string& file) {
      ASSERT_EQ(host.run(h, "daba getm#" + testsupport::libraryPath(c.model)).code, 1);
      ASSERT_EQ(host.run(h, "conf datf#" + file + "#ASCII").code, 1);
      for (const std::string& command : c.configuration)
        ASSERT_EQ(host.run(h, command).code, 1) << command;
    };

    const std::int32_t stepped = host.crSimulator();
    configure(stepped, dir + "/stepped.dat");
    testing::internal::CaptureStderr();
    for (int n = 0; n <= c.outputSteps; ++n) {
      // Steps that end on their time slice go on to the same output point.
      const double* point = nullptr;
      do {
        point = host.execStep(stepped);
      } while (point != nullptr && point[0] == 0.0);
      if (c.fails && n == c.outputSteps) {
        ASSERT_EQ(point, nullptr);
      } else {
        ASSERT_NE(point, nullptr) << n;
      }
    }
    const double failedAt = host.simulationTime(stepped);
    EXPECT_EQ(host.run(stepped, "quit").code, 255);
    EXPECT_EQ(host.run(stepped, "daba free").code, 1);

    const std::int32_t worker = host.crSimulator();
    configure(worker, dir + "/worker.dat");
    ASSERT_EQ(host.run(worker, "exec star").code, 1);
    const double end = c.fails ? failedAt : c.outputSteps * c.outputStep;
    int queries = 0, betweenOutputTimes = 0;
    // Until the last output time, or until the time stands still for long
    // (a run that ended before it).
    auto changed = std::chrono::steady_clock::now();
    double last = -1.0;
    for (;;) {
      const double t = host.simulationTime(worker);
      ++queries;
      const double outputs = t / c.outputStep;
      if (std::fabs(outputs - std::round(outputs)) > 1e-6) ++betweenOutputTimes;
      const auto now = std::chrono::steady_clock::now();
      if (t != last) {
        last = t;
        changed = now;
      }
      if (t >= end || now - changed > std::chrono::seconds(20)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(host.simulationTime(worker), end);
    EXPECT_EQ(host.run(worker, "quit").code, 255);
    EXPECT_EQ(host.run(worker, "daba free").code, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.fails ? "Numeric Error!\nNumeric Error!\n" : "");
    EXPECT_GT(betweenOutputTimes, 0) << "no query came between two output times in "
                                     << queries;
    const std::string expected = readFile(dir + "/stepped.dat");
    EXPECT_EQ(rowsOf(expected), static_cast<std::size_t>(c.outputSteps) + (c.fails ? 0 : 1));
    EXPECT_EQ(readFile(dir + "/worker.dat"), expected);
  }
}

// setSimCmdInput and setSimCmdOutput touch only their handle's channel: they
// come back while a worker holds the kernel lock (waiting at the gate of the
// test_gate model inside an output step), and they find handles safely while
// another thread creates new ones.
TEST(RunStress, ChannelExportsDoNotWaitForTheKernelLock) {
  KernelHost host;
  testsupport::HostLibrary model("test_gate.so");
  const TestGate* gate = model.bind<TestGateExportFn>("testGate")();
  gate->reset();
  const std::int32_t h = host.crSimulator();
  for (const std::string& c :
       {"daba getm#" + model.path(), std::string("conf time#0#100"),
        std::string("conf inte#0#1#0.125#0#0"), std::string("conf outp#1#gate#x")})
    ASSERT_EQ(host.run(h, c).code, 1) << c;
  gate->allow(3);
  ASSERT_EQ(host.run(h, "exec star").code, 1);
  ASSERT_EQ(gate->waitArrived(4, 60000), 4);

  std::atomic<bool> done{false};
  std::thread host2([&] {
    std::string text = "exec info simt";
    char reply[64];
    for (std::int32_t handle : {h, h + 1, -1}) {
      host.setInput(handle, 3, text.data());
      host.setOutput(handle, 3, reply, sizeof reply);
    }
    done.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done.load()) << "a channel export waited for the worker";
  gate->open();
  host2.join();
  EXPECT_EQ(host.run(h, "exec stop").code, 1);
  EXPECT_EQ(host.run(h, "daba free").code, 1);

  // Handles made on one thread, channels set on another, on handles that
  // exist and on handles about to exist.
  const std::int32_t first = host.crSimulator();
  std::thread creator([&] {
    for (int i = 0; i < 200; ++i) host.crSimulator();
  });
  std::string text = "exec info simt";
  char reply[64];
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t handle = first + i % 200;
    host.setInput(handle, 3, text.data());
    host.setOutput(handle, 3, reply, sizeof reply);
  }
  creator.join();
  const Reply r = host.run(first + 200, "exec info simt");
  EXPECT_EQ(r.text, "TRUE\n\n-1.0000000000000000e+000\n");
}

}  // namespace
