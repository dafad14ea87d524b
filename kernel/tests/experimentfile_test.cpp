// "conf" "save" "init": the experiment description, compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channel.h"
#include "experimentfile.h"
#include "file_size_limit.h"
#include "host_library.h"
#include "interpreter.h"
#include "modelhost.h"
#include "simulator.h"

namespace {

using testsupport::libraryPath;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ExperimentFile : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = kinetra::findSimulator(kinetra::createSimulator());
    ASSERT_NE(sim, nullptr);
    dir = std::filesystem::temp_directory_path() /
          ("kinetra_experiment_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    file = (dir / "experiment.txt").string();
  }
  void TearDown() override {
    kinetra::unloadModel(*sim);
    std::filesystem::remove_all(dir);
  }

  std::int32_t command(const std::string& text) {
    input = text;
    reply.assign(1024, '\0');
    kinetra::setChannelInput(*sim->channel, 3, input.data());
    kinetra::setChannelOutput(*sim->channel, 3, reply.data(),
                              static_cast<std::int32_t>(reply.size()));
    const std::int32_t result = kinetra::interpretCommand(*sim);
    reply.resize(std::strlen(reply.c_str()));
    return result;
  }

  // Loads the nested model and configures times and method.
  void configure(const std::string& time = "conf time#0#10",
                 const std::string& inte = "conf inte#2#0.1#0.01#1e-6#1e-5") {
    ASSERT_EQ(command("daba getm#" + libraryPath("test_nested.so")), 1) << reply;
    ASSERT_EQ(command(time), 1) << reply;
    ASSERT_EQ(command(inte), 1) << reply;
  }

  std::vector<std::string> save() {
    EXPECT_EQ(command("conf save init#" + file + "#modelbase"), 1) << reply;
    EXPECT_EQ(reply, "TRUE\n\n");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    EXPECT_FALSE(all.empty());
    if (!all.empty()) {
      EXPECT_EQ(all.back(), '\n');
    }
    return linesOf(all);
  }

  kinetra::Simulator* sim = nullptr;
  std::filesystem::path dir;
  std::string file;
  std::string input;
  std::string reply;
};

const std::vector<std::string> kIntegration = {
    "integration_data :",
    "  simulation_start       := 0.00000000000000E+000;",
    "  simulation_end         := 1.00000000000000E+001;",
    "  number_of_output_steps := 101;",
    "  integration_method     := RUNGE_KUTTA_4;",
    "  absolute_error         := 1.00000000000000E-006;",
    "  relative_error         := 1.00000000000000E-005;",
    "  integration_stepsize   := 1.00000000000000E-002;",
    "",
};

TEST_F(ExperimentFile, WithoutRecordedOutputs) {
  configure();
  std::vector<std::string> expected = {
      "EXPERIMENT",
      "database      :=  \"modelbase\";",
      "data_filename :=  \"(null)\";",
      "",
      "configurationfile from R",
      "open_windows     : number :=   0;",
      "buffered_outputs : number :=   0;",
      "",
  };
  expected.insert(expected.end(), kIntegration.begin(), kIntegration.end());
  EXPECT_EQ(save(), expected);
}

TEST_F(ExperimentFile, RecordedOutputsWithSystemOutputAndFrameNumbers) {
  configure();
  ASSERT_EQ(command("conf datf#result.dat#ASCII"), 1);
  // Recorded outputs as "conf" "outp" and "conf" "grap" leave them; the
  // last output has no frame number and the fourth names no block.
  sim->outputRecords = {{"R", "y", nullptr},
                        {"R.a.a1", "y1", nullptr},
                        {"R.a", "ya", nullptr},
                        {"R.zz", "y", nullptr},
                        {"R.b", "spare", nullptr}};
  sim->outputCount = 5;
  sim->frames = {1, 0, 12, 3};
  sim->maxFrame = 12;
  std::vector<std::string> expected = {
      "EXPERIMENT",
      "database      :=  \"modelbase\";",
      "data_filename :=  \"result.dat\";",
      "",
      "configurationfile from R",
      "open_windows     : number :=   1;",
      "buffered_outputs : number :=   5;",
      "",
      "informations :",
      "  system   output   frame   y_axis_min    y_axis_max",
      "     0        1       1     0.00000E+000   1.00000E+006 ;",
      "     1        1       0     0.00000E+000   1.00000E+006 ;",
      "    -1       -1      12     0.00000E+000   1.00000E+006 ;",
      "    -1       -1       3     0.00000E+000   1.00000E+006 ;",
      "     2        2       0     0.00000E+000   1.00000E+006 ;",
      "",
  };
  expected.insert(expected.end(), kIntegration.begin(), kIntegration.end());
  EXPECT_EQ(save(), expected);
}

TEST_F(ExperimentFile, OutputsAndFramesAsTheConfCommandsLeaveThem) {
  configure();
  ASSERT_EQ(command("conf outp#3#R.a.a1#R.b#R#y1#yb#y"), 1) << reply;
  ASSERT_EQ(command("conf grap#3#0#4#2"), 1) << reply;
  const std::vector<std::string> lines = save();
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[5], "open_windows     : number :=   1;");
  EXPECT_EQ(lines[6], "buffered_outputs : number :=   3;");
  EXPECT_EQ(lines[10], "     1        1       0     0.00000E+000   1.00000E+006 ;");
  EXPECT_EQ(lines[11], "     2        1       4     0.00000E+000   1.00000E+006 ;");
  EXPECT_EQ(lines[12], "     0        1       2     0.00000E+000   1.00000E+006 ;");
  EXPECT_EQ(lines[13], "");
  EXPECT_EQ(lines[14], "integration_data :");

  // The recorded outputs stay configured when another model is loaded; their
  // block paths then name no block of it.
  ASSERT_EQ(command("daba getm#" + libraryPath("test_decay.so")), 1) << reply;
  const std::vector<std::string> after = save();
  ASSERT_GE(after.size(), 13u);
  EXPECT_EQ(after[4], "configurationfile from decay");
  EXPECT_EQ(after[10], "    -1       -1       0     0.00000E+000   1.00000E+006 ;");
}

TEST_F(ExperimentFile, OutputStepCount) {
  struct Case {
    const char* time;
    const char* inte;
    const char* line;
  } cases[] = {
      {"conf time#0#10", "conf inte#0#3#0.5#0#0", "  number_of_output_steps := 4;"},
      {"conf time#1#1", "conf inte#0#0.5#0.5#0#0", "  number_of_output_steps := 1;"},
      {"conf time#0#1e300", "conf inte#0#1e-3#1#0#0",
       "  number_of_output_steps := 2147483647;"},
  };
  for (const Case& c : cases) {
    configure(c.time, c.inte);
    const std::vector<std::string> lines = save();
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[11], c.line) << c.time << " " << c.inte;
    EXPECT_EQ(lines[12], "  integration_method     := EULER;");
  }
}

TEST_F(ExperimentFile, RefusedUntilModelTimesAndMethodAreConfigured) {
  const std::string refused = "FALSE\nerror occured: experiment is not configured.\n";
  const std::string saveCommand = "conf save init#" + file + "#db";
  EXPECT_EQ(command(saveCommand), -1);
  EXPECT_EQ(reply, refused);
  ASSERT_EQ(command("daba getm#" + libraryPath("test_nested.so")), 1);
  EXPECT_EQ(command(saveCommand), -1);
  EXPECT_EQ(reply, refused);
  ASSERT_EQ(command("conf time#0#10"), 1);
  ASSERT_EQ(command("conf cons#0.1#0.01"), 1);  // steps, but no method yet
  EXPECT_EQ(command(saveCommand), -1);
  EXPECT_EQ(reply, refused);
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_EQ(command("conf inte#1#0.1#0.01#0#0"), 1);
  EXPECT_EQ(command(saveCommand), 1);
  EXPECT_TRUE(std::filesystem::exists(file));
  // A file that cannot be created; arguments that cannot be read.
  EXPECT_EQ(command("conf save init#" + (dir / "no" / "such.txt").string() + "#db"), -1);
  EXPECT_EQ(reply, "FALSE\nerror occured: unable to write double(int) value.\n");
  EXPECT_EQ(command("conf save init#" + file), 0);
  EXPECT_EQ(reply, "FALSE\nerror occured: unable to read value.\n");
}

// A full disk may stop the text anywhere, up to its last byte: the command
// then fails with bit 128, and the file is the one that was there before
// (or there is none, as there was none), with nothing left beside it.
TEST_F(ExperimentFile, TextThatDoesNotAllReachTheFileFailsWithBit128) {
  configure();
  // Two hundred recorded outputs make a text of some 12 KB, longer than a
  // stream's buffer.
  sim->outputRecords.assign(200, {"R", "y", nullptr});
  sim->outputCount = 200;
  const std::string text = kinetra::experimentDescriptionText(*sim, "modelbase");
  ASSERT_GT(text.size(), 8192u);
  const std::string older = "EXPERIMENT\nan older description\n";
  const std::size_t cases[] = {0, 100, 4096, text.size() - 1, text.size()};
  for (const std::size_t room : cases) {
    for (const bool existed : {false, true}) {
      SCOPED_TRACE(std::to_string(room) + (existed ? " over an older file" : " a new file"));
      std::filesystem::remove(file);
      if (existed) std::ofstream(file, std::ios::binary) << older;
      std::int32_t result = 0;
      {
        const testsupport::FileSizeLimit full(room);
        result = command("conf save init#" + file + "#modelbase");
      }
      std::ifstream in(file, std::ios::binary);
      const std::string content(std::istreambuf_iterator<char>(in), {});
      if (room < text.size()) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(reply, "FALSE\nerror occured: unable to write double(int) value.\n");
        EXPECT_EQ(std::filesystem::exists(file), existed);
        EXPECT_EQ(content, existed ? older : "");
      } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(reply, "TRUE\n\n");
        EXPECT_EQ(content, text);
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                              std::filesystem::directory_iterator()),
                1 - (room < text.size() && !existed ? 1 : 0))
          << "a file left beside it";
    }
  }
}

}  // namespace
