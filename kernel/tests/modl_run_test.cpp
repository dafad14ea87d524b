// "modl" commands together with runs, as the host drives them (libkinetra.so
// and the plug-ins loaded by file name): the delivered loadrig plug-in's
// tables read back through the queries, and modifications acting on the
// next output step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "host_library.h"
#include "kernel_host.h"
#include "numfmt.h"

namespace {

using kerneltest::KernelHost;
using testsupport::libraryPath;

std::string num(double v) { return kinetra::numfmt::scientific(v, 16, false, 0); }

std::string ok(const std::vector<std::string>& lines) {
  std::string text = "TRUE\n\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> repeated(std::size_t n, const std::string& line) {
  return std::vector<std::string>(n, line);
}

// Prefixed with a count line.
std::vector<std::string> counted(std::vector<std::string> lines) {
  lines.insert(lines.begin(), std::to_string(lines.size()));
  return lines;
}

class ModlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = host.crSimulator();
    ASSERT_GE(handle, 1);
  }
  void TearDown() override { host.run(handle, "daba free"); }

  std::string reply(const std::string& command) { return host.run(handle, command).text; }
  void expect(const std::string& command, const std::string& expected) {
    EXPECT_EQ(reply(command), expected) << command;
  }
  // The next output step; the time and the recorded outputs.
  std::vector<double> step(std::size_t outputs) {
    const double* v = host.execStep(handle);
    if (v == nullptr) return {};
    return std::vector<double>(v + 1, v + 2 + outputs);
  }

  // One output step of a single recorded output: its time (summed from
  // internal steps) and the value.
  void expectPoint(double t, double value) {
    const std::vector<double> point = step(1);
    ASSERT_EQ(point.size(), 2u);
    EXPECT_NEAR(point[0], t, 1e-9);
    EXPECT_EQ(point[1], value) << "t = " << t;
  }

  KernelHost host;
  std::int32_t handle = 0;
};

TEST_F(ModlRun, LoadrigTablesReadBack) {
  const std::string plugin = libraryPath("loadrig.so");
  if (access(plugin.c_str(), R_OK) != 0) GTEST_SKIP() << "loadrig.so is not built";
  ASSERT_EQ(host.run(handle, "daba getm#" + plugin).code, 1);
  expect("modl info name main", ok({"loadrig"}));
  expect("modl info subs name#loadrig",
         ok({"4", "katze_greifer", "antr", "controller", "sprungAnregung"}));
  expect("modl info subs name#loadrig.antr.*",
         ok({"4", "mbs2", "verstaerkung_motor", "getriebe", "mbs2.mbs2_dsl"}));
  expect("modl info subs numb#*", ok({"13"}));
  expect("modl info para name#loadrig",
         ok({"7", "h_sprung", "t0_sprung", "k_vorf", "k_zust1", "k_zust2", "k_zust3",
             "k_zust4"}));
  expect("modl info para valu#loadrig#-1",
         ok({"7", num(0.1), num(2), num(54772.25), num(54772.25), num(10926.06), num(-4008.007),
             num(-2020.042)}));
  // Built-in values and the couplings as set_p leaves them.
  expect("modl info para name#loadrig.antr.*",
         ok({"8", "k_motor", "d_spindel_katze", "c_spindel_katze", "i_spindel",
             "verstaerkung_motor.kMotor", "getriebe.d_spindel_katze",
             "getriebe.c_spindel_katze", "getriebe.i"}));
  expect("modl info para valu#loadrig.antr.getriebe#-1",
         ok({"3", num(0.005), num(0.05), num(400)}));
  expect("modl info para valu#loadrig.controller.stateSpace#2#k_zust2#k_zust4",
         ok({"2", num(10926.06), num(-2020.042)}));
  expect("modl info para valu#loadrig.controller#-1", ok(counted(repeated(5, num(0)))));
  expect("modl info para unit#loadrig.controller.stateSpace#-1", ok({"4", "", "", "", ""}));
  expect("modl info para numb#*", ok({"27"}));
  expect("modl info inpu numb#*", ok({"87"}));
  expect("modl info outp numb#*", ok({"155"}));
  expect("modl info stat numb#*", ok({"10"}));
  expect("modl info outp actu#loadrig", ok({"1", "lage_greifer_soll"}));
  expect("modl info outp name#loadrig.controller.*",
         ok({"4", "u_epsilon", "stateSpace.u_ist", "vorfilter.u_soll", "summation.epsilon"}));
  expect("modl info stat name#loadrig.antr.getriebe",
         ok({"3", "delta_phi1", "delta_phi2", "delta_phi3"}));
  expect("modl info stat name#*",
         ok({"10", "loadrig.katze_greifer.mbs1.mbs1_dsl.qTx_transx",
             "loadrig.katze_greifer.mbs1.mbs1_dsl.qpTx_transx",
             "loadrig.katze_greifer.mbs1.mbs1_dsl.qPhiY_drehy",
             "loadrig.katze_greifer.mbs1.mbs1_dsl.qpPhiY_drehy",
             "loadrig.antr.mbs2.mbs2_dsl.qPhiX_drehx_motor",
             "loadrig.antr.mbs2.mbs2_dsl.qpPhiX_drehx_motor", "loadrig.antr.getriebe.delta_phi1",
             "loadrig.antr.getriebe.delta_phi2", "loadrig.antr.getriebe.delta_phi3",
             "loadrig.controller.stateSpace.greifer_phi"}));
  expect("modl info stat valu#*", ok(counted(repeated(10, num(0)))));
  expect("modl info inpu numb#loadrig", ok({"0"}));
  expect("modl info disc valu#-", ok(counted(repeated(41, "0"))));
  expect("modl info stor valu#-", ok(counted(repeated(283, num(0)))));
}

TEST_F(ModlRun, LoadrigParameterChangeShowsInTheNextOutputStep) {
  const std::string plugin = libraryPath("loadrig.so");
  if (access(plugin.c_str(), R_OK) != 0) GTEST_SKIP() << "loadrig.so is not built";
  for (const std::string& command :
       {"daba getm#" + plugin, std::string("conf time#0#4"),
        std::string("conf inte#2#0.5#0.0005#0#0"), std::string("conf outp#1#loadrig#lage_greifer_soll"),
        std::string("exec rese totl")}) {
    ASSERT_EQ(host.run(handle, command).code, 1) << command;
  }
  // The step of height h_sprung comes after t0_sprung = 2; the recorded
  // step value is checked at the output times 3, 3.5 and 4.
  for (int i = 0; i <= 5; ++i) ASSERT_EQ(step(1).size(), 2u) << i;
  expectPoint(3.0, 0.1);
  expect("modl modi para#loadrig#1#h_sprung#0.25", ok({}));
  expectPoint(3.5, 0.25);
  // A copy inside the model is overwritten at the next evaluation.
  expect("modl modi para#loadrig.sprungAnregung#1#h#9", ok({}));
  expectPoint(4.0, 0.25);

  // An integrator reset keeps the change; a total reset also resets the
  // parameters, from the kernel's own parameter vector.
  ASSERT_EQ(host.run(handle, "exec rese inte").code, 1);
  for (int i = 0; i <= 5; ++i) step(1);
  expectPoint(3.0, 0.25);
  ASSERT_EQ(host.run(handle, "exec rese totl").code, 1);
  for (int i = 0; i <= 5; ++i) step(1);
  expectPoint(3.0, 0.1);
}

// test_nested: s0' = -x s0 + u1 + u2, s1' = a1.q, recorded y = s0 and
// a1.y1 = s1; x = 0, Euler with four internal steps per output step. The
// first internal step of an output step goes on with the derivative of the
// last accepted point, evaluated before a change; the other three see it.
TEST_F(ModlRun, NestedModificationsActOnTheNextOutputStep) {
  for (const std::string& command :
       {"daba getm#" + libraryPath("test_nested.so"), std::string("conf time#0#10"),
        std::string("conf inte#0#1#0.25#0#0"), std::string("conf outp#2#R#R.a.a1#y#y1"),
        std::string("modl modi para#R#1#x#0"), std::string("exec rese inte")}) {
    ASSERT_EQ(host.run(handle, command).code, 1) << command;
  }
  // Start point: s0 = 1, s1 = 0; u1 + u2 = 0.5 - 0.5.
  EXPECT_EQ(step(2), (std::vector<double>{0.0, 1.0, 0.0}));
  EXPECT_EQ(step(2), (std::vector<double>{1.0, 1.0, 4.0}));
  // Inputs of block 0 by name also go into the kernel's input vector, which
  // the next output step hands to the model.
  expect("modl modi inpu#R#2#u1#u2#1#1", ok({}));
  EXPECT_EQ(step(2), (std::vector<double>{2.0, 1.0 + 0.75 * 2, 8.0}));
  expect("modl modi para#R.a.a1#1#q#1", ok({}));
  EXPECT_EQ(step(2), (std::vector<double>{3.0, 2.5 + 2, 8.0 + 1 + 0.75}));

  // "stat" "valu" changes the model's copy only; "stat" "init" the start
  // state of the next integrator reset.
  expect("modl modi stat valu#R.a.a1#1#s1#-5", ok({}));
  expect("modl modi stat init#R#1#s0#7", ok({}));
  expect("modl info stat valu#*", ok({"3", num(4.5), num(6.0), num(9.75)}));
  ASSERT_EQ(host.run(handle, "exec rese inte").code, 1);
  expect("modl info stat valu#*", ok({"3", num(7.0), num(0.0), num(0.0)}));
  EXPECT_EQ(step(2), (std::vector<double>{0.0, 7.0, 0.0}));
  expect("modl info cuti", ok({num(0.0)}));
}

// The whole-vector form replaces every input, also one an excitation table
// drives, for exactly one output step.
TEST_F(ModlRun, WholeInputVectorOverridesTheExcitationForOneOutputStep) {
  const testsupport::TempDir folder("kinetra_run_");
  const std::string dir = folder.path().string();
  const std::string table = dir + "/u1.dat";
  {
    std::FILE* f = std::fopen(table.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("% ASCII_IO Format --\n\nCOMMENT :\"u1\"\n\n"
               "NUMBER_OF_CHANNELS =          2;\nNUMBER_OF_VALUES   =          2;\n\n"
               "INFO ( 1,:) = [\n' \"\"' ...\n' \"t\"' ...\n' \"s\"'];\n\n"
               "INFO ( 2,:) = [\n' \"\"' ...\n' \"u1\"' ...\n' \"V\"'];\n\n"
               "DATA = [\n0.0 5.0\n10.0 5.0\n];",
               f);
    std::fclose(f);
  }
  for (const std::string& command :
       {"daba getm#" + libraryPath("test_nested.so"), std::string("conf time#0#10"),
        std::string("conf inte#0#1#0.25#0#0"), std::string("conf outp#1#R#y"),
        "conf exci#1#" + table + "#2#1", std::string("modl modi para#R#1#x#0"),
        std::string("exec rese inte")}) {
    ASSERT_EQ(host.run(handle, command).code, 1) << command;
  }
  // u1 = 5 from the table, u2 = -0.5: s0' = 4.5.
  EXPECT_EQ(step(1), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(step(1), (std::vector<double>{1.0, 5.5}));
  // Counts other than twice the input count are refused.
  expect("modl modi inpu#R.*#2#1#1", "FALSE\nerror occured: object not exist.\n");
  expect("modl modi inpu#R.*#4#1#1#0#0", ok({}));
  // This step: u1 = u2 = 1 (s0' = 2); the next: u1 = 5 from the table again
  // and u2 = 1 from the input vector (s0' = 6).
  EXPECT_EQ(step(1), (std::vector<double>{2.0, 5.5 + 0.25 * 4.5 + 0.75 * 2}));
  EXPECT_EQ(step(1), (std::vector<double>{3.0, 8.125 + 0.25 * 2 + 0.75 * 6}));
}

}  // namespace
