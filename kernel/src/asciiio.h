// ASCII_IO, the kernel's text format for tables of time data:
//
//   % ASCII_IO Format --
//
//   COMMENT :"<comment>"
//
//   NUMBER_OF_CHANNELS = <%10d>;
//   NUMBER_OF_VALUES   = <%10d>;
//
//   INFO ( 1,:) = [
//   ' "<path>"<padded to 69>' ...
//   ' "<name>"<padded to 69>' ...
//   ' "<unit>"<padded to 69>'];
//
//   DATA = [
//   <%24.17E > per channel, one row per line
//   ];                                  (no line end behind it)
//
// The writer works on files in the data-file registry under their handles;
// the reader is one process-wide reader on the kernel text reader, reading one
// file at a time and writing its complaints to the reader's message file.
// Every operation returns a FileLayerCode (datafiles.h).
//
// The writer hands the pieces of the file's start to the system as it writes
// them, and rows when they are handed over (handOverAsciiIoRows; end,
// terminate and close do it first); a write the system refuses fails at that
// call (-3). A piece of the file's start that fails removes the file and
// makes every later write under its handle fail; rows that fail are taken
// out again and the data block closed in front of them (as endAsciiIoData
// does, where the system has room), so the file keeps whole rows only, as
// many as it announces, and the next row goes there. A file that the kernel
// has open under another handle or loaded as a plug-in is not opened (-1).
//
// Neither side takes a lock. Writer calls (for any handle) must not overlap,
// also when rows are written from a worker thread: the caller keeps end,
// terminate and close apart from a row in progress. Reader calls come from
// one thread, one file at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datafiles.h"

namespace kinetra {

// Longest INFO text; the writer cuts longer texts, the reader's buffers hold
// this many characters plus the terminator.
constexpr std::size_t kMaxInfoText = 255;

// Writer. Calling order: create, comment, counts, one info per channel,
// begin, rows; end or terminate may come between rows any number of times;
// end last, then close.
std::int32_t createAsciiIoFile(const char* path, std::int32_t* handle);
std::int32_t writeAsciiIoComment(std::int32_t handle, const char* text);
std::int32_t writeAsciiIoCounts(std::int32_t handle, std::int32_t channelCount,
                                std::int32_t expectedValueCount);
std::int32_t writeAsciiIoInfo(std::int32_t handle, const char* path, const char* name,
                              const char* unit);
std::int32_t beginAsciiIoData(std::int32_t handle);
std::int32_t writeAsciiIoRow(std::int32_t handle, std::int32_t valueCount, const double* values);
// Hands the rows written since the last hand-over to the system: 0, or -3
// when they did not all reach it whole (those that did not are taken out
// again and the data block closed behind the rest). Rows are also handed
// over by end, terminate and close, and when the room for them runs out.
std::int32_t handOverAsciiIoRows(std::int32_t handle);
// Closes the data block with "];" and patches NUMBER_OF_VALUES with the rows
// written; the next row overwrites the "];".
std::int32_t endAsciiIoData(std::int32_t handle);
// As endAsciiIoData, but writes nothing when the block is already closed.
std::int32_t terminateAsciiIoData(std::int32_t handle);
std::int32_t closeAsciiIoFile(std::int32_t handle);

// Reader. Calling order: open; header; comment; counts; then either
// allocateChannelData, readAsciiIoInfos and readAsciiIoData, or readAsciiIoInfo
// once per channel; close (on every path after a successful open).
std::int32_t openAsciiIoInput(const char* path);
std::int32_t readAsciiIoHeader();
// No comment in the file: 0 and an empty optional.
std::int32_t readAsciiIoComment(std::optional<std::string>& comment);
std::int32_t readAsciiIoCounts(std::int32_t* channelCount, std::int32_t* valueCount);
// Three caller buffers of at least kMaxInfoText + 1 characters.
std::int32_t readAsciiIoInfo(char* path, char* name, char* unit);
std::int32_t readAsciiIoInfos(ChannelData& data);
// values[c] holds valueCount doubles for channel c.
std::int32_t readAsciiIoData(std::int32_t channelCount, std::int32_t valueCount,
                             double* const* values);
std::int32_t readAsciiIoData(ChannelData& data);
std::int32_t closeAsciiIoInput();

// Keyword searches from the current token on (the reader's building blocks).
// findKeyword: 1 found, 0 not found (with the message "KEYWORD: %s not found").
// findKeywordOrBreakKey: 3 keyword, 2 break key, 1 a two-character operator
// keyword, 0 neither (with "KEYWORD: %s and BREAKKEY %s not found").
std::int32_t findKeyword(const char* keyword);
std::int32_t findKeywordOrBreakKey(const char* keyword, const char* breakKey);

}  // namespace kinetra
