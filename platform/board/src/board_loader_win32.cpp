#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/board/board_loader.h"
#include "platform/image_check.h"

namespace platform::board {

using platform::LibraryFile;

namespace {

// Loads `path` without the system's "cannot find the module" dialog box
// inside the host's process.
HMODULE quietLoad(const char* path) {
  DWORD previous = 0;
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != 0;
  HMODULE lib = LoadLibraryA(path);
  if (quiet) SetThreadErrorMode(previous, nullptr);
  return lib;
}

// The file of the module that contains `anchor`, in `path` (of `size` bytes).
bool moduleFileOf(const void* anchor, char* path, DWORD size) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(anchor), &module)) {
    return false;
  }
  const DWORD length = GetModuleFileNameA(module, path, size);
  return length > 0 && length < size;  // a full buffer means a cut path
}

}  // namespace

void* loadBoardLibrary(const char* name, const void* anchor) {
  if (name == nullptr || *name == '\0') return nullptr;
  char file[256];
  const int length = std::snprintf(file, sizeof file, "%s.dll", name);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof file) return nullptr;
  // Beside the calling module first (the host's folder need not be it).
  static constexpr DWORD kPathBytes = 32768;
  char own[kPathBytes];
  if (anchor != nullptr && moduleFileOf(anchor, own, kPathBytes)) {
    char* separator = std::strrchr(own, '\\');
    if (char* slash = std::strrchr(own, '/'); slash != nullptr && (separator == nullptr || slash > separator)) {
      separator = slash;
    }
    if (separator != nullptr &&
        static_cast<std::size_t>(separator + 1 - own) + static_cast<std::size_t>(length) < kPathBytes) {
      std::memcpy(separator + 1, file, static_cast<std::size_t>(length) + 1);
      // A file there that is refused (no regular file, or cut short) ends
      // the search, as on Linux, where the search by name would find it
      // again.
      const LibraryFile checked(own);
      if (checked.status() == LibraryFile::Status::NotRegular ||
          checked.status() == LibraryFile::Status::CutShort) {
        return nullptr;
      }
      if (checked.status() == LibraryFile::Status::Checked) {
        if (HMODULE lib = quietLoad(checked.loadPath().c_str())) return reinterpret_cast<void*>(lib);
      }
    }
  }
  // Then by plain name, through the system's search order.
  return reinterpret_cast<void*>(quietLoad(file));
}

void* boardLibraryOrdinal(void* library, int ordinal) {
  if (library == nullptr || ordinal <= 0 || ordinal > 0xFFFF) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

void* boardLibrarySymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeBoardLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

bool fileLocalModificationTime(const char* path, std::tm* out) {
  if (path == nullptr || out == nullptr) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  // The rules in force at the file's time, not today's daylight saving bias.
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return false;
  }
  *out = std::tm{};
  out->tm_year = local.wYear - 1900;
  out->tm_mon = local.wMonth - 1;
  out->tm_mday = local.wDay;
  out->tm_hour = local.wHour;
  out->tm_min = local.wMinute;
  out->tm_sec = local.wSecond;
  out->tm_wday = local.wDayOfWeek;
  out->tm_isdst = -1;
  return true;
}

}  // namespace platform::board
