// The identity of a file from what Windows says of an open handle, shared by
// the data files and the library check of the Win32 half.
#pragma once

#include <windows.h>

#include "platform/file.h"

namespace platform::detail {

inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace platform::detail
