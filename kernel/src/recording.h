// Result recording: the ResultVector, the result data file (ASCII_IO), the
// text line of "exec" "step" and the recording context.
//
// An output step first copies the recording fields of its Simulator into the
// process-wide recording context (copyRecordingContext); the driver's output
// callback recordOutputPoint then works only on that copy.
#pragma once

#include <cstdint>

namespace kinetra {

struct Simulator;
struct OutputPoint;

// Takes the recording fields of `sim` into the recording context and empties
// its text line.
void copyRecordingContext(Simulator& sim);

// The output callback: fills the ResultVector, appends a row to an open
// result file (a failing write posts an error text, which fails the step)
// and builds the text line.
void recordOutputPoint(OutputPoint* point);

// Opens the result file and writes its header; 1, or -1 when the file cannot
// be created or its header not written. A file whose header did not reach the
// system stays open with its rows refused: each output step that records a
// row then fails with the row-write error text.
std::int32_t beginRecording(Simulator& sim);
// 0, or the writer's code. Ends and closes a file still open first.
std::int32_t openResultFile(Simulator& sim);
// Ends the data block (NUMBER_OF_VALUES = rows written) and closes the file;
// 0, or the close result. 0 when no file is open.
std::int32_t finishResultFile(Simulator& sim);
// finishResultFile; 1 when it returned 0, else -1.
std::int32_t closeResultFile(Simulator& sim);
// "exec" "stop": closes the data block of an open file so that the file is
// complete on disk; later rows are appended over the closing "];".
void terminateResultFile(Simulator& sim);

}  // namespace kinetra
