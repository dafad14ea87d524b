// "modl" commands while a worker thread runs the simulation: every query and
// modification meets the worker only between output steps (run under
// ThreadSanitizer in the tsan configuration).
#include <gtest/gtest.h>

#include <string>

#include "host_library.h"
#include "kernel_host.h"

namespace {

using testsupport::libraryPath;

TEST(ModlDuringARun, QueriesAndModificationsBetweenOutputSteps) {
  kerneltest::KernelHost host;
  const std::int32_t handle = host.crSimulator();
  ASSERT_GE(handle, 1);
  for (const std::string& command :
       {"daba getm#" + libraryPath("test_nested.so"), std::string("conf time#0#1000000"),
        std::string("conf inte#2#0.01#0.001#0#0"), std::string("conf outp#1#R#y"),
        std::string("modl modi para#R#1#x#1"), std::string("exec rese totl"),
        std::string("exec star")}) {
    ASSERT_EQ(host.run(handle, command).code, 1) << command;
  }
  ASSERT_TRUE(host.waitForTime(handle, 0.05));
  for (int i = 0; i < 60; ++i) {
    const std::string value = std::to_string(i % 7);
    EXPECT_EQ(host.run(handle, "modl modi inpu#R#1#u1#" + value).code, 1);
    EXPECT_EQ(host.run(handle, "modl modi para#R.a#2#p#q#" + value + "#1").code, 1);
    EXPECT_EQ(host.run(handle, "modl modi inpu#R.*#4#1#2#3#4").code, 1);
    EXPECT_EQ(host.run(handle, "modl info stat valu#*").code, 1);
    EXPECT_EQ(host.run(handle, "modl info outp valu#R#-1").code, 1);
    EXPECT_EQ(host.run(handle, "modl info cuti").code, 1);
  }
  // The run goes on after the changes.
  EXPECT_TRUE(host.waitForTime(handle, host.simulationTime(handle) + 0.05));
  EXPECT_EQ(host.run(handle, "exec stop").code, 1);
  EXPECT_EQ(host.run(handle, "daba free").code, 1);
}

}  // namespace
