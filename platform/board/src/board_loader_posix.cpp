/*
 * Implements the board loader on POSIX systems with dlfcn and stat. The file name is built as
 * lib<name>.so. It is tried first in the folder of the object that contains the anchor, and then
 * by plain name through dlopen's own search. Symbols come from dlsym, and ordinals are the exports
 * named ordinal_<N>.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/board/board_loader.h"
#include "platform/image_check.h"

namespace platform::board {

using platform::LibraryFile;

void* loadBoardLibrary(const char* name, const void* anchor) {
  if (name == nullptr || *name == '\0') return nullptr;
  char file[256];
  const int length = std::snprintf(file, sizeof file, "lib%s.so", name);
  // A name that would not fit in 255 characters gives null without any search.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof file) return nullptr;
  Dl_info info{};
  if (anchor != nullptr && dladdr(anchor, &info) != 0 && info.dli_fname != nullptr) {
    const char* slash = std::strrchr(info.dli_fname, '/');
    char beside[4096];
    if (slash != nullptr) {
      // The folder length includes the slash: for "/opt/x/liblink.so" and "dsp32" the path tried
      // is "/opt/x/libdsp32.so". An object path without a slash goes straight to the search by
      // name.
      const int folder = static_cast<int>(slash - info.dli_fname + 1);
      const int total = std::snprintf(beside, sizeof beside, "%.*s%s", folder, info.dli_fname, file);
      if (total > 0 && static_cast<std::size_t>(total) < sizeof beside) {
        // A file there that is refused (no regular file, or cut short) ends
        // the search: the search by name would find it again (the link's run
        // path is its own folder), and the loader would wait on a pipe.
        const LibraryFile checked(beside);
        if (checked.status() == LibraryFile::Status::NotRegular ||
            checked.status() == LibraryFile::Status::CutShort) {
          return nullptr;
        }
        // Any other status, or a checked file that dlopen refuses, falls through to the search by
        // name.
        if (checked.status() == LibraryFile::Status::Checked) {
          if (void* lib = dlopen(beside, RTLD_NOW | RTLD_LOCAL)) return lib;
        }
      }
    }
  }
  // RTLD_NOW resolves every undefined symbol at load, so a library that lacks one fails here and
  // not at a later call; RTLD_LOCAL keeps its symbols from binding libraries loaded later.
  return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

void* boardLibraryOrdinal(void* library, int ordinal) {
  char name[24];
  std::snprintf(name, sizeof name, "ordinal_%d", ordinal);
  return boardLibrarySymbol(library, name);
}

void* boardLibrarySymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void freeBoardLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

bool fileLocalModificationTime(const char* path, std::tm* out) {
  if (path == nullptr || out == nullptr) return false;
  struct stat st {};
  if (stat(path, &st) != 0) return false;
  std::time_t t = st.st_mtime;
  return localtime_r(&t, out) != nullptr;
}

}  // namespace platform::board
