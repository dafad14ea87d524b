// Loads a deliverable the way the host does: by file name, binding exports by
// name. The build's library folder comes from SIM_LIB_DIR, which CTest sets.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testsupport {

inline std::string libraryDir() {
  const char* dir = std::getenv("SIM_LIB_DIR");
  return dir != nullptr ? dir : "lib";
}

inline std::string libraryPath(const std::string& file) {
  return libraryDir() + "/" + file;
}

class HostLibrary {
 public:
  explicit HostLibrary(const std::string& file, int flags = RTLD_NOW | RTLD_LOCAL)
      : path_(libraryPath(file)), handle_(dlopen(path_.c_str(), flags)) {
    if (handle_ == nullptr) {
      const char* err = dlerror();
      throw std::runtime_error("cannot load " + path_ + ": " + (err ? err : "?"));
    }
  }
  ~HostLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  void* symbol(const char* name) const { return dlsym(handle_, name); }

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
  std::string path_;
  void* handle_;
};

}  // namespace testsupport
