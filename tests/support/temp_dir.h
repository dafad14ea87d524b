// Fresh folders for the files of one test.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// Makes a new, empty folder in the system's temporary folder whose name
// begins with `prefix`; returns its path.
inline std::string makeTempDir(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  const auto stamp = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (;;) {
    const auto dir = base / (prefix + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir.string();
    if (ec) return base.string();
  }
}

}  // namespace testsupport
