#include "platform/dynlib.h"

#include <dlfcn.h>

#include <cstring>

namespace platform {
namespace {
thread_local std::string lastError;

LibraryHandle open(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* text = dlerror();
    lastError = text != nullptr ? text : "cannot load library";
  } else {
    lastError.clear();
  }
  return lib;
}
}  // namespace

LibraryHandle loadLibrary(const char* path) {
  if (path == nullptr || *path == '\0') {
    lastError = "empty library path";
    return nullptr;
  }
  // dlopen searches the library path for names without '/'; the host expects
  // such a name to mean a file in the current directory.
  std::string file(path);
  if (file.find('/') == std::string::npos) file = "./" + file;
  return open(file);
}

LibraryHandle loadSystemLibrary(const char* name) {
  if (name == nullptr || *name == '\0') {
    lastError = "empty library name";
    return nullptr;
  }
  return open(name);
}

void* findSymbol(LibraryHandle lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  return dlsym(lib, name);
}

void freeLibrary(LibraryHandle lib) {
  if (lib != nullptr) dlclose(lib);
}

std::string lastLoadError() { return lastError; }

void pinLibraryOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return;
  // A reference that is never dropped, on a library marked never to unload.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace platform
