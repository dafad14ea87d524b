// Fuzzes the "modl" commands: one command per input, "modl" followed by the
// input text (its remaining command words and "#"-separated arguments),
// against a small model tree held in this file. Every reply must be "TRUE"
// or "FALSE" with one message line, and the reply buffer must stay
// terminated inside its capacity. "name" "chan" (which opens files) is left
// out.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "channel.h"
#include "interpreter.h"
#include "simulator.h"

using namespace kinetra;

namespace {

double Vp[6];
double Vu[3];
double Vy[3];
double Vx[2];
constexpr std::int32_t PS = VARIABLE_KIND_PARAMETER_OR_STATE;
const VariableEntry P[] = {
    {"x", "m", &Vp[0], nullptr, PS},  {"p", "kg", &Vp[1], nullptr, PS},
    {"q", nullptr, &Vp[2], nullptr, PS}, {"q", "N", &Vp[3], nullptr, PS},
    {"a", "", &Vp[4], nullptr, PS},    {nullptr, "s", nullptr, nullptr, PS},
};
const VariableEntry U[] = {
    {"u", "V", &Vu[0], nullptr, VARIABLE_KIND_INPUT},
    {"in", "m", &Vu[1], nullptr, VARIABLE_KIND_INPUT},
    {"in", "m", nullptr, nullptr, VARIABLE_KIND_INPUT},
};
const VariableEntry Y[] = {
    {"y", "m", &Vy[0], nullptr, VARIABLE_KIND_OUTPUT},
    {"ya", "m", &Vy[1], nullptr, VARIABLE_KIND_OUTPUT},
    {"spare", "m", nullptr, nullptr, VARIABLE_KIND_OUTPUT},
};
const VariableEntry X[] = {
    {"s0", "m", &Vx[0], nullptr, PS},
    {"s1", "m", &Vx[1], nullptr, PS},
};
// R (children a, b), a (child a1), b, a1; b's state run lies outside the
// state table and a1's child run outside the block table.
const BlockEntry B[] = {
    {"R", 1, 0, 1, 0, 1, 0, 1, 0, 2, 1},
    {"a", 2, 1, 1, 1, 1, 1, 0, 0, 1, 3},
    {"b", 2, 4, 1, 2, 1, 2, 2, 1, 0, 0},
    {"a1", 1, 3, 0, 0, 0, 0, 1, 1, 3, 7},
};
const ModelDescriptor M = {
    "R", 1, 1, 0, 0, 1, 0, 0, 0, 0, 2,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, 4, B, P, U, Y, X, nullptr, nullptr};

Simulator& simulator() {
  static Simulator* sim = [] {
    auto* s = new Simulator;
    s->modelDescriptor = &M;
    s->configFlags = kModelLoaded | kStartTimeSet;
    s->inputs.assign(1, 0.0);
    s->states.assign(2, 0.0);
    return s;
  }();
  return *sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::int32_t capacity = 1 + data[0] % 200;
  std::string text = "modl" + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // the host's texts end at their first zero byte
  std::string token = text.substr(0, text.find('#'));
  for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (token.find("chan") != std::string::npos) return 0;

  Simulator& sim = simulator();
  sim.runState.store(data[0] & 1 ? kRunNotReset : kRunReady);  // no workspace: the start state
  std::vector<char> reply(static_cast<std::size_t>(capacity) + 16, 'Z');
  setChannelInput(*sim.channel, 3, text.data());
  setChannelOutput(*sim.channel, 3, reply.data(), capacity);
  const std::int32_t result = interpretCommand(sim);
  if (result != 1 && result != -1 && result != 0) __builtin_trap();
  const char* end = static_cast<const char*>(std::memchr(reply.data(), '\0', capacity));
  if (end == nullptr) __builtin_trap();
  const std::string written(reply.data(), static_cast<std::size_t>(end - reply.data()));
  if (capacity > 6 && written.rfind("TRUE\n", 0) != 0 && written.rfind("FALSE\n", 0) != 0) {
    __builtin_trap();
  }
  if (result == -1 && capacity > 200 - 1) {
    // A failure is "FALSE" and exactly one message line.
    std::size_t lines = 0;
    for (char c : written) lines += c == '\n';
    if (lines != 2) __builtin_trap();
  }
  return 0;
}
