// What tells the two builds of the board link apart. The older build (for
// boards up to the DS1005) is compiled with BOARDLINK_OLDER_BUILD defined.
//
// The board library is named without its file form: dsp32 is dsp32.dll on
// Windows and libdsp32.so elsewhere (see platform/board/board_loader.h).
#pragma once

#include <cstdint>

namespace boardlink {

#ifdef BOARDLINK_OLDER_BUILD
inline constexpr bool kOlderBuild = true;
inline constexpr const char* kBoardLibraryName = "dsp32n";
inline constexpr int32_t kAddressTableSlots = 8;
inline constexpr int32_t kHighestBoardType = 10;
#else
inline constexpr bool kOlderBuild = false;
inline constexpr const char* kBoardLibraryName = "dsp32";
inline constexpr int32_t kAddressTableSlots = 20;
inline constexpr int32_t kHighestBoardType = 12;
#endif

// Board records of the client and description slots of the wrapper.
inline constexpr int32_t kBoardRecords = 20;

}  // namespace boardlink
