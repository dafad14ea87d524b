/*
 * Holds the workers behind the "conf" commands. Each worker checks its arguments, writes the
 * accepted values into the Simulator and sets the matching configFlags bits; the time, step and
 * method workers also set runState to kRunNotReset. confExci keeps the excitation entries and
 * builds one interpolation table and query per model input. copyExcitationContext copies the table
 * pointers into a single process-wide context, and evaluateInputs reads only that copy. So the
 * copy has to be taken again whenever confExci or releaseExcitation replaces or frees the tables.
 */
#include "configuration.h"

#include <cmath>
#include <new>

#include "blockindex.h"
#include "datafiles.h"
#include "interpolation.h"
#include "simulator.h"

namespace kinetra {
namespace {

// Both the flag and a descriptor are required, so a set flag with a null descriptor still counts
// as no model.
bool modelLoaded(const Simulator& sim) {
  return (sim.configFlags & kModelLoaded) != 0 && sim.modelDescriptor != nullptr;
}

// Times, step sizes and tolerances must be finite: a number argument such as
// 1e400 reads as infinity; a run from an infinite start time never moves, an
// infinite step would never reach an output time (or take one step over
// everything), an infinite tolerance would switch the error control off.
bool finiteAbove(double value, double bound) { return std::isfinite(value) && value > bound; }
bool finiteAtLeast(double value, double bound) { return std::isfinite(value) && value >= bound; }

}  // namespace

// Several indices can map to the same method, so the search returns the lowest index whose method
// equals the current one, and 0 when none matches.
std::int32_t reportedIntegratorIndex(const Simulator& sim) {
  for (std::int32_t i = 0; i < kMethodCount; ++i) {
    if (integratorForIndex(i) == sim.integrator) return i;
  }
  return 0;
}

// An end equal to the start is accepted, so (2, 2) passes; (2, 1) or a non-finite bound sets 0x40
// and leaves the times unchanged.
std::int32_t confTime(Simulator& sim, double start, double end, std::uint32_t* errorWord) {
  *errorWord = 0;
  if (!std::isfinite(start) || !std::isfinite(end) || end < start) {
    *errorWord |= 0x40;
    return -1;
  }
  sim.startTime = start;
  sim.endTime = end;
  sim.configFlags |= kStartTimeSet | kEndTimeSet;
  sim.runState.store(kRunNotReset);
  return 1;
}

std::int32_t confCons(Simulator& sim, double outputStep, double integrationStep,
                      std::uint32_t* errorWord) {
  *errorWord = 0;
  // Nothing is stored unless both steps pass. Each failing step then sets its own bit, so (0.1, 0)
  // sets only 0x4 and (0, -1) sets 0xC.
  if (finiteAbove(outputStep, 0.0) && finiteAbove(integrationStep, 0.0)) {
    sim.outputStep = outputStep;
    sim.integrationStep = integrationStep;
    sim.configFlags |= kOutputStepSet | kIntegrationStepSet;
    sim.runState.store(kRunNotReset);
    return 1;
  }
  if (!finiteAbove(outputStep, 0.0)) *errorWord |= 0x8;
  if (!finiteAbove(integrationStep, 0.0)) *errorWord |= 0x4;
  return -1;
}

std::int32_t selectIntegrator(Simulator& sim, std::int32_t index, double outputStep,
                              double integrationStep, double absoluteTolerance,
                              double relativeTolerance, std::uint32_t* errorWord) {
  *errorWord = 0;
  // Every argument is checked before anything is stored, so one call reports all its faults
  // together. Steps must reach 1e-15, which is stricter than the "above zero" rule of confCons,
  // and tolerances may be zero.
  if (index < 0 || index >= kMethodCount) *errorWord |= 0x2;
  if (!finiteAtLeast(outputStep, 1e-15)) *errorWord |= 0x8;
  if (!finiteAtLeast(integrationStep, 1e-15)) *errorWord |= 0x4;
  if (!finiteAtLeast(absoluteTolerance, 0.0)) *errorWord |= 0x20;
  if (!finiteAtLeast(relativeTolerance, 0.0)) *errorWord |= 0x10;
  if (*errorWord != 0) return -1;
  sim.integrator = integratorForIndex(index);
  sim.integratorName = integratorNameForIndex(index);
  sim.outputStep = outputStep;
  sim.integrationStep = integrationStep;
  sim.absoluteTolerance = absoluteTolerance;
  sim.relativeTolerance = relativeTolerance;
  sim.configFlags |= kMethodChosen | kOutputStepSet | kIntegrationStepSet | kTolerancesSet;
  // Clearing kWorkspaceBuilt marks the workspace of the previous method as not built for the newly
  // chosen one.
  sim.configFlags &= ~static_cast<std::uint32_t>(kWorkspaceBuilt);
  sim.runState.store(kRunNotReset);
  return 1;
}

namespace {

// The tables and queries of the first `n` excitation entries of `sim`.
std::int32_t loadExcitationTables(Simulator& sim, std::size_t n, std::uint32_t* errorWord) {
  const std::int32_t inputCount = sim.modelDescriptor->inputCount;
  // Tables are sized by the model's input count, not by the entry count, because they are indexed
  // by input number; a negative count gives no tables.
  const std::size_t tables = inputCount > 0 ? static_cast<std::size_t>(inputCount) : 0;
  sim.excitationTables = new InterpolationTable[tables];
  sim.excitationQueries = new TableQuery[tables];
  sim.excitationTableCount = static_cast<std::int32_t>(tables);
  for (std::size_t e = 0; e < n; ++e) {
    // Worked in 64 bits so that subtracting one from the smallest int32 cannot overflow. Input
    // number 3 selects table 2.
    const std::int64_t k = static_cast<std::int64_t>(sim.excitationInputs[e]) - 1;
    if (k == -1) continue;  // input number 0: the entry is skipped
    if (k < 0 || k >= inputCount) {
      *errorWord |= 0x800;
      return -1;
    }
    InterpolationTable& table = sim.excitationTables[k];
    TableQuery& query = sim.excitationQueries[k];
    // Column numbers are 1-based, so file column 2 becomes value column 1.
    const std::int32_t valueColumn = sim.excitationColumns[e] - 1;
    createTableQuery(query);
    setTableValueColumn(query, valueColumn);
    // A column the file does not hold could never be interpolated: the
    // entry is refused like a file that cannot be read.
    static constexpr std::int32_t kTimeColumn[] = {0};
    // The column check comes first, so a column below 1 fails without the file being read.
    if (sim.excitationColumns[e] < 1 ||
        loadInterpolationTable(sim.excitationFiles[e].c_str(), table, valueColumn) != kFileOk ||
        prepareTableQuery(table, query, 2, kTimeColumn) != kFileOk) {
      // With loaded at 0, evaluateInputs falls back to the plain input value for this input. The
      // tables already allocated stay in place.
      table.loaded = 0;
      *errorWord |= 0x400;
      return -1;
    }
  }
  return 1;
}

}  // namespace

std::int32_t confExci(Simulator& sim, std::int32_t count, std::vector<std::string> files,
                      std::vector<std::int32_t> columns, std::vector<std::int32_t> inputs,
                      std::uint32_t* errorWord) {
  *errorWord = 0;
  // Without a model the previous entries and tables are kept unchanged.
  if (!modelLoaded(sim)) {
    *errorWord |= 0x1000;
    return -1;
  }
  // The old tables and entries go before the new count is checked, so a count of 0 clears all
  // excitation and still returns 1.
  releaseExcitation(sim);
  sim.excitationFiles.clear();
  sim.excitationColumns.clear();
  sim.excitationInputs.clear();
  sim.excitationCount = 0;
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  // Lists shorter than the count also end here with success and no excitation; for example, count
  // 2 with one file gives no tables at all.
  if (n == 0 || files.size() < n || columns.size() < n || inputs.size() < n) return 1;
  sim.excitationCount = count;
  sim.excitationFiles = std::move(files);
  sim.excitationColumns = std::move(columns);
  sim.excitationInputs = std::move(inputs);

  // Memory that runs out while the tables are made leaves no table behind.
  try {
    return loadExcitationTables(sim, n, errorWord);
  } catch (...) {
    releaseExcitation(sim);
    // The exception is rethrown after the partly built arrays are freed, so the caller still sees
    // the failure.
    throw;
  }
}

// The pointers are nulled, so a second release (delete[] of null) does nothing.
void releaseExcitation(Simulator& sim) {
  delete[] sim.excitationTables;
  delete[] sim.excitationQueries;
  sim.excitationTables = nullptr;
  sim.excitationQueries = nullptr;
  sim.excitationTableCount = 0;
}

namespace {

// Copies of the stepping Simulator's excitation fields (process-wide).
struct ExcitationContext {
  InterpolationTable* tables = nullptr;
  TableQuery* queries = nullptr;
  std::int32_t tableCount = 0;
  std::int32_t inputCount = 0;
  const double* inputs = nullptr;
  // When nonzero, evaluateInputs ignores every table and copies the plain input values.
  std::int32_t inputsOverridden = 0;
};

// There is only one context for the whole process, whichever Simulator steps.
ExcitationContext excitation;

}  // namespace

void copyExcitationContext(const Simulator& sim) {
  excitation.tables = sim.excitationTables;
  excitation.queries = sim.excitationQueries;
  excitation.tableCount = sim.excitationTableCount;
  // The input count comes from the Simulator's input values, not from the table count; the two may
  // differ.
  excitation.inputCount = static_cast<std::int32_t>(sim.inputs.size());
  excitation.inputs = sim.inputs.empty() ? nullptr : sim.inputs.data();
  excitation.inputsOverridden = sim.inputsOverridden.load();
}

void evaluateInputs(double* destination, double t) {
  const std::int32_t n = excitation.inputCount;
  // Without input values the destination is left as it was.
  if (destination == nullptr || excitation.inputs == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) {
    // A table is used only when inputs are not overridden, tables exist and the index lies below
    // the table count. For example, with 2 tables and 3 inputs, input 2 always takes its plain
    // value.
    InterpolationTable* table = excitation.inputsOverridden == 0 && excitation.tables != nullptr &&
                                        i < excitation.tableCount
                                    ? &excitation.tables[i]
                                    : nullptr;
    if (table != nullptr && table->loaded != 0) {
      TableQuery& query = excitation.queries[i];
      setTableQueryArguments(query, &t);
      interpolateTable(*table, query);  // outside the table the last value stays
      destination[i] = getInterpolatedValue(*table);
    } else {
      destination[i] = excitation.inputs[i];
    }
  }
}

std::int32_t confDatf(Simulator& sim, const std::string& name, std::int32_t type,
                      std::uint32_t* errorWord) {
  *errorWord = 0;
  // The old name is dropped first, so "-" means no data file, succeeds, and leaves the type
  // unchanged.
  sim.dataFileName.reset();
  if (name == "-") return 1;
  try {
    sim.dataFileName = name;
  } catch (const std::bad_alloc&) {
    *errorWord |= 0x100;
    return -1;
  }
  sim.dataFileType = type;
  return 1;
}

std::int32_t confGrap(Simulator& sim, std::int32_t count, const std::vector<std::int32_t>& frames) {
  // This worker has no error word: a missing model, a count that differs from the output count, or
  // a list of the wrong length all simply give -1.
  if (!modelLoaded(sim) || count != sim.outputCount ||
      frames.size() != static_cast<std::size_t>(count > 0 ? count : 0)) {
    return -1;
  }
  sim.frameCount = 0;
  sim.maxFrame = 0;
  // Only positive frames are counted, and maxFrame stays 0 when none is positive; frames {0, 3, 1}
  // give frameCount 2 and maxFrame 3.
  for (std::int32_t f : frames) {
    if (f > 0) ++sim.frameCount;
    if (f > sim.maxFrame) sim.maxFrame = f;
  }
  sim.frames = frames;
  return 1;
}

std::int32_t confOutp(Simulator& sim, std::int32_t count, const std::vector<std::string>& paths,
                      const std::vector<std::string>& names, std::uint32_t* errorWord,
                      std::string* failedName) {
  *errorWord = 0;
  if (!modelLoaded(sim)) {
    *errorWord |= 0x1000;
    return -1;
  }
  // Counts below 0 and missing texts are refused before anything changes.
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (count < 0 || paths.size() < n || names.size() < n) return -1;
  // The records are made aside and take the place of the old ones only when
  // complete: memory that runs out on the way leaves the old ones in place.
  std::vector<OutputRecord> records(n);
  // The result vector holds two slots more than there are outputs.
  std::vector<double> resultVector(n + 2, 0.0);
  std::int32_t result = 1;
  for (std::size_t i = 0; i < n; ++i) {
    OutputRecord& record = records[i];
    record.path = paths[i];
    record.name = names[i];
    // After the first name that is not found, later records keep their texts but get no value
    // address, and only that first name is reported.
    if (result != 1) continue;  // after a name not found: texts, no value address
    // Path "a.b" with name "x" is looked up as "a.b.x"; an empty path looks up the name alone.
    const std::string joined = record.path.empty() ? record.name : record.path + "." + record.name;
    record.value = findVariableValue(sim.modelDescriptor, joined.c_str());
    if (record.value == nullptr) {
      *errorWord |= 0x2000;
      if (failedName != nullptr) *failedName = joined;
      result = -1;
    }
  }
  // The new records are installed even when a name was not found, so a -1 result still replaces
  // the old outputs.
  sim.outputCount = count;
  sim.outputRecords.swap(records);
  sim.resultVector.swap(resultVector);
  sim.outputsStale = 0;
  return result;
}

namespace {

// One "conf" "line" list: for each entry, the first own input (output) of the
// entry's block with the entry's name.
std::int32_t findLineEntries(Simulator& sim, std::int32_t count,
                             const std::vector<std::string>& paths,
                             const std::vector<std::string>& names, bool inputs,
                             std::int32_t* storedCount,
                             std::vector<const VariableEntry*>* entries) {
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (count < 0 || paths.size() < n || names.size() < n) return -1;
  *storedCount = count;
  // The caller's list is replaced with n nulls before any lookup, so an entry that is not found
  // stays null.
  std::vector<const VariableEntry*>(n, nullptr).swap(*entries);
  std::int32_t result = 1;
  for (std::size_t i = 0; i < n; ++i) {
    SplitPath split = splitDottedPath(paths[i].c_str());
    const char* name = names[i].c_str();
    const VariableEntry* entry = nullptr;
    // One name is asked for and only the first entry found is kept. Unlike confOutp, later entries
    // are still looked up after a failure.
    const std::int32_t found =
        inputs ? findInputEntries(sim.modelDescriptor, split.components.data(), split.count(), 1,
                                  &name, &entry)
               : findOutputEntries(sim.modelDescriptor, split.components.data(), split.count(),
                                   1, &name, &entry);
    // The split path is freed only after the lookup, because the lookup reads its components.
    freeSplitPath(split);
    if (found < 1 || entry == nullptr) {
      result = -1;
      continue;
    }
    (*entries)[i] = entry;
  }
  return result;
}

}  // namespace

// Extra inputs and outputs are looked up in the loaded model's block tree;
// without a model nothing is stored and the command fails.
std::int32_t confLineInpu(Simulator& sim, std::int32_t count,
                          const std::vector<std::string>& paths,
                          const std::vector<std::string>& names, std::uint32_t* errorWord) {
  *errorWord = 0;
  if (!modelLoaded(sim)) {
    *errorWord |= 0x8000;
    return -1;
  }
  const std::int32_t r = findLineEntries(sim, count, paths, names, true, &sim.extraInputCount,
                                         &sim.extraInputValues);
  // A negative count fails inside findLineEntries before anything is stored, and it sets no bit.
  if (r != 1 && count >= 0) *errorWord |= 0x8000;
  return r;
}

std::int32_t confLineOutp(Simulator& sim, std::int32_t count,
                          const std::vector<std::string>& paths,
                          const std::vector<std::string>& names, std::uint32_t* errorWord) {
  *errorWord = 0;
  if (!modelLoaded(sim)) {
    *errorWord |= 0x4000;
    return -1;
  }
  const std::int32_t r = findLineEntries(sim, count, paths, names, false, &sim.extraOutputCount,
                                         &sim.extraOutputValues);
  if (r != 1 && count >= 0) *errorWord |= 0x4000;
  return r;
}

// Always succeeds: the name and number are stored without any check.
std::int32_t confAnimConn(Simulator& sim, const std::string& name, std::int32_t number) {
  sim.animationFlag = 1;
  sim.animationConnection = name;
  sim.animationNumber = number;
  return 1;
}

}  // namespace kinetra
