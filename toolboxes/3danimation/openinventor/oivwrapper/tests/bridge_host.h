// Helpers for host-style tests of libscenebridge.so.
#pragma once

#include <cxxabi.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_library.h"

namespace bridgetest {

// The bridge, loaded once per test program and never unloaded (the scene
// library keeps exit handlers that point into it).
inline testsupport::HostLibrary& bridge() {
  static auto* lib =
      new testsupport::HostLibrary("libscenebridge.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  return *lib;
}

template <typename Fn>
Fn bind(const char* name) {
  return bridge().bind<Fn>(name);
}

// What one call did: the text written to standard error and the type name of
// the exception that left it ("" when none did).
struct Outcome {
  std::string stderrText;
  std::string thrown;
};

template <typename F>
Outcome run(F&& call) {
  Outcome out;
  testing::internal::CaptureStderr();
  try {
    call();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    out.thrown = name != nullptr ? name : type->name();
    std::free(name);
  }
  out.stderrText = testing::internal::GetCapturedStderr();
  return out;
}

inline std::vector<std::string> readNames(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

// One export as the generator describes it.
struct ManifestRow {
  std::string name, pops, kind, cls, member;
  std::vector<std::string> args;  // after the object, for instance kinds
  std::string result, signature;
};

inline std::vector<ManifestRow> readManifest() {
  std::vector<ManifestRow> rows;
  std::ifstream in(SCENEBRIDGE_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::istringstream fields(line);
    std::string col;
    while (std::getline(fields, col, '\t')) cols.push_back(col);
    if (cols.size() != 8) continue;
    ManifestRow row{cols[0], cols[1], cols[2], cols[3], cols[4], {}, cols[6], cols[7]};
    if (cols[5] != "-") {
      std::istringstream args(cols[5]);
      std::string a;
      while (std::getline(args, a, ',')) row.args.push_back(a);
    }
    rows.push_back(row);
  }
  return rows;
}

// SoType values are the library's 16-bit type key.
inline int16_t typeKey(const void* type) {
  int16_t key;
  std::memcpy(&key, type, sizeof key);
  return key;
}

}  // namespace bridgetest
