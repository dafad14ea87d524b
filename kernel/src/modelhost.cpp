#include "modelhost.h"

#include <string>
#include <vector>

#include "blockindex.h"
#include "channel.h"
#include "configuration.h"
#include "datafiles.h"
#include "errortext.h"
#include "integrator.h"
#include "linearisation.h"
#include "model_interface.h"
#include "platform/dynlib.h"
#include "platform/export.h"
#include "replies.h"
#include "runcontrol.h"
#include "simulator.h"

namespace kinetra {
namespace {

// The function the kernel stores into a plug-in's ErrorTextHook.
void CALLER_POPS forwardErrorText(const char* text) { postErrorText(text); }

bool modelLoaded(const Simulator& sim) {
  return (sim.configFlags & kModelLoaded) != 0 && sim.modelDescriptor != nullptr;
}

// A vector of `count` zeros; a count of 0 (or a negative one, which no
// plug-in may give) leaves no storage, so the entry points receive null.
template <typename T>
void allocate(std::vector<T>& v, std::int32_t count) {
  std::vector<T>().swap(v);
  if (count > 0) v.assign(static_cast<std::size_t>(count), T{});
}

template <typename T>
T* dataOf(std::vector<T>& v) {
  return v.empty() ? nullptr : v.data();
}

template <typename T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// The input copy: external input i takes the value of the next entry of the
// input table (in table order) that has a value address.
void copyInputs(Simulator& sim) {
  const ModelDescriptor* model = sim.modelDescriptor;
  const std::int32_t tableEnd = tableLength(model, ItemKind::Input);
  std::int32_t entry = 0;
  for (std::size_t i = 0; i < sim.inputs.size(); ++i) {
    while (entry < tableEnd && model->inputs[entry].value == nullptr) ++entry;
    if (entry >= tableEnd) break;
    sim.inputsAtReset[i] = *model->inputs[entry].value;
    sim.inputs[i] = sim.inputsAtReset[i];
    ++entry;
  }
}

void callInit(Simulator& sim, std::int32_t phase) {
  sim.initInfo.phase = phase;
  if (phase == MODEL_PHASE_LOADED) sim.initInfo.modelDirectory = sim.modelDirectory.c_str();
  sim.modelDescriptor->init(&sim.initInfo);
}

std::int32_t reply(Simulator& sim, std::int32_t result) {
  if (result != 1) return replyFailure(*sim.channel, msg::kUnableToReadValue);
  replySuccess(*sim.channel);
  return 1;
}

}  // namespace

void splitModelPath(const char* path, std::string_view* directory, std::string_view* file) {
  const std::string_view text = path != nullptr ? path : "";
  const std::size_t separator = text.find_last_of("/\\");
  if (separator == std::string_view::npos) {
    *directory = ".";
    *file = text;
  } else {
    *directory = text.substr(0, separator);
    *file = text.substr(separator + 1);
  }
}

std::int32_t loadModel(Simulator& sim, const char* path, std::uint32_t* errorWord) {
  std::uint32_t ignored = 0;
  if (errorWord == nullptr) errorWord = &ignored;
  *errorWord = 0;
  if ((sim.configFlags & kModelLoaded) != 0) unloadModel(sim);

  platform::LibraryHandle library = platform::loadLibrary(path);
  if (library == nullptr) {
    *errorWord |= kLoadModelFailed;
    return -1;
  }
  const auto modelExport = reinterpret_cast<ModelExportFn>(platform::findSymbol(library, "model"));
  const auto debugExport = reinterpret_cast<DebugExportFn>(platform::findSymbol(library, "debug"));
  const ModelDescriptor* descriptor = modelExport != nullptr ? modelExport() : nullptr;
  if (debugExport != nullptr) {
    ErrorTextHook* hook = debugExport();
    if (hook != nullptr) *hook = forwardErrorText;
  }
  if (descriptor == nullptr) {
    // Without a model there is nothing to bind: keeping the library would
    // only leave it loaded with nobody to release it.
    platform::freeLibrary(library);
    *errorWord |= kLoadModelFailed;
    return -1;
  }

  // Memory that runs out before the model is started releases the library
  // again: no model is loaded, and nothing of the plug-in was started.
  try {
    allocateModelStorage(sim, *descriptor, path);
  } catch (...) {
    releaseModelStorage(sim);
    platform::freeLibrary(library);
    throw;
  }
  sim.module = library;
  sim.modelDescriptor = descriptor;
  sim.configFlags |= kModelLoaded;
  bindModel(sim);
  return 1;
}

void allocateModelStorage(Simulator& sim, const ModelDescriptor& model, const char* path) {
  std::string_view directory;
  std::string_view file;
  splitModelPath(path, &directory, &file);
  sim.modelDirectory.assign(directory);
  sim.modelFileName.assign(file);
  allocate(sim.parameters, model.parameterCount);
  allocate(sim.inputs, model.inputCount);
  allocate(sim.inputsAtReset, model.inputCount);
  allocate(sim.outputs, model.outputCount);
  allocate(sim.discreteStore, model.discreteStoreCount);
  allocate(sim.continuousStore, model.continuousStoreCount);
  allocate(sim.states, model.stateCount);
  allocate(sim.derivatives, model.stateCount);
  delete sim.blockIndex;
  sim.blockIndex = nullptr;
  sim.blockIndex = buildBlockIndex(&model).release();
}

void releaseModelStorage(Simulator& sim) {
  release(sim.parameters);
  release(sim.inputs);
  release(sim.inputsAtReset);
  release(sim.outputs);
  release(sim.discreteStore);
  release(sim.continuousStore);
  release(sim.states);
  release(sim.derivatives);
  delete sim.blockIndex;
  sim.blockIndex = nullptr;
}

void bindModel(Simulator& sim) {
  if (!modelLoaded(sim)) return;
  const ModelDescriptor& model = *sim.modelDescriptor;

  // The tables drove the previous model's inputs. The excitation entries
  // stay configured; a new "conf" "exci" makes them act on this model.
  releaseExcitation(sim);

  resetInputs(sim);
  resetParameters(sim);
  resetContinuousStore(sim);
  resetDiscreteStore(sim);
  initModel(sim);
  model.init_x(dataOf(sim.states));
  // init may have changed the plug-in's inputs; take them again without
  // resetting them.
  copyInputs(sim);
}

std::int32_t unloadModel(Simulator& sim) {
  if ((sim.configFlags & kModelLoaded) == 0) return 1;
  // A worker may be inside the plug-in: it is stopped and waited for first.
  stopWorker(sim);
  exitModel(sim);

  // Nothing may reach into the library once it is released: the workspace
  // holds the descriptor, the recorded outputs and the linearisation's
  // extra inputs and outputs hold addresses inside the plug-in.
  destroyIntegratorWorkspace(sim.workspace);
  sim.workspace = nullptr;
  sim.runState.store(kRunNotReset);
  for (OutputRecord& record : sim.outputRecords) record.value = nullptr;
  sim.outputsStale = 1;
  releaseExcitation(sim);
  sim.extraInputCount = 0;
  sim.extraOutputCount = 0;
  release(sim.extraInputValues);
  release(sim.extraOutputValues);
  releaseLinearisation(sim);

  platform::freeLibrary(sim.module);
  sim.module = nullptr;

  releaseModelStorage(sim);
  sim.modelDescriptor = nullptr;
  sim.initInfo.modelDirectory = nullptr;
  sim.configFlags &= ~static_cast<std::uint32_t>(kModelLoaded | kWorkspaceBuilt);
  return 1;
}

std::int32_t initModel(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  callInit(sim, MODEL_PHASE_LOADED);
  return 1;
}

std::int32_t reinitModel(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  callInit(sim, MODEL_PHASE_RESET);
  return 1;
}

std::int32_t exitModel(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  callInit(sim, MODEL_PHASE_UNLOAD);
  return 1;
}

std::int32_t resetInputs(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  sim.modelDescriptor->reset_u();
  copyInputs(sim);
  return 1;
}

std::int32_t resetParameters(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  const ModelDescriptor& model = *sim.modelDescriptor;
  model.reset_p();
  model.init_p(dataOf(sim.parameters));
  model.set_p(dataOf(sim.parameters));
  return 1;
}

std::int32_t resetContinuousStore(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  const ModelDescriptor& model = *sim.modelDescriptor;
  model.init_q(dataOf(sim.continuousStore));
  model.set_q0(dataOf(sim.continuousStore));
  return 1;
}

std::int32_t resetDiscreteStore(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  const ModelDescriptor& model = *sim.modelDescriptor;
  model.init_s(dataOf(sim.discreteStore));
  model.set_s(dataOf(sim.discreteStore));
  return 1;
}

std::int32_t resetModel(Simulator& sim) {
  if (!modelLoaded(sim)) return -1;
  resetInputs(sim);
  resetParameters(sim);
  resetContinuousStore(sim);
  resetDiscreteStore(sim);
  return reinitModel(sim);
}

std::int32_t cmdDabaGetm(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  char* path = tokenBuffers().modelPath;
  const std::int32_t read = readToken(ch, path, kModelPathBufferSize);
  if (read != kTokenRead) return replyReadFailure(ch, read);
  std::uint32_t errorWord = 0;
  if (loadModel(sim, path, &errorWord) != 1) {
    static constexpr ErrorBit kBits[] = {bits::kLoadModel};
    return replyErrorBits(ch, errorWord, kBits);
  }
  replySuccess(ch);
  return 1;
}

std::int32_t cmdDabaFree(Simulator& sim) { return reply(sim, unloadModel(sim)); }
std::int32_t cmdExecInit(Simulator& sim) { return reply(sim, initModel(sim)); }
std::int32_t cmdExecReseModl(Simulator& sim) { return reply(sim, resetModel(sim)); }
std::int32_t cmdExecReseInpu(Simulator& sim) { return reply(sim, resetInputs(sim)); }
std::int32_t cmdExecResePara(Simulator& sim) { return reply(sim, resetParameters(sim)); }
std::int32_t cmdExecReseCsta(Simulator& sim) { return reply(sim, resetContinuousStore(sim)); }
std::int32_t cmdExecReseDsta(Simulator& sim) { return reply(sim, resetDiscreteStore(sim)); }

}  // namespace kinetra
