// Exported entry points of the kernel. A handle is an index into the
// process-wide handle table; any value crSimulator did not return makes an
// export fail without writing anything. Every export holds the kernel lock
// for its whole call (kernellock.h), except the two that only set the
// handle's channel: nothing but the handle's own host uses a channel, and
// the table has a lock of its own, so they never wait for a running worker.
//
// No exception leaves an export: every export runs its body through hostCall
// (platform/host_call.h), which turns anything thrown into the export's
// failure value. A thread whose runtime state cannot be had (its first call
// came when memory was gone) gets the failure value without the body
// running, except from the channel exports, which take no memory and throw
// nothing, and a command, which answers as one that ran out of memory does.
#include <cstdint>

#include "channel.h"
#include "fpmask.h"
#include "interpreter.h"
#include "kernellock.h"
#include "linearisation.h"
#include "platform/export.h"
#include "platform/host_call.h"
#include "replies.h"
#include "runcontrol.h"
#include "simulator.h"

using kinetra::Simulator;
using kinetra::TepoMatrix;
using platform::hostCall;

namespace {

// Copies the counts and the value address of one matrix of the last
// linearisation into the host's record; with no linearisation the record
// becomes empty ({0, 0, null}). The body of the four matrix exports.
void copyMatrix(std::int32_t handle, kinetra::MatrixId which, TepoMatrix* record) {
  hostCall(
      [&] {
        kinetra::KernelLock lock;
        const Simulator* sim = kinetra::findSimulator(handle);
        if (sim == nullptr || record == nullptr) return;
        const TepoMatrix* matrix = kinetra::findMatrix(*sim, which);
        *record = matrix != nullptr ? *matrix : TepoMatrix{0, 0, nullptr};
      },
      [] {});
}

// A command that cannot run (its thread's runtime state cannot be had)
// answers as one that ran out of memory and stays unread. Like the channel
// exports, this needs no kernel lock and takes no memory.
std::int32_t refuseCommand(std::int32_t handle) {
  Simulator* sim = kinetra::findSimulator(handle);
  if (sim == nullptr) return -1;
  kinetra::CommandChannel& channel = *sim->channel;
  return kinetra::replyOutOfMemory(channel, kinetra::replyMark(channel));
}

}  // namespace

extern "C" {

SIM_EXPORT std::int32_t CALLEE_POPS crSimulator() {
  return hostCall(
      [] {
        kinetra::maskUnderflowException();
        kinetra::KernelLock lock;
        return kinetra::createSimulator();
      },
      [] { return std::int32_t{0}; });
}

SIM_EXPORT void CALLEE_POPS setSimCmdInput(std::int32_t handle, std::int32_t mode,
                                           void* argument) {
  const auto set = [&] {
    Simulator* sim = kinetra::findSimulator(handle);
    if (sim != nullptr) kinetra::setChannelInput(*sim->channel, mode, argument);
  };
  hostCall(set, set);
}

SIM_EXPORT void CALLEE_POPS setSimCmdOutput(std::int32_t handle, std::int32_t mode, void* a,
                                            std::int32_t b) {
  const auto set = [&] {
    Simulator* sim = kinetra::findSimulator(handle);
    if (sim != nullptr) kinetra::setChannelOutput(*sim->channel, mode, a, b);
  };
  hostCall(set, set);
}

// A command that runs out of memory answers its failure itself (interpreter.h).
SIM_EXPORT std::int32_t CALLEE_POPS interpSimCmd(std::int32_t handle) {
  return hostCall(
      [&] {
        kinetra::KernelLock lock;
        Simulator* sim = kinetra::findSimulator(handle);
        return sim != nullptr ? kinetra::interpretCommand(*sim) : -1;
      },
      [&] { return refuseCommand(handle); });
}

SIM_EXPORT double* CALLEE_POPS execStepFkt(std::int32_t handle) {
  return hostCall(
      [&]() -> double* {
        kinetra::KernelLock lock;
        Simulator* sim = kinetra::findSimulator(handle);
        if (sim == nullptr) return nullptr;
        if (kinetra::guardedOutputStep(*sim) != 1 || !sim->hasResultVector()) return nullptr;
        return sim->resultVector.data();
      },
      []() -> double* { return nullptr; });
}

SIM_EXPORT double* CALLEE_POPS evalRightHandSide(std::int32_t handle) {
  return hostCall(
      [&]() -> double* {
        kinetra::KernelLock lock;
        Simulator* sim = kinetra::findSimulator(handle);
        if (sim == nullptr) return nullptr;
        if (kinetra::guardedEvaluation(*sim) != 1 || !sim->hasResultVector()) return nullptr;
        sim->resultVector[0] = 1.0;
        return sim->resultVector.data();
      },
      []() -> double* { return nullptr; });
}

// --- linearisation ------------------------------------------------------------

SIM_EXPORT std::int32_t CALLEE_POPS getSimFloatArrayLen(std::int32_t handle) {
  return hostCall(
      [&] {
        kinetra::KernelLock lock;
        const Simulator* sim = kinetra::findSimulator(handle);
        return sim != nullptr ? sim->floatArrayLength : 0;
      },
      [] { return std::int32_t{0}; });
}

SIM_EXPORT double* CALLEE_POPS getSimFloatArrayResult(std::int32_t handle) {
  return hostCall(
      [&] {
        kinetra::KernelLock lock;
        const Simulator* sim = kinetra::findSimulator(handle);
        return sim != nullptr ? sim->floatArrayData : nullptr;
      },
      []() -> double* { return nullptr; });
}

SIM_EXPORT void CALLEE_POPS getAMatrix(std::int32_t handle, TepoMatrix* record) {
  copyMatrix(handle, kinetra::MatrixId::A, record);
}

SIM_EXPORT void CALLEE_POPS getBMatrix(std::int32_t handle, TepoMatrix* record) {
  copyMatrix(handle, kinetra::MatrixId::B, record);
}

SIM_EXPORT void CALLEE_POPS getCMatrix(std::int32_t handle, TepoMatrix* record) {
  copyMatrix(handle, kinetra::MatrixId::C, record);
}

SIM_EXPORT void CALLEE_POPS getDMatrix(std::int32_t handle, TepoMatrix* record) {
  copyMatrix(handle, kinetra::MatrixId::D, record);
}

// A new block of `count` doubles into the record's `data`; rows and cols stay
// as they are. A count of 0 or less, or no memory, leaves the record as it is.
SIM_EXPORT void CALLEE_POPS createFloatArrayInTepoMatrix(std::int32_t count, TepoMatrix* record) {
  hostCall(
      [&] {
        kinetra::KernelLock lock;
        if (record == nullptr) return;
        double* block = kinetra::createValueArray(count);
        if (block != nullptr) record->data = block;
      },
      [] {});
}

// data[i] = states[i] - data[i] when the record holds exactly as many values
// as the model has states; otherwise nothing changes.
SIM_EXPORT void CALLEE_POPS subTepoMatrixFromStates(std::int32_t handle, TepoMatrix* record) {
  hostCall(
      [&] {
        kinetra::KernelLock lock;
        Simulator* sim = kinetra::findSimulator(handle);
        if (sim == nullptr || record == nullptr || record->data == nullptr) return;
        if (record->rows < 1 || record->cols < 1) return;
        const std::int64_t count = std::int64_t{record->rows} * record->cols;
        if (sim->states.empty() || count != static_cast<std::int64_t>(sim->states.size())) return;
        for (std::size_t i = 0; i < sim->states.size(); ++i)
          record->data[i] = sim->states[i] - record->data[i];
      },
      [] {});
}

}  // extern "C"
