/*
 * Computes a numerical linearisation of the loaded plug-in model at the newest point of its
 * integration workspace and serves the resulting matrices to the host. linearise checks the
 * Simulator's state and sizes, gathers the operating point and the extra input and output entries,
 * builds a fresh set of zero matrices and passes them to computeLinearisation. That function
 * perturbs each state and each input up and down, running an Evaluator for each side, and fills
 * one column of two matrices per perturbation. The new set replaces the old one only after it is
 * complete. Value arrays live in a registry guarded by a mutex and are never removed, so addresses
 * given to the host outlive the set. The "line" handlers reply on the Simulator's channel, and
 * "getr" can also leave the array in the Simulator's float-array fields.
 */
#include "linearisation.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "channel.h"
#include "integrator.h"
#include "replies.h"
#include "simulator.h"

namespace kinetra {
namespace {

// Step argument of every evaluation of the linearisation.
constexpr double kEvaluationStep = 0.001;

constexpr const char* kNumericFailed = "error occured: numerical linearization failed.";
constexpr const char* kObjectNotExist = "error occured: object not exist.";
constexpr const char* kMatrixNotFound = "error occured: matrix not found.";

// Every value array the kernel hands out. The host may keep such an address
// after the kernel has moved on to a newer set, so the arrays are released
// only when the process ends.
std::mutex valueArrayMutex;
// A function-local static built on first use; nothing removes entries, so each array pushed here
// lives until static destruction at process end.
std::vector<std::unique_ptr<double[]>>& valueArrays() {
  static std::vector<std::unique_ptr<double[]>> arrays;
  return arrays;
}

// A kept array of `count` zeros (count >= 1); throws std::bad_alloc.
double* keepValueArray(std::size_t count) {
  // The trailing () zero-fills the block. The allocation runs outside the mutex, and if push_back
  // throws, `block` still owns the memory and frees it.
  std::unique_ptr<double[]> block(new double[count]());
  double* values = block.get();
  std::lock_guard<std::mutex> lock(valueArrayMutex);
  valueArrays().push_back(std::move(block));
  return values;
}

// Negative counts act as 0: -3 gives 0, 5 gives 5.
std::int32_t nonNegative(std::int32_t n) { return n > 0 ? n : 0; }

// Rows and columns whose value count fits an int32 (the count the host reads).
bool countFits(std::int64_t rows, std::int64_t cols) {
  // The first two checks keep the 64-bit product from overflowing. 50000 x 50000 fails, because
  // 2.5e9 is above 2147483647 even though each factor fits.
  return rows <= std::numeric_limits<std::int32_t>::max() &&
         cols <= std::numeric_limits<std::int32_t>::max() &&
         rows * cols <= std::numeric_limits<std::int32_t>::max();
}

// An extra input or output that can be read and written: found, and with a
// value address.
double* valueOf(const VariableEntry* entry) { return entry != nullptr ? entry->value : nullptr; }

// A negative k cast to size_t becomes huge, so it yields null, like an index past the end of the
// list.
const VariableEntry* entryAt(const std::vector<const VariableEntry*>& entries, std::int32_t k) {
  return static_cast<std::size_t>(k) < entries.size() ? entries[static_cast<std::size_t>(k)]
                                                       : nullptr;
}

// The trailing null is reached only for a value outside the four enumerators.
TepoMatrix* matrixOf(const LinearisationSet* set, MatrixId which) {
  switch (which) {
    case MatrixId::A: return set->a;
    case MatrixId::B: return set->b;
    case MatrixId::C: return set->c;
    case MatrixId::D: return set->d;
  }
  return nullptr;
}

// One perturbed evaluation: the model's stages and outputs with a fresh flags
// word of 0, then the extra outputs' values.
struct Evaluator {
  const ModelDescriptor* model;
  // Counts already clamped to be non-negative; y holds outputCount model outputs followed by
  // extraOutputCount extra outputs.
  std::int32_t n, inputCount, outputCount, extraOutputCount;
  const VariableEntry* const* extraOutputs;
  double t;
  std::vector<double> dx, y;

  // x and u are the caller's perturbed vectors, or null when their count is 0. dx and y are
  // overwritten on each call.
  void run(double* x, double* u) {
    EvaluationFlags flags = 0;
    double* dxv = n > 0 ? dx.data() : nullptr;
    double* yv = outputCount > 0 ? y.data() : nullptr;
    // The extra outputs are read only after both calls, so they hold what these two calls left at
    // their addresses.
    evaluateModel(model, x, dxv, u, t, kEvaluationStep, &flags);
    evaluateOutputs(model, x, u, yv, t, kEvaluationStep, &flags);
    for (std::int32_t k = 0; k < extraOutputCount; ++k) {
      const double* value = valueOf(extraOutputs[k]);
      // A missing entry gives 0 on both sides, so its row ends as (0 - 0) / (2d) = 0.
      y[static_cast<std::size_t>(outputCount + k)] = value != nullptr ? *value : 0.0;
    }
  }
};

// Column j of the two matrices fed by one perturbation: first the values of
// the positive side, then the central difference with the negative side.
void storeColumn(TepoMatrix* m, std::int32_t j, const std::vector<double>& v) {
  // Matrices with no rows or no columns have null data and are skipped. Column j starts at j *
  // rows: with rows 3 and j 2, it fills data[6..8].
  if (m->data == nullptr) return;
  double* column = m->data + static_cast<std::size_t>(j) * static_cast<std::size_t>(m->rows);
  for (std::int32_t i = 0; i < m->rows; ++i) column[i] = v[static_cast<std::size_t>(i)];
}

void differenceColumn(TepoMatrix* m, std::int32_t j, const std::vector<double>& v, double d) {
  if (m->data == nullptr) return;
  double* column = m->data + static_cast<std::size_t>(j) * static_cast<std::size_t>(m->rows);
  // Runs after storeColumn stored f(x+d) in place, giving (f(x+d) - f(x-d)) / (2d). For example, 5
  // and 3 with d 0.001 give 1000.
  for (std::int32_t i = 0; i < m->rows; ++i)
    column[i] = (column[i] - v[static_cast<std::size_t>(i)]) / (2.0 * d);
}

// The rings must be at least one deep and as wide as the clamped state and input counts, so that
// age(0) supplies all n states and inputCount inputs.
bool workspaceFitsModel(const Simulator& sim) {
  const IntegratorWorkspace* ws = sim.workspace;
  const ModelDescriptor* model = sim.modelDescriptor;
  return ws != nullptr && ws->modelDescriptor == model && ws->stateRing.depth > 0 &&
         ws->inputRing.depth > 0 && ws->stateRing.width == nonNegative(model->stateCount) &&
         ws->inputRing.width == nonNegative(model->inputCount);
}

}  // namespace

TepoMatrix* createTepoMatrix(std::int32_t rows, std::int32_t cols) {
  // The unique_ptr frees the record if keepValueArray throws. An empty record keeps rows and cols
  // at 0, so its value count reads as 0.
  auto matrix = std::make_unique<TepoMatrix>(TepoMatrix{0, 0, nullptr});
  if (rows >= 1 && cols >= 1) {
    matrix->data = keepValueArray(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    matrix->rows = rows;
    matrix->cols = cols;
  }
  return matrix.release();
}

LinearisationSet* createLinearisationSet(std::int32_t n, std::int32_t m, std::int32_t p) {
  // Each record stays in its own unique_ptr until the set owns all four, so a throw from a later
  // allocation or from `new` frees the earlier records.
  std::unique_ptr<TepoMatrix> a(createTepoMatrix(n, n));
  std::unique_ptr<TepoMatrix> b(createTepoMatrix(n, m));
  std::unique_ptr<TepoMatrix> c(createTepoMatrix(p, n));
  std::unique_ptr<TepoMatrix> d(createTepoMatrix(p, m));
  auto* set = new LinearisationSet{a.get(), b.get(), c.get(), d.get()};
  a.release();
  b.release();
  c.release();
  d.release();
  return set;
}

void freeLinearisationSet(LinearisationSet* set) {
  if (set == nullptr) return;
  // Deleting a record leaves its data array in the registry untouched.
  delete set->a;
  delete set->b;
  delete set->c;
  delete set->d;
  delete set;
}

void releaseLinearisation(Simulator& sim) {
  freeLinearisationSet(sim.linearisation);
  sim.linearisation = nullptr;
}

void computeLinearisation(LinearisationSet* set, const ModelDescriptor* model,
                          std::int32_t extraInputCount, const VariableEntry* const* extraInputs,
                          std::int32_t extraOutputCount, const VariableEntry* const* extraOutputs,
                          const double* x, const double* u, const double* xPerturbation,
                          const double* uPerturbation, double t) {
  // Clamped again because this function can be called directly, not only through linearise.
  const std::int32_t n = nonNegative(model->stateCount);
  const std::int32_t inputCount = nonNegative(model->inputCount);
  const std::int32_t outputCount = nonNegative(model->outputCount);
  extraInputCount = nonNegative(extraInputCount);
  extraOutputCount = nonNegative(extraOutputCount);
  const std::int32_t m = inputCount + extraInputCount;
  const std::int32_t p = outputCount + extraOutputCount;

  // Every allocation happens before the first perturbation, so that nothing
  // can leave an extra input perturbed.
  std::vector<double> xp(static_cast<std::size_t>(n));
  // Only these copies are perturbed; x[j] and u[j] stay the reference values that each
  // perturbation is restored to.
  for (std::int32_t j = 0; j < n; ++j) xp[static_cast<std::size_t>(j)] = x[j];
  std::vector<double> up(static_cast<std::size_t>(inputCount));
  for (std::int32_t j = 0; j < inputCount; ++j) up[static_cast<std::size_t>(j)] = u[j];
  Evaluator eval{model, n, inputCount, outputCount, extraOutputCount, extraOutputs, t, {}, {}};
  eval.dx.assign(static_cast<std::size_t>(n), 0.0);
  eval.y.assign(static_cast<std::size_t>(p), 0.0);
  double* xv = n > 0 ? xp.data() : nullptr;
  double* uv = inputCount > 0 ? up.data() : nullptr;

  // Order matters: the +d values must be stored before the -d pass, because differenceColumn reads
  // them from the column.
  for (std::int32_t j = 0; j < n; ++j) {
    const double d = xPerturbation[j];
    xp[j] = x[j] + d;
    eval.run(xv, uv);
    storeColumn(set->c, j, eval.y);
    storeColumn(set->a, j, eval.dx);
    xp[j] = x[j] - d;
    eval.run(xv, uv);
    differenceColumn(set->c, j, eval.y, d);
    differenceColumn(set->a, j, eval.dx, d);
    xp[j] = x[j];
  }

  // External inputs are perturbed in the copy `up`. Extra inputs are written directly at their
  // addresses in the plug-in and put back to u[j] afterwards.
  for (std::int32_t j = 0; j < m; ++j) {
    const double d = uPerturbation[j];
    double* extra = nullptr;
    if (j >= inputCount) {
      extra = valueOf(extraInputs[j - inputCount]);
      if (extra == nullptr) continue;  // not found: the column stays zero
    }
    double& slot = extra != nullptr ? *extra : up[static_cast<std::size_t>(j)];
    slot = u[j] + d;
    eval.run(xv, uv);
    storeColumn(set->d, j, eval.y);
    storeColumn(set->b, j, eval.dx);
    slot = u[j] - d;
    eval.run(xv, uv);
    differenceColumn(set->d, j, eval.y, d);
    differenceColumn(set->b, j, eval.dx, d);
    slot = u[j];
  }
}

std::int32_t linearise(Simulator& sim) {
  // Each failure returns before any allocation, so an earlier set stays as it was.
  if ((sim.configFlags & kModelLoaded) == 0 || sim.modelDescriptor == nullptr) return -1;
  // The linearisation evaluates the plug-in and writes into it; a worker
  // thread integrating the same plug-in must not see that.
  if (sim.runState.load() == kRunRunning) return -1;
  if (!workspaceFitsModel(sim)) return -1;
  const double variation = sim.linVariation;
  // A zero perturbation divides zero by zero in every element.
  if (!std::isfinite(variation) || variation == 0.0) return -1;

  const ModelDescriptor* model = sim.modelDescriptor;
  const std::int32_t n = nonNegative(model->stateCount);
  const std::int32_t inputCount = nonNegative(model->inputCount);
  const std::int32_t extraInputCount = nonNegative(sim.extraInputCount);
  const std::int32_t extraOutputCount = nonNegative(sim.extraOutputCount);
  // Computed in 64 bits so that adding two int32 counts cannot overflow before countFits checks
  // them.
  const std::int64_t m64 = std::int64_t{inputCount} + extraInputCount;
  const std::int64_t p64 = std::int64_t{nonNegative(model->outputCount)} + extraOutputCount;
  if (!countFits(n, n) || !countFits(n, m64) || !countFits(p64, n) || !countFits(p64, m64))
    return -1;
  const auto m = static_cast<std::int32_t>(m64);
  const auto p = static_cast<std::int32_t>(p64);

  try {
    // entryAt gives null when the Simulator's entry lists are shorter than the counts; such
    // entries are skipped later.
    std::vector<const VariableEntry*> extraInputs(static_cast<std::size_t>(extraInputCount));
    for (std::int32_t k = 0; k < extraInputCount; ++k)
      extraInputs[static_cast<std::size_t>(k)] = entryAt(sim.extraInputValues, k);
    std::vector<const VariableEntry*> extraOutputs(static_cast<std::size_t>(extraOutputCount));
    for (std::int32_t k = 0; k < extraOutputCount; ++k)
      extraOutputs[static_cast<std::size_t>(k)] = entryAt(sim.extraOutputValues, k);

    // Every state and input is perturbed by the same amount, sim.linVariation.
    std::vector<double> xPerturbation(static_cast<std::size_t>(n), variation);
    std::vector<double> uPerturbation(static_cast<std::size_t>(m), variation);
    // The current point: the workspace's newest state and inputs, then the
    // extra inputs' current values.
    const double* x = sim.workspace->stateRing.age(0);
    const double* uExternal = sim.workspace->inputRing.age(0);
    // An extra input without a value address enters as 0 here; its column stays zero anyway.
    std::vector<double> u(static_cast<std::size_t>(m), 0.0);
    for (std::int32_t j = 0; j < inputCount; ++j) u[static_cast<std::size_t>(j)] = uExternal[j];
    for (std::int32_t k = 0; k < extraInputCount; ++k) {
      const double* value = valueOf(extraInputs[static_cast<std::size_t>(k)]);
      u[static_cast<std::size_t>(inputCount + k)] = value != nullptr ? *value : 0.0;
    }
    std::vector<double> xCopy(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t j = 0; j < n; ++j) xCopy[static_cast<std::size_t>(j)] = x[j];

    // If computeLinearisation throws bad_alloc, the deleter frees the new set and the old one is
    // kept.
    std::unique_ptr<LinearisationSet, void (*)(LinearisationSet*)> set(
        createLinearisationSet(n, m, p), freeLinearisationSet);
    computeLinearisation(set.get(), model, extraInputCount, extraInputs.data(), extraOutputCount,
                         extraOutputs.data(), xCopy.data(), u.data(), xPerturbation.data(),
                         uPerturbation.data(), sim.time);
    // The old set is released only after the new one is complete.
    freeLinearisationSet(sim.linearisation);
    sim.linearisation = set.release();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 1;
}

const TepoMatrix* findMatrix(const Simulator& sim, MatrixId which) {
  return sim.linearisation != nullptr ? matrixOf(sim.linearisation, which) : nullptr;
}

// An empty matrix gives count 0 and null data. The set's own matrices stay owned by it; only the
// value arrays outlive it.
std::int32_t getMatrixValues(const Simulator& sim, MatrixId which, std::int32_t* count,
                             double** data) {
  const TepoMatrix* matrix = findMatrix(sim, which);
  if (matrix == nullptr) return -1;
  *count = matrix->rows * matrix->cols;
  *data = matrix->data;
  return 1;
}

std::int32_t hasNoNaN(std::int32_t count, const double* values) {
  // Null data counts as NaN-free, and a count of 0 or less skips the loop; both cases return 1.
  if (values == nullptr) return 1;
  for (std::int32_t i = count - 1; i >= 0; --i) {
    if (isNotANumber(values[i]) != 0) return 0;
  }
  return 1;
}

// bad_alloc is caught here, so this function returns null instead of throwing.
double* createValueArray(std::int32_t count) {
  if (count < 1) return nullptr;
  try {
    return keepValueArray(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// --- command handlers ---------------------------------------------------------

std::int32_t cmdLineNume(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  // Every failure of linearise gets the same numerical-failure text.
  if (linearise(sim) != 1) return replyFailure(ch, kNumericFailed);
  replySuccess(ch);
  return 1;
}

namespace {

// After the success reply, writes the count and the values on the channel when fvecChannel is set.
// When fvecArray is set, it also leaves the array's address and length in the Simulator; either,
// both or neither may apply.
std::int32_t lineGetr(Simulator& sim, MatrixId which) {
  CommandChannel& ch = *sim.channel;
  std::int32_t count = 0;
  double* data = nullptr;
  if (getMatrixValues(sim, which, &count, &data) != 1) return replyFailure(ch, kObjectNotExist);
  replySuccess(ch);
  if (sim.fvecChannel != 0) {
    writeReplyInt(ch, count);
    for (std::int32_t i = 0; i < count; ++i) writeReplyDouble(ch, data[i]);
  }
  if (sim.fvecArray != 0) {
    sim.floatArrayData = data;
    sim.floatArrayLength = count;
  }
  return 1;
}

// A found matrix gets a TRUE line, then a second TRUE when it has no NaN, or FALSE and a text when
// it does. The result is 1 either way.
std::int32_t lineTest(Simulator& sim, MatrixId which) {
  CommandChannel& ch = *sim.channel;
  std::int32_t count = 0;
  double* data = nullptr;
  if (getMatrixValues(sim, which, &count, &data) != 1) return replyFailure(ch, kObjectNotExist);
  writeReplyLine(ch, msg::kTrue);
  if (hasNoNaN(count, data) == 1) {
    writeReplyLine(ch, msg::kTrue);
  } else {
    writeReplyLine(ch, msg::kFalse);
    writeReplyLine(ch, kMatrixNotFound);
  }
  return 1;
}

}  // namespace

// The eight handlers each call lineGetr or lineTest with one of the four MatrixId values.
std::int32_t cmdLineGetrA(Simulator& sim) { return lineGetr(sim, MatrixId::A); }
std::int32_t cmdLineGetrB(Simulator& sim) { return lineGetr(sim, MatrixId::B); }
std::int32_t cmdLineGetrC(Simulator& sim) { return lineGetr(sim, MatrixId::C); }
std::int32_t cmdLineGetrD(Simulator& sim) { return lineGetr(sim, MatrixId::D); }
std::int32_t cmdLineTestA(Simulator& sim) { return lineTest(sim, MatrixId::A); }
std::int32_t cmdLineTestB(Simulator& sim) { return lineTest(sim, MatrixId::B); }
std::int32_t cmdLineTestC(Simulator& sim) { return lineTest(sim, MatrixId::C); }
std::int32_t cmdLineTestD(Simulator& sim) { return lineTest(sim, MatrixId::D); }

}  // namespace kinetra
