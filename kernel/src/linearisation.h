// Numerical linearisation of the loaded model at its current point into the
// matrices of dx = A x + B u, y = C x + D u, by central differences, and the
// matrix records the kernel hands to the host.
//
// Inputs u are the model's external inputs followed by the extra inputs of
// "conf" "line" "inpu"; outputs y are the external outputs followed by the
// extra outputs of "conf" "line" "outp". Every matrix is stored column by
// column: element (i, j) at data[j * rows + i].
//
// Value arrays handed to the host (matrix values, blocks of
// createFloatArray) stay valid until the process ends, also after the set
// that made them is released: the host may keep their addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model_interface.h"

namespace kinetra {

struct Simulator;

// Shared with the host: two int32 counts and the address of the values.
struct TepoMatrix {
  std::int32_t rows;
  std::int32_t cols;
  double* data;  // rows * cols doubles, column by column; null when empty
};
static_assert(offsetof(TepoMatrix, rows) == 0);
static_assert(offsetof(TepoMatrix, cols) == 4);
static_assert(offsetof(TepoMatrix, data) == 8);
static_assert(sizeof(TepoMatrix) == 8 + sizeof(void*));

// The matrices of the last linearisation; each record is owned by the set.
struct LinearisationSet {
  TepoMatrix* a;  // n x n
  TepoMatrix* b;  // n x m
  TepoMatrix* c;  // p x n
  TepoMatrix* d;  // p x m
};

// Which matrix of a set.
enum class MatrixId { A, B, C, D };

// A record with `rows` x `cols` zeros; {0, 0, null} when either is below 1.
// Throws std::bad_alloc.
TepoMatrix* createTepoMatrix(std::int32_t rows, std::int32_t cols);

// A set of four zero-filled matrices for n states, m inputs and p outputs.
// Throws std::bad_alloc (nothing is left allocated then).
LinearisationSet* createLinearisationSet(std::int32_t n, std::int32_t m, std::int32_t p);

// Releases the four records and the set; the value arrays stay valid.
void freeLinearisationSet(LinearisationSet* set);

// Releases the Simulator's set (if any) and forgets it.
void releaseLinearisation(Simulator& sim);

// Fills A, B, C and D of `set` by central differences around (x, u) at time
// t. `extraInputs` / `extraOutputs` hold the table entries of the extra
// inputs and outputs; a null entry, or one without a value address, is
// skipped (its column or row stays zero). `u` holds the external inputs
// followed by the extra inputs' values; `xPerturbation` n and
// `uPerturbation` m amounts.
void computeLinearisation(LinearisationSet* set, const ModelDescriptor* model,
                          std::int32_t extraInputCount, const VariableEntry* const* extraInputs,
                          std::int32_t extraOutputCount, const VariableEntry* const* extraOutputs,
                          const double* x, const double* u, const double* xPerturbation,
                          const double* uPerturbation, double t);

// "line" "nume": linearises the loaded model at the newest point of its
// integration workspace and replaces the Simulator's set. 1, or -1 without
// a model, without a workspace built for this model, while a worker thread
// runs, with a perturbation of 0 or one that is not finite, when a matrix
// would have more than 2^31 - 1 values, or when memory runs out; after a
// failure an earlier set stays as it was.
std::int32_t linearise(Simulator& sim);

// The matrix `which` of the Simulator's set: 1 with its value count
// (rows x cols) and value array; -1 when there is no set.
std::int32_t getMatrixValues(const Simulator& sim, MatrixId which, std::int32_t* count,
                             double** data);

// The record of matrix `which`, or null when there is no set.
const TepoMatrix* findMatrix(const Simulator& sim, MatrixId which);

// 1 when none of the `count` values is NaN (scanned from the last value).
std::int32_t hasNoNaN(std::int32_t count, const double* values);

// A block of `count` zeros that stays valid until the process ends; null
// when count < 1 or memory runs out.
double* createValueArray(std::int32_t count);

// Command handlers of "line" "nume", "line" "getr" and "line" "test".
std::int32_t cmdLineNume(Simulator& sim);
std::int32_t cmdLineGetrA(Simulator& sim);
std::int32_t cmdLineGetrB(Simulator& sim);
std::int32_t cmdLineGetrC(Simulator& sim);
std::int32_t cmdLineGetrD(Simulator& sim);
std::int32_t cmdLineTestA(Simulator& sim);
std::int32_t cmdLineTestB(Simulator& sim);
std::int32_t cmdLineTestC(Simulator& sim);
std::int32_t cmdLineTestD(Simulator& sim);

}  // namespace kinetra
