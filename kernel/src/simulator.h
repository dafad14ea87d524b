// The kernel's per-handle record, the process-wide handle table and the
// state the kernel keeps once per process.
//
// A Simulator is made by crSimulator and lives until the process ends; the
// host only ever sees its handle, an int32 index (from 1) into the handle
// table. Fields keep the order of the original record; everything the
// kernel allocates for a Simulator is owned by it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_interface.h"
#include "platform/dynlib.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "integrator.h"

namespace kinetra {

struct CommandChannel;
struct InterpolationTable;
struct TableQuery;
struct BlockIndex;
struct LinearisationSet;

// Values of Simulator::runState.
enum RunState : std::int32_t {
  kRunNotReset = 0,  // after crSimulator and after "conf" "time", "cons", "inte"
  kRunReset = 1,     // workspace at the start time, result file not open yet
  kRunReady = 2,     // the host steps the simulation
  kRunRunning = 3,   // a worker thread steps the simulation
  kRunStopped = 4,   // end time passed, failure, or "exec" "stop"
};

// Bits of Simulator::configFlags.
enum ConfigFlag : std::uint32_t {
  kModelLoaded = 1,
  kMethodChosen = 2,
  kWorkspaceBuilt = 4,  // workspace built for the current model and method
  kStartTimeSet = 8,
  kEndTimeSet = 16,
  kIntegrationStepSet = 32,
  kOutputStepSet = 64,
  kTolerancesSet = 128,
};

// One recorded output.
struct OutputRecord {
  std::string path;         // block path as configured
  std::string name;         // variable name as configured
  double* value = nullptr;  // the variable's value inside the plug-in; null when not found
};

constexpr std::size_t kTextLineSize = 20000;  // text line of an output point, terminator included
constexpr std::int32_t kCommandWordCount = 4;

struct Simulator {
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Command input and reply output of this handle.
  std::unique_ptr<CommandChannel> channel;
  // RunState; shared with the worker thread, hence atomic.
  std::atomic<std::int32_t> runState{kRunNotReset};
  std::uint32_t configFlags = 0;  // ConfigFlag bits

  // Vectors of the loaded model, sized from its descriptor (empty = none).
  std::vector<double> parameters;       // parameterCount
  std::vector<double> inputs;           // inputCount: constant value of each input
  std::vector<double> inputsAtReset;    // inputCount: values at the last input reset
  std::vector<double> outputs;          // outputCount
  std::vector<double> continuousStore;  // continuousStoreCount
  std::vector<double> states;           // stateCount
  std::vector<double> derivatives;      // stateCount, written by the kernel's own evaluations
  std::vector<std::int32_t> discreteStore;  // discreteStoreCount
  const ModelDescriptor* modelDescriptor = nullptr;  // owned by the plug-in

  const IntegratorDescriptor* integrator = nullptr;  // the chosen method
  const char* integratorName = "";                   // static text, e.g. "RUNGE_KUTTA_4"
  IntegratorWorkspace* workspace = nullptr;          // owned

  double time = -1.0;  // current simulation time
  double startTime = 0.0;
  double endTime = 0.0;
  double integrationStep = 0.0;
  double outputStep = 0.0;
  double absoluteTolerance = 0.0;
  double relativeTolerance = 0.0;
  ModelInitInfo initInfo{0, nullptr};  // modelDirectory points into `modelDirectory`

  // Excitation entries of "conf" "exci" (1-based columns and input numbers).
  std::int32_t excitationCount = 0;
  std::vector<std::string> excitationFiles;
  std::vector<std::int32_t> excitationColumns;
  std::vector<std::int32_t> excitationInputs;  // 0 skips the entry
  // One table and one query per model input; owned, null when none.
  InterpolationTable* excitationTables = nullptr;
  TableQuery* excitationQueries = nullptr;
  std::int32_t excitationTableCount = 0;  // elements of both arrays
  // 1: the next output step takes every input from `inputs`.
  std::atomic<std::int32_t> inputsOverridden{0};

  // Result data file; no name means no file.
  std::optional<std::string> dataFileName;
  std::int32_t dataFileHandle = -1;  // handle in the data-file registry
  std::int32_t dataFileOpen = 0;
  std::int32_t outputCount = 0;
  std::vector<OutputRecord> outputRecords;
  // 1 once the model the records were resolved in is unloaded: no output step
  // or evaluation runs until "conf" "outp" resolves them again.
  std::int32_t outputsStale = 0;
  // outputCount + 2 doubles once "conf" "outp" ran; empty before. Element 0:
  // 1.0 when the last output step reached its output time; element 1: time.
  std::vector<double> resultVector;
  std::int32_t dataFileType = 0;  // 0 "BINARY", 1 "ASCII"; reported only
  std::int32_t frameCount = 0;    // recorded outputs with a frame number above 0
  std::int32_t maxFrame = 0;
  std::vector<std::int32_t> frames;  // frame number per recorded output (0 = not shown)
  std::int32_t plotFlag = 1;
  std::int32_t channelFlag = 0;  // the text line goes into the "exec" "step" reply
  char textLine[kTextLineSize] = {};

  std::int32_t animationFlag = 0;
  std::string animationConnection;
  std::int32_t animationNumber = 0;

  double nextOutputTime = 0.0;
  // Where the output times are counted: from this time, this many output
  // steps (advanceOutputTime).
  double outputTimeBase = 0.0;
  std::int64_t outputTimeCount = 0;
  BlockIndex* blockIndex = nullptr;  // owned
  platform::LibraryHandle module = nullptr;
  std::string modelDirectory;  // plug-in path up to its last separator
  std::string modelFileName;   // plug-in path after its last separator

  // Run flag of the worker, read and written only under runSemaphore.
  std::int32_t runFlag = 0;
  platform::Semaphore runSemaphore{1, 1};
  // The last worker started; it is joined before another starts, before the
  // model is unloaded and when the record goes. A worker steps only while
  // `workerGeneration` still has the value it was started with.
  platform::Thread workerThread;
  std::uint64_t workerGeneration = 0;

  LinearisationSet* linearisation = nullptr;  // owned
  std::int32_t extraInputCount = 0;
  std::int32_t extraOutputCount = 0;
  std::vector<const VariableEntry*> extraInputValues;
  std::vector<const VariableEntry*> extraOutputValues;
  double linStep = 1e-5;
  double linVariation = 1e-5;
  double* floatArrayData = nullptr;  // value array of a matrix; not owned here
  std::int32_t floatArrayLength = 0;
  std::int32_t fvecChannel = 1;  // matrix values go into the reply
  std::int32_t fvecArray = 0;    // matrix values go into the float-array result

  StepParameters stepParameters;

  bool hasResultVector() const { return !resultVector.empty(); }
};

// Handle table. Handles are indices from 1; they are never reused.
// Stores the record and returns its handle (-1 when the table is full).
std::int32_t registerSimulator(std::unique_ptr<Simulator> sim);
// The record of `handle`, or null for any value crSimulator did not return.
// Needs no kernel lock: the table has a lock of its own, and a record never
// moves or goes while the library is loaded.
Simulator* findSimulator(std::int32_t handle);

// Makes a Simulator as crSimulator does (without touching the FPU) and
// registers it; returns its handle, or 0 when no memory is left.
std::int32_t createSimulator();

// Process-wide token buffers, shared by every handle. Each holds a token of
// at most its size less one characters.
constexpr std::size_t kTokenBufferSize = 8092;
constexpr std::size_t kModelPathBufferSize = 1024;

struct TokenBuffers {
  char command[kTokenBufferSize];       // command tokens and number arguments
  char confArgument[kTokenBufferSize];  // text arguments of "conf" commands
  char modlArgument[kTokenBufferSize];  // text arguments of "modl" commands
  char deriWord[kTokenBufferSize];      // the word that ends "exec" "info" "deri"
  char modelPath[kModelPathBufferSize]; // plug-in path of "daba" "getm"
};

TokenBuffers& tokenBuffers();

}  // namespace kinetra
