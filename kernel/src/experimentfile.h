// The experiment description written by "conf" "save" "init": a short text
// file (first line "EXPERIMENT") that records the data base, the result file,
// the model, the recorded outputs with their display frames and the
// integration settings. The kernel never reads it back.
//
// writeExperimentDescription itself is declared with the other "conf"
// workers (configuration.h). It refuses, with -1 and no error bit, an
// experiment whose model, start and end time, output and integration step,
// tolerances or integration method are not configured yet, since the file
// needs every one of them; -1 with bit 128 means the file cannot be created
// or written, not all of its text reached the system (a full disk, a
// file-size limit), or it is a file the kernel must leave alone (a result
// file it has open, a file mapped into the process). Where a new file
// beside it can stand in for the file (platform::saveFile), the text goes
// into that one, which takes its place once written whole, and the file at
// the path is then as it was; otherwise the file is written in place, its
// old text untouched until the room for the new one is had.
#pragma once

#include <cstdint>
#include <string>

namespace kinetra {

struct Simulator;

// The reply line of a refused description.
inline constexpr const char* kExperimentNotConfigured =
    "error occured: experiment is not configured.";

// Whether `sim` holds everything the description needs.
bool experimentConfigured(const Simulator& sim);

// (end - start) / output step, truncated toward zero, plus 1; at most
// INT32_MAX. Needs a configured experiment.
std::int32_t expectedOutputSteps(const Simulator& sim);

// The whole text of the description, as it is written to the file.
std::string experimentDescriptionText(const Simulator& sim, const std::string& dataBaseName);

}  // namespace kinetra
