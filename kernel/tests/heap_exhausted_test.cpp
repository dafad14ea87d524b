// The kernel when memory runs out, as a host that is no C++ program meets it:
// each case runs a script in the C host (c_host.c), a process of its own
// that exhausts its heap between calls, so whatever happens there, the test
// runner goes on and a host that ended shows as a failed case. Every export
// must return its failure value with an answer the host can read, and the
// host must go on once memory is back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host_library.h"
#include "script_host.h"
#include "temp_dir.h"

namespace {

std::string plugin(const std::string& file) { return testsupport::libraryPath(file); }

// A handle with the plug-in `file` loaded, configured ("conf" "time",
// "inte" and "outp" with these arguments) and reset; the reply buffer holds
// "TRUE". Its replies are kResetReplies.
std::string resetRun(const std::string& file, const std::string& time, const std::string& method,
                     const std::string& outputs) {
  return "new\n"
         "cmd daba getm#" + plugin(file) + "\n"
         "cmd conf time#" + time + "\n"
         "cmd conf inte#" + method + "\n"
         "cmd conf outp#" + outputs + "\n"
         "cmd exec rese totl\n";
}

const std::string kResetReplies =
    "new 1\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n"
    "cmd 1 TRUE||\n";

// loadrig with two recorded outputs.
std::string loadrigReset() {
  return resetRun("loadrig.so", "0#10", "2#0.01#1e-4#1e-6#1e-6",
                  "2#loadrig#loadrig.katze_greifer#lage_greifer_soll#mbs1katzelage_katze1");
}

constexpr const char* kOutOfMemory = "FALSE|error occured: malloc(calloc).|";

class HeapExhausted : public testsupport::HeapExhaustedTest {
 protected:
  static void expectTranscript(const std::string& script, const std::string& expected) {
    expectHostTranscript("kernel_c_host", {testsupport::libraryPath("libkinetra.so")}, script,
                         expected);
  }

  testsupport::TempDir files_{"kinetra_heap_files_"};
};

// The first step after a reset needs memory for the method: with none left it
// fails, the reason waits in "exec info erro", and once memory is back the
// host resets and steps on.
TEST_F(HeapExhausted, StepAfterResetFailsAndTheHostGoesOn) {
  const std::string script = loadrigReset() +
                             "exhaust\n"
                             "step\n"
                             "eval\n"
                             "step\n"
                             "cmd exec info erro\n"
                             "release\n"
                             "cmd exec rese totl\n"
                             "step\n"
                             "eval\n";
  expectTranscript(script, kResetReplies +
                               "exhausted\n"
                               "step null\n"
                               "eval null\n"
                               "step null\n"
                               "cmd 1 TRUE||error occured: malloc(calloc).|\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "step 1 0\n"
                               "eval 1 0\n");
}

// A command that runs out of memory half-way answers its failure in the
// host's buffer (which held "TRUE" before) and leaves what was configured.
TEST_F(HeapExhausted, CommandThatRunsOutAnswersFalse) {
  const std::string script = "prepare 2000000 loadrig lage_greifer_soll\n" +
                             loadrigReset() +
                             "exhaust\n"
                             "release 16384\n"
                             "send\n"
                             "cmd exec info outp\n"
                             "release\n"
                             "cmd conf outp#1#loadrig#lage_greifer_soll\n"
                             "cmd exec rese totl\n"
                             "step\n";
  expectTranscript(script, "prepared\n" + kResetReplies +
                               "exhausted\n"
                               "released\n"
                               "cmd -1 " + kOutOfMemory + "\n"
                               "cmd 1 TRUE||2|loadrig|loadrig.katze_greifer|lage_greifer_soll|"
                               "mbs1katzelage_katze1|\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "cmd 1 TRUE||\n"
                               "step 1 0\n");
}

// With nothing left (the heap is exhausted again before each call), every
// export answers with its failure value, or does what needs no memory, and
// the handle works again once memory is back.
TEST_F(HeapExhausted, EveryExportFailsCleanly) {
  const std::string table = files_.file("table.dat");
  std::ofstream(table, std::ios::binary)
      << "% ASCII_IO Format --\n\nCOMMENT :\"\"\n\nNUMBER_OF_CHANNELS = 2;\n"
         "NUMBER_OF_VALUES   = 2;\n\n"
         "INFO (1,:) = [' \"\" ...\n' \"t\" ...\n' \"s\"];\n\n"
         "INFO (2,:) = [' \"\" ...\n' \"u\" ...\n' \"\"];\n\n"
         "DATA = [\n0 0\n10 1\n];\n";
  const std::string oom = std::string("cmd -1 ") + kOutOfMemory;
  struct Call {
    std::string line;
    std::string answer;
  };
  const Call exhausted[] = {
      {"new", "new 0"},
      {"cmd conf outp#2#loadrig#loadrig#lage_greifer_soll#u_ist", oom},
      {"cmd conf datf#" + files_.file("other.dat") + "#ASCII", oom},
      {"cmd conf exci#1#" + table + "#2#1", oom},
      {"cmd conf save init#" + files_.file("init.txt") + "#db", oom},
      {"cmd modl info para name#loadrig", oom},
      {"cmd line nume", "cmd -1 FALSE|error occured: numerical linearization failed.|"},
      {"step", "step null"},
      {"eval", "eval null"},
      {"cmd exec info erro", "cmd 1 TRUE||error occured: malloc(calloc).|"},
      {"cmd exec step", "cmd -1 FALSE||"},  // the run stopped at the failed step
      {"cmd exec star", "cmd -1 FALSE|error occured:.|"},  // no thread to be had
      {"array 1000", "array none"},
      {"matrix", "matrix 0 0 0 0 0 0 0 0"},
      {"floats", "floats 0 null"},
      {"sub", "sub"},
      {"cmd daba free", "cmd 1 TRUE||"},
      {"cmd daba getm#" + plugin("Dazedidode.so"), oom},
  };
  std::string script = loadrigReset();
  std::string expected = kResetReplies;
  for (const Call& call : exhausted) {
    script += "exhaust\n" + call.line + "\n";
    expected += "exhausted\n" + call.answer + "\n";
  }
  script += "release\n"
            "cmd daba getm#" + plugin("loadrig.so") + "\n"
            "cmd conf outp#1#loadrig#lage_greifer_soll\n"
            "cmd exec rese totl\n"
            "step\n"
            "cmd line nume\n"
            "array 1000\n";
  expected += "released\n"
              "cmd 1 TRUE||\n"
              "cmd 1 TRUE||\n"
              "cmd 1 TRUE||\n"
              "step 1 0\n"
              "cmd 1 TRUE||\n"
              "array made\n";
  expectTranscript(script, expected);
}

// A step that fails (here the plug-in posts a text) while the heap is
// exhausted writes "Numeric Error!" to standard error, the process's first
// text there, and the host goes on.
TEST_F(HeapExhausted, StepThatFailsWhileTheHeapIsExhausted) {
  const std::string script = resetRun("test_debug.so", "0#2", "0#0.5#0.125#0#0", "1#failing#x") +
                             "step\n"
                             "exhaust\n"
                             "step\n"
                             "cmd exec info erro\n"
                             "release\n"
                             "cmd exec rese totl\n"
                             "step\n";
  expectTranscript(script, kResetReplies +
                               "step 1 0\n"
                               "exhausted\n"
                               "step null\n"
                               "cmd 1 TRUE||failing: evaluation failed at t = 0.5|\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "step 1 0\n");
}

// Replies on standard output (output mode 1) while the heap is exhausted,
// the process's first text there: the host goes on.
TEST_F(HeapExhausted, ReplyOnStandardOutputWhileTheHeapIsExhausted) {
  const std::string script = loadrigReset() +
                             "exhaust\n"
                             "print exec info erro\n"
                             "release\n"
                             "cmd exec info erro\n";
  expectTranscript(script, kResetReplies +
                               "exhausted\n"
                               "print 1\n"
                               "released\n"
                               "cmd 1 TRUE|||\n");
}

// A thread of the host whose first call comes when memory is gone cannot
// have its runtime state: its calls fail with their failure values (a
// command answers as one that ran out of memory, the channel is set all the
// same), and once memory is back the same thread works as any other.
TEST_F(HeapExhausted, ThreadWhoseFirstCallComesWhenMemoryIsGone) {
  const std::string script = loadrigReset() +
                             "exhaust\n"
                             "other cmd exec info outp\n"
                             "other step\n"
                             "other eval\n"
                             "other new\n"
                             "other matrix\n"
                             "release\n"
                             "other cmd exec info outp\n"
                             "other step\n"
                             "cmd exec info erro\n";
  expectTranscript(script, kResetReplies +
                               "exhausted\n"
                               "cmd -1 " + kOutOfMemory + "\n"
                               "step null\n"
                               "eval null\n"
                               "new 0\n"
                               "matrix -1 -1 -1 -1 -1 -1 -1 -1\n"
                               "released\n"
                               "cmd 1 TRUE||2|loadrig|loadrig.katze_greifer|lage_greifer_soll|"
                               "mbs1katzelage_katze1|\n"
                               "step 1 0\n"
                               "cmd 1 TRUE|||\n");  // nothing left pending
}

// A worker that runs out of memory fails its run as a failed step does; the
// host learns why from "exec info erro" and goes on.
TEST_F(HeapExhausted, WorkerThatRunsOutFailsItsRun) {
  const std::string script = resetRun("test_wide.so", "0#1", "3#0.01#0.01#1e-6#1e-6", "1#wide#y") +
                             "exhaust\n"
                             "release 16384\n"
                             "cmd exec star\n"
                             "until exec info erro\n"
                             "release\n"
                             "cmd exec rese totl\n"
                             "step\n";
  expectTranscript(script, kResetReplies +
                               "exhausted\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "cmd 1 TRUE||error occured: malloc(calloc).|\n"
                               "released\n"
                               "cmd 1 TRUE||\n"
                               "step 1 0\n");
}

}  // namespace
