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
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dynlib.h"

namespace {

using CrSimulator = std::int32_t (*)();
using SetSimCmdInput = void (*)(std::int32_t, std::int32_t, void*);
using SetSimCmdOutput = void (*)(std::int32_t, std::int32_t, void*, std::int32_t);
using InterpSimCmd = std::int32_t (*)(std::int32_t);

constexpr std::int32_t kReplyCapacity = 1 << 20;
constexpr std::int32_t kQuitResult = 255;

template <typename Fn>
Fn bind(platform::LibraryHandle lib, const char* name) {
  void* symbol = platform::findSymbol(lib, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "simhost: the kernel library has no export %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<Fn>(symbol);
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
  auto crSimulator = bind<CrSimulator>(lib, "crSimulator");
  auto setSimCmdInput = bind<SetSimCmdInput>(lib, "setSimCmdInput");
  auto setSimCmdOutput = bind<SetSimCmdOutput>(lib, "setSimCmdOutput");
  auto interpSimCmd = bind<InterpSimCmd>(lib, "interpSimCmd");

  const std::int32_t handle = crSimulator();
  std::vector<char> reply(static_cast<std::size_t>(kReplyCapacity), '\0');
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    // The kernel reads the command text in place; it stays alive for the call.
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    reply[0] = '\0';
    setSimCmdInput(handle, 3, command.data());
    setSimCmdOutput(handle, 3, reply.data(), kReplyCapacity);
    const std::int32_t result = interpSimCmd(handle);
    std::cout << "> " << line << '\n' << reply.data() << "[" << result << "]\n" << std::endl;
    if (result == kQuitResult) break;
  }
  // The kernel owns its handles for the life of the process; the library
  // stays loaded until the process ends.
  return 0;
}
