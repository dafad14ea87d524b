// Loads a deliverable the way the host does: by file name, binding exports by
// name. The build's library folder comes from SIM_LIB_DIR, which CTest sets.
//
// Tests name a deliverable by its Linux file name ("libkinetra.so",
// "loadrig.so"); the Windows build's file is the same name without "lib" and
// with ".dll" ("kinetra.dll", "loadrig.dll").
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "exported_symbols.h"
#include "platform/export.h"

namespace testsupport {

inline std::string libraryDir() {
  const char* dir = std::getenv("SIM_LIB_DIR");
  return dir != nullptr ? dir : "lib";
}

// The file of a deliverable on this platform, from its Linux file name.
inline std::string platformFileName(const std::string& file) {
#ifdef _WIN32
  std::string name = file;
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
    name.replace(name.size() - 3, 3, ".dll");
  }
  return name;
#else
  return file;
#endif
}

inline std::string libraryPath(const std::string& file) {
#ifdef _WIN32
  return libraryDir() + "\\" + platformFileName(file);
#else
  return libraryDir() + "/" + file;
#endif
}

#ifdef _WIN32
inline void* openLibrary(const std::string& path, std::string& error) {
  HMODULE lib = LoadLibraryA(path.c_str());
  if (lib == nullptr) error = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(lib);
}
inline void closeLibrary(void* lib) { FreeLibrary(static_cast<HMODULE>(lib)); }
inline void* librarySymbol(void* lib, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}
#else
inline void* openLibrary(const std::string& path, std::string& error, int flags = RTLD_NOW | RTLD_LOCAL) {
  void* lib = dlopen(path.c_str(), flags);
  if (lib == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "?";
  }
  return lib;
}
inline void closeLibrary(void* lib) { dlclose(lib); }
inline void* librarySymbol(void* lib, const char* name) { return dlsym(lib, name); }
#endif

class HostLibrary {
 public:
  // A library at a path of its own (a copy of a deliverable elsewhere).
  struct Path {
    std::string value;
  };

#ifdef _WIN32
  explicit HostLibrary(const std::string& file) : HostLibrary(Path{libraryPath(file)}) {}
  explicit HostLibrary(const Path& path) : path_(path.value) {
    std::string error;
    handle_ = openLibrary(path_, error);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path_ + ": " + error);
  }
#else
  explicit HostLibrary(const std::string& file, int flags = RTLD_NOW | RTLD_LOCAL)
      : HostLibrary(Path{libraryPath(file)}, flags) {}
  explicit HostLibrary(const Path& path, int flags = RTLD_NOW | RTLD_LOCAL) : path_(path.value) {
    std::string error;
    handle_ = openLibrary(path_, error, flags);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path_ + ": " + error);
  }
#endif
  ~HostLibrary() {
    if (handle_ != nullptr) closeLibrary(handle_);
  }
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  // The export `name`; on Windows also a callee-pops export under its
  // decorated name ("_name@N"), as the host binds the kernel's exports.
  void* symbol(const char* name) const {
    void* sym = librarySymbol(handle_, name);
#ifdef _WIN32
    if (sym == nullptr) {
      const std::string prefix = std::string("_") + name + "@";
      for (const std::string& exported : exports()) {
        if (exported.rfind(prefix, 0) == 0 &&
            exported.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
          return librarySymbol(handle_, exported.c_str());
        }
      }
    }
#endif
    return sym;
  }

  // Binds an export by name; throws when it is missing.
  template <typename Fn>
  Fn bind(const char* name) const {
    void* sym = symbol(name);
    if (sym == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Fn>(sym);
  }

  const std::string& path() const { return path_; }
  void* handle() const { return handle_; }

 private:
#ifdef _WIN32
  // The DLL's export names, read from its file on the first lookup that
  // misses a plain name, once.
  const std::set<std::string>& exports() const {
    std::call_once(exportsRead_, [this] { exports_ = exportedSymbols(path_); });
    return exports_;
  }
  mutable std::once_flag exportsRead_;
  mutable std::set<std::string> exports_;
#endif

  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace testsupport
