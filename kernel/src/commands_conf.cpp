// "conf" handlers: read the arguments, call the configuration worker, reply.
// Text arguments are copied out of the argument buffer before the next token
// is read, since every read overwrites it.
#include <cstring>
#include <string>
#include <vector>

#include "channel.h"
#include "commands.h"
#include "configuration.h"
#include "experimentfile.h"
#include "replies.h"
#include "simulator.h"

namespace kinetra {
namespace {

// Reads one text argument into `out`; the read's result.
std::int32_t readText(CommandChannel& ch, std::string* out) {
  // Text arguments use the confArgument buffer, not the command token buffer that the number
  // readers fill. The next text read overwrites it, so the text is copied into out.
  char* buffer = tokenBuffers().confArgument;
  std::int32_t r = readToken(ch, buffer, kTokenBufferSize);
  // out changes only on a successful read.
  if (r == kTokenRead) out->assign(buffer);
  return r;
}

// Reads `count` texts; the first read that does not give 1 ends it.
std::int32_t readTexts(CommandChannel& ch, std::int32_t count, std::vector<std::string>* out) {
  // Texts read before a failure stay appended to out.
  for (std::int32_t i = 0; i < count; ++i) {
    std::string text;
    std::int32_t r = readText(ch, &text);
    if (r != kTokenRead) return r;
    out->push_back(std::move(text));
  }
  return kTokenRead;
}

std::int32_t readInts(CommandChannel& ch, std::int32_t count, std::vector<std::int32_t>* out) {
  // Values read before a failure stay appended to out.
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t value = 0;
    std::int32_t r = readIntArgument(ch, &value);
    if (r != kTokenRead) return r;
    out->push_back(value);
  }
  return kTokenRead;
}

// A count followed by that many block paths and that many variable names.
// A negative count is refused like a value that cannot be read.
std::int32_t readPathsAndNames(CommandChannel& ch, std::int32_t* count,
                               std::vector<std::string>* paths,
                               std::vector<std::string>* names) {
  std::int32_t r = readIntArgument(ch, count);
  if (r != kTokenRead) return r;
  // A negative count is refused before any path is read; a count of 0 reads nothing more and
  // succeeds with empty lists.
  if (*count < 0) return kBadToken;
  r = readTexts(ch, *count, paths);
  if (r != kTokenRead) return r;
  return readTexts(ch, *count, names);
}

std::int32_t succeed(CommandChannel& ch) {
  replySuccess(ch);
  return 1;
}

}  // namespace

std::int32_t cmdConfSaveInit(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kWriteValue};
  CommandChannel& ch = *sim.channel;
  std::string fileName;
  std::string dataBaseName;
  std::int32_t r = readText(ch, &fileName);
  // Each read runs only when the one before gave 1, so r holds the first result that is not 1, and
  // replyReadFailure answers it.
  if (r == kTokenRead) r = readText(ch, &dataBaseName);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  if (writeExperimentDescription(sim, fileName, dataBaseName, &errorWord) != 1) {
    // A refusal without a bit: the experiment is not configured far enough.
    if (errorWord == 0) return replyFailure(ch, kExperimentNotConfigured);
    return replyErrorBits(ch, errorWord, kBits);
  }
  return succeed(ch);
}

std::int32_t cmdConfTime(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kStartTime};
  CommandChannel& ch = *sim.channel;
  double start = 0.0;
  double end = 0.0;
  std::int32_t r = readDoubleArgument(ch, &start);
  if (r == kTokenRead) r = readDoubleArgument(ch, &end);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  // On a refusal the worker's error word is answered against this handler's table kBits.
  if (confTime(sim, start, end, &errorWord) != 1) return replyErrorBits(ch, errorWord, kBits);
  return succeed(ch);
}

std::int32_t cmdConfExci(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kInterpolData, bits::kInputIndex,
                                       bits::kUnableToConf};
  CommandChannel& ch = *sim.channel;
  std::int32_t count = 0;
  std::vector<std::string> files;
  std::vector<std::int32_t> columns;
  std::vector<std::int32_t> inputs;
  std::int32_t r = readIntArgument(ch, &count);
  // Arguments come grouped: count file names, then count column numbers, then count input numbers,
  // not one triple per entry. A count below 1 reads none of them but still reaches confExci with
  // empty lists.
  if (r == kTokenRead && count >= 1) {
    r = readTexts(ch, count, &files);
    if (r == kTokenRead) r = readInts(ch, count, &columns);
    if (r == kTokenRead) r = readInts(ch, count, &inputs);
  }
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  if (confExci(sim, count, std::move(files), std::move(columns), std::move(inputs),
               &errorWord) != 1) {
    return replyErrorBits(ch, errorWord, kBits);
  }
  return succeed(ch);
}

std::int32_t cmdConfCons(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kIntegratorStep, bits::kOutputStep};
  CommandChannel& ch = *sim.channel;
  double outputStep = 0.0;
  double integrationStep = 0.0;
  std::int32_t r = readDoubleArgument(ch, &outputStep);
  if (r == kTokenRead) r = readDoubleArgument(ch, &integrationStep);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  if (confCons(sim, outputStep, integrationStep, &errorWord) != 1) {
    return replyErrorBits(ch, errorWord, kBits);
  }
  return succeed(ch);
}

std::int32_t cmdConfInte(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kIntegratorIndex, bits::kIntegratorStep,
                                       bits::kOutputStep, bits::kRelativeTolerance,
                                       bits::kAbsoluteTolerance};
  CommandChannel& ch = *sim.channel;
  std::int32_t index = 0;
  double values[4] = {};  // output step, integration step, absolute, relative
  std::int32_t r = readIntArgument(ch, &index);
  // Each read runs only while the previous one gave 1; after a failure the loop stops and the
  // remaining values stay 0.0.
  for (double& v : values) {
    if (r != kTokenRead) break;
    r = readDoubleArgument(ch, &v);
  }
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  // values[2] goes in as the absolute and values[3] as the relative tolerance, in the order the
  // reads take them.
  if (selectIntegrator(sim, index, values[0], values[1], values[2], values[3], &errorWord) != 1) {
    return replyErrorBits(ch, errorWord, kBits);
  }
  return succeed(ch);
}

std::int32_t cmdConfDatf(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kMalloc, bits::kTypeOfCommand};
  CommandChannel& ch = *sim.channel;
  std::string name;
  std::string typeWord;
  std::int32_t r = readText(ch, &name);
  if (r == kTokenRead) r = readText(ch, &typeWord);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::int32_t type = 0;
  // The type word is matched exactly and with case: "BINARY" becomes 0 and "ASCII" 1. Any other
  // word is answered with the command-type bit, and confDatf is not called.
  if (typeWord == "BINARY") {
    type = 0;
  } else if (typeWord == "ASCII") {
    type = 1;
  } else {
    return replyErrorBits(ch, bits::kTypeOfCommand.bit, kBits);
  }
  std::uint32_t errorWord = 0;
  if (confDatf(sim, name, type, &errorWord) != 1) return replyErrorBits(ch, errorWord, kBits);
  return succeed(ch);
}

std::int32_t cmdConfGrap(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  std::int32_t count = 0;
  std::int32_t r = readIntArgument(ch, &count);
  // This handler writes its own messages instead of replyReadFailure. A missing token returns 0,
  // and a bad or overlong one returns -1.
  if (r != kTokenRead) {
    replyFailure(ch, "error occured: length of output vector as integer token expected.");
    return r == kNoToken ? kNoToken : -1;
  }
  std::vector<std::int32_t> frames;
  // A count of 0 or below reads no frames, and confGrap receives that count with an empty list.
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t frame = 0;
    r = readIntArgument(ch, &frame);
    if (r != kTokenRead) {
      replyFailure(ch, "error occured: output window as integer token expected.");
      return r == kNoToken ? kNoToken : -1;
    }
    frames.push_back(frame);
  }
  if (confGrap(sim, count, frames) != 1) {
    return replyFailure(ch, "error occured: confGrap not successful.");
  }
  return succeed(ch);
}

std::int32_t cmdConfOutp(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kUnableToConf, bits::kConfigureOutput};
  CommandChannel& ch = *sim.channel;
  std::int32_t count = 0;
  std::vector<std::string> paths;
  std::vector<std::string> names;
  std::int32_t r = readPathsAndNames(ch, &count, &paths, &names);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  std::string failedName;
  // On a configure-output failure, the name that failed follows the error reply as a line of its
  // own. The result is -1 either way, not the result of replyErrorBits.
  if (confOutp(sim, count, paths, names, &errorWord, &failedName) != 1) {
    replyErrorBits(ch, errorWord, kBits);
    if ((errorWord & bits::kConfigureOutput.bit) != 0) writeReplyLine(ch, failedName.c_str());
    return -1;
  }
  return succeed(ch);
}

namespace {
// "conf" "line" "inpu" and "outp": paths and names, then the worker; a
// failure answers its one error bit.
using LineWorker = std::int32_t (*)(Simulator&, std::int32_t, const std::vector<std::string>&,
                                    const std::vector<std::string>&, std::uint32_t*);
std::int32_t confLineEntries(Simulator& sim, LineWorker worker, const ErrorBit& bit) {
  // A local array, not static, since its one entry comes from the caller and differs between
  // "inpu" and "outp".
  const ErrorBit kBits[] = {bit};
  CommandChannel& ch = *sim.channel;
  std::int32_t count = 0;
  std::vector<std::string> paths;
  std::vector<std::string> names;
  std::int32_t r = readPathsAndNames(ch, &count, &paths, &names);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  // The worker receives the count together with the paths and names read for it, which always
  // number count each at this point.
  if (worker(sim, count, paths, names, &errorWord) != 1) {
    return replyErrorBits(ch, errorWord, kBits);
  }
  return succeed(ch);
}
}  // namespace

std::int32_t cmdConfLineInpu(Simulator& sim) {
  return confLineEntries(sim, confLineInpu, bits::kSomeInput);
}

std::int32_t cmdConfLineOutp(Simulator& sim) {
  return confLineEntries(sim, confLineOutp, bits::kSomeOutput);
}

namespace {
// "vari" and "step" store their value without any check and answer -1 for
// every failure, a missing argument included.
std::int32_t storeLineValue(Simulator& sim, double Simulator::*field) {
  CommandChannel& ch = *sim.channel;
  double value = 0.0;
  if (readDoubleArgument(ch, &value) != kTokenRead) return replyFailure(ch, msg::kUnableToReadValue);
  // Stores through a pointer to member, so one body serves both linVariation and linStep; the
  // field changes only after a successful read.
  sim.*field = value;
  return succeed(ch);
}
}  // namespace

std::int32_t cmdConfLineVari(Simulator& sim) { return storeLineValue(sim, &Simulator::linVariation); }

std::int32_t cmdConfLineStep(Simulator& sim) { return storeLineValue(sim, &Simulator::linStep); }

std::int32_t cmdConfAnimConn(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  std::string name;
  std::int32_t number = 0;
  // The name is a text and the number an int, read in that order; a failed name read skips the
  // number.
  std::int32_t r = readText(ch, &name);
  if (r == kTokenRead) r = readIntArgument(ch, &number);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  // Any refusal by confAnimConn is answered with the unable-to-read-value message rather than an
  // error word.
  if (confAnimConn(sim, name, number) != 1) return replyFailure(ch, msg::kUnableToReadValue);
  return succeed(ch);
}

}  // namespace kinetra
