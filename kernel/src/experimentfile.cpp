#include "experimentfile.h"

#include <cmath>
#include <limits>

#include "blockindex.h"
#include "configuration.h"
#include "datafiles.h"
#include "numfmt.h"
#include "platform/file.h"
#include "simulator.h"

namespace kinetra {
namespace {

// The file cannot be created, or its text did not all reach it.
constexpr std::uint32_t kCannotWrite = 0x80;

// The flags of everything the description reads.
constexpr std::uint32_t kNeeded = kModelLoaded | kMethodChosen | kStartTimeSet | kEndTimeSet |
                                  kIntegrationStepSet | kOutputStepSet | kTolerancesSet;

void appendInt(std::string& out, std::int64_t value, int width) {
  char text[numfmt::kMaxFormatted];
  const std::size_t length = numfmt::formatInt(text, value);
  if (static_cast<std::size_t>(width) > length) out.append(width - length, ' ');
  out.append(text, length);
}

void appendE16_14(std::string& out, double value) {
  char text[numfmt::kMaxFormatted];
  out.append(text, numfmt::formatE16_14(text, value));
}

void appendE7_5(std::string& out, double value) {
  char text[numfmt::kMaxFormatted];
  out.append(text, numfmt::formatE7_5(text, value));
}

// A text the C runtime would print for "%s" of a null address.
const char* printable(const char* text) { return text != nullptr ? text : "(null)"; }

void appendSetting(std::string& out, const char* label, double value) {
  out += label;
  appendE16_14(out, value);
  out += ";\n";
}

}  // namespace

bool experimentConfigured(const Simulator& sim) {
  return (sim.configFlags & kNeeded) == kNeeded && sim.modelDescriptor != nullptr &&
         sim.outputStep > 0.0 && std::isfinite(sim.startTime) && std::isfinite(sim.endTime);
}

std::int32_t expectedOutputSteps(const Simulator& sim) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const double intervals = (sim.endTime - sim.startTime) / sim.outputStep;
  if (!(intervals < static_cast<double>(kMax - 1))) return kMax;
  if (!(intervals > 0.0)) return 1;
  return static_cast<std::int32_t>(intervals) + 1;
}

std::string experimentDescriptionText(const Simulator& sim, const std::string& dataBaseName) {
  std::string out = "EXPERIMENT\n";
  out += "database      :=  \"" + dataBaseName + "\";\n";
  out += "data_filename :=  \"";
  out += sim.dataFileName ? sim.dataFileName->c_str() : "(null)";
  out += "\";\n\n";
  out += "configurationfile from ";
  out += printable(sim.modelDescriptor->name);
  out += "\n";
  out += "open_windows     : number := ";
  appendInt(out, sim.maxFrame > 0 ? 1 : 0, 3);
  out += ";\n";
  const std::size_t outputs = sim.outputRecords.size();
  out += "buffered_outputs : number := ";
  appendInt(out, static_cast<std::int64_t>(outputs), 3);
  out += ";\n\n";
  if (outputs > 0) {
    out += "informations :\n";
    out += "  system   output   frame   y_axis_min    y_axis_max\n";
    for (std::size_t i = 0; i < outputs; ++i) {
      const OutputRecord& record = sim.outputRecords[i];
      const std::int32_t system = getSystemNumber(sim.blockIndex, record.path.c_str());
      const std::int32_t output = getOutputNumber(sim.blockIndex, system, record.name.c_str());
      // An output without a frame number ("conf" "grap" not given for the
      // current outputs) is shown in no frame.
      const std::int32_t frame = i < sim.frames.size() ? sim.frames[i] : 0;
      out += "  ";
      appendInt(out, system, 4);
      out += "     ";
      appendInt(out, output, 4);
      out += "     ";
      appendInt(out, frame, 3);
      out += "     ";
      appendE7_5(out, 0.0);
      out += "   ";
      appendE7_5(out, 1000000.0);
      out += " ;\n";
    }
    out += "\n";
  }
  out += "integration_data :\n";
  appendSetting(out, "  simulation_start       := ", sim.startTime);
  appendSetting(out, "  simulation_end         := ", sim.endTime);
  out += "  number_of_output_steps := ";
  appendInt(out, expectedOutputSteps(sim), 0);
  out += ";\n";
  out += "  integration_method     := ";
  out += printable(sim.integratorName);
  out += ";\n";
  appendSetting(out, "  absolute_error         := ", sim.absoluteTolerance);
  appendSetting(out, "  relative_error         := ", sim.relativeTolerance);
  appendSetting(out, "  integration_stepsize   := ", sim.integrationStep);
  out += "\n";
  return out;
}

std::int32_t writeExperimentDescription(Simulator& sim, const std::string& fileName,
                                        const std::string& dataBaseName,
                                        std::uint32_t* errorWord) {
  *errorWord = 0;
  // Nothing is created before the description is known to be complete.
  if (!experimentConfigured(sim)) return -1;
  const std::string text = experimentDescriptionText(sim, dataBaseName);
  // A full disk or a file-size limit may stop the text anywhere: the file
  // takes the whole description or keeps what it held (none, when there was
  // none), also where it is written in place. A result file the kernel has
  // open and a file mapped into the process are left as they are.
  if (!platform::saveFile(fileName.c_str(), text.data(), text.size(), true, fileInUse)) {
    *errorWord |= kCannotWrite;
    return -1;
  }
  return 1;
}

}  // namespace kinetra
