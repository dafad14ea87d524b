// Run control and result recording as the host sees them: libkinetra.so
// loaded by file name, the decay test model (x' = -k x + u, x(0) = 1, k = 1)
// stepped with execStepFkt, "exec" "step" and the worker thread, result files
// read back byte for byte.
//
// Euler with h = 0.125 gives x = 0.875^n after n steps, exactly in binary, so
// every expected value below comes from that formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel_host.h"

namespace {

using kerneltest::KernelHost;
using kerneltest::readFile;
using kerneltest::Reply;

constexpr const char* kOk = "TRUE\n\n";

// x = 0.875^n in the "%24.17E " form of a data row.
constexpr const char* kX0 = " 1.00000000000000000E+000 ";
constexpr const char* kX4 = " 5.86181640625000000E-001 ";
constexpr const char* kX8 = " 3.43608915805816650E-001 ";
constexpr const char* kX12 = " 2.01417238000431098E-001 ";
constexpr const char* kX16 = " 1.18067087021248796E-001 ";

std::string info(const std::string& text) {
  std::string quoted = "\"" + text + "\"";
  quoted.resize(69, ' ');
  return "' " + quoted + "'";
}

std::string infoBlock(int channel, const std::string& path, const std::string& name,
                      const std::string& unit) {
  char head[32];
  std::snprintf(head, sizeof head, "INFO (%2d,:) = [\n", channel);
  return head + info(path) + " ...\n" + info(name) + " ...\n" + info(unit) + "];\n\n";
}

std::string row(double t, const char* x) {
  char time[32];
  std::snprintf(time, sizeof time, "%.17E", t);
  std::string text = time;
  // The kernel writes three exponent digits in a field of 24.
  text.insert(text.size() - 2, "0");
  text.insert(0, 24 - std::min<std::size_t>(24, text.size()), ' ');
  return text + x + std::string(x + 1) + "\n";
}

// The header of the decay experiment with y and plant.integ.x recorded.
std::string header(int values) {
  char counts[96];
  std::snprintf(counts, sizeof counts, "NUMBER_OF_CHANNELS = %10d;\nNUMBER_OF_VALUES   = %10d;\n\n",
                3, values);
  return std::string("% ASCII_IO Format --\n\nCOMMENT :\"decay\"\n\n") + counts +
         infoBlock(1, "", "t", "s") + infoBlock(2, "decay", "y", "m") +
         infoBlock(3, "decay.plant.integ", "x", "m") + "DATA = [\n";
}

// Each test stops and waits for a worker, then unloads (HostTest's
// tear-down), so that the next test finds the shared plug-in idle.
class Run : public kerneltest::HostTest {
 protected:
  std::string file(const char* name) const { return dir + "/" + name; }

  // The decay model, Euler with output step 0.5 and integration step 0.125.
  void configure(double end, const std::string& resultFile) {
    ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
    ok("conf time#0#" + std::to_string(end));
    ok("conf inte#0#0.5#0.125#0#0");
    ok("conf datf#" + (resultFile.empty() ? std::string("-") : resultFile) + "#ASCII");
    ok("conf outp#2#decay#decay.plant.integ#y#x");
  }

  bool waitForTime(double t) { return host_->waitForTime(handle, t); }

  // Waits (at most a minute) until the worker's run has stopped: "exec"
  // "leng" succeeds once it has (and leaves the run extended, state 2).
  bool waitUntilStopped() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run("exec leng#1e300").code != 1) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::vector<double> workerRowTimes(const char* start, const char* end, const char* outputStep,
                                     const char* step, int method);
};

// The times of the rows of a result file (their first column).
std::vector<double> rowTimes(const std::string& text) {
  std::vector<double> times;
  const std::size_t data = text.find("DATA = [\n");
  if (data == std::string::npos) return times;
  for (std::size_t p = data + 9; p < text.size() && text.compare(p, 2, "];") != 0;) {
    times.push_back(std::strtod(text.c_str() + p, nullptr));
    const std::size_t end = text.find('\n', p);
    if (end == std::string::npos) break;
    p = end + 1;
  }
  return times;
}

TEST_F(Run, StepsFromTheStartPointOnAndBeyondTheEndTime) {
  configure(1.0, "");
  EXPECT_EQ(step(), nullptr) << "no step before a reset";
  ok("exec rese totl");
  double* rv = step();
  ASSERT_NE(rv, nullptr);
  // The start point, without integrating.
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], 0.0);
  EXPECT_EQ(rv[2], 1.0);
  EXPECT_EQ(rv[3], 1.0);
  for (int n = 1; n <= 4; ++n) {
    ASSERT_EQ(step(), rv) << "the ResultVector stays where it is";
    EXPECT_EQ(rv[0], 1.0);
    EXPECT_EQ(rv[1], 0.5 * n);
    EXPECT_EQ(rv[2], std::pow(0.875, 4 * n)) << n;
    EXPECT_EQ(rv[3], rv[2]);
  }
  // Host-driven steps go on past the end time (1.0).
  EXPECT_EQ(host_->simulationTime(handle), 2.0);
  // An evaluation records the current point again and leaves the time.
  rv[0] = 0.0;
  EXPECT_EQ(host_->evalRhs(handle), rv);
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], 2.0);
  EXPECT_EQ(rv[2], std::pow(0.875, 16));
}

TEST_F(Run, OutputTimesStayOnTheGrid) {
  ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  ok("conf time#0#1");
  ok("conf inte#0#0.1#0.1#0#0");
  ok("conf outp#0");
  ok("exec rese totl");
  double* rv = nullptr;
  for (int n = 0; n <= 100000; ++n) rv = step();
  ASSERT_NE(rv, nullptr);
  // 100000 additions of 0.1 drift by about 2e-8 and would step over an
  // output time; the time stays on the grid of output times.
  EXPECT_EQ(host_->simulationTime(handle), 10000.0);
  EXPECT_EQ(rv[1], 0.0) << "without recorded outputs nothing is recorded";
}

TEST_F(Run, AnOutputStepYieldsAfterItsTimeSlice) {
  // Every integration step of this model takes 100 ms: eight of them make
  // one output step, which yields after 500 ms and goes on at the next call.
  ok("daba getm#" + testsupport::libraryPath("test_slow.so"));
  ok("conf time#0#2");
  ok("conf inte#0#1#0.125#0#0");
  ok("conf outp#1#slow#x");
  ok("exec rese totl");
  ASSERT_NE(step(), nullptr);
  double* rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[0], 0.0);
  EXPECT_EQ(rv[1], 0.0) << "no output point yet";
  const double t = host_->simulationTime(handle);
  EXPECT_GT(t, 0.0);
  EXPECT_LT(t, 1.0);
  rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], 1.0);
  EXPECT_EQ(rv[2], std::pow(0.875, 8));
}

TEST_F(Run, ExecStepRepliesWithTheTextLineInChannelMode) {
  configure(1.0, "");
  ok("exec rese totl");
  // Plot mode without frames: nothing but "TRUE" and the empty line.
  EXPECT_EQ(run("exec step").text, kOk);
  ok("prot data chan");
  EXPECT_EQ(run("exec step").text, "TRUE\n\n\n") << "channel mode without frames: an empty line";
  ok("conf grap#2#0#3");
  EXPECT_EQ(run("exec step").text, "TRUE\n\n1.000000e+000 3.436089e-001 \n");
  ok("prot data plot");
  EXPECT_EQ(run("exec step").text, kOk);
  ok("conf grap#2#1#1");
  ok("prot data chan");
  EXPECT_EQ(run("exec step").text, "TRUE\n\n2.000000e+000 1.180671e-001 1.180671e-001 \n");
  // Three outputs but frame numbers for two: the third is not shown.
  ok("conf outp#3#decay#decay.plant.integ#decay#y#x#rate");
  EXPECT_EQ(run("exec step").code, 1);
  EXPECT_EQ(run("exec info grap").text, "TRUE\n\n3\n1\n1\n0\n");
  EXPECT_EQ(run("conf grap#2#1#1").text, "FALSE\nerror occured: confGrap not successful.\n");
}

TEST_F(Run, TheTextLineStopsBeforeItsBufferEnds) {
  // 1500 shown outputs would need 1501 x 14 characters; the line holds 20000
  // with its terminator and ends after the last value that fits.
  configure(1.0, "");
  std::string outp = "conf outp#1500";
  std::string grap = "conf grap#1500";
  for (int i = 0; i < 1500; ++i) outp += "#decay";
  for (int i = 0; i < 1500; ++i) outp += "#y";
  for (int i = 0; i < 1500; ++i) grap += "#1";
  ok(outp);
  ok(grap);
  ok("prot data chan");
  ok("exec rese totl");
  Reply r = run("exec step");
  ASSERT_EQ(r.code, 1);
  const std::string line = r.text.substr(6, r.text.size() - 7);  // without "TRUE\n\n" and "\n"
  EXPECT_LT(line.size(), 20000u);
  EXPECT_GT(line.size(), 20000u - 15u);
  EXPECT_EQ(line.size() % 14, 0u) << "whole values only";
  EXPECT_EQ(line.substr(line.size() - 14), "1.000000e+000 ");
}

// Output step 0.01, a hundred integration steps of 1e-4: from t = 256 on a
// hundred additions of 1e-4 end 2.5e-12 short of the output time, from
// t = 1e4 on 7e-11. Every fixed-step method still records each output
// time, a row for each and none between, and the worker's run ends at its
// end time; so do the adaptive methods. (The fixed-step methods all report
// the integration step as the step taken: Euler and Runge-Kutta 4 stand for
// them over the six million steps to 600 s. The Windows build adds its
// times in the same SSE2 doubles, but under its emulator those steps take
// most of a minute: there the run from 1e4 stands for both.)
TEST_F(Run, LongRunsStayOnTheOutputGridAndEndAtTheEndTime) {
  struct Span {
    double start, end;
    std::vector<int> methods;
  };
  std::vector<Span> spans = {{1e4, 1e4 + 2.0, {0, 1, 2, 4, 7, 3, 6}}};
#ifndef _WIN32
  spans.push_back({0.0, 600.0, {0, 2}});
#endif
  for (const Span& span : spans) {
    for (int method : span.methods) {
      SCOPED_TRACE("from " + std::to_string(span.start) + ", method " + std::to_string(method));
      const std::string path = file("long.dat");
      ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
      ok("conf time#" + std::to_string(span.start) + "#" + std::to_string(span.end));
      ok("conf inte#" + std::to_string(method) + "#0.01#1e-4#1e-6#1e-6");
      ok("conf datf#" + path + "#ASCII");
      ok("conf outp#1#decay#y");
      ok("exec star");
      ASSERT_TRUE(waitUntilStopped());
      EXPECT_EQ(host_->simulationTime(handle), span.end);
      EXPECT_EQ(run("quit").code, 255);
      const std::vector<double> times = rowTimes(readFile(path));
      const long outputSteps = std::lround((span.end - span.start) / 0.01);
      ASSERT_EQ(times.size(), static_cast<std::size_t>(outputSteps) + 1);
      for (std::size_t i = 0; i < times.size(); ++i) {
        // On the grid to the rounding of the time.
        const double grid = span.start + 0.01 * static_cast<double>(i);
        if (std::fabs(times[i] - grid) > 1e-12 * std::fmax(1.0, grid)) {
          ADD_FAILURE() << "row " << i << " at " << times[i] << ", not " << grid;
          break;
        }
      }
      ok("daba free");
    }
  }
}

// A number as the command grammar reads it, exactly.
std::string exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// How far a row may lie from its output time t when the output step takes
// k integration steps h: the rounding of k sums at t (k + 2 units of its
// last place), but never more than a thousandth of a step unless the time
// itself is coarser (four units).
double rowTolerance(double t, double k, double h) {
  const double unit = std::fabs(t) * 2.220446049250313e-16;
  return std::fmax(4.0 * unit, std::fmin((k + 2.0) * unit, 1e-3 * h));
}

// Worker runs at start times up to 1e8 and steps down to 1e-6, fixed-step
// and adaptive: each records its planned rows, one per output time up to the
// end time, and the last on the end time; the host stepping to as many
// output points records the same file. A fixed-step run whose output step
// is a whole multiple of its step puts every row on its output time, to the
// rounding of that time (rowTolerance). (2.5e-3 and 1e-3: rows on the steps
// at or past each output time, every second one on it.)
TEST_F(Run, WorkerRunsRecordTheirRowsOnTheGridAtAnyTime) {
  struct Case {
    double start, span, outputStep, step;
    std::vector<int> methods;
  };
  const Case cases[] = {
      {1e6, 0.25, 2.5e-3, 1e-3, {2, 6}},
      {1e5, 10.0, 1e-3, 1e-4, {2, 6}},
      {1e4, 0.02, 0.01, 1e-6, {0, 1, 2, 4, 7, 3, 6}},
      {3e7, 0.3, 0.1, 1e-5, {0, 2, 3}},
      {1e8, 0.01, 1e-3, 1e-6, {0, 2, 3, 6}},
      {-2.5e6, 0.5, 0.05, 1e-4, {0, 7, 6}},
  };
  for (const Case& c : cases) {
    const double end = c.start + c.span;
    const long outputs = std::lround(c.span / c.outputStep);
    const double perOutput = c.outputStep / c.step;
    const bool onGrid = std::fabs(perOutput - std::round(perOutput)) < 1e-9;
    for (int method : c.methods) {
      SCOPED_TRACE("from " + exact(c.start) + " to " + exact(end) + ", output step " +
                   exact(c.outputStep) + ", step " + exact(c.step) + ", method " +
                   std::to_string(method));
      std::string files[2];
      for (int byWorker = 1; byWorker >= 0; --byWorker) {
        const std::string path = file(byWorker ? "worker.dat" : "steps.dat");
        ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
        ok("conf time#" + exact(c.start) + "#" + exact(end));
        ok("conf inte#" + std::to_string(method) + "#" + exact(c.outputStep) + "#" +
           exact(c.step) + "#1e-6#1e-6");
        ok("conf datf#" + path + "#ASCII");
        ok("conf outp#1#decay#y");
        if (byWorker) {
          ok("exec star");
          EXPECT_TRUE(waitUntilStopped());
        } else {
          // The host steps to as many output points as the worker planned.
          ok("exec rese totl");
          for (long points = 0; points <= outputs;) {
            const double* r = step();
            ASSERT_NE(r, nullptr);
            if (r[0] == 1.0) ++points;
          }
        }
        EXPECT_EQ(run("quit").code, 255);
        ok("daba free");
        files[byWorker] = readFile(path);
      }
      EXPECT_EQ(files[0], files[1]) << "stepped by the host";
      const std::vector<double> times = rowTimes(files[1]);
      EXPECT_EQ(times.size(), static_cast<std::size_t>(outputs) + 1);
      ASSERT_FALSE(times.empty());
      EXPECT_LE(std::fabs(times.back() - end), rowTolerance(end, perOutput, c.step))
          << exact(times.back());
      const bool fixedStep = method != 3 && method != 6;
      if (!fixedStep || !onGrid) continue;
      for (std::size_t i = 0; i < times.size(); ++i) {
        const double grid = c.start + c.outputStep * static_cast<double>(i);
        if (std::fabs(times[i] - grid) > rowTolerance(grid, perOutput, c.step)) {
          ADD_FAILURE() << "row " << i << " at " << exact(times[i]) << ", not " << exact(grid);
          break;
        }
      }
    }
  }
}

// The row times of a worker's run of the decay model, its times and steps
// as the host types them.
std::vector<double> Run::workerRowTimes(const char* start, const char* end,
                                        const char* outputStep, const char* step, int method) {
  const std::string path = file("rows.dat");
  ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  ok(std::string("conf time#") + start + "#" + end);
  ok("conf inte#" + std::to_string(method) + "#" + outputStep + "#" + step + "#1e-6#1e-6");
  ok("conf datf#" + path + "#ASCII");
  ok("conf outp#1#decay#y");
  ok("exec star");
  EXPECT_TRUE(waitUntilStopped());
  EXPECT_EQ(run("quit").code, 255);
  ok("daba free");
  return rowTimes(readFile(path));
}

// A worker's run ends after the first output time that reaches its end
// time: one that lies a unit of its last place below the end time, as an
// output time counted to a decimal end time can, reaches it; one that lies
// more than the rounding of the time below it does not.
TEST_F(Run, AWorkerEndsAtTheFirstOutputTimeThatReachesItsEndTime) {
  struct Case {
    const char *start, *end, *outputStep, *step;
    int method;
    std::size_t rows;
    double last;
  };
  const Case cases[] = {
      {"0", "0.95", "0.1", "0.1", 0, 11, 1.0},
      {"0", "1.00000001", "0.1", "0.1", 0, 12, 1.1},
      {"0", "1.00000001", "0.1", "0.1", 6, 12, 1.1},
      {"1000000.1", "1000000.3", "0.1", "0.1", 0, 3, 1000000.3},
      {"1000000.1", "1000000.3", "0.1", "0.1", 6, 3, 1000000.3},
      {"100000000.0005", "100000000.0045", "0.001", "1e-6", 0, 5, 100000000.0045},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("from ") + c.start + " to " + c.end + ", output step " +
                 c.outputStep + ", step " + c.step + ", method " + std::to_string(c.method));
    const std::vector<double> times = workerRowTimes(c.start, c.end, c.outputStep, c.step, c.method);
    EXPECT_EQ(times.size(), c.rows);
    ASSERT_FALSE(times.empty());
    const double h = std::strtod(c.step, nullptr);
    const double k = std::strtod(c.outputStep, nullptr) / h;
    EXPECT_LE(std::fabs(times.back() - c.last), rowTolerance(c.last, k, h)) << exact(times.back());
  }
}

// Runs whose rows lay on their output times before output times and
// internal times were ever counted keep them bit for bit where the sums
// stay within the tolerance of their count: the sums are kept (from 1e4
// the sums of 1e-6 end 3.4e-10 past 10000.001; from 46000 the output times
// on the grid of 1e-11 tip off their decimal values now and then).
TEST_F(Run, RowsThatLayOnTheGridKeepTheirTimes) {
  struct Case {
    const char *start, *end, *outputStep, *step;
    int method;
    std::size_t row;
    double time;
  };
  const Case cases[] = {
      {"10000", "10000.02", "0.001", "1e-6", 0, 1, 10000.001000000339},
      {"46000", "46002", "0.01", "1e-4", 0, 18, 46000.17999999977},
      {"46000", "46002", "0.01", "1e-4", 6, 17, 46000.17000000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("from ") + c.start + ", output step " + c.outputStep + ", step " +
                 c.step + ", method " + std::to_string(c.method));
    const std::vector<double> times = workerRowTimes(c.start, c.end, c.outputStep, c.step, c.method);
    ASSERT_GT(times.size(), c.row);
    EXPECT_EQ(times[c.row], c.time) << exact(times[c.row]);
  }
}

TEST_F(Run, ResultFileByteForByte) {
  const std::string path = file("steps.dat");
  configure(1.0, path);
  ok("exec rese totl");
  for (int n = 0; n < 3; ++n) ASSERT_NE(step(), nullptr);
  // Open until the file is closed: the header still announces 3 values.
  EXPECT_EQ(run("quit").code, 255);
  EXPECT_EQ(readFile(path), header(3) + row(0.0, kX0) + row(0.5, kX4) + row(1.0, kX8) + "];");
  // A second quit finds no file open.
  EXPECT_EQ(run("quit").text, "TRUE\nByeeeeeeeeeeeeee\n");

  // A run from 0 to 2 announces 5 values; the header is corrected to the
  // rows written when the file is closed.
  configure(2.0, path);
  ok("exec rese totl");
  for (int n = 0; n < 2; ++n) ASSERT_NE(step(), nullptr);
  ok("exec rese inte");  // a reset closes the file
  EXPECT_EQ(readFile(path), header(2) + row(0.0, kX0) + row(0.5, kX4) + "];");
}

TEST_F(Run, WorkerRunsToTheEndTimeAndGivesTheSameFileAsSteps) {
  const std::string byWorker = file("worker.dat");
  const std::string bySteps = file("steps.dat");
  configure(2.0, bySteps);
  ok("exec rese totl");
  for (int n = 0; n < 5; ++n) ASSERT_NE(step(), nullptr);
  ok("exec rese inte");

  configure(2.0, byWorker);
  ok("exec star");
  ASSERT_TRUE(waitForTime(2.0));
  // The worker stopped by itself at the end time.
  EXPECT_EQ(run("exec leng#1").code, -1) << "the end time may not lie before the current time";
  EXPECT_EQ(host_->simulationTime(handle), 2.0);
  EXPECT_EQ(run("quit").code, 255);
  const std::string expected =
      header(5) + row(0, kX0) + row(0.5, kX4) + row(1, kX8) + row(1.5, kX12) + row(2, kX16) + "];";
  EXPECT_EQ(readFile(byWorker), expected);
  EXPECT_EQ(readFile(bySteps), expected);
}

TEST_F(Run, LoadrigByStepsAndByTheWorkerGiveTheSameFile) {
  const std::string plugin = testsupport::libraryPath("loadrig.so");
  if (access(plugin.c_str(), R_OK) != 0) GTEST_SKIP() << "loadrig.so is not built";
  std::string files[2];
  for (int byWorker = 0; byWorker < 2; ++byWorker) {
    files[byWorker] = file(byWorker ? "worker.dat" : "steps.dat");
    ok("daba getm#" + plugin);
    ok("conf time#0#3");
    ok("conf inte#2#0.01#1e-3#0#0");
    ok("conf datf#" + files[byWorker] + "#ASCII");
    ok("conf outp#3#loadrig#loadrig.katze_greifer#loadrig.controller.stateSpace#"
       "lage_greifer_soll#mbs1katzelage_katze1#u_ist");
    ok("exec rese totl");
    if (byWorker) {
      ok("exec star");
      ASSERT_TRUE(waitForTime(3.0));
    } else {
      for (int i = 0; i <= 300; ++i) ASSERT_NE(step(), nullptr);
    }
    EXPECT_EQ(run("quit").code, 255);
  }
  const std::string text = readFile(files[0]);
  EXPECT_NE(text.find("NUMBER_OF_VALUES   =        301;"), std::string::npos);
  EXPECT_EQ(readFile(files[1]), text);
}

TEST_F(Run, StopExtendAndRestart) {
  const std::string path = file("run.dat");
  configure(1.0, path);
  EXPECT_EQ(run("exec leng#2").text, "FALSE\nerror occured: stopState and endTime.\n");
  ok("exec star");
  ASSERT_TRUE(waitForTime(1.0));
  // Stopped at its end time: the file is complete on disk while still open.
  ok("exec stop");
  ok("exec stop");
  EXPECT_EQ(readFile(path), header(3) + row(0, kX0) + row(0.5, kX4) + row(1, kX8) + "];");
  // "exec" "star" after the end time runs one more output step.
  ok("exec star");
  ASSERT_TRUE(waitForTime(1.5));
  ok("exec leng#2");
  ok("exec star");
  ASSERT_TRUE(waitForTime(2.0));
  ok("exec stop");
  EXPECT_EQ(readFile(path), header(5) + row(0, kX0) + row(0.5, kX4) + row(1, kX8) +
                                row(1.5, kX12) + row(2, kX16) + "];");
  // A new run (reset by "exec" "star") starts the file again.
  ok("conf time#0#1");
  ok("exec star");
  ASSERT_TRUE(waitForTime(1.0));
  EXPECT_EQ(run("quit").code, 255);
  EXPECT_EQ(readFile(path), header(3) + row(0, kX0) + row(0.5, kX4) + row(1, kX8) + "];");
}

TEST_F(Run, QuitDuringARunClosesTheFileWithTheRowsWritten) {
  const std::string path = file("quit.dat");
  configure(1e6, path);
  ok("exec star");
  ASSERT_TRUE(waitForTime(5.0));
  EXPECT_EQ(run("quit").code, 255);
  // The run goes on without the file.
  const std::string text = readFile(path);
  const double t = host_->simulationTime(handle);
  ASSERT_TRUE(waitForTime(t + 1.0));
  EXPECT_EQ(readFile(path), text);
  const std::size_t data = text.find("DATA = [\n");
  ASSERT_NE(data, std::string::npos);
  std::size_t rows = 0;
  for (std::size_t p = data + 9; p < text.size(); ++p) rows += text[p] == '\n' ? 1 : 0;
  EXPECT_GT(rows, 10u);
  char count[64];
  std::snprintf(count, sizeof count, "NUMBER_OF_VALUES   = %10zu;", rows);
  EXPECT_NE(text.find(count), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(text.substr(text.size() - 3), "\n];");
  ok("exec stop");
}

TEST_F(Run, FailedStepStopsTheRunAndRepliesTheErrorText) {
  ok("daba getm#" + testsupport::libraryPath("test_debug.so"));
  ok("conf time#0#2");
  ok("conf inte#0#0.5#0.125#0#0");
  ok("conf outp#1#failing#x");
  ok("exec rese totl");
  ASSERT_NE(step(), nullptr);
  testing::internal::CaptureStderr();
  Reply r = run("exec step");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Numeric Error!\n");
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.text, "FALSE\nfailing: evaluation failed at t = 0.5\n");
  // Stopped: further steps fail without effect until the run is extended.
  EXPECT_EQ(step(), nullptr);
  EXPECT_EQ(host_->evalRhs(handle), nullptr);
  EXPECT_EQ(run("exec step").text, "FALSE\n\n");
}

// x' = 1000 x (k = -1000) overflows near t = 0.71, inside the second output
// step. Stepped by the host or run by the worker, every method fails in the
// internal step where its state stops being finite: no step succeeds after
// it, the run stops at its time, and the result file holds the two points
// before it, the same from both runs.
TEST_F(Run, EveryMethodFailsInTheInternalStepItsStateOverflowsIn) {
  for (int method = 0; method <= 8; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    double failedAt[2] = {};
    for (int byWorker = 0; byWorker < 2; ++byWorker) {
      SCOPED_TRACE(byWorker ? "worker" : "host-stepped");
      ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
      ok("conf time#0#10");
      ok("conf inte#" + std::to_string(method) + "#0.5#2.44140625e-4#1e-6#1e-6");  // 2^-12
      ok("conf datf#" + file(byWorker ? "worker.dat" : "steps.dat") + "#ASCII");
      ok("conf outp#2#decay#decay.plant.integ#y#x");
      ok("exec rese totl");
      ok("modl modi para#decay#1#k#-1000");
      testing::internal::CaptureStderr();
      if (byWorker) {
        ok("exec star");
        EXPECT_TRUE(waitUntilStopped());
      } else {
        // The start point, the first output point, and steps that end on
        // their time slice.
        int calls = 0;
        for (; calls < 100 && step() != nullptr; ++calls) {
          const std::string states = run("modl info stat valu#*").text;
          ASSERT_EQ(states.find("inf"), std::string::npos) << "call " << calls << ": " << states;
          ASSERT_EQ(states.find("nan"), std::string::npos) << "call " << calls << ": " << states;
        }
        EXPECT_LE(calls, 10);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("Numeric Error!\n"), err.size() - 15) << err;
      failedAt[byWorker] = host_->simulationTime(handle);
      EXPECT_GT(failedAt[byWorker], 0.5);
      EXPECT_LT(failedAt[byWorker], 1.0);
      EXPECT_EQ(run("quit").code, 255);
      ok("daba free");
    }
    EXPECT_EQ(failedAt[1], failedAt[0]);
    const std::string text = readFile(file("steps.dat"));
    EXPECT_NE(text.find("NUMBER_OF_VALUES   =          2;"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(readFile(file("worker.dat")), text);
  }
}

// With the output step equal to the integration step every internal step
// reaches an output point, and so does the one in which x' = 1000 x
// overflows. Its point is not recorded; nor, once the run is extended, does
// an evaluation or a step succeed on that state: the file holds the finite
// rows, as many as it announces.
TEST_F(Run, AStateThatOverflowsOnAnOutputPointIsNeverRecorded) {
  const double h = 1.0 / 64.0;
  for (int method : {0, 1, 2, 4, 7}) {
    SCOPED_TRACE("method " + std::to_string(method));
    const std::string path = file("overflow.dat");
    ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
    ok("conf time#0#10");
    ok("conf inte#" + std::to_string(method) + "#0.015625#0.015625#0#0");
    ok("conf datf#" + path + "#ASCII");
    ok("conf outp#2#decay#decay.plant.integ#y#x");
    ok("exec rese totl");
    ok("modl modi para#decay#1#k#-1000");
    testing::internal::CaptureStderr();
    std::size_t points = 0;
    double last = 0.0;
    for (const double* r; points < 1000 && (r = step()) != nullptr; ++points) last = r[1];
    const double failedAt = host_->simulationTime(handle);
    ok("exec leng#10");
    EXPECT_EQ(host_->evalRhs(handle), nullptr);
    EXPECT_EQ(step(), nullptr);
    EXPECT_EQ(run("exec step").code, -1);
    testing::internal::GetCapturedStderr();
    EXPECT_GT(points, 10u);
    EXPECT_EQ(failedAt, last + h) << "the step after the last point failed";
    EXPECT_EQ(run("quit").code, 255);
    const std::string text = readFile(path);
    EXPECT_EQ(rowTimes(text).size(), points);
    char count[64];
    std::snprintf(count, sizeof count, "NUMBER_OF_VALUES   = %10zu;", points);
    EXPECT_NE(text.find(count), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    ok("daba free");
  }
}

// The plug-in posts its text at the accepted point 0.375, between the
// output points 0 and 0.5 (failAt 0.3): the output step fails in that
// internal step, host-stepped or in the worker, and records nothing more.
TEST_F(Run, ATextPostedBetweenOutputPointsFailsTheInternalStepItIsPostedIn) {
  const std::string text = "failing: evaluation failed at t = 0.375\n";
  for (int byWorker = 0; byWorker < 2; ++byWorker) {
    SCOPED_TRACE(byWorker ? "worker" : "host-stepped");
    const std::string path = file("posted.dat");
    ok("daba getm#" + testsupport::libraryPath("test_debug.so"));
    ok("conf time#0#2");
    ok("conf inte#0#0.5#0.125#0#0");
    ok("conf datf#" + path + "#ASCII");
    ok("conf outp#1#failing#x");
    ok("exec rese totl");
    ok("modl modi para#failing#1#failAt#0.3");
    testing::internal::CaptureStderr();
    if (byWorker) {
      ok("exec star");
      EXPECT_TRUE(waitUntilStopped());
      EXPECT_EQ(run("exec info erro").text, "TRUE\n\n" + text);
    } else {
      ASSERT_NE(step(), nullptr);
      EXPECT_EQ(run("exec step").text, "FALSE\n" + text);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Numeric Error!\n");
    EXPECT_EQ(host_->simulationTime(handle), 0.375);
    EXPECT_EQ(run("quit").code, 255);
    EXPECT_EQ(rowTimes(readFile(path)), std::vector<double>{0.0});
    ok("daba free");
  }
}

TEST_F(Run, StepsNeedOutputsResolvedInTheLoadedModel) {
  configure(1.0, "");
  ok("exec rese totl");
  ASSERT_NE(step(), nullptr);
  ok("daba free");
  // The records point into the unloaded plug-in: nothing runs until they
  // are configured for the new model.
  ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  ok("exec rese totl");
  EXPECT_EQ(step(), nullptr);
  EXPECT_EQ(host_->evalRhs(handle), nullptr);
  EXPECT_EQ(run("exec star").code, -1);
  ok("conf outp#1#decay#y");
  double* rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[2], 1.0);
  // An output that is not found fails the command and records 0.0.
  Reply r = run("conf outp#2#decay#decay#y#nothing");
  EXPECT_EQ(r.text, "FALSE\nerror occured: unable to configure output.\ndecay.nothing\n");
  rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[2], std::pow(0.875, 4));
  EXPECT_EQ(rv[3], 0.0);
}

TEST_F(Run, WorkerStartsOncePerHandleAndStopsForUnload) {
  configure(1e6, file("once.dat"));
  ok("exec star");
  ok("exec star");  // running already: no second worker
  ok("exec peri#0.1");
  ASSERT_TRUE(waitForTime(2.0));
  EXPECT_EQ(run("exec leng#1e7").code, -1) << "not while running";
  // Unloading stops and waits for the worker; the time stands still after.
  ok("daba free");
  const double t = host_->simulationTime(handle);
  ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  EXPECT_EQ(host_->simulationTime(handle), t);
  EXPECT_EQ(run("exec star").code, -1);
}

TEST_F(Run, InfoDeriChangesTheStatesOnlyWhenAllWereRead) {
  ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  ok("conf time#0#1");
  ok("conf inte#0#0.5#0.125#0#0");
  EXPECT_EQ(run("exec info deri#0#x#TRUE").code, -1);
  EXPECT_EQ(run("exec info deri#0#0.25#FALSE").text, "TRUE\n\n1\n-2.5000000000000000e-001\n");
  EXPECT_EQ(run("exec info deri#0#nan#TRUE").code, -1);
  EXPECT_EQ(run("exec info deri#0#0.5#MAYBE").text,
            "FALSE\nerror command: man muss TRUE oder FALSE sein.\n");
  // The state given last (0.5) starts the next run.
  ok("conf outp#1#decay#y");
  ok("exec rese totl");
  double* rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[2], 0.5);
}

TEST_F(Run, ExcitationDrivesTheInputFromATable) {
  // u(t) = 2 from a two-row table: x' = -x + 2 gives x = 2 - 0.875^n.
  const std::string table = file("u.dat");
  {
    std::FILE* f = std::fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "% ASCII_IO Format --\n\nCOMMENT :\"u\"\n\nNUMBER_OF_CHANNELS = 2;\n"
        "NUMBER_OF_VALUES = 2;\n\nINFO ( 1,:) = [\n' \"\"' ...\n' \"t\"' ...\n' \"s\"'];\n\n"
        "INFO ( 2,:) = [\n' \"\"' ...\n' \"u\"' ...\n' \"m/s\"'];\n\nDATA = [\n"
        "0.0E+000 2.0E+000\n1.0E+001 2.0E+000\n];",
        f);
    std::fclose(f);
  }
  configure(1.0, "");
  const std::string entry = "conf exci#1#" + table;
  EXPECT_EQ(run(entry + "#3#1").text, "FALSE\nerror occured: unable to get interpol data.\n")
      << "column 3 names no channel of the file";
  EXPECT_EQ(run(entry + "#2#2").text, "FALSE\nerror occured: invalid input index.\n");
  EXPECT_EQ(run("conf exci#1#" + file("missing.dat") + "#2#1").text,
            "FALSE\nerror occured: unable to get interpol data.\n");
  ok(entry + "#2#0");  // input number 0 is skipped
  ok(entry + "#2#1");
  EXPECT_EQ(run("exec info exci").text, "TRUE\n\n1\n" + table + "\n2\n1\n");
  ok("exec rese totl");
  ASSERT_NE(step(), nullptr);
  double* rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[2], 2.0 - std::pow(0.875, 4));
  ok("conf exci#0");
  EXPECT_EQ(run("exec info exci").text, "TRUE\n\n0\n");
}

TEST_F(Run, LinearisationInputsAndOutputsAreFoundByBlockAndName) {
  ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  ok("conf line inpu#2#decay.plant.integ#decay.sensor#rate#in");
  ok("conf line outp#1#decay.sensor.probe#out");
  EXPECT_EQ(run("conf line inpu#2#decay.plant#decay#rate#u").text,
            "FALSE\nerror occured: unable to get some input.\n");
  EXPECT_EQ(run("conf line outp#1#decay.nowhere#out").text,
            "FALSE\nerror occured: unable to get some output.\n");
  EXPECT_EQ(run("conf line outp#-1").text, "FALSE\nerror occured: unable to read value.\n");
}

// The kernel library can go while its worker runs: the worker is stopped
// and waited for as the library is unloaded.
TEST(RunUnload, LibraryGoesWhileAWorkerRuns) {
  auto host = std::make_unique<KernelHost>();
  const std::int32_t h = host->crSimulator();
  EXPECT_EQ(host->run(h, "daba getm#" + testsupport::libraryPath("test_decay.so")).code, 1);
  EXPECT_EQ(host->run(h, "conf time#0#1e6").code, 1);
  EXPECT_EQ(host->run(h, "conf inte#2#0.01#0.001#0#0").code, 1);
  EXPECT_EQ(host->run(h, "conf outp#1#decay#y").code, 1);
  EXPECT_EQ(host->run(h, "exec star").code, 1);
  ASSERT_TRUE(host->waitForTime(h, 0.5));
  host.reset();
}

}  // namespace
