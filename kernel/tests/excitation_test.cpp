// The input function of the integration driver, in-process: excitation
// tables drive the inputs they were configured for, the constant input
// values the others, and the override flag of a whole-vector input change
// takes every input from the constant values for exactly one output step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "configuration.h"
#include "host_library.h"
#include "kernel_host.h"
#include "kernellock.h"
#include "modelhost.h"
#include "runcontrol.h"
#include "simulator.h"

namespace {

// u(t) = 10 t on 0 <= t <= 10 as an ASCII_IO table (time, two value columns).
std::string writeTable(const std::string& dir) {
  const std::string path = dir + "/ramp.dat";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return path;
  std::fputs(
      "% ASCII_IO Format --\n\nCOMMENT :\"ramp\"\n\nNUMBER_OF_CHANNELS = 3;\n"
      "NUMBER_OF_VALUES = 2;\n\nINFO ( 1,:) = [\n' \"\"' ...\n' \"t\"' ...\n' \"s\"'];\n\n"
      "INFO ( 2,:) = [\n' \"\"' ...\n' \"u\"' ...\n' \"m/s\"'];\n\n"
      "INFO ( 3,:) = [\n' \"\"' ...\n' \"v\"' ...\n' \"m/s\"'];\n\nDATA = [\n"
      "0.0E+000 0.0E+000 -1.0E+000\n1.0E+001 1.0E+002 -1.0E+000\n];",
      f);
  std::fclose(f);
  return path;
}

TEST(Excitation, TablesConstantValuesAndTheOverride) {
  kinetra::KernelLock lock;
  kinetra::Simulator sim;
  std::uint32_t error = 0;
  ASSERT_EQ(kinetra::loadModel(sim, testsupport::libraryPath("test_decay.so").c_str(), &error), 1);
  const testsupport::TempDir folder("kinetra_run_");
  const std::string table = writeTable(folder.path().string());
  ASSERT_EQ(kinetra::confExci(sim, 2, {table, table}, {2, 3}, {1, 1}, &error), 1);
  ASSERT_EQ(sim.excitationTableCount, 1);
  sim.inputs[0] = 7.0;

  double u = 0.0;
  kinetra::copyExcitationContext(sim);
  kinetra::evaluateInputs(&u, 2.5);
  EXPECT_EQ(u, -1.0) << "the later entry for input 1 (column 3) replaced the earlier";

  ASSERT_EQ(kinetra::confExci(sim, 1, {table}, {2}, {1}, &error), 1);
  kinetra::copyExcitationContext(sim);
  kinetra::evaluateInputs(&u, 2.5);
  EXPECT_EQ(u, 25.0);

  // The override takes the constant value while it is set; a step clears it.
  sim.inputsOverridden = 1;
  kinetra::copyExcitationContext(sim);
  kinetra::evaluateInputs(&u, 2.5);
  EXPECT_EQ(u, 7.0);
  kinetra::runOutputStep(sim);
  EXPECT_EQ(sim.inputsOverridden.load(), 0);
  kinetra::copyExcitationContext(sim);
  kinetra::evaluateInputs(&u, 5.0);
  EXPECT_EQ(u, 50.0);

  // Without excitation every input takes its constant value.
  ASSERT_EQ(kinetra::confExci(sim, 0, {}, {}, {}, &error), 1);
  kinetra::copyExcitationContext(sim);
  kinetra::evaluateInputs(&u, 5.0);
  EXPECT_EQ(u, 7.0);

  // Unloading releases the tables (the entries stay configured).
  ASSERT_EQ(kinetra::confExci(sim, 1, {table}, {2}, {1}, &error), 1);
  kinetra::unloadModel(sim);
  EXPECT_EQ(sim.excitationTables, nullptr);
  EXPECT_EQ(sim.excitationCount, 1);
}

}  // namespace
