#include "simulator.h"

#include <limits>
#include <mutex>
#include <new>

#include "blockindex.h"
#include "channel.h"
#include "configuration.h"
#include "linearisation.h"
#include "modelhost.h"
#include "recording.h"
#include "runcontrol.h"

namespace kinetra {
namespace {

// The handle table owns every Simulator; handle h is slot h - 1. Records are
// never removed, so a pointer found here stays valid until the library is
// unloaded.
std::mutex tableMutex;
std::vector<std::unique_ptr<Simulator>>& table() {
  static std::vector<std::unique_ptr<Simulator>> simulators;
  return simulators;
}

TokenBuffers buffers;

}  // namespace

Simulator::Simulator() : channel(createCommandChannel(kCommandWordCount)) {}

// Owned records that other parts of the kernel allocate are released here,
// the linearisation included. A worker still running is stopped and waited
// for first, and a model still loaded is freed as "daba free" frees it: a
// kernel released with a model loaded leaves no plug-in loaded behind it.
// A result file still open is ended and closed as "quit" closes it, so a
// kernel released during or after a run leaves a complete file and no open
// file behind.
Simulator::~Simulator() {
  // A process that ends has stopped its other threads already (a worker may
  // have been stopped holding the kernel lock): there is nothing to wait for,
  // and the plug-in goes with the process.
  if (!platform::processIsEnding()) {
    unloadModel(*this);
    stopWorker(*this);
  }
  // While the process ends on Windows, a worker of this record may still be
  // running down: its file keeps the whole rows written so far.
  if (!platform::processIsEnding() || !workerThread.started()) closeResultFile(*this);
  releaseExcitation(*this);
  if (workspace != nullptr) destroyIntegratorWorkspace(workspace);
  delete blockIndex;
  freeLinearisationSet(linearisation);
}

std::int32_t registerSimulator(std::unique_ptr<Simulator> sim) {
  std::lock_guard<std::mutex> lock(tableMutex);
  auto& simulators = table();
  if (simulators.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return -1;
  }
  simulators.push_back(std::move(sim));
  return static_cast<std::int32_t>(simulators.size());
}

Simulator* findSimulator(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(tableMutex);
  auto& simulators = table();
  if (handle < 1 || static_cast<std::size_t>(handle) > simulators.size()) return nullptr;
  return simulators[static_cast<std::size_t>(handle) - 1].get();
}

std::int32_t createSimulator() {
  try {
    return registerSimulator(std::make_unique<Simulator>());
  } catch (const std::bad_alloc&) {
    return 0;  // no handle: every export refuses 0
  }
}

TokenBuffers& tokenBuffers() { return buffers; }

}  // namespace kinetra
