/*
 * Turns result codes into texts and board type codes into names, and moves the raw results of the
 * address-table library and of the command queue into the link's own code space. The texts sit in
 * a table sorted by code and are found by binary search, so new entries must keep that order. The
 * build flag changes the name of type 12 and how unlisted codes are shifted.
 */
#include "board_codes.h"

#include <algorithm>
#include <iterator>

#include "build_config.h"

namespace boardlink {
namespace {

struct CodeText {
  int32_t code;
  const char* text;
};

// Sorted by code.
constexpr CodeText kTexts[] = {
    {0, "NO_ERROR"},
    {1000, "NO_FREE_HOST_APP_IDX"},
    {1001, "BOARD_NOT_PRESENT"},
    {1002, "BOARD_NOT_REGISTERED"},
    {1003, "INVALID_BOARD_INDEX"},
    {1004, "BOARD_IS_LOCKED"},
    {1005, "PROGRAM_IS_LOCKED"},
    {1006, "BOARD_NOT_LOCKED"},
    {1007, "MAP_AREA_LOCKED"},
    {1008, "SEMAPHORE_NOT_AVAILABLE"},
    {1009, "NO_FREE_BOARD_INDEX"},
    {1010, "INVALID_BOARD_TYPE"},
    {1011, "PORT_ADDRESS_IN_USE"},
    {1012, "NO_FREE_MEM"},
    {1013, "NO_MEM_DESCRIPTOR"},
    {1014, "MEMB_NOT_FOUND"},
    {1015, "MEMB_NO_ACCESS"},
    {1016, "INVALID_HOSTMEM_SECTION"},
    {1017, "NO_MEM_ALLOCATED"},
    {1018, "INVALID_TRAP"},
    {1019, "TRAP_IN_USE"},
    {1020, "SLAVE_TIMEOUT"},
    {1021, "BLOCK_OVERFLOW"},
    {1022, "STP_FAILURE"},
    {1023, "ICR_FAILURE"},
    {1024, "INVALID_NAME"},
    {1025, "DUPLICATE_NAMES"},
    {1026, "INVALID_MAPPING_ADDR"},
    {1027, "INVALID_OFFSET"},
    {1028, "INT_NOT_DISABLED"},
    {1029, "MASTER_NOT_REGISTERED"},
    {1030, "DATA_NOT_AVAILABLE"},
    {1031, "TOO_MUCH_DATA"},
    {1032, "INVALID_PARAMETER"},
    {1033, "INVALID_MEMORY_MODULE"},
    {1034, "ILLEGAL_MEMORY_SIZE"},
    {1035, "NO_DEVICE_ATTACHED"},
    {1036, "ACCESS_TIMEOUT"},
    {1037, "PROCESSOR_NOT_RESET"},
    {1038, "PROTOCOL_ERROR"},
    {2000, "APPLICATION_NOT_STARTED"},
    {2001, "APPLICATION_NOT_FOUND"},
    {2002, "INVALID_APPLICATION"},
    {2003, "INVALID_MAPFILE"},
    {2004, "MEMORY_ALLOCATION_FAILED"},
    {2100, "MAPFILE_NOT_FOUND"},
    {2101, "OUT_OF_MEMORY"},
    {2102, "ILLEGAL_VARIABLE_NAME"},
    {2103, "NO_GLOBAL_MAPFILE_SYMBOLS"},
    {2104, "UNKNOWN_MAPFILE_TYPE"},
    {2105, "UNKNOWN_MAPFILE_FORMAT"},
    {2200, "CMD_COMMUNICATION_ERROR"},
    {2201, "CMD_ILLEGAL_HOST_INDEX"},
    {2203, "CMD_QUEUE_FULL"},
    {2204, "CMD_SERVICE_NOT_INITIALIZED"},
    {2205, "CMD_TIMEOUT"},
    {3001, "DEVICE_DRIVER_NOT_FOUND or NOT_CONNECTED_TO_DAEMON"},
    {3002, "NET_ERROR"},
    {3003, "SVC_NET_ERROR"},
    {3004, "INVALID_FUNCTION"},
    {3005, "VXD_NOT_LOADED"},
    {3006, "CONNECTION_IN_USE"},
    {3007, "ALREADY_CONNECTED"},
    {3008, "NOT_CONNECTED_TO_BOX"},
    {3009, "TCP_NOT_LOADED"},
    {3011, "INVALID_CLIENT"},
    {4001, "ADDRESS_ERROR"},
    {4003, "INVALID_RETURN_DATA"},
    {4004, "DRV_CALL_FAILED"},
    {4005, "NOT_ENOUGH_MEMORY"},
    {4006, "RESOURCE_CONFLICT"},
};

}  // namespace

// lower_bound returns the first entry whose code is not less than `code`, so a code missing from
// the table lands on its neighbour. For example, 1039 lands on the 2000 entry, the codes differ,
// and "UNKNOWN ERROR" is returned.
const char* errorText(int32_t code) {
  auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                             [](const CodeText& entry, int32_t c) { return entry.code < c; });
  return (it != std::end(kTexts) && it->code == code) ? it->text : "UNKNOWN ERROR";
}

const char* boardTypeText(int32_t typeCode) {
  switch (typeCode) {
    case 2: return "DS1003";
    case 4: return "DS1102";
    case 8: return "DS1103";
    case 9: return "DS1401";
    case 10: return "DS1005";
    // Type 12 gets a name only in the newer build.
    case 12: return kOlderBuild ? "UNKNOWN" : "DS1006";
    default: return "UNKNOWN";
  }
}

// The address-table results 1 to 6 become the 2100 map-file codes, for example 3 becomes 2103.
int32_t mapVarError(int32_t code) {
  switch (code) {
    case 0: return 0;
    case 1: return 2100;
    case 2: return 2101;
    case 3: return 2103;
    case 4: return 2105;
    case 5: return 2102;
    case 6: return 2104;
    default: break;
  }
  // The newer build passes unlisted codes of 1000 or more through unchanged. Every other unlisted
  // code is shifted by 7000, so 7 becomes 7007, and in the older build 1001 becomes 8001.
  if (!kOlderBuild && code >= 1000) return code;
  return code + 7000;
}

// The raw queue results become the 2200 command codes, for example 17 becomes 2203.
int32_t mapCommandError(int32_t code) {
  switch (code) {
    case 0: return 0;
    case kQueueIllegalHostIndex: return 2201;
    case kQueueCommunicationError: return 2200;
    case kQueueFull: return 2203;
    case kQueueNotInitialised: return 2204;
    case kQueueTimeout: return 2205;
    case kQueueServerNotFound:
      // Only the newer build gives a code to the server-not-found result. The older build falls
      // through to the rule below and returns 18 unchanged.
      if (!kOlderBuild) return 2206;
      break;
    default: break;
  }
  // The newer build adds 8000 to unlisted codes below 1000, so 20 becomes 8020. The older build
  // returns every unlisted code as it is.
  if (kOlderBuild || code >= 1000) return code;
  return code + 8000;
}

}  // namespace boardlink
