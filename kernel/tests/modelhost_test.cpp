/*
 * Tests the kernel's model host: loading a plug-in library into a simulator handle, the order in
 * which its start, reset and end entry points run, the vectors sized from its counts, unloading,
 * path splitting and the error text buffer. The ModelHost fixture creates a handle in SetUp and
 * unloads its model in TearDown, and command() drives the interpreter through channel 3 of that
 * handle. The test_calls plug-in appends each entry point it runs to a record read through its
 * TepoGetVersion export, which the tests compare with kStart and kModelReset. The last two tests
 * reach the kernel only through its exported C functions, as a host does.
 */
#include "modelhost.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blockindex.h"
#include "channel.h"
#include "errortext.h"
#include "host_library.h"
#include "integrator.h"
#include "interpreter.h"
#include "library_presence.h"
#include "simulator.h"

namespace {

using testsupport::isLoaded;
using testsupport::libraryDir;
using testsupport::libraryPath;

// The start sequence and the model reset as test_calls records them.
const std::string kStart =
    "reset_u reset_p init_p set_p init_q set_q0 init_s set_s init(0," + libraryDir() + ") init_x";
// Unlike kStart, the model reset passes phase 1 to init and ends without init_x, so the states are
// not initialised again.
const std::string kModelReset =
    "reset_u reset_p init_p set_p init_q set_q0 init_s set_s init(1," + libraryDir() + ")";

// The call record of test_calls while the kernel has it loaded; read through
// a handle of our own that is released again.
std::string callRecord() {
  // The return value is built as a std::string before `calls` is destroyed, so the record is
  // copied while this handle still maps the library.
  testsupport::HostLibrary calls("test_calls.so");
  return calls.bind<TepoGetVersionFn>("TepoGetVersion")();
}

class ModelHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // createSimulator yields a handle number and findSimulator turns it into the object.
    // takeErrorText takes no handle, so clearing it here drops text left over from earlier tests.
    sim = kinetra::findSimulator(kinetra::createSimulator());
    ASSERT_NE(sim, nullptr);
    kinetra::takeErrorText();
  }
  // Also runs after tests that unloaded already; unloadModel returns 1 with nothing loaded.
  void TearDown() override { kinetra::unloadModel(*sim); }

  std::int32_t load(const std::string& file) {
    // The word starts non-zero so the check below sees that loadModel wrote it: 0 on success,
    // kLoadModelFailed on any failure.
    std::uint32_t errorWord = 0xdead;
    const std::int32_t result = kinetra::loadModel(*sim, libraryPath(file).c_str(), &errorWord);
    EXPECT_EQ(errorWord, result == 1 ? 0u : kinetra::kLoadModelFailed) << file;
    return result;
  }

  // Runs one command text through the handle's channel; the reply lands in
  // `reply`.
  std::int32_t command(const std::string& text) {
    // Input and reply are members so their buffers stay valid while the interpreter reads and
    // writes them. The reply is zero-filled and handed over with its full size, then cut at the
    // first NUL so comparisons see only the written text.
    input = text;
    reply.assign(512, '\0');
    kinetra::setChannelInput(*sim->channel, 3, input.data());
    kinetra::setChannelOutput(*sim->channel, 3, reply.data(),
                              static_cast<std::int32_t>(reply.size()));
    const std::int32_t result = kinetra::interpretCommand(*sim);
    reply.resize(std::strlen(reply.c_str()));
    return result;
  }

  // Needs both the flag and the descriptor; a failed load must leave neither set.
  bool modelLoaded() const {
    return (sim->configFlags & kinetra::kModelLoaded) != 0 && sim->modelDescriptor != nullptr;
  }

  kinetra::Simulator* sim = nullptr;
  std::string input;
  std::string reply;
};

TEST_F(ModelHost, StartCallsTheEntryPointsInOrderAndFillsTheVectors) {
  ASSERT_EQ(load("test_calls.so"), 1);
  // Exactly one start sequence, with init given phase 0 and the library directory.
  EXPECT_EQ(callRecord(), kStart);
  EXPECT_TRUE(modelLoaded());
  EXPECT_EQ(sim->modelDirectory, libraryDir());
  EXPECT_EQ(sim->modelFileName, "test_calls.so");
  EXPECT_STREQ(sim->initInfo.modelDirectory, libraryDir().c_str());

  // Each entry point received the vector of its kind, sized from the counts.
  EXPECT_EQ(sim->parameters, (std::vector<double>{7.0}));
  EXPECT_EQ(sim->continuousStore, (std::vector<double>{10.0, 11.0}));
  EXPECT_EQ(sim->discreteStore, (std::vector<std::int32_t>{20, 21}));
  EXPECT_EQ(sim->states, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(sim->derivatives, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(sim->outputs, (std::vector<double>{0.0}));
  // The input copy skips the table entry without a value address.
  EXPECT_EQ(sim->inputs, (std::vector<double>{4.0, 5.0}));
  EXPECT_EQ(sim->inputsAtReset, (std::vector<double>{4.0, 5.0}));

  ASSERT_NE(sim->blockIndex, nullptr);
  // The block index is built over the model's own descriptor tree, with the plug-in's system as
  // number 0.
  EXPECT_EQ(sim->blockIndex->tree, sim->modelDescriptor);
  EXPECT_EQ(kinetra::getSystemNumber(sim->blockIndex, "calls"), 0);
}

TEST_F(ModelHost, ZeroCountsLeaveNullVectors) {
  ASSERT_EQ(load("test_debug.so"), 1);  // no inputs, no stores
  // test_debug declares no inputs and no stores, so these vectors stay empty rather than holding
  // zero-sized storage.
  EXPECT_TRUE(sim->inputs.empty());
  EXPECT_TRUE(sim->inputsAtReset.empty());
  EXPECT_TRUE(sim->continuousStore.empty());
  EXPECT_TRUE(sim->discreteStore.empty());
  EXPECT_EQ(sim->states, (std::vector<double>{1.0}));
  EXPECT_EQ(sim->parameters, (std::vector<double>{0.5}));
}

TEST_F(ModelHost, ResetCommandsCallTheirEntryPointsInOrder) {
  ASSERT_EQ(load("test_calls.so"), 1);
  struct Case {
    const char* command;
    std::string calls;
  } cases[] = {
      {"exec rese modl", kModelReset},
      {"exec rese inpu", "reset_u"},
      {"exec rese para", "reset_p init_p set_p"},
      {"exec rese csta", "init_q set_q0"},
      {"exec rese dsta", "init_s set_s"},
      {"exec init", "init(0," + libraryDir() + ")"},
  };
  for (const Case& c : cases) {
    // The record only grows, so the part after the mark and its separating space holds the calls
    // this command made.
    const std::size_t mark = callRecord().size();
    // States and inputs are overwritten before each command; the check below proves no reset
    // writes the state vector.
    sim->states = {9.0, 8.0};
    sim->inputs = {-1.0, -1.0};
    EXPECT_EQ(command(c.command), 1) << c.command;
    EXPECT_EQ(reply, "TRUE\n\n") << c.command;
    EXPECT_EQ(callRecord().substr(mark + 1), c.calls) << c.command;
    // No reset touches the state vector: states continue from it.
    EXPECT_EQ(sim->states, (std::vector<double>{9.0, 8.0})) << c.command;
  }
  // The input reset copies the plug-in's input values again.
  command("exec rese inpu");
  // The inputs were last set to -1, so 4 and 5 can only come from the plug-in again.
  EXPECT_EQ(sim->inputs, (std::vector<double>{4.0, 5.0}));
}

TEST_F(ModelHost, ModelCommandsWithoutAModelFail) {
  for (const char* text : {"exec init", "exec rese modl", "exec rese inpu", "exec rese para",
                           "exec rese csta", "exec rese dsta"}) {
    // Every model command fails with -1 and the same reply while nothing is loaded.
    EXPECT_EQ(command(text), -1) << text;
    EXPECT_EQ(reply, "FALSE\nerror occured: unable to read value.\n") << text;
  }
  // The direct call fails the same way as the commands, while "daba free" still succeeds.
  EXPECT_EQ(kinetra::resetModel(*sim), -1);
  EXPECT_EQ(command("daba free"), 1);
  EXPECT_EQ(reply, "TRUE\n\n");
}

TEST_F(ModelHost, LoadingAnotherModelEndsTheFirstWithPhaseTwo) {
  // The kernel's unload would otherwise unmap test_calls and its record with it.
  ASSERT_EQ(load("test_calls.so"), 1);
  // Our own handle keeps the first library mapped so its record stays
  // readable after the kernel released it.
  testsupport::HostLibrary calls("test_calls.so");
  const std::string path = "daba getm#" + libraryPath("test_decay.so");
  EXPECT_EQ(command(path), 1);
  EXPECT_EQ(reply, "TRUE\n\n");
  // Ending the first model adds one init call with phase 2 to its record before the second model
  // is loaded.
  EXPECT_EQ(std::string(calls.bind<TepoGetVersionFn>("TepoGetVersion")()),
            kStart + " init(2," + libraryDir() + ")");
  EXPECT_STREQ(sim->modelDescriptor->name, "decay");
  EXPECT_EQ(sim->modelFileName, "test_decay.so");
}

TEST_F(ModelHost, UnloadReleasesTheLibraryAndAReloadStartsFresh) {
  ASSERT_EQ(load("test_calls.so"), 1);
  EXPECT_EQ(command("daba free"), 1);
  EXPECT_EQ(reply, "TRUE\n\n");
  EXPECT_FALSE(modelLoaded());
  // The library is no longer mapped in the process, and the block index and vectors are gone.
  EXPECT_FALSE(isLoaded(libraryPath("test_calls.so")));
  EXPECT_EQ(sim->blockIndex, nullptr);
  EXPECT_TRUE(sim->states.empty());
  EXPECT_TRUE(sim->parameters.empty());

  // A fresh load has fresh static storage: its record holds one start only.
  ASSERT_EQ(load("test_calls.so"), 1);
  // A record equal to kStart alone shows the library's static storage was fresh, so the unload
  // really unmapped it.
  EXPECT_EQ(callRecord(), kStart);
}

TEST_F(ModelHost, UnloadDropsEverythingThatPointsIntoThePlugin) {
  ASSERT_EQ(load("test_decay.so"), 1);
  const ModelDescriptor* model = sim->modelDescriptor;
  // Builds every kind of state that points into the plug-in: a workspace, build flags, a ready run
  // state, an output record bound to a variable and an extra input address into the model's
  // inputs.
  sim->workspace = kinetra::createIntegratorWorkspace(model, nullptr,
                                                      kinetra::integratorForIndex(0));
  ASSERT_NE(sim->workspace, nullptr);
  sim->configFlags |= kinetra::kWorkspaceBuilt | kinetra::kStartTimeSet;
  sim->runState.store(kinetra::kRunReady);
  sim->outputRecords.push_back({"decay", "y", kinetra::findVariableValue(model, "decay.y")});
  sim->extraInputValues.push_back(&model->inputs[0]);
  sim->extraInputCount = 1;

  // Of the flags only kStartTimeSet survives. Output records keep their names but lose their value
  // addresses, and extra inputs are cleared.
  EXPECT_EQ(kinetra::unloadModel(*sim), 1);
  EXPECT_EQ(sim->workspace, nullptr);  // destroyed (a leak would show under ASan)
  EXPECT_EQ(sim->runState.load(), kinetra::kRunNotReset);
  EXPECT_EQ(sim->configFlags, static_cast<std::uint32_t>(kinetra::kStartTimeSet));
  ASSERT_EQ(sim->outputRecords.size(), 1u);
  EXPECT_EQ(sim->outputRecords[0].value, nullptr);
  EXPECT_EQ(sim->outputRecords[0].name, "y");
  EXPECT_TRUE(sim->extraInputValues.empty());
  EXPECT_EQ(sim->extraInputCount, 0);
  EXPECT_EQ(sim->module, nullptr);
  EXPECT_EQ(kinetra::unloadModel(*sim), 1);  // nothing loaded: still fine
}

TEST_F(ModelHost, FailedLoadsLeaveNoModelLoaded) {
  ASSERT_EQ(load("test_decay.so"), 1);
  const std::string missing = libraryPath("no_such_plugin.so");
  // A failed load while a model is loaded still ends that model; test_decay is unmapped as well.
  EXPECT_EQ(command("daba getm#" + missing), -1);
  EXPECT_EQ(reply, "FALSE\nerror occured: unable to load model.\n");
  EXPECT_FALSE(modelLoaded());
  EXPECT_FALSE(isLoaded(libraryPath("test_decay.so")));

  // A file that is not a library, and a library without `model`.
  EXPECT_EQ(load("../CMakeCache.txt"), -1);
  EXPECT_EQ(load("test_nomodel.so"), -1);
  EXPECT_FALSE(modelLoaded());
  EXPECT_EQ(sim->module, nullptr);
  EXPECT_FALSE(isLoaded(libraryPath("test_nomodel.so")));

  // A missing path argument.
  EXPECT_EQ(command("daba getm"), 0);
  EXPECT_EQ(reply, "FALSE\nerror occured: unable to read value.\n");
}

TEST_F(ModelHost, DebugHookIsBoundEvenWithoutModel) {
  testsupport::HostLibrary nomodel("test_nomodel.so");
  const auto report = nomodel.bind<TepoGetVersionFn>("TepoGetVersion");
  // The count is 0 before any load and 1 after the failed one, so the kernel called the debug
  // export even though `model` was missing.
  EXPECT_STREQ(report(), "debug calls: 0");
  EXPECT_EQ(load("test_nomodel.so"), -1);
  EXPECT_STREQ(report(), "debug calls: 1");
  // The export returns the address of the plug-in's hook slot; after the load it holds a function.
  const auto hook = nomodel.bind<DebugExportFn>("debug")();
  EXPECT_NE(*hook, nullptr);
}

TEST_F(ModelHost, PluginPostsItsErrorTextThroughTheHook) {
  ASSERT_EQ(load("test_debug.so"), 1);
  const ModelDescriptor& model = *sim->modelDescriptor;
  double dx = 0.0;
  // The flags are reset before each evaluation. At t = 0.25 nothing is posted; at t = 1 the text
  // is posted once, and taking it empties the buffer.
  EvaluationFlags flags = 0;
  model.evalS(&dx, sim->states.data(), nullptr, 0.25, 0.0, &flags);  // before failAt
  EXPECT_STREQ(kinetra::takeErrorText(), "");
  flags = 0;
  model.evalS(&dx, sim->states.data(), nullptr, 1.0, 0.0, &flags);
  EXPECT_STREQ(kinetra::takeErrorText(), "failing: evaluation failed at t = 1");
  EXPECT_STREQ(kinetra::takeErrorText(), "");

  // A plug-in without `debug` loads normally and posts nothing.
  ASSERT_EQ(load("test_decay.so"), 1);
  flags = 0;
  // Loading test_decay ended test_debug first, so its descriptor now evaluates x' = -x.
  sim->modelDescriptor->evalS(&dx, sim->states.data(), sim->inputs.data(), 1.0, 0.0, &flags);
  EXPECT_DOUBLE_EQ(dx, -1.0);  // x' = -x at x = 1
  EXPECT_STREQ(kinetra::takeErrorText(), "");
}

TEST(ErrorText, PostsAppendUntilTakenAndKeepAtMost8191Characters) {
  kinetra::takeErrorText();
  // appendErrorText adds only to pending text, while postErrorText adds whether or not text is
  // pending.
  kinetra::appendErrorText("dropped");  // nothing pending: nothing to add to
  EXPECT_STREQ(kinetra::takeErrorText(), "");
  kinetra::postErrorText("first;");
  kinetra::postErrorText("second;");
  kinetra::appendErrorText("third");
  EXPECT_STREQ(kinetra::takeErrorText(), "first;second;third");
  EXPECT_STREQ(kinetra::takeErrorText(), "");

  const std::string longText(9000, 'x');
  kinetra::postErrorText(longText.c_str());
  kinetra::postErrorText("more");
  // 9000 characters are cut to 8191 and the later "more" is dropped, since the buffer is full.
  EXPECT_EQ(std::string(kinetra::takeErrorText()), longText.substr(0, 8191));
}

TEST_F(ModelHost, PathWithoutSeparatorIsInTheCurrentDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(libraryDir().c_str()), 0);
  std::uint32_t errorWord = 0;
  const std::int32_t result = kinetra::loadModel(*sim, "test_decay.so", &errorWord);
  // The directory is restored before the result is checked, so a failed load does not leave the
  // process in another directory.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(sim->modelDirectory, ".");
  EXPECT_EQ(sim->modelFileName, "test_decay.so");

  struct Case {
    const char* path;
    const char* directory;
    const char* file;
  } cases[] = {{"models/a.so", "models", "a.so"},
               {"c:\\models\\loadrig.so", "c:\\models", "loadrig.so"},
               {"a/b\\c.so", "a/b", "c.so"},
               {"/a.so", "", "a.so"},
               {"a.so", ".", "a.so"}};
  // The split is at the last '/' or '\\', whichever comes later: "a/b\\c.so" gives "a/b" and
  // "c.so". A leading separator gives an empty directory, and no separator gives ".".
  for (const Case& c : cases) {
    std::string_view directory;
    std::string_view file;
    kinetra::splitModelPath(c.path, &directory, &file);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
  }
}

// The delivered plug-in, when this build has it.
TEST_F(ModelHost, LoadsStartsAndFreesTheDeliveredLoadrigPlugin) {
  const std::string plugin = libraryPath("loadrig.so");
  // Without a readable plug-in file the test is skipped, not failed.
  if (access(plugin.c_str(), R_OK) != 0) GTEST_SKIP() << "loadrig.so is not built";
  EXPECT_EQ(command("daba getm#" + plugin), 1);
  ASSERT_TRUE(modelLoaded());
  EXPECT_STREQ(sim->modelDescriptor->name, "loadrig");
  EXPECT_EQ(sim->states.size(), 10u);
  EXPECT_EQ(kinetra::getSystemNumber(sim->blockIndex, "loadrig"), 0);
  EXPECT_EQ(command("exec rese modl"), 1);
  EXPECT_EQ(command("exec init"), 1);
  EXPECT_EQ(command("daba free"), 1);
  EXPECT_FALSE(isLoaded(plugin));
}

// The host's view: the kernel library loaded by file name, commands through
// its exports.
TEST(ModelHostThroughExports, LoadsStartsAndFreesAPlugin) {
  // The kernel is opened by file name as a host would; handles are plain integers and commands go
  // through channel 3, as in the fixture.
  testsupport::HostLibrary kernel("libkinetra.so");
  const auto crSimulator = kernel.bind<std::int32_t (*)()>("crSimulator");
  const auto setInput = kernel.bind<void (*)(std::int32_t, std::int32_t, void*)>("setSimCmdInput");
  const auto setOutput =
      kernel.bind<void (*)(std::int32_t, std::int32_t, void*, std::int32_t)>("setSimCmdOutput");
  const auto interp = kernel.bind<std::int32_t (*)(std::int32_t)>("interpSimCmd");
  const std::int32_t handle = crSimulator();
  std::string text;
  char buffer[256];
  // `text` lives outside the lambda so the pointer given to setSimCmdInput stays valid during
  // interpSimCmd.
  const auto run = [&](const std::string& command) {
    text = command;
    setInput(handle, 3, text.data());
    setOutput(handle, 3, buffer, sizeof buffer);
    return interp(handle);
  };
  const std::string plugin = libraryPath("test_decay.so");
  EXPECT_EQ(run("daba getm#" + plugin), 1);
  EXPECT_STREQ(buffer, "TRUE\n\n");
  EXPECT_TRUE(isLoaded(plugin));
  EXPECT_EQ(run("exec init"), 1);
  EXPECT_EQ(run("exec rese modl"), 1);
  EXPECT_EQ(run("daba free"), 1);
  EXPECT_STREQ(buffer, "TRUE\n\n");
  EXPECT_FALSE(isLoaded(plugin));
  // After "daba free" the model commands fail again, as in ModelCommandsWithoutAModelFail.
  EXPECT_EQ(run("exec rese modl"), -1);
  EXPECT_STREQ(buffer, "FALSE\nerror occured: unable to read value.\n");
}

// A handle whose model is still loaded when the kernel library goes away:
// releasing the kernel must free what the plug-in host allocated.
TEST(ModelHostThroughExports, KernelLibraryCanBeReleasedWithAModelLoaded) {
  testsupport::HostLibrary kernel("libkinetra.so");
  const std::int32_t handle = kernel.bind<std::int32_t (*)()>("crSimulator")();
  std::string text = "daba getm#" + libraryPath("test_decay.so");
  char buffer[64];
  kernel.bind<void (*)(std::int32_t, std::int32_t, void*)>("setSimCmdInput")(handle, 3,
                                                                             text.data());
  kernel.bind<void (*)(std::int32_t, std::int32_t, void*, std::int32_t)>("setSimCmdOutput")(
      handle, 3, buffer, sizeof buffer);
  // Nothing is freed afterwards; releasing `kernel` at the end of the test happens with test_decay
  // still loaded.
  EXPECT_EQ(kernel.bind<std::int32_t (*)(std::int32_t)>("interpSimCmd")(handle), 1);
}

}  // namespace
