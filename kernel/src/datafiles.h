// Two small stores of the data-file layer: the registry of open ASCII_IO
// output files under small integer handles, and ChannelData, the in-memory
// content of an ASCII_IO file (INFO texts and values of every channel).
//
// The registry is process-wide and has no lock: calls that touch it, for any
// handle, must not overlap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"

namespace kinetra {

// Result codes of the file layer.
enum FileLayerCode : std::int32_t {
  kFileOk = 0,
  kFileNotOpen = -1,      // not open, not registered, cannot be opened
  kFileCloseFailed = -2,
  kFileWriteFailed = -3,
  kFileBadStructure = -5,  // wrong structure or out of memory
  kFileBadArgument = -6,
};

struct DataFileRecord {
  std::int32_t handle = 0;
  platform::OutputFile stream;           // the open file; not open once its close failed
                                         // or its start was lost
  platform::FileIdentity identity;       // which file it is, whatever path reached it
  std::string path;                      // the path it was created by
  std::int32_t channelCounter = 0;       // INFO blocks written so far
  std::int64_t countPosition = 0;        // where the NUMBER_OF_VALUES number begins
  std::int64_t pendingEndPosition = 0;   // where a "];" waits to be overwritten; 0 none
  std::int32_t rowCount = 0;             // data rows written
  std::int64_t endPosition = 0;          // where the next write goes
  std::int64_t length = 0;               // bytes the file holds
  bool startIncomplete = false;          // a write in front of the rows failed
  std::vector<char> rows;                // rows written but not yet handed over
  std::int32_t rowsHeld = 0;             // how many rows `rows` holds
};

// Enters the file under a new handle (from 1) with zeroed counters; 0 when
// no memory is left for the record (the file is closed then).
std::int32_t registerDataFile(platform::OutputFile stream,
                              const platform::FileIdentity& identity = {},
                              const char* path = "");
// 0, or -5 when the handle is not registered. A file still open in the
// record is closed with it.
std::int32_t unregisterDataFile(std::int32_t handle);
// The record, or null when the handle is not registered.
DataFileRecord* findDataFile(std::int32_t handle);
// The record whose open file is the file `identity` names, or null.
DataFileRecord* findDataFileByIdentity(const platform::FileIdentity& identity);

// Whether the file `identity` names is one that no writer of the kernel may
// open: a result file the kernel has open, or a file mapped into the process
// (the kernel's own library, its plug-ins, every other library). A
// platform::FileRefusal, for every file the kernel writes.
bool fileInUse(const platform::FileIdentity& identity);

struct ChannelInfo {
  std::string path;
  std::string name;
  std::string unit;
  std::int32_t valueCount = 0;
};

struct ChannelData {
  std::int32_t channelCount = 0;
  std::vector<ChannelInfo> infos;
  std::vector<std::vector<double>> values;  // per channel, valueCount values
};

// Sizes the record for `channelCount` channels of `valueCount` zeroed values
// and empty texts. 0; -5 when memory runs out; -6 for a negative count.
std::int32_t allocateChannelData(ChannelData& data, std::int32_t valueCount,
                                 std::int32_t channelCount);
// 0; -1 for an index outside the channels; -6 when memory runs out.
std::int32_t setChannelPath(ChannelData& data, std::int32_t channel, const char* text);
std::int32_t setChannelName(ChannelData& data, std::int32_t channel, const char* text);
std::int32_t setChannelUnit(ChannelData& data, std::int32_t channel, const char* text);
void freeChannelData(ChannelData& data);

}  // namespace kinetra
