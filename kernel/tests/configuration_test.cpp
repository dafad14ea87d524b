// Experiment configuration with a model loaded, through the host's exports:
// exact replies, run-state effects of the "conf" commands, the method table,
// recorded outputs and result files that cannot be written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "datafiles_testutil.h"
#include "kernel_host.h"

namespace {

using kerneltest::readFile;
using kerneltest::Reply;

constexpr const char* kOk = "TRUE\n\n";

class Conf : public kerneltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ok("daba getm#" + testsupport::libraryPath("test_decay.so"));
  }
};

TEST_F(Conf, TimeStepsAndMethodPutTheRunBackToNotReset) {
  ok("conf time#0#1");
  ok("conf inte#0#0.5#0.125#0#0");
  ok("conf outp#1#decay#y");
  struct Case {
    const char* command;
    bool resets;  // the run state goes back to 0
  };
  const Case cases[] = {
      {"conf time#0#2", true},         {"conf cons#0.5#0.125", true},
      {"conf inte#0#0.5#0.125#0#0", true}, {"conf datf#-#ASCII", false},
      {"conf outp#1#decay#y", false},  {"conf grap#1#1", false},
      {"conf exci#0", false},          {"conf line vari#1e-3", false},
      {"conf line step#1e-3", false},  {"conf anim conn#viewer#1", false},
      {"conf time#2#1", false},  // refused: nothing changes
      {"conf cons#0#1", false},        {"conf inte#9#1#1#0#0", false},
  };
  for (const Case& c : cases) {
    ok("exec rese totl");
    ASSERT_NE(step(), nullptr) << c.command;
    run(c.command);
    EXPECT_EQ(step() == nullptr, c.resets) << c.command;
  }
}

TEST_F(Conf, MethodIndexFiveIsEuler) {
  ok("conf time#0#1");
  ok("conf outp#1#decay#y");
  for (int index : {0, 5}) {
    ok("conf inte#" + std::to_string(index) + "#0.5#0.125#0#0");
    EXPECT_EQ(run("exec info inte").text.substr(0, 8), "TRUE\n\n0\n") << index;
    ok("exec rese totl");
    ASSERT_NE(step(), nullptr);
    double* rv = step();
    ASSERT_NE(rv, nullptr);
    EXPECT_EQ(rv[2], 0.586181640625) << index;
  }
  // Heun and modified Euler agree on this model.
  double results[2] = {};
  for (int i = 0; i < 2; ++i) {
    ok(std::string("conf inte#") + (i == 0 ? "1" : "4") + "#0.5#0.125#0#0");
    ok("exec rese totl");
    ASSERT_NE(step(), nullptr);
    double* rv = step();
    ASSERT_NE(rv, nullptr);
    results[i] = rv[2];
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NEAR(results[0], std::exp(-0.5), 1e-3);
}

TEST_F(Conf, NoRecordedOutputs) {
  const std::string path = dir + "/none.dat";
  ok("conf time#0#1");
  ok("conf inte#0#0.5#0.125#0#0");
  ok("conf datf#" + path + "#ASCII");
  ok("conf outp#0");
  EXPECT_EQ(run("exec info outp").text, "TRUE\n\n0\n");
  EXPECT_EQ(run("conf grap#0").text, kOk);
  ok("exec rese totl");
  double* rv = nullptr;
  for (int i = 0; i < 3; ++i) rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], 0.0) << "element 1 is never written";
  EXPECT_EQ(run("quit").code, 255);
  const std::string text = readFile(path);
  EXPECT_NE(text.find("NUMBER_OF_CHANNELS =          1;\nNUMBER_OF_VALUES   =          0;"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 11), "DATA = [\n];");
}

TEST_F(Conf, RecordedOutputsByPathAndName) {
  ok("conf time#0#1");
  ok("conf inte#0#0.5#0.125#0#0");
  // An empty path: the name is the whole variable path.
  ok("conf outp#2##decay.sensor#decay.y#out");
  EXPECT_EQ(run("exec info outp").text, "TRUE\n\n2\n\ndecay.sensor\ndecay.y\nout\n");
  ok("exec rese totl");
  double* rv = step();
  ASSERT_NE(rv, nullptr);
  EXPECT_EQ(rv[2], 1.0);
  EXPECT_EQ(rv[3], 1.25);  // sensor.out = x + offset
  // An output without a value address is not found; nor is a missing one.
  EXPECT_EQ(run("conf outp#2#decay#decay.sensor#y#spare").text,
            "FALSE\nerror occured: unable to configure output.\ndecay.sensor.spare\n");
  EXPECT_EQ(run("conf outp#1#decay#nothing").text,
            "FALSE\nerror occured: unable to configure output.\ndecay.nothing\n");
  EXPECT_EQ(run("conf outp#-2").text, "FALSE\nerror occured: unable to read value.\n");
  EXPECT_EQ(run("conf exci#1#a.dat#2#0").text, kOk) << "input number 0 loads nothing";
}

TEST_F(Conf, ResultFilesThatCannotBeWritten) {
  ok("conf time#0#1e6");
  ok("conf inte#0#0.5#0.125#0#0");
  ok("conf outp#1#decay#y");
  // A file that cannot be created fails "exec star"; host steps go on
  // without it.
  ok("conf datf#" + dir + "/missing/folder/r.dat#ASCII");
  ok("exec rese totl");
  EXPECT_EQ(run("exec star").text, "FALSE\nerror occured:.\n");
  EXPECT_NE(step(), nullptr);
  EXPECT_NE(step(), nullptr);
#ifndef _WIN32
  // Rows that cannot be written fail the step with an error text.
  kinetra::testing::FileSizeLimit full(0);
  ok("conf datf#" + dir + "/full.dat#ASCII");
  ok("exec rese totl");
  testing::internal::CaptureStderr();
  Reply r;
  int steps = 0;
  for (; steps < 100000; ++steps) {
    r = run("exec step");
    if (r.code != 1) break;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_LT(steps, 100000);
  EXPECT_EQ(r.text, "FALSE\nerror occured: unable to write a row of the result file.\n");
  EXPECT_EQ(step(), nullptr) << "the run stopped";
#endif
  EXPECT_EQ(run("quit").code, 255);
}

}  // namespace
