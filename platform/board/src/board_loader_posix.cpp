#include "platform/board/board_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

namespace platform::board {

void* loadBoardLibrary(const char* fileName, const void* anchor) {
  if (fileName == nullptr || *fileName == '\0') return nullptr;
  Dl_info info{};
  if (anchor != nullptr && dladdr(anchor, &info) != 0 && info.dli_fname != nullptr) {
    std::string own(info.dli_fname);
    std::size_t slash = own.find_last_of('/');
    if (slash != std::string::npos) {
      std::string beside = own.substr(0, slash + 1) + fileName;
      if (void* lib = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
    }
  }
  return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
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
