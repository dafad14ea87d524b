#include "platform/dynlib.h"
#include "platform/image_check.h"
#include "thread_state.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace platform {
namespace {
// A thread-local object with a destructor would keep this library (and the
// deliverable it is linked into) loaded until the thread ends: the C++
// runtime holds a library while it owes a thread-exit destructor.
thread_local char lastError[256];

void setLastError(const char* text) {
  std::snprintf(lastError, sizeof lastError, "%s", text);
}

LibraryHandle open(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* text = dlerror();
    setLastError(text != nullptr ? text : "cannot load library");
  } else {
    lastError[0] = '\0';
  }
  return lib;
}
}  // namespace

void detail::claimLoadErrorText() { static_cast<void>(*static_cast<volatile char*>(lastError)); }

LibraryHandle loadLibrary(const char* path, std::optional<FileIdentity>* identity) {
  if (identity != nullptr) identity->reset();
  if (path == nullptr || *path == '\0') {
    setLastError("empty library path");
    return nullptr;
  }
  // dlopen searches the library path for names without '/'; the host expects
  // such a name to mean a file in the current directory.
  std::string file(path);
  if (file.find('/') == std::string::npos) file = "./" + file;
  // The loader would open a named pipe and wait for its writer, or hand a
  // device to the system: only a regular file is a library. It would also
  // map the parts of a file cut short that lie past its end, and the
  // process dies on the first touch of them: such a file is refused too. The
  // file stays open while the loader opens it again.
  const LibraryFile checked(file.c_str());
  if (checked.status() == LibraryFile::Status::NotRegular ||
      checked.status() == LibraryFile::Status::CutShort) {
    setLastError(checked.refusal());
    return nullptr;
  }
  const LibraryHandle library = open(checked.loadPath());
  FileIdentity loaded;
  if (library != nullptr && identity != nullptr && checked.identity(loaded)) *identity = loaded;
  return library;
}

LibraryHandle loadSystemLibrary(const char* name) {
  if (name == nullptr || *name == '\0') {
    setLastError("empty library name");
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
