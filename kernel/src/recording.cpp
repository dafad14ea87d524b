#include "recording.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "asciiio.h"
#include "blockindex.h"
#include "errortext.h"
#include "integrator.h"
#include "numfmt.h"
#include "simulator.h"

namespace kinetra {
namespace {

// Copies of the stepping Simulator's recording fields (process-wide).
struct RecordingContext {
  std::int32_t outputCount = 0;
  double* resultVector = nullptr;
  const OutputRecord* outputRecords = nullptr;
  std::int32_t dataFileHandle = -1;
  std::int32_t dataFileOpen = 0;
  std::int32_t frameCount = 0;
  const std::int32_t* frames = nullptr;
  std::int32_t frameLength = 0;  // frame numbers held; "conf" "outp" may outgrow them
  std::int32_t plotFlag = 0;
  std::int32_t channelFlag = 0;
  char* textLine = nullptr;
};

RecordingContext context;

constexpr const char* kRowWriteFailed = "error occured: unable to write a row of the result file.";

// Appends one "%e " value when it fits with the terminator; false when not.
bool appendValue(char* line, std::size_t& length, double value) {
  char text[numfmt::kMaxFormatted];
  std::size_t n = numfmt::formatShort(text, value);
  if (length + n + 1 >= kTextLineSize) return false;
  std::memcpy(line + length, text, n);
  line[length + n] = ' ';
  length += n + 1;
  line[length] = '\0';
  return true;
}

std::string joinedName(const OutputRecord& record) {
  return record.path.empty() ? record.name : record.path + "." + record.name;
}

// trunc((end - start) / outputStep) + 1, within the int32 range.
std::int32_t plannedValueCount(const Simulator& sim) {
  const double quotient = (sim.endTime - sim.startTime) / sim.outputStep;
  if (!(quotient >= 0.0)) return 1;
  if (!(quotient < static_cast<double>(INT32_MAX) - 1.0)) return INT32_MAX;
  return static_cast<std::int32_t>(std::trunc(quotient)) + 1;
}

// The header after the file was created; 0 or the first failing code.
std::int32_t writeHeader(Simulator& sim) {
  const std::int32_t handle = sim.dataFileHandle;
  const ModelDescriptor* model = sim.modelDescriptor;
  const char* modelName = model != nullptr && model->name != nullptr ? model->name : "";
  std::int32_t r = writeAsciiIoComment(handle, modelName);
  if (r == kFileOk) r = writeAsciiIoCounts(handle, sim.outputCount + 1, plannedValueCount(sim));
  if (r == kFileOk) r = writeAsciiIoInfo(handle, "", "t", "s");
  for (const OutputRecord& record : sim.outputRecords) {
    if (r != kFileOk) break;
    const char* unit = model != nullptr ? findVariableUnit(model, joinedName(record).c_str())
                                        : nullptr;
    r = writeAsciiIoInfo(handle, record.path.c_str(), record.name.c_str(),
                         unit != nullptr ? unit : "");
  }
  if (r == kFileOk) r = beginAsciiIoData(handle);
  return r;
}

}  // namespace

void copyRecordingContext(Simulator& sim) {
  context.outputCount = sim.outputCount;
  context.resultVector = sim.resultVector.empty() ? nullptr : sim.resultVector.data();
  context.outputRecords = sim.outputRecords.empty() ? nullptr : sim.outputRecords.data();
  context.dataFileHandle = sim.dataFileHandle;
  context.dataFileOpen = sim.dataFileOpen;
  context.frameCount = sim.frameCount;
  context.frames = sim.frames.empty() ? nullptr : sim.frames.data();
  context.frameLength = static_cast<std::int32_t>(sim.frames.size());
  context.plotFlag = sim.plotFlag;
  context.channelFlag = sim.channelFlag;
  context.textLine = sim.textLine;
  sim.textLine[0] = '\0';
}

void recordOutputPoint(OutputPoint* point) {
  const std::int32_t n = context.outputCount;
  // The records and the ResultVector are made together by "conf" "outp";
  // without both there is nothing to record.
  if (n <= 0 || context.resultVector == nullptr || context.outputRecords == nullptr) return;
  double* rv = context.resultVector;
  rv[1] = point->time;
  for (std::int32_t i = 0; i < n; ++i) {
    const double* value = context.outputRecords[i].value;
    rv[2 + i] = value != nullptr ? *value : 0.0;
  }
  // Each row is handed to the system before its output step answers.
  if (context.dataFileOpen != 0 &&
      (writeAsciiIoRow(context.dataFileHandle, n + 1, rv + 1) != kFileOk ||
       handOverAsciiIoRows(context.dataFileHandle) != kFileOk)) {
    postErrorText(kRowWriteFailed);
  }
  if (context.textLine == nullptr) return;
  if (context.frameCount > 0 && (context.plotFlag != 0 || context.channelFlag != 0)) {
    char* line = context.textLine;
    std::size_t length = 0;
    line[0] = '\0';
    // Values that would overrun the line are left out.
    bool fits = appendValue(line, length, point->time);
    for (std::int32_t i = 0; fits && i < n && i < context.frameLength; ++i) {
      if (context.frames[i] > 0) fits = appendValue(line, length, rv[2 + i]);
    }
    if (context.channelFlag == 0) line[0] = '\0';
  }
}

std::int32_t beginRecording(Simulator& sim) { return openResultFile(sim) == kFileOk ? 1 : -1; }

std::int32_t openResultFile(Simulator& sim) {
  if (finishResultFile(sim) == kFileCloseFailed) return kFileCloseFailed;
  if (!sim.dataFileName) return kFileOk;
  std::int32_t handle = -1;
  std::int32_t r = createAsciiIoFile(sim.dataFileName->c_str(), &handle);
  if (r == kFileNotOpen) return r;
  // A file whose start did not reach the system stays open: the writer
  // refuses its rows, so every output step that would record one fails
  // until the next run opens the file again.
  sim.dataFileHandle = handle;
  sim.dataFileOpen = 1;
  if (r == kFileOk) r = writeHeader(sim);
  return r;
}

std::int32_t finishResultFile(Simulator& sim) {
  if (sim.dataFileOpen == 0) return kFileOk;
  endAsciiIoData(sim.dataFileHandle);
  const std::int32_t r = closeAsciiIoFile(sim.dataFileHandle);
  sim.dataFileOpen = 0;
  sim.dataFileHandle = -1;
  return r;
}

std::int32_t closeResultFile(Simulator& sim) { return finishResultFile(sim) == kFileOk ? 1 : -1; }

void terminateResultFile(Simulator& sim) {
  if (sim.dataFileOpen != 0) terminateAsciiIoData(sim.dataFileHandle);
}

}  // namespace kinetra
