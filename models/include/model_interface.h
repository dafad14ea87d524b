/* The interface between the simulation kernel and a model plug-in.
 *
 * A plug-in exports `model` (returning its one static ModelDescriptor) and
 * `TepoGetVersion`, optionally `debug`. Everything else is reached through
 * the descriptor. Every record below is static data of the plug-in; the
 * kernel only reads it and reaches model variables through the `value`
 * addresses of the variable tables.
 *
 * Layouts keep the field order of the 32-bit Windows build with natural widths:
 * counts and flags are int32_t, texts, tables and functions pointer-sized. */
#ifndef MODEL_INTERFACE_H
#define MODEL_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of the evaluation-flags word of one evaluation sequence. */
enum {
  EVAL_FLAG_ND_DONE = 2,  /* evalND has run */
  EVAL_FLAG_D_DONE = 4,   /* evalD has run */
  EVAL_FLAG_S_DONE = 8,   /* evalS has run */
  EVAL_FLAG_IN_STEP = 16  /* set by the kernel inside an integrator step */
};
typedef int32_t EvaluationFlags;

/* Kinds of variable entries. */
enum {
  VARIABLE_KIND_PARAMETER_OR_STATE = 0,
  VARIABLE_KIND_OUTPUT = 2,
  VARIABLE_KIND_INPUT = 8
};

/* Phases passed to init. */
enum {
  MODEL_PHASE_LOADED = 0, /* after loading, and on the kernel's init command */
  MODEL_PHASE_RESET = 1,  /* after a model reset */
  MODEL_PHASE_UNLOAD = 2  /* just before unloading */
};

typedef struct ModelInitInfo {
  int32_t phase;
  const char* modelDirectory; /* plug-in path up to its last separator */
} ModelInitInfo;

/* The kernel's error-text function; a plug-in exporting `debug` returns the
 * address of a variable of this type, into which the kernel stores it. */
typedef void(CALLER_POPS* ErrorTextHook)(const char* text);

typedef struct VariableEntry {
  const char* name;
  const char* unit;           /* "" where the model gives none */
  double* value;              /* current value in the plug-in's store */
  double* defaultValue;       /* null in the output table */
  int32_t kind;               /* VARIABLE_KIND_* */
} VariableEntry;

typedef struct BlockEntry {
  const char* name;
  int32_t parameterCount;
  int32_t firstParameter;
  int32_t inputCount;
  int32_t firstInput;
  int32_t outputCount;
  int32_t firstOutput;
  int32_t stateCount;
  int32_t firstState;
  int32_t childCount;
  int32_t firstChild; /* meaningful only when childCount > 0 */
} BlockEntry;

typedef void(CALLEE_POPS* ModelInitFn)(ModelInitInfo* info);
typedef void(CALLEE_POPS* ModelVoidFn)(void);
typedef void(CALLEE_POPS* ModelRealVectorFn)(double* v);
typedef void(CALLEE_POPS* ModelIntVectorFn)(int32_t* s);
typedef void(CALLEE_POPS* ModelEvalNDFn)(double* x, double t, double h, EvaluationFlags* flags);
typedef void(CALLEE_POPS* ModelEvalDFn)(double* x, double* u, double t, double h,
                                        EvaluationFlags* flags);
typedef void(CALLEE_POPS* ModelEvalSFn)(double* dx, double* x, double* u, double t, double h,
                                        EvaluationFlags* flags);
typedef void(CALLEE_POPS* ModelOutputsNDFn)(double* y, double* x, double t, double h,
                                            EvaluationFlags* flags);
typedef void(CALLEE_POPS* ModelOutputsDFn)(double* y, double* x, double* u, double t, double h,
                                           EvaluationFlags* flags);

typedef struct ModelDescriptor {
  const char* name;
  int32_t parameterCount;
  int32_t inputCount;
  int32_t reservedCount1;
  int32_t reservedCount2;
  int32_t outputCount;
  int32_t reservedCount3;
  int32_t reservedCount4;
  int32_t discreteStoreCount;
  int32_t continuousStoreCount;
  int32_t stateCount;
  ModelInitFn init;
  ModelVoidFn init_chan;
  ModelRealVectorFn init_p;
  ModelRealVectorFn set_p;
  ModelIntVectorFn init_s;
  ModelIntVectorFn get_s;
  ModelIntVectorFn set_s;
  ModelRealVectorFn init_q;
  ModelRealVectorFn get_q0;
  ModelRealVectorFn set_q0;
  ModelRealVectorFn get_q;
  ModelRealVectorFn set_q;
  ModelRealVectorFn init_x;
  ModelVoidFn reset_p;
  ModelVoidFn reset_u;
  ModelEvalNDFn evalND;
  ModelEvalDFn evalD;
  ModelEvalSFn evalS;
  ModelOutputsNDFn outputsND;
  ModelOutputsDFn outputsD;
  ModelVoidFn update;
  int32_t blockCount;
  const BlockEntry* blocks;
  const VariableEntry* parameters;
  const VariableEntry* inputs;
  const VariableEntry* outputs;
  const VariableEntry* states;
  const void* reservedPointer1;
  const void* reservedPointer2;
} ModelDescriptor;

/* Exports of a plug-in, as the kernel and the host bind them by name. */
typedef const ModelDescriptor*(CALLEE_POPS* ModelExportFn)(void);
typedef const char*(CALLEE_POPS* TepoGetVersionFn)(void);
typedef ErrorTextHook*(CALLEE_POPS* DebugExportFn)(void);

#ifdef __cplusplus
}  /* extern "C" */

/* Layouts are pinned for both data models: the 32-bit one of the system's own
 * platform (every field 4 bytes, no padding) and x86_64 (pointers 8 bytes, a
 * 32-bit field before a pointer padded to the pointer's alignment). */
#define MODEL_INTERFACE_ALIGN_UP(n) (((n) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*))

static_assert(sizeof(int32_t) == 4 && sizeof(void*) == sizeof(ModelVoidFn),
              "records hold 32-bit counts and pointer-sized addresses");
static_assert(offsetof(ModelInitInfo, modelDirectory) == MODEL_INTERFACE_ALIGN_UP(4),
              "ModelInitInfo layout");
static_assert(sizeof(ModelInitInfo) == MODEL_INTERFACE_ALIGN_UP(4) + sizeof(void*),
              "ModelInitInfo layout");
static_assert(offsetof(VariableEntry, kind) == 4 * sizeof(void*), "VariableEntry layout");
static_assert(sizeof(VariableEntry) == MODEL_INTERFACE_ALIGN_UP(4 * sizeof(void*) + 4),
              "VariableEntry layout");
static_assert(offsetof(BlockEntry, parameterCount) == sizeof(void*), "BlockEntry layout");
static_assert(offsetof(BlockEntry, firstChild) == sizeof(void*) + 9 * sizeof(int32_t),
              "BlockEntry layout");
static_assert(sizeof(BlockEntry) == sizeof(void*) + 10 * sizeof(int32_t), "BlockEntry layout");
static_assert(offsetof(ModelDescriptor, parameterCount) == sizeof(void*),
              "ModelDescriptor layout");
static_assert(offsetof(ModelDescriptor, stateCount) == sizeof(void*) + 9 * sizeof(int32_t),
              "ModelDescriptor layout");
static_assert(offsetof(ModelDescriptor, init) ==
                  MODEL_INTERFACE_ALIGN_UP(sizeof(void*) + 10 * sizeof(int32_t)),
              "ModelDescriptor layout");
static_assert(offsetof(ModelDescriptor, update) == offsetof(ModelDescriptor, init) +
                                                        20 * sizeof(void*),
              "ModelDescriptor layout");
static_assert(offsetof(ModelDescriptor, blockCount) == offsetof(ModelDescriptor, update) +
                                                           sizeof(void*),
              "ModelDescriptor layout");
static_assert(offsetof(ModelDescriptor, blocks) ==
                  MODEL_INTERFACE_ALIGN_UP(offsetof(ModelDescriptor, blockCount) + 4),
              "ModelDescriptor layout");
static_assert(offsetof(ModelDescriptor, reservedPointer2) == offsetof(ModelDescriptor, blocks) +
                                                                 6 * sizeof(void*),
              "ModelDescriptor layout");
static_assert(sizeof(ModelDescriptor) ==
                  offsetof(ModelDescriptor, reservedPointer2) + sizeof(void*),
              "ModelDescriptor layout");
#undef MODEL_INTERFACE_ALIGN_UP
#endif

#endif /* MODEL_INTERFACE_H */
