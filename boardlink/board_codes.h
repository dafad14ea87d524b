// Result codes of the board link, their texts, and the mappings of the
// address-table and command-queue results into them.
#pragma once

#include <cstdint>

namespace boardlink {

enum Code : int32_t {
  kNoError = 0,
  kInvalidBoardIndex = 1003,
  kInvalidBoardType = 1010,
  kInvalidOffset = 1027,
  kInvalidParameter = 1032,
  kApplicationNotStarted = 2000,
  kApplicationNotFound = 2001,
  kInvalidApplication = 2002,
  kInvalidMapfile = 2003,
  kMemoryAllocationFailed = 2004,
  kNoGlobalMapfileSymbols = 2103,
  kDeviceDriverNotFound = 3001,
};

// Raw results of the command queue, before mapping.
enum QueueCode : int32_t {
  kQueueIllegalHostIndex = 11,
  kQueueCommunicationError = 16,
  kQueueFull = 17,
  kQueueServerNotFound = 18,
  kQueueNotInitialised = 19,
  kQueueTimeout = 26,
};

// The text of a code; "UNKNOWN ERROR" for a code without one.
const char* errorText(int32_t code);

// The name of a board type code; "UNKNOWN" for types this build does not know.
const char* boardTypeText(int32_t typeCode);

int32_t mapVarError(int32_t code);
int32_t mapCommandError(int32_t code);

}  // namespace boardlink
