// Exported entry points of the kernel. A handle is an index into the
// process-wide handle table; any value crSimulator did not return makes an
// export fail without writing anything. Every export holds the kernel lock
// for its whole call (kernellock.h), except the two that only set the
// handle's channel: nothing but the handle's own host uses a channel, and
// the table has a lock of its own, so they never wait for a running worker.
#include <cstdint>
#include <new>

#include "channel.h"
#include "fpmask.h"
#include "interpreter.h"
#include "kernellock.h"
#include "linearisation.h"
#include "platform/export.h"
#include "runcontrol.h"
#include "simulator.h"

using kinetra::Simulator;
using kinetra::TepoMatrix;

namespace {

// Copies the counts and the value address of one matrix of the last
// linearisation into the host's record; with no linearisation the record
// becomes empty ({0, 0, null}).
void copyMatrix(std::int32_t handle, kinetra::MatrixId which, TepoMatrix* record) {
  const Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr || record == nullptr) return;
  const TepoMatrix* matrix = kinetra::findMatrix(*sim, which);
  *record = matrix != nullptr ? *matrix : TepoMatrix{0, 0, nullptr};
}

}  // namespace

extern "C" {

SIM_EXPORT std::int32_t CALLEE_POPS crSimulator() {
  kinetra::maskUnderflowException();
  kinetra::KernelLock lock;
  return kinetra::createSimulator();
}

SIM_EXPORT void CALLEE_POPS setSimCmdInput(std::int32_t handle, std::int32_t mode,
                                           void* argument) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return;
  kinetra::setChannelInput(*sim->channel, mode, argument);
}

SIM_EXPORT void CALLEE_POPS setSimCmdOutput(std::int32_t handle, std::int32_t mode, void* a,
                                            std::int32_t b) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return;
  kinetra::setChannelOutput(*sim->channel, mode, a, b);
}

SIM_EXPORT std::int32_t CALLEE_POPS interpSimCmd(std::int32_t handle) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return -1;
  // No exception may cross into the host; a command that runs out of memory
  // fails (its reply may be incomplete).
  try {
    return kinetra::interpretCommand(*sim);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

SIM_EXPORT double* CALLEE_POPS execStepFkt(std::int32_t handle) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return nullptr;
  if (kinetra::runOutputStep(*sim) != 1 || !sim->hasResultVector()) return nullptr;
  return sim->resultVector.data();
}

SIM_EXPORT double* CALLEE_POPS evalRightHandSide(std::int32_t handle) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return nullptr;
  if (kinetra::evaluateAtCurrentTime(*sim) != 1 || !sim->hasResultVector()) return nullptr;
  sim->resultVector[0] = 1.0;
  return sim->resultVector.data();
}

// --- linearisation ------------------------------------------------------------

SIM_EXPORT std::int32_t CALLEE_POPS getSimFloatArrayLen(std::int32_t handle) {
  kinetra::KernelLock lock;
  const Simulator* sim = kinetra::findSimulator(handle);
  return sim != nullptr ? sim->floatArrayLength : 0;
}

SIM_EXPORT double* CALLEE_POPS getSimFloatArrayResult(std::int32_t handle) {
  kinetra::KernelLock lock;
  const Simulator* sim = kinetra::findSimulator(handle);
  return sim != nullptr ? sim->floatArrayData : nullptr;
}

SIM_EXPORT void CALLEE_POPS getAMatrix(std::int32_t handle, TepoMatrix* record) {
  kinetra::KernelLock lock;
  copyMatrix(handle, kinetra::MatrixId::A, record);
}

SIM_EXPORT void CALLEE_POPS getBMatrix(std::int32_t handle, TepoMatrix* record) {
  kinetra::KernelLock lock;
  copyMatrix(handle, kinetra::MatrixId::B, record);
}

SIM_EXPORT void CALLEE_POPS getCMatrix(std::int32_t handle, TepoMatrix* record) {
  kinetra::KernelLock lock;
  copyMatrix(handle, kinetra::MatrixId::C, record);
}

SIM_EXPORT void CALLEE_POPS getDMatrix(std::int32_t handle, TepoMatrix* record) {
  kinetra::KernelLock lock;
  copyMatrix(handle, kinetra::MatrixId::D, record);
}

// A new block of `count` doubles into the record's `data`; rows and cols stay
// as they are. A count of 0 or less, or no memory, leaves the record as it is.
SIM_EXPORT void CALLEE_POPS createFloatArrayInTepoMatrix(std::int32_t count, TepoMatrix* record) {
  kinetra::KernelLock lock;
  if (record == nullptr) return;
  double* block = kinetra::createValueArray(count);
  if (block != nullptr) record->data = block;
}

// data[i] = states[i] - data[i] when the record holds exactly as many values
// as the model has states; otherwise nothing changes.
SIM_EXPORT void CALLEE_POPS subTepoMatrixFromStates(std::int32_t handle, TepoMatrix* record) {
  kinetra::KernelLock lock;
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr || record == nullptr || record->data == nullptr) return;
  if (record->rows < 1 || record->cols < 1) return;
  const std::int64_t count = std::int64_t{record->rows} * record->cols;
  if (sim->states.empty() || count != static_cast<std::int64_t>(sim->states.size())) return;
  for (std::size_t i = 0; i < sim->states.size(); ++i)
    record->data[i] = sim->states[i] - record->data[i];
}

}  // extern "C"
