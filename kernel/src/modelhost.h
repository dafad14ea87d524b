// The plug-in host: loading a model plug-in by path, binding it, starting,
// resetting and unloading it, and the command handlers behind "daba" "getm",
// "daba" "free", "exec" "init" and the model resets of "exec" "rese".
//
// Calling order into the plug-in (the plug-in may rely on it):
//   start (bindModel): reset_u; reset_p, init_p, set_p; init_q, set_q0;
//                      init_s, set_s; init phase 0; init_x
//   model reset:       the same four groups, then init phase 1 (no init_x)
//   unload:            init phase 2, then the library is released
//
// Everything that points into a plug-in (descriptor, block index, recorded
// output addresses, linearisation entries, integration workspace) is dropped
// when it is unloaded, so that nothing calls into or reads from a released
// library.
#pragma once

#include <cstdint>
#include <string_view>

#include "model_interface.h"

namespace kinetra {

struct Simulator;

// Error-word bit of "daba" "getm": the library cannot be loaded or has no
// usable `model` export.
constexpr std::uint32_t kLoadModelFailed = 0x1;

// "daba" "getm". Unloads a loaded model first, then loads the library at
// `path` (a path without '/' is taken relative to the current directory),
// binds `model` and `debug`, and starts the model (bindModel). 1 when the
// model is loaded and started; -1 with kLoadModelFailed in `errorWord` when
// the library cannot be loaded or lacks `model`: then no model is loaded and
// the library is released again, as it is when memory for the model's
// storage runs out (which is thrown on).
std::int32_t loadModel(Simulator& sim, const char* path, std::uint32_t* errorWord);

// What loadModel makes for a model before it calls into it: the directory
// and file name of `path`, the model vectors (zero-filled, from the
// descriptor's counts) and the block index. May throw when memory runs out;
// releaseModelStorage then frees whatever was made.
void allocateModelStorage(Simulator& sim, const ModelDescriptor& model, const char* path);
void releaseModelStorage(Simulator& sim);

// Starts the loaded model in the storage made for it: forgets the excitation
// tables, resets inputs, parameters and both stores, calls init with phase 0,
// then init_x, and copies the inputs again.
void bindModel(Simulator& sim);

// "daba" "free": init with phase 2, library released, vectors, block index
// and integration workspace freed, run state 0, recorded outputs' value
// addresses cleared. Always 1 (also when no model is loaded).
std::int32_t unloadModel(Simulator& sim);

// The model workers. Each needs a loaded model and returns -1 without one
// (nothing is called), else 1.
std::int32_t initModel(Simulator& sim);    // init, phase 0 ("exec" "init")
std::int32_t reinitModel(Simulator& sim);  // init, phase 1
std::int32_t exitModel(Simulator& sim);    // init, phase 2
std::int32_t resetInputs(Simulator& sim);           // reset_u and the input copy
std::int32_t resetParameters(Simulator& sim);       // reset_p, init_p, set_p
std::int32_t resetContinuousStore(Simulator& sim);  // init_q, set_q0
std::int32_t resetDiscreteStore(Simulator& sim);    // init_s, set_s
// The four resets, then init with phase 1; the states continue unchanged.
std::int32_t resetModel(Simulator& sim);

// Splits a plug-in path at its last '/' or '\' into directory and file
// name; a path without a separator lies in the current directory ".".
void splitModelPath(const char* path, std::string_view* directory, std::string_view* file);

// Command handlers (see interpreter.cpp for the command tree).
std::int32_t cmdDabaGetm(Simulator& sim);
std::int32_t cmdDabaFree(Simulator& sim);
std::int32_t cmdExecInit(Simulator& sim);
std::int32_t cmdExecReseModl(Simulator& sim);
std::int32_t cmdExecReseInpu(Simulator& sim);
std::int32_t cmdExecResePara(Simulator& sim);
std::int32_t cmdExecReseCsta(Simulator& sim);
std::int32_t cmdExecReseDsta(Simulator& sim);

}  // namespace kinetra
