// Experiment configuration: the workers behind the "conf" commands. Each
// clears its error word first and ORs in the bits of its failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinetra {

struct Simulator;

// The index "exec" "info" "inte" reports for the chosen method: the first
// index that selects the same method (index 5 reports 0).
std::int32_t reportedIntegratorIndex(const Simulator& sim);

std::int32_t confTime(Simulator& sim, double start, double end, std::uint32_t* errorWord);
std::int32_t confCons(Simulator& sim, double outputStep, double integrationStep,
                      std::uint32_t* errorWord);
std::int32_t selectIntegrator(Simulator& sim, std::int32_t index, double outputStep,
                              double integrationStep, double absoluteTolerance,
                              double relativeTolerance, std::uint32_t* errorWord);
std::int32_t confExci(Simulator& sim, std::int32_t count, std::vector<std::string> files,
                      std::vector<std::int32_t> columns, std::vector<std::int32_t> inputs,
                      std::uint32_t* errorWord);
// `type`: 0 "BINARY", 1 "ASCII".
std::int32_t confDatf(Simulator& sim, const std::string& name, std::int32_t type,
                      std::uint32_t* errorWord);
std::int32_t confGrap(Simulator& sim, std::int32_t count, const std::vector<std::int32_t>& frames);
// On failure with bit 0x2000, `failedName` receives the joined path and name.
std::int32_t confOutp(Simulator& sim, std::int32_t count, const std::vector<std::string>& paths,
                      const std::vector<std::string>& names, std::uint32_t* errorWord,
                      std::string* failedName);
std::int32_t confLineInpu(Simulator& sim, std::int32_t count,
                          const std::vector<std::string>& paths,
                          const std::vector<std::string>& names, std::uint32_t* errorWord);
std::int32_t confLineOutp(Simulator& sim, std::int32_t count,
                          const std::vector<std::string>& paths,
                          const std::vector<std::string>& names, std::uint32_t* errorWord);
std::int32_t confAnimConn(Simulator& sim, const std::string& name, std::int32_t number);
// Releases the excitation tables and queries of `sim` (the configured
// entries stay).
void releaseExcitation(Simulator& sim);

// The input function of the integration driver: fills `destination` (the
// model's external inputs) for time `t` from the excitation context, which
// copyExcitationContext takes from the stepping Simulator.
void evaluateInputs(double* destination, double t);
void copyExcitationContext(const Simulator& sim);

std::int32_t writeExperimentDescription(Simulator& sim, const std::string& fileName,
                                        const std::string& dataBaseName,
                                        std::uint32_t* errorWord);

}  // namespace kinetra
