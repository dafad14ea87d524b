/*
 * Maps the words of a command read from the command channel to a handler through a constant tree
 * of four-letter words. interpretCommand reads the words, then dispatch compares the word at its
 * level with the nodes of one table in order, running a leaf's handler or descending into a
 * branch's children with the next word. A word that matches no node at its level, a missing word
 * included, gets the unknown-command reply. Exceptions thrown while reading or by any handler are
 * turned into the out-of-memory reply here.
 */
#include "interpreter.h"

#include <cstring>

#include "channel.h"
#include "commands.h"
#include "commands_modl.h"
#include "linearisation.h"
#include "modelhost.h"
#include "replies.h"
#include "simulator.h"

namespace kinetra {
namespace {

using Node = CommandNode;

// A leaf has a handler and no children; dispatch calls the handler as soon as the leaf's word
// matches, whatever words follow, and the handler reads any further words itself.
constexpr Node leaf(const char* word, CommandHandler handler) { return Node{word, handler, {}}; }
// A branch has no handler, so dispatch always descends into its children with the next word.
constexpr Node branch(const char* word, std::span<const Node> children) {
  return Node{word, nullptr, children};
}

// Words are tested in table order. Leaves whose worker is not in this build
// yet point to cmdNotAvailable; attaching a worker means replacing that entry.

// "exec"
constexpr Node kExecInfo[] = {
    leaf("erro", cmdExecInfoErro), leaf("time", cmdExecInfoTime), leaf("simt", cmdExecInfoSimt),
    leaf("inte", cmdExecInfoInte), leaf("outp", cmdExecInfoOutp), leaf("exci", cmdExecInfoExci),
    leaf("datf", cmdExecInfoDatf), leaf("grap", cmdExecInfoGrap), leaf("deri", cmdExecInfoDeri),
};
constexpr Node kExecRese[] = {
    leaf("totl", cmdExecReseTotl), leaf("inte", cmdExecReseInte), leaf("modl", cmdExecReseModl),
    leaf("inpu", cmdExecReseInpu), leaf("para", cmdExecResePara), leaf("csta", cmdExecReseCsta),
    leaf("dsta", cmdExecReseDsta),
};
constexpr Node kExec[] = {
    leaf("step", cmdExecStep), branch("info", kExecInfo), leaf("peri", cmdExecPeri),
    leaf("leng", cmdExecLeng), leaf("init", cmdExecInit), branch("rese", kExecRese),
    leaf("star", cmdExecStar), leaf("stop", cmdExecStop),
};

// "conf"
constexpr Node kConfSave[] = {leaf("init", cmdConfSaveInit)};
constexpr Node kConfLine[] = {
    leaf("inpu", cmdConfLineInpu), leaf("outp", cmdConfLineOutp),
    leaf("vari", cmdConfLineVari), leaf("step", cmdConfLineStep),
};
constexpr Node kConfAnim[] = {leaf("conn", cmdConfAnimConn)};
constexpr Node kConf[] = {
    branch("save", kConfSave), leaf("time", cmdConfTime), leaf("exci", cmdConfExci),
    leaf("cons", cmdConfCons),  leaf("inte", cmdConfInte), leaf("datf", cmdConfDatf),
    leaf("grap", cmdConfGrap),  leaf("outp", cmdConfOutp), branch("line", kConfLine),
    branch("anim", kConfAnim),
};

// "daba"
constexpr Node kDaba[] = {leaf("getm", cmdDabaGetm), leaf("free", cmdDabaFree)};

// "modl": queries ("info") and modifications ("modi").
constexpr Node kModlInfoName[] = {
    leaf("main", cmdModlInfoNameMain), leaf("chan", cmdModlInfoNameChan),
};
// The item-kind templates give one handler per query, instantiated for subsystems, parameters,
// inputs, outputs and states alike, so every kind answers "name", "numb" and, where listed, "unit"
// and "valu" the same way.
constexpr Node kModlInfoSubs[] = {
    leaf("name", cmdModlInfoNames<ItemKind::Subsystem>),
    leaf("numb", cmdModlInfoCount<ItemKind::Subsystem>),
};
constexpr Node kModlInfoPara[] = {
    leaf("name", cmdModlInfoNames<ItemKind::Parameter>),
    leaf("unit", cmdModlInfoUnits<ItemKind::Parameter>),
    leaf("valu", cmdModlInfoValues<ItemKind::Parameter>),
    leaf("numb", cmdModlInfoCount<ItemKind::Parameter>),
};
constexpr Node kModlInfoInpu[] = {
    leaf("name", cmdModlInfoNames<ItemKind::Input>),
    leaf("unit", cmdModlInfoUnits<ItemKind::Input>),
    leaf("valu", cmdModlInfoValues<ItemKind::Input>),
    leaf("numb", cmdModlInfoCount<ItemKind::Input>),
};
constexpr Node kModlInfoOutp[] = {
    leaf("name", cmdModlInfoNames<ItemKind::Output>),
    leaf("unit", cmdModlInfoUnits<ItemKind::Output>),
    leaf("valu", cmdModlInfoValues<ItemKind::Output>),
    leaf("numb", cmdModlInfoCount<ItemKind::Output>),
    leaf("actu", cmdModlInfoOutpActu),
};
constexpr Node kModlInfoStat[] = {
    leaf("name", cmdModlInfoNames<ItemKind::State>),
    leaf("unit", cmdModlInfoUnits<ItemKind::State>),
    leaf("valu", cmdModlInfoValues<ItemKind::State>),
    leaf("numb", cmdModlInfoCount<ItemKind::State>),
};
constexpr Node kModlInfoDisc[] = {leaf("valu", cmdModlInfoDiscValu)};
constexpr Node kModlInfoStor[] = {leaf("valu", cmdModlInfoStorValu)};
constexpr Node kModlInfo[] = {
    branch("name", kModlInfoName), branch("subs", kModlInfoSubs), branch("para", kModlInfoPara),
    branch("inpu", kModlInfoInpu), branch("outp", kModlInfoOutp), branch("stat", kModlInfoStat),
    branch("disc", kModlInfoDisc), branch("stor", kModlInfoStor), leaf("cuti", cmdModlInfoCuti),
};
constexpr Node kModlModiStat[] = {
    leaf("valu", cmdModlModiStatValu), leaf("init", cmdModlModiStatInit),
};
constexpr Node kModlModi[] = {
    leaf("inpu", cmdModlModiInpu), branch("stat", kModlModiStat), leaf("para", cmdModlModiPara),
};
constexpr Node kModl[] = {branch("info", kModlInfo), branch("modi", kModlModi)};

// "prot"
constexpr Node kProtData[] = {leaf("plot", cmdProtDataPlot), leaf("chan", cmdProtDataChan)};
constexpr Node kProtFvec[] = {
    leaf("chan", cmdProtFvecChan), leaf("arry", cmdProtFvecArry), leaf("both", cmdProtFvecBoth),
};
constexpr Node kProt[] = {branch("data", kProtData), branch("fvec", kProtFvec)};

// "line": linearisation; the third word selects the matrix.
constexpr Node kLineGetr[] = {
    leaf("ph_a", cmdLineGetrA), leaf("ph_b", cmdLineGetrB),
    leaf("ph_c", cmdLineGetrC), leaf("ph_d", cmdLineGetrD),
};
constexpr Node kLineTest[] = {
    leaf("ph_a", cmdLineTestA), leaf("ph_b", cmdLineTestB),
    leaf("ph_c", cmdLineTestC), leaf("ph_d", cmdLineTestD),
};
constexpr Node kLine[] = {
    leaf("nume", cmdLineNume), branch("getr", kLineGetr), branch("test", kLineTest),
};

// The first word of every command is looked up in this table; "quit" is the only leaf at this
// level.
constexpr Node kTop[] = {
    branch("exec", kExec), branch("conf", kConf), branch("daba", kDaba), branch("modl", kModl),
    branch("prot", kProt), branch("line", kLine), leaf("quit", cmdQuit),
};

std::int32_t dispatch(Simulator& sim, std::span<const Node> nodes, std::int32_t level) {
  CommandChannel& ch = *sim.channel;
  // A word beyond those read compares as the empty string, which no node word in these tables
  // equals, so a command that stops at a branch ends in the unknown-command reply.
  const char* word = level < ch.wordCount ? ch.words[static_cast<std::size_t>(level)].data() : "";
  for (const Node& node : nodes) {
    // The first node with an equal word wins, so a word repeated within one table would make its
    // later entry unreachable.
    if (std::strcmp(word, node.word) != 0) continue;
    if (node.handler != nullptr) return node.handler(sim);
    return dispatch(sim, node.children, level + 1);
  }
  return replyUnknownCommand(ch);
}

}  // namespace

// Gives other code the same root table that dispatch walks.
std::span<const CommandNode> commandTree() { return kTop; }

std::int32_t interpretCommand(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  // The mark records where this command's reply begins, so the out-of-memory reply can replace
  // whatever a handler had already written after it.
  const std::int32_t mark = replyMark(ch);
  // What a command throws is memory (or a size) that could not be had: the
  // command fails with the out-of-memory text in place of whatever it had
  // begun to answer. The workers leave the records whole where they throw.
  try {
    std::int32_t result = readCommandWords(ch);
    // A command token longer than the token buffer names no command.
    if (result == kBadToken) return replyUnknownCommand(ch);
    // Any other result of the reader is returned as it is, without dispatching.
    if (result != kTokenRead) return result;
    return dispatch(sim, kTop, 0);
  } catch (...) {
    return replyOutOfMemory(ch, mark);
  }
}

std::int32_t cmdNotAvailable(Simulator& sim) {
  // Leaves pointing here answer through the ordinary failure reply, so such a command is reported
  // as failed rather than as unknown.
  return replyFailure(*sim.channel, msg::kUnableToReadValue);
}

}  // namespace kinetra
