// Whether a library is still loaded in this process, asked without loading
// it and without holding it afterwards: what a host sees after it released a
// library (Linux: `dlopen(path, RTLD_NOW | RTLD_NOLOAD)` finds it; Windows:
// `GetModuleHandleA(path)` finds it).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

// `path` as given to the loader (a full path, or on Windows also a DLL's
// file name alone).
inline bool isLoaded(const std::string& path) {
#ifdef _WIN32
  return GetModuleHandleA(path.c_str()) != nullptr;
#else
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return false;
  dlclose(lib);
  return true;
#endif
}

// Polls until the library at `path` is gone; false when it is still loaded
// after `deadline`.
inline bool unloadedWithin(const std::string& path, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (isLoaded(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
