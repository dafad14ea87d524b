// The command interpreter: one command per call, dispatched on its command
// words through a tree of word tables.
#pragma once

#include <cstdint>
#include <span>

namespace kinetra {

struct Simulator;

// Reads, executes and answers one command of `sim`'s channel. 1 success,
// -1 failure or unknown command ("FALSE" written), 255 after "quit", 0 when
// no command token is left (nothing written) or the input ended inside the
// command's arguments. A command that runs out of memory answers "FALSE" and
// the out-of-memory text in place of what it had written, and returns -1;
// nothing is thrown.
std::int32_t interpretCommand(Simulator& sim);

// A leaf handler: reads its arguments from the channel, calls its worker and
// writes the reply; returns the command's result.
using CommandHandler = std::int32_t (*)(Simulator& sim);

// One word of a dispatcher table: either a leaf (handler) or a further
// dispatcher on the next command word (children).
struct CommandNode {
  const char* word;
  CommandHandler handler;
  std::span<const CommandNode> children;
};

// The top dispatcher table ("exec", "conf", "daba", "modl", "prot", "line",
// "quit"), for tests and tools that walk the command tree.
std::span<const CommandNode> commandTree();

}  // namespace kinetra
