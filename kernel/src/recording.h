// Result recording: the result data file and the "prot" switches.
#pragma once

#include <cstdint>

namespace kinetra {

struct Simulator;

// Ends and closes an open result file; 1, or -1 when the close failed.
std::int32_t closeResultFile(Simulator& sim);

}  // namespace kinetra
