#include <windows.h>

#include <cstring>

#include "platform/file.h"
#include "platform/image_check.h"

namespace platform {
namespace {

bool readAt(const void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const HANDLE file = *static_cast<const HANDLE*>(context);
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, bytes, static_cast<DWORD>(length), &got, &at) || got == 0) return false;
    bytes += got;
    offset += got;
    length -= got;
  }
  return true;
}

// The full form of `path`, or the path itself where it has none.
std::string fullPath(const std::string& path) {
  const DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::string full(needed, '\0');
  const DWORD length = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

}  // namespace

LibraryFile::LibraryFile(const char* path)
    : file_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
  const std::string given = path != nullptr ? path : "";
  // The loader takes a file name without an extension for a ".dll" and a
  // relative path for one below the current folder; the checked file is
  // handed to it by its full path, so both mean the same file.
  loadPath_ = fullPath(given);
  const std::size_t separator = loadPath_.find_last_of("/\\");
  const std::size_t name = separator == std::string::npos ? 0 : separator + 1;
  if (loadPath_.find('.', name) == std::string::npos) loadPath_ += ".dll";
  // A device or a pipe is refused without opening it.
  for (const std::string& named : {given, loadPath_}) {
    const PathKind kind = pathKind(named.c_str());
    if (kind == PathKind::Folder || kind == PathKind::Other) {
      status_ = Status::NotRegular;
      return;
    }
  }
  // Shared for reading only: while the handle is open nobody can write,
  // cut, rename or delete the file, so the loader maps what was checked.
  const HANDLE file = CreateFileA(loadPath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  file_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    status_ = Status::NotRegular;
    return;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const ImageSource source{size, readAt, &file};
  status_ = checkImage(source) == ImageFit::CutShort ? Status::CutShort : Status::Checked;
}

LibraryFile::~LibraryFile() {
  const HANDLE file = reinterpret_cast<HANDLE>(file_);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace platform
