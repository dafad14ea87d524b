#include "recording.h"

#include "simulator.h"

namespace kinetra {

std::int32_t closeResultFile(Simulator& sim) {
  if (sim.dataFileOpen == 0) return 1;
  // A result file is opened only by the first output step after an
  // integrator reset; ending it through the data-file writer belongs here.
  return -1;
}

}  // namespace kinetra
