// "modl" queries and modifications on the nested test model (test_nested:
// blocks R, R.a, R.a.a1, R.b) through the command interpreter, and a few of
// them through libkinetra.so as the host sends them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel.h"
#include "host_library.h"
#include "integrator.h"
#include "interpreter.h"
#include "modelhost.h"
#include "numfmt.h"
#include "simulator.h"

namespace {

using testsupport::libraryPath;

// A value in the reply format.
std::string num(double v) { return kinetra::numfmt::scientific(v, 16, false, 0); }

// "TRUE", the empty line and the payload lines.
std::string ok(const std::vector<std::string>& lines) {
  std::string text = "TRUE\n\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
std::string fail(const std::string& message) { return "FALSE\n" + message + "\n"; }

const std::string kUnreadable = "error occured: unable to read value.";
const std::string kNoObject = "error occured: object not exist.";
const std::string kBadPath = "error occured: Path ist nicht richtig.";
const std::string kNoBlock = "error occured: to getBlockInfo.";

struct Case {
  std::string command;
  std::int32_t code;
  std::string reply;
};

class Modl : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = kinetra::findSimulator(kinetra::createSimulator());
    ASSERT_NE(sim, nullptr);
  }
  void TearDown() override { kinetra::unloadModel(*sim); }

  void loadNested() {
    ASSERT_EQ(command("daba getm#" + libraryPath("test_nested.so")), 1) << reply;
  }

  std::int32_t command(const std::string& text) {
    input = text;
    reply.assign(4096, '\0');
    kinetra::setChannelInput(*sim->channel, 3, input.data());
    kinetra::setChannelOutput(*sim->channel, 3, reply.data(),
                              static_cast<std::int32_t>(reply.size()));
    const std::int32_t result = kinetra::interpretCommand(*sim);
    reply.resize(std::strlen(reply.c_str()));
    return result;
  }

  void expectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(command(c.command), c.code) << c.command;
      EXPECT_EQ(reply, c.reply) << c.command;
    }
  }

  kinetra::Simulator* sim = nullptr;
  std::string input;
  std::string reply;
};

TEST_F(Modl, NamesAndCountsOfEveryForm) {
  loadNested();
  expectAll({
      {"modl info name main", 1, ok({"R"})},
      // Plain form: the block's own items; a trailing dot changes nothing.
      {"modl info para name#R.a", 1, ok({"2", "p", "q"})},
      {"modl info para name#R.a.", 1, ok({"2", "p", "q"})},
      {"modl info para numb#R.a", 1, ok({"2"})},
      // Subtree form: own items bare, descendants' items relative.
      {"modl info para name#R.a.*", 1, ok({"3", "p", "q", "a1.q"})},
      {"modl info para numb#R.a.*", 1, ok({"3"})},
      // Whole model: full paths, block 0's own items first.
      {"modl info para name#*", 1,
       ok({"7", "R.x", "R.a.p", "R.a.q", "R.a.a1.q", "R.b.a", "R.b.b", "R.b.c"})},
      {"modl info para numb#*", 1, ok({"7"})},
      // A path that names no block: no names, but no count.
      {"modl info para name#R.zz", 1, ok({"0"})},
      {"modl info para name#R.zz.*", 1, ok({"0"})},
      {"modl info para numb#R.zz", -1, fail("error occured: to NoOfParams.")},
      {"modl info para numb#R.zz.*", -1, fail("error occured: to NoOfParams.")},
      {"modl info para name#.R.a", 1, ok({"0"})},
      {"modl info para numb#R..a", -1, fail("error occured: to NoOfParams.")},
      // Blocks: children first, then each child's descendants.
      {"modl info subs name#*", 1, ok({"3", "R.a", "R.b", "R.a.a1"})},
      {"modl info subs numb#*", 1, ok({"3"})},
      {"modl info subs name#R", 1, ok({"2", "a", "b"})},
      {"modl info subs name#R.*", 1, ok({"3", "a", "b", "a.a1"})},
      {"modl info subs numb#R.a.a1", 1, ok({"0"})},
      {"modl info subs numb#R.zz", -1, fail("error occured: to calcNoOfSubsystem.")},
      {"modl info inpu name#*", 1, ok({"4", "R.u1", "R.u2", "R.a.in", "R.b.in"})},
      {"modl info inpu numb#R.x", -1, fail("error occured: to NoOfInputs.")},
      {"modl info outp name#R.b", 1, ok({"2", "yb", "spare"})},
      {"modl info outp actu#R.b", 1, ok({"1", "yb"})},
      {"modl info outp actu#R.b.*", 1, ok({"2", "yb", "spare"})},
      {"modl info outp numb#R.b.*", 1, ok({"2"})},
      {"modl info outp numb#*", 1, ok({"5"})},
      {"modl info outp numb#R.zz", -1, fail("error occured: to NoOfOutputs.")},
      {"modl info stat name#R.a.*", 1, ok({"2", "sa", "a1.s1"})},
      {"modl info stat numb#R.b", 1, ok({"0"})},
      {"modl info stat numb#R.zz", -1, fail("error occured: to NoOfStates.")},
      // An empty path; a missing path.
      {"modl info para name##", -1, fail(kBadPath)},
      {"modl info stat numb##", -1, fail(kBadPath)},
      {"modl info para name#", 0, fail(kUnreadable)},  // no token after the last "#"
      {"modl info subs name", 0, fail(kUnreadable)},
  });
}

TEST_F(Modl, UnitsAndValues) {
  loadNested();
  expectAll({
      {"modl info para unit#R.a#-1", 1, ok({"2", "kg", ""})},
      {"modl info para valu#R.a#-1", 1, ok({"2", num(2), num(3)})},
      {"modl info para valu#R.a.*", 1, ok({"2", num(2), num(3)})},  // own items only
      {"modl info para valu#R#-1", 1, ok({"1", num(1)})},
      // A missing unit text gives an empty line.
      {"modl info para unit#R.b#-1", 1, ok({"3", "s", "", "1/s"})},
      // Named items in table order, out of order, and one the block lacks.
      {"modl info para valu#R.b#2#a#c", 1, ok({"2", num(5), num(7)})},
      {"modl info para valu#R.b#2#c#a", 1, ok({"2", num(7), num(0)})},
      {"modl info para unit#R.b#2#a#zz", 1, ok({"2", "s", ""})},
      {"modl info para unit#R.b#2#zz#a", -1, fail("error occured: to getparamUnits.")},
      {"modl info para valu#R.b#0", -1, fail("error occured: to getParamValues.")},
      {"modl info para valu#R.zz#1#a", -1, fail("error occured: to getParamValues.")},
      {"modl info para valu#R.zz#-1", -1, fail(kNoBlock)},
      {"modl info para unit#R.zz.*", -1, fail(kNoBlock)},
      // Items without a value address: counted for units, 0 for values.
      {"modl info inpu unit#R.b#-1", 1, ok({"1", "m"})},
      {"modl info inpu valu#R.b#-1", -1, fail("error occured: to getInputValues.")},
      {"modl info inpu valu#R#-1", 1, ok({"2", num(0.5), num(-0.5)})},
      {"modl info outp valu#R.b#2#yb#spare", 1, ok({"2", num(0), num(0)})},
      {"modl info outp unit#R.b.*", 1, ok({"2", "m", "m"})},
      {"modl info outp valu#R.zz.*", -1, fail(kNoBlock)},
      {"modl info outp unit#R.b#1#zz", -1, fail("error occured: to OutputUnits.")},
      {"modl info outp valu#R.b#1#spare", -1, fail("error occured: to getOutputValues.")},
      {"modl info inpu unit#R.a.a1#-1", -1, fail("error occured: to inputUnits.")},
      {"modl info stat unit#R.b#-1", -1, fail("error occured: to getStateUnits.")},
      {"modl info stat valu#R.b#-1", -1, fail("error occured: to getStateValues.")},
      {"modl info stat unit#R.a.a1#-1", 1, ok({"1", "N"})},
      // The whole model: only the state values.
      {"modl info stat valu#*", 1, ok({"3", num(1), num(0), num(0)})},
      {"modl info para unit#*", -1, fail(kNoObject)},
      {"modl info para valu#*", -1, fail(kNoObject)},
      {"modl info stat unit#*", -1, fail(kNoObject)},
      // Counts below -1, unreadable counts, missing names, an empty path.
      {"modl info para valu#R.a#-2", -1, fail(kUnreadable)},
      {"modl info para valu#R.a#x", -1, fail(kUnreadable)},
      {"modl info para valu#R.a", 0, fail(kUnreadable)},
      {"modl info para valu#R.a#2#p", 0, fail(kUnreadable)},
      {"modl info para valu##-1", -1, fail(kBadPath)},
      {"modl info para unit##1#p", -1, fail(kBadPath)},
  });
}

TEST_F(Modl, StoresAndTime) {
  expectAll({
      {"modl info cuti", -1, fail(kNoObject)},
      {"modl info disc valu#-", -1, fail("error occured: to ModlInfoDiscValu.")},
      {"modl info stor valu#-", -1, fail("error occured: to ModlInfoStorValu.")},
      {"modl info name main", -1, fail("error occured: to ModlInfoNameMain.")},
  });
  loadNested();
  expectAll({
      // The ignored token is still required.
      {"modl info disc valu", 0, fail(kUnreadable)},
      {"modl info stor valu", 0, fail(kUnreadable)},
      {"modl info disc valu#x", 1, ok({"2", "7", "-3"})},
      {"modl info stor valu#x", 1, ok({"2", num(1.5), num(-2.5)})},
  });
  // The query reads a fresh array: the Simulator's copy stays as it was.
  EXPECT_EQ(sim->discreteStore, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(sim->continuousStore, (std::vector<double>{0.0, 0.0}));
  ASSERT_EQ(command("conf time#0#10"), 1);
  sim->time = 2.5;
  EXPECT_EQ(command("modl info cuti"), 1);
  EXPECT_EQ(reply, ok({num(2.5)}));

  // A model whose stores are empty reads zeros; get_s writes nothing.
  ASSERT_EQ(command("daba getm#" + libraryPath("test_decay.so")), 1);
  EXPECT_EQ(command("modl info disc valu#x"), 1);
  EXPECT_EQ(reply, ok({"1", "0"}));
}

TEST_F(Modl, EveryQueryFailsCleanlyWithoutAModel) {
  expectAll({
      {"modl info para name#R", -1, fail(kNoObject)},
      {"modl info subs numb#*", -1, fail(kNoObject)},
      {"modl info para valu#R#1#x", -1, fail(kNoObject)},
      {"modl info stat valu#*", -1, fail(kNoObject)},
      // The whole-block forms look for their block first.
      {"modl info para valu#R#-1", -1, fail(kNoBlock)},
      {"modl info para unit#R.*", -1, fail(kNoBlock)},
      {"modl modi para#R#1#x#1", -1, fail(kNoObject)},
      {"modl modi inpu#R.*#4#1#2#3#4", -1, fail(kNoObject)},
  });
}

TEST_F(Modl, ModificationsThenQueries) {
  loadNested();
  expectAll({
      {"modl modi para#R.a#2#p#q#10#20", 1, ok({})},
      {"modl info para valu#R.a#-1", 1, ok({"2", num(10), num(20)})},
      // Names out of table order: only q matches and takes the first value.
      {"modl modi para#R.a#2#q#p#30#40", 1, ok({})},
      {"modl info para valu#R.a#-1", 1, ok({"2", num(10), num(30)})},
      // Whole block: the count must equal the block's own count.
      {"modl modi para#R.a.*#3#1#2#3", -1, fail("error occured: to setParamValues.")},
      {"modl modi para#R.a.*#2#1#2", 1, ok({})},
      {"modl info para valu#R.a#-1", 1, ok({"2", num(1), num(2)})},
      // "*" alone is block 0; R.* is the whole-vector form, inputs only.
      {"modl modi para#*#1#9", 1, ok({})},
      {"modl info para valu#R#-1", 1, ok({"1", num(9)})},
      {"modl modi para#R.*#1#5", -1, fail(kNoObject)},
      {"modl modi stat valu#R.*#3#1#2#3", -1, fail(kNoObject)},
      {"modl modi para#R.a#0", -1, fail("error occured: to setParamValues.")},
      {"modl modi para#R.a#-1", -1, fail("error occured: to setParamValues.")},
      {"modl modi para#R.zz#1#p#1", -1, fail("error occured: to setParamValues.")},
      {"modl modi para##1#p#1", -1, fail(kBadPath)},
      // Outputs have no modification; the fourth word after "para" is free.
      {"modl modi outp#R#1#y#1", -1, fail("unknown command.")},
      {"modl modi para xxxx#R.b#1#c#8", 1, ok({})},
      {"modl info para valu#R.b#1#c", 1, ok({"1", num(8)})},
  });
}

TEST_F(Modl, AValueThatCannotBeReadChangesNothing) {
  loadNested();
  const std::vector<Case> refused = {
      {"modl modi para#R.a#2#p#q#1#zz", -1, fail(kUnreadable)},
      {"modl modi para#R.a#2#p#q#zz#1", -1, fail(kUnreadable)},
      {"modl modi para#R.a#2#p#q#1", 0, fail(kUnreadable)},
      {"modl modi para#R.a#2#p", 0, fail(kUnreadable)},
      {"modl modi para#R.a#x#p#1", -1, fail(kUnreadable)},
      {"modl modi para#R.a.*#2#1#1e", -1, fail(kUnreadable)},
      {"modl modi inpu#R.*#4#1#2#3#nan", -1, fail(kUnreadable)},
      {"modl modi stat init#R#1#s0#inf", -1, fail(kUnreadable)},
  };
  expectAll(refused);
  expectAll({
      {"modl info para valu#R.a#-1", 1, ok({"2", num(2), num(3)})},
      {"modl info inpu valu#R#-1", 1, ok({"2", num(0.5), num(-0.5)})},
  });
  EXPECT_EQ(sim->inputs, (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(sim->inputsOverridden.load(), 0);
  EXPECT_EQ(sim->states, (std::vector<double>{1.0, 0.0, 0.0}));
}

TEST_F(Modl, InputsGoToTheModelAndForBlockZeroToTheInputVector) {
  loadNested();
  expectAll({
      {"modl modi inpu#R#2#u1#u2#7#8", 1, ok({})},
      {"modl info inpu valu#R#-1", 1, ok({"2", num(7), num(8)})},
  });
  EXPECT_EQ(sim->inputs, (std::vector<double>{7.0, 8.0}));
  expectAll({
      {"modl modi inpu#*#2#1#2", 1, ok({})},
      {"modl modi inpu#R.a#1#in#3", 1, ok({})},
      {"modl info inpu valu#R.a#-1", 1, ok({"1", num(3)})},
      // The only input of R.b has no value address.
      {"modl modi inpu#R.b#1#in#3", -1, fail("error occured: to inputValues.")},
  });
  EXPECT_EQ(sim->inputs, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(sim->inputsOverridden.load(), 0);

  // The whole vector: exactly twice the external input count; the first
  // half becomes the inputs of the next output step.
  expectAll({
      {"modl modi inpu#R.*#3#1#2#3", -1, fail(kNoObject)},
      {"modl modi inpu#R.*#6#1#2#3#4#5#6", -1, fail(kNoObject)},
  });
  EXPECT_EQ(sim->inputsOverridden.load(), 0);
  EXPECT_EQ(command("modl modi inpu#R.*#4#-1#-2#-3#-4"), 1);
  EXPECT_EQ(sim->inputs, (std::vector<double>{-1.0, -2.0}));
  EXPECT_EQ(sim->inputsOverridden.load(), 1);

  // A model without inputs never takes the whole-vector form.
  ASSERT_EQ(command("daba getm#" + libraryPath("test_debug.so")), 1);
  EXPECT_EQ(command("modl modi inpu#x.*#0"), -1);
  EXPECT_EQ(reply, fail(kNoObject));
}

TEST_F(Modl, StateInitialValuesAndCurrentStates) {
  loadNested();
  expectAll({
      // "init" goes into the start state, "valu" into the model's copy.
      {"modl modi stat init#R.a.a1#1#s1#5", 1, ok({})},
      {"modl modi stat init#R.a.*#1#6", 1, ok({})},
      {"modl modi stat init#*#1#2", 1, ok({})},
      {"modl info stat valu#*", 1, ok({"3", num(2), num(6), num(5)})},
      {"modl info stat valu#R.a.a1#-1", 1, ok({"1", num(0)})},
      {"modl modi stat valu#R#1#s0#3", 1, ok({})},
      {"modl info stat valu#R#-1", 1, ok({"1", num(3)})},
      {"modl info stat valu#*", 1, ok({"3", num(2), num(6), num(5)})},
      {"modl modi stat init#R.b#1#s0#1", -1, fail("error occured: to setStateInitValues.")},
      {"modl modi stat valu#R.a#1#zz#1", -1, fail("error occured: to setStateValues.")},
  });
  EXPECT_EQ(sim->states, (std::vector<double>{2.0, 6.0, 5.0}));

  // Once the simulation is stepped, the whole-model states come from the
  // integration workspace.
  sim->workspace = kinetra::createIntegratorWorkspace(sim->modelDescriptor, nullptr,
                                                      kinetra::integratorForIndex(0));
  const double start[] = {-1.0, -2.0, -3.0};
  kinetra::restartIntegratorWorkspace(sim->workspace, start, 0.0);
  sim->runState.store(kinetra::kRunReady);
  EXPECT_EQ(command("modl info stat valu#*"), 1);
  EXPECT_EQ(reply, ok({"3", num(-1), num(-2), num(-3)}));
  sim->runState.store(kinetra::kRunReset);
  EXPECT_EQ(command("modl info stat valu#*"), 1);
  EXPECT_EQ(reply, ok({"3", num(2), num(6), num(5)}));
}

// Channel names of ASCII_IO files; the files lie in a folder of their own,
// with the reader's message file next to them.
class ChannelNames : public Modl {
 protected:
  void SetUp() override {
    Modl::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("kinetra_modl_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    Modl::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string info(int channel, const char* path, const char* name, const char* unit) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "INFO (%2d,:) = [\n' %-69s' ...\n' %-69s' ...\n' %-69s'];\n\n", channel,
                  (std::string("\"") + path + "\"").c_str(),
                  (std::string("\"") + name + "\"").c_str(),
                  (std::string("\"") + unit + "\"").c_str());
    return text;
  }
  static std::string header(int channels) {
    char counts[128];
    std::snprintf(counts, sizeof counts,
                  "NUMBER_OF_CHANNELS = %10d;\nNUMBER_OF_VALUES   = %10d;\n\n", channels, 0);
    return std::string("% ASCII_IO Format --\n\nCOMMENT :\"results\"\n\n") + counts;
  }
  std::filesystem::path dir;
};

TEST_F(ChannelNames, NamesOfEveryChannelWithoutAModel) {
  const std::string good = write("good.dat", header(3) + info(1, "", "t", "s") +
                                                 info(2, "R", "y", "m") +
                                                 info(3, "R.a", "ya", "m/s") + "DATA = [\n];");
  const std::string none = write("none.dat", header(0) + "DATA = [\n];");
  const std::string cut = write("cut.dat", header(3) + info(1, "", "t", "s") +
                                               info(2, "R", "y", "m") + "DATA = [\n];");
  const std::string garbage = write("garbage.dat", "nothing here\n");
  expectAll({
      {"modl info name chan#" + good, 1, ok({"3", "t", "y", "ya"})},
      {"modl info name chan#" + none, -1, fail("error occured: to ModlInfoNameChan.")},
      {"modl info name chan#" + garbage, -1, fail("error occured: to ModlInfoNameChan.")},
      {"modl info name chan#" + (dir / "missing.dat").string(), -1,
       fail("error occured: to ModlInfoNameChan.")},
      // Fewer INFO blocks than channels: the count is that of the names read.
      {"modl info name chan#" + cut, 1, ok({"2", "t", "y"})},
      {"modl info name chan", 0, fail(kUnreadable)},
  });
  // The reader removed its message file after the clean read.
  EXPECT_FALSE(std::filesystem::exists(dir / "good.lst"));
}

// The same commands as the host sends them: the kernel library and the
// plug-in loaded by file name.
TEST(ModlHost, QueriesAndModificationsThroughTheExports) {
  testsupport::HostLibrary kernel("libkinetra.so");
  const auto crSimulator = kernel.bind<std::int32_t (*)()>("crSimulator");
  const auto setInput = kernel.bind<void (*)(std::int32_t, std::int32_t, void*)>("setSimCmdInput");
  const auto setOutput =
      kernel.bind<void (*)(std::int32_t, std::int32_t, void*, std::int32_t)>("setSimCmdOutput");
  const auto interp = kernel.bind<std::int32_t (*)(std::int32_t)>("interpSimCmd");
  const std::int32_t handle = crSimulator();
  ASSERT_GE(handle, 1);
  auto run = [&](std::string text, std::string* reply) {
    std::vector<char> buffer(1024, '\0');
    setInput(handle, 3, text.data());
    setOutput(handle, 3, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    const std::int32_t code = interp(handle);
    *reply = buffer.data();
    return code;
  };
  std::string reply;
  ASSERT_EQ(run("daba getm#" + libraryPath("test_nested.so"), &reply), 1) << reply;
  EXPECT_EQ(run("modl info para name#R.a.*", &reply), 1);
  EXPECT_EQ(reply, ok({"3", "p", "q", "a1.q"}));
  EXPECT_EQ(run("modl modi para#R.a.a1#1#q#-4", &reply), 1);
  EXPECT_EQ(reply, ok({}));
  EXPECT_EQ(run("modl info para valu#R.a.a1.*", &reply), 1);
  EXPECT_EQ(reply, ok({"1", num(-4)}));
  EXPECT_EQ(run("daba free", &reply), 1);
}

}  // namespace
