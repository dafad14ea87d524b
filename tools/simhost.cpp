// Example host of the simulation kernel.
//
//   simhost <kernel library> <command script>
//
// Loads the kernel library by file name, binds its exports by name, makes one
// simulator handle and sends the script's commands one per line, each as a
// text in input mode 3 ("#" separates the tokens: "conf time#0#10") with a
// reply buffer in output mode 3, then prints the command, the reply and the
// result code. Blank lines and lines beginning with ";" are skipped. The run
// ends after the last line or after "quit".
//
// In every line "@LIBDIR@" stands for the folder of the kernel library (where
// the model plug-ins lie too) and "@EXT@" for the file extension of a plug-in
// on this platform (".so", ".dll"). A line "!wait <time>" is done by the host
// itself: it asks "exec info simt" until the simulation time has reached
// <time> (a worker started by "exec star" runs meanwhile).
//
// At the end the host reads the result file that the last "conf datf" named
// and prints where it is and a short summary of each recorded channel.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/export.h"

namespace {

using CrSimulator = std::int32_t(CALLEE_POPS*)();
using SetSimCmdInput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*);
using SetSimCmdOutput = void(CALLEE_POPS*)(std::int32_t, std::int32_t, void*, std::int32_t);
using InterpSimCmd = std::int32_t(CALLEE_POPS*)(std::int32_t);

// The kernel's export names: on 32-bit Windows the decorated names of its
// callee-pops functions ("_crSimulator@0").
#if defined(_WIN32) && !defined(_WIN64)
#define KERNEL_EXPORT(name, argumentBytes) "_" name "@" #argumentBytes
constexpr const char* kPluginExtension = ".dll";
#else
#define KERNEL_EXPORT(name, argumentBytes) name
constexpr const char* kPluginExtension = ".so";
#endif

constexpr std::int32_t kReplyCapacity = 1 << 20;
constexpr std::int32_t kQuitResult = 255;
constexpr int kWaitSeconds = 600;

template <typename Fn>
Fn bind(platform::LibraryHandle lib, const char* name) {
  void* symbol = platform::findSymbol(lib, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "simhost: the kernel library has no export %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<Fn>(symbol);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
}

struct Kernel {
  SetSimCmdInput setInput;
  SetSimCmdOutput setOutput;
  InterpSimCmd interp;
  std::int32_t handle;
  std::vector<char> reply = std::vector<char>(static_cast<std::size_t>(kReplyCapacity), '\0');

  std::int32_t run(const std::string& line) {
    // The kernel reads the command text in place; it stays alive for the call.
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    reply[0] = '\0';
    setInput(handle, 3, command.data());
    setOutput(handle, 3, reply.data(), kReplyCapacity);
    return interp(handle);
  }

  double simulationTime() {
    run("exec info simt");
    const std::string text = reply.data();
    const std::size_t p = text.find("\n\n");
    return p == std::string::npos ? std::numeric_limits<double>::quiet_NaN()
                                  : std::strtod(text.c_str() + p + 2, nullptr);
  }
};

// A channel of an ASCII_IO file as the summary shows it.
struct Channel {
  std::string label;
  double first = 0.0, last = 0.0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};

// The text between the double quotes of an INFO line.
std::string quotedText(const std::string& line) {
  const std::size_t a = line.find('"');
  const std::size_t b = line.rfind('"');
  return a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
}

void summarise(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cout << "No result file was written (" << path << ").\n";
    return;
  }
  std::vector<std::string> infos;
  std::vector<Channel> channels;
  std::size_t rows = 0;
  std::string announced = "?";
  bool data = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!data) {
      if (line.rfind("NUMBER_OF_VALUES", 0) == 0) {
        announced = line.substr(line.find('=') + 1);
        announced.erase(std::remove(announced.begin(), announced.end(), ' '), announced.end());
        if (!announced.empty() && announced.back() == ';') announced.pop_back();
      } else if (line.rfind("' ", 0) == 0) {
        infos.push_back(quotedText(line));
      } else if (line.rfind("DATA = [", 0) == 0) {
        data = true;
        for (std::size_t c = 0; c + 2 < infos.size(); c += 3) {
          const std::string& block = infos[c];
          const std::string& name = infos[c + 1];
          const std::string& unit = infos[c + 2];
          Channel ch;
          ch.label = (block.empty() ? name : block + "." + name) + (unit.empty() ? "" : " [" + unit + "]");
          channels.push_back(ch);
        }
      }
      continue;
    }
    if (line.rfind("];", 0) == 0) break;
    std::istringstream values(line);
    double v = 0.0;
    for (std::size_t c = 0; c < channels.size() && values >> v; ++c) {
      Channel& ch = channels[c];
      if (rows == 0) ch.first = v;
      ch.last = v;
      ch.min = std::min(ch.min, v);
      ch.max = std::max(ch.max, v);
    }
    ++rows;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, ec);
  std::cout << "Result file: " << (ec ? path : absolute.string()) << "\n"
            << "  " << channels.size() << " channels, " << rows << " rows (header: " << announced
            << ")\n";
  std::printf("  %-48s %14s %14s %14s %14s\n", "channel", "first", "last", "min", "max");
  for (const Channel& ch : channels) {
    std::printf("  %-48s %14.6g %14.6g %14.6g %14.6g\n", ch.label.c_str(), ch.first, ch.last,
                rows > 0 ? ch.min : 0.0, rows > 0 ? ch.max : 0.0);
  }
}

// "conf datf#<name>#<type>": the name, or "" for "-".
std::string resultFileOf(const std::string& line) {
  const std::size_t a = line.find('#');
  const std::size_t b = line.find('#', a + 1);
  if (a == std::string::npos || b == std::string::npos) return "";
  const std::string name = line.substr(a + 1, b - a - 1);
  return name == "-" ? "" : name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: simhost <kernel library> <command script>\n");
    return 2;
  }
  std::ifstream script(argv[2]);
  if (!script) {
    std::fprintf(stderr, "simhost: cannot read %s\n", argv[2]);
    return 1;
  }
  platform::LibraryHandle lib = platform::loadLibrary(argv[1]);
  if (lib == nullptr) {
    std::fprintf(stderr, "simhost: cannot load %s: %s\n", argv[1],
                 platform::lastLoadError().c_str());
    return 1;
  }
  std::error_code ec;
  std::string libDir = std::filesystem::absolute(argv[1], ec).parent_path().string();
  if (ec) libDir = ".";

  auto crSimulator = bind<CrSimulator>(lib, KERNEL_EXPORT("crSimulator", 0));
  Kernel kernel{bind<SetSimCmdInput>(lib, KERNEL_EXPORT("setSimCmdInput", 12)),
                bind<SetSimCmdOutput>(lib, KERNEL_EXPORT("setSimCmdOutput", 16)),
                bind<InterpSimCmd>(lib, KERNEL_EXPORT("interpSimCmd", 4)), crSimulator()};

  std::string resultFile;
  std::string line;
  int failures = 0;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    replaceAll(line, "@LIBDIR@", libDir);
    replaceAll(line, "@EXT@", kPluginExtension);
    if (line.rfind("!wait", 0) == 0) {
      const double target = std::strtod(line.c_str() + 5, nullptr);
      const auto start = std::chrono::steady_clock::now();
      const auto deadline = start + std::chrono::seconds(kWaitSeconds);
      double t = kernel.simulationTime();
      while (!(t >= target) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t = kernel.simulationTime();
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("> %s\nsimulation time %g after %.3f s of waiting\n\n", line.c_str(), t, seconds);
      if (!(t >= target)) ++failures;
      continue;
    }
    if (line.rfind("conf datf", 0) == 0) resultFile = resultFileOf(line);
    const std::int32_t result = kernel.run(line);
    std::cout << "> " << line << '\n' << kernel.reply.data() << "[" << result << "]\n" << std::endl;
    if (result == kQuitResult) break;
  }
  if (!resultFile.empty()) summarise(resultFile);
  // The kernel owns its handles for the life of the process; the library
  // stays loaded until the process ends.
  return failures == 0 ? 0 : 1;
}
