// "exec" handlers: output steps, run control, resets and the "info" getters.
#include <algorithm>
#include <vector>

#include "channel.h"
#include "commands.h"
#include "configuration.h"
#include "errortext.h"
#include "replies.h"
#include "runcontrol.h"
#include "simulator.h"

namespace kinetra {
namespace {

// True when the kModelLoaded bit of configFlags is set; the descriptor pointer is not checked
// here, so a handler that dereferences it tests it separately, as cmdExecInfoDeri does.
bool modelLoaded(const Simulator& sim) { return (sim.configFlags & kModelLoaded) != 0; }

}  // namespace

std::int32_t cmdExecStep(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  // A step succeeds only when guardedOutputStep returns exactly 1; any other value sends FALSE
  // followed by the text takeErrorText yields, and the handler returns -1.
  if (guardedOutputStep(sim) != 1) {
    writeReplyLine(ch, msg::kFalse);
    writeReplyLine(ch, takeErrorText());
    return -1;
  }
  replySuccess(ch);
  // The extra line after the success reply is sent only while channelFlag is nonzero and carries
  // whatever sim.textLine holds at that point.
  if (sim.channelFlag != 0) writeReplyLine(ch, sim.textLine);
  return 1;
}

std::int32_t cmdExecInfoErro(Simulator& sim) {
  replySuccess(*sim.channel);
  // Succeeds unconditionally, with the text that takeErrorText yields as the only payload line.
  writeReplyLine(*sim.channel, takeErrorText());
  return 1;
}

std::int32_t cmdExecInfoTime(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  constexpr std::uint32_t both = kStartTimeSet | kEndTimeSet;
  // Both bits must be set: when configFlags holds kStartTimeSet alone, the masked value differs
  // from both and the query fails.
  if ((sim.configFlags & both) != both) {
    return replyFailure(ch, "error occured: startTime und endTime wurde nicht eingegeben.");
  }
  replySuccess(ch);
  writeReplyDouble(ch, sim.startTime);
  writeReplyDouble(ch, sim.endTime);
  return 1;
}

std::int32_t cmdExecInfoSimt(Simulator& sim) {
  replySuccess(*sim.channel);
  // No configuration is checked, so sim.time is reported even before any start time has been set.
  writeReplyDouble(*sim.channel, sim.time);
  return 1;
}

std::int32_t cmdExecInfoInte(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if ((sim.configFlags & kMethodChosen) == 0) {
    // The a-umlaut is the Windows-1252 byte 0xE4.
    return replyFailure(ch, "error occured: integrations Metode wurde nicht ausgew\xE4hlt.");
  }
  replySuccess(ch);
  // The payload is five values in fixed order: the reported integrator index, then the output
  // step, integration step, absolute tolerance and relative tolerance.
  writeReplyInt(ch, reportedIntegratorIndex(sim));
  writeReplyDouble(ch, sim.outputStep);
  writeReplyDouble(ch, sim.integrationStep);
  writeReplyDouble(ch, sim.absoluteTolerance);
  writeReplyDouble(ch, sim.relativeTolerance);
  return 1;
}

std::int32_t cmdExecInfoOutp(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if (!modelLoaded(sim)) return replyFailure(ch, "error occured: to ExecInfoOutp.");
  replySuccess(ch);
  // Paths go out as one block of lines and names as a second block, both in outputRecords order,
  // so line i of each block belongs to record i; the leading count marks where the first block
  // ends.
  writeReplyInt(ch, static_cast<std::int32_t>(sim.outputRecords.size()));
  for (const OutputRecord& r : sim.outputRecords) writeReplyLine(ch, r.path.c_str());
  for (const OutputRecord& r : sim.outputRecords) writeReplyLine(ch, r.name.c_str());
  return 1;
}

std::int32_t cmdExecInfoExci(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if (!modelLoaded(sim)) return replyFailure(ch, "error occured: to ExecInfoExci.");
  // The file count n governs all three blocks; a column or input list shorter than n is padded
  // with 0, so the payload always holds 1 + 3n values.
  const std::size_t n = sim.excitationFiles.size();
  replySuccess(ch);
  writeReplyInt(ch, static_cast<std::int32_t>(n));
  for (const std::string& f : sim.excitationFiles) writeReplyLine(ch, f.c_str());
  for (std::size_t i = 0; i < n; ++i) {
    writeReplyInt(ch, i < sim.excitationColumns.size() ? sim.excitationColumns[i] : 0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    writeReplyInt(ch, i < sim.excitationInputs.size() ? sim.excitationInputs[i] : 0);
  }
  return 1;
}

std::int32_t cmdExecInfoDatf(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if (!sim.dataFileName) return replyFailure(ch, "error occured: filename ist nicht richtig.");
  replySuccess(ch);
  writeReplyLine(ch, sim.dataFileName->c_str());
  // A dataFileType of 1 is reported as ASCII, and any other value as BINARY.
  writeReplyLine(ch, sim.dataFileType == 1 ? "ASCII" : "BINARY");
  return 1;
}

std::int32_t cmdExecInfoGrap(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if (!modelLoaded(sim)) return replyFailure(ch, "error occured: to ExecInfoGrap.");
  replySuccess(ch);
  // The loop follows outputCount, not frames.size(); a missing frame entry is sent as 0, and a
  // negative outputCount sends the count with no entries.
  writeReplyInt(ch, sim.outputCount);
  for (std::int32_t i = 0; i < sim.outputCount; ++i) {
    std::size_t k = static_cast<std::size_t>(i);
    writeReplyInt(ch, k < sim.frames.size() ? sim.frames[k] : 0);
  }
  return 1;
}

std::int32_t cmdExecInfoDeri(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kExecInfoDeri, bits::kTrueOrFalse};
  CommandChannel& ch = *sim.channel;
  std::uint32_t errorWord = 0;
  // The time is read and checked; the derivatives are evaluated at the
  // current simulation time.
  double ignoredTime = 0.0;
  std::int32_t r = readDoubleArgument(ch, &ignoredTime);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  // Fails with the kExecInfoDeri bit when the model flag is clear or no descriptor is attached.
  if (!modelLoaded(sim) || sim.modelDescriptor == nullptr) {
    return replyErrorBits(ch, bits::kExecInfoDeri.bit, kBits);
  }
  // The state values replace the state vector (and stay there) only when
  // every one of them could be read.
  std::vector<double> values(sim.states.size(), 0.0);
  // One value is read per entry of sim.states, so the client must send exactly as many numbers as
  // the model has states; with three states, the fourth token is taken as the word.
  for (double& x : values) {
    r = readDoubleArgument(ch, &x);
    if (r != kTokenRead) return replyReadFailure(ch, r);
  }
  std::copy(values.begin(), values.end(), sim.states.begin());
  char* word = tokenBuffers().deriWord;
  r = readToken(ch, word, kTokenBufferSize);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  // EexecInfoDeri takes the word and fills errorWord on failure; those bits are mapped against
  // kBits for the reply.
  if (EexecInfoDeri(sim, word, &errorWord) != 1) return replyErrorBits(ch, errorWord, kBits);
  replySuccess(ch);
  // The derivatives go out as a count followed by one double per entry of sim.derivatives.
  writeReplyInt(ch, static_cast<std::int32_t>(sim.derivatives.size()));
  for (double d : sim.derivatives) writeReplyDouble(ch, d);
  return 1;
}

std::int32_t cmdExecPeri(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  double period = 0.0;
  std::int32_t r = readDoubleArgument(ch, &period);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  // Once the number has parsed, the command always answers success; setRunPeriod's result is not
  // consulted.
  setRunPeriod(sim, period);
  replySuccess(ch);
  return 1;
}

std::int32_t cmdExecLeng(Simulator& sim) {
  static constexpr ErrorBit kBits[] = {bits::kStopStateEndTime};
  CommandChannel& ch = *sim.channel;
  double endTime = 0.0;
  std::int32_t r = readDoubleArgument(ch, &endTime);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  std::uint32_t errorWord = 0;
  // extendRunLength reports failure through errorWord, which is mapped against the single
  // kStopStateEndTime bit.
  if (extendRunLength(sim, endTime, &errorWord) != 1) return replyErrorBits(ch, errorWord, kBits);
  replySuccess(ch);
  return 1;
}

std::int32_t cmdExecReseTotl(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if (ExecReseTotl(sim) != 1) return replyFailure(ch, "error occured: ExecReseTotl.");
  replySuccess(ch);
  return 1;
}

std::int32_t cmdExecReseInte(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  // Unlike the other handlers here, this failure writes FALSE and two message lines itself and
  // returns -1.
  if (resetIntegrator(sim) != 1) {
    writeReplyLine(ch, msg::kFalse);
    writeReplyLine(ch, "error occured: reset integrator failed.");
    writeReplyLine(ch, "be sure to configure integrator parameters, start and stop time first.");
    return -1;
  }
  replySuccess(ch);
  return 1;
}

std::int32_t cmdExecStar(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  if (startRun(sim) != 1) return replyFailure(ch, "error occured:.");
  replySuccess(ch);
  return 1;
}

std::int32_t cmdExecStop(Simulator& sim) {
  // stopRun's outcome is not checked; stop always answers success.
  stopRun(sim);
  replySuccess(*sim.channel);
  return 1;
}

}  // namespace kinetra
