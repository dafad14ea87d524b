/*
 * Implements the "modl" command handlers. Most of them read a dotted path argument, sort it into
 * an empty, plain, subtree or whole-model form, then query or change the loaded model's descriptor
 * and answer with a success line, a count and that many payload lines, or with a failure line.
 * Name and count queries walk the block tree through the block index helpers, and unit and value
 * queries resolve a block's own items or a list of named items into slots. Store queries copy the
 * model's discrete or continuous store into a fresh array, and modifications write values through
 * item addresses and mirror inputs and start states into the Simulator's own vectors. Text
 * arguments pass through one shared argument buffer, so each is copied into a std::string before
 * the next read. The kind-templated handlers are explicitly instantiated here for the item kinds
 * each command supports.
 */
#include "commands_modl.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "asciiio.h"
#include "channel.h"
#include "integrator.h"
#include "replies.h"
#include "simulator.h"

namespace kinetra {
namespace {

// The failure lines of one item kind: its count query, unit query and value
// query.
struct KindMessages {
  const char* count;
  // Null for a kind that has no unit or value query; in messagesOf only Subsystem is such a kind,
  // and no units or values handler is instantiated for it.
  const char* units;
  const char* values;
};

// The trailing return after the switch covers a kind value outside the enumerators.
constexpr KindMessages messagesOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::Subsystem:
      return {"error occured: to calcNoOfSubsystem.", nullptr, nullptr};
    case ItemKind::Parameter:
      return {"error occured: to NoOfParams.", "error occured: to getparamUnits.",
              "error occured: to getParamValues."};
    case ItemKind::Input:
      return {"error occured: to NoOfInputs.", "error occured: to inputUnits.",
              "error occured: to getInputValues."};
    case ItemKind::Output:
      return {"error occured: to NoOfOutputs.", "error occured: to OutputUnits.",
              "error occured: to getOutputValues."};
    case ItemKind::State:
      return {"error occured: to NoOfStates.", "error occured: to getStateUnits.",
              "error occured: to getStateValues."};
  }
  return {nullptr, nullptr, nullptr};
}

constexpr const char* kNameMainFailed = "error occured: to ModlInfoNameMain.";
constexpr const char* kNameChanFailed = "error occured: to ModlInfoNameChan.";
constexpr const char* kDiscValuFailed = "error occured: to ModlInfoDiscValu.";
constexpr const char* kStorValuFailed = "error occured: to ModlInfoStorValu.";

// Unlike a plain flag test, this also requires a non-null descriptor, so code after this check may
// dereference sim.modelDescriptor.
bool modelLoaded(const Simulator& sim) {
  return (sim.configFlags & kModelLoaded) != 0 && sim.modelDescriptor != nullptr;
}

// Block 0 is taken as the root of the tree; the result is null when the descriptor has no block
// array or an empty one.
const BlockEntry* rootBlock(const ModelDescriptor* tree) {
  if (tree == nullptr || tree->blocks == nullptr || tree->blockCount < 1) return nullptr;
  return &tree->blocks[0];
}

// Sizes go out as int32 counts; a size above the int32 maximum is capped at 2147483647 instead of
// wrapping.
std::int32_t clampedCount(std::size_t n) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(n > kMax ? kMax : n);
}

// Reads one text argument through the shared "modl" argument buffer and
// copies it out before the next read overwrites the buffer.
std::int32_t readModlText(CommandChannel& ch, std::string* out) {
  char* buffer = tokenBuffers().modlArgument;
  const std::int32_t r = readToken(ch, buffer, kTokenBufferSize);
  // out is left untouched when the read fails.
  if (r == kTokenRead) out->assign(buffer);
  return r;
}

// Reads `count` texts; no room is taken before a text has been read, so a
// count larger than the input holds costs nothing.
std::int32_t readModlTexts(CommandChannel& ch, std::int32_t count,
                           std::vector<std::string>* out) {
  // A count of zero or below runs no iterations and reports kTokenRead without reading anything.
  for (std::int32_t i = 0; i < count; ++i) {
    std::string text;
    const std::int32_t r = readModlText(ch, &text);
    // The first failed read ends the loop with its result; the texts read before it stay in out.
    if (r != kTokenRead) return r;
    out->push_back(std::move(text));
  }
  return kTokenRead;
}

std::int32_t readDoubles(CommandChannel& ch, std::int32_t count, std::vector<double>* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    double value = 0.0;
    const std::int32_t r = readDoubleArgument(ch, &value);
    // The first failed read ends the loop with its result; out keeps the values read before it.
    if (r != kTokenRead) return r;
    out->push_back(value);
  }
  return kTokenRead;
}

// The pointers borrow from texts, so texts must outlive the returned vector and must not be
// modified while it is in use.
std::vector<const char*> pointersOf(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  pointers.reserve(texts.size());
  for (const std::string& text : texts) pointers.push_back(text.c_str());
  return pointers;
}

// What a path argument addresses.
enum class PathForm {
  Empty,       // no component
  Plain,       // a block path
  Subtree,     // a block path, ".", "*"
  WholeModel,  // "*" alone
};

struct PathArgument {
  std::string text;
  SplitPath split;
  PathForm form = PathForm::Empty;

  std::int32_t count() const { return split.count(); }
  const char* const* components() const { return split.components.data(); }
  // The block path in front of the final "*" of the subtree form, built from
  // the components so that it splits into exactly those again.
  std::string blockPath() const {
    std::string path;
    // The loop stops one short of the last component, which drops the trailing "*": components R,
    // a, * give "R.a", and "*" alone gives an empty string.
    for (std::int32_t c = 0; c + 1 < count(); ++c) {
      if (c > 0) path += '.';
      path += split.components[static_cast<std::size_t>(c)];
    }
    return path;
  }
};

// Reads the path token; the read's result.
std::int32_t readPath(CommandChannel& ch, PathArgument* path) {
  const std::int32_t r = readModlText(ch, &path->text);
  if (r != kTokenRead) return r;
  path->split = splitDottedPath(path->text.c_str());
  const std::int32_t n = path->split.count();
  // The form depends on the last component: no components give Empty, a last component other than
  // "*" gives Plain, and "*" gives Subtree when a block component precedes it (for example "R.a.*"
  // has 3 components) and WholeModel when it stands alone.
  if (n == 0) {
    path->form = PathForm::Empty;
  } else if (std::strcmp(path->split.last(), "*") != 0) {
    path->form = PathForm::Plain;
  } else {
    path->form = n >= 2 ? PathForm::Subtree : PathForm::WholeModel;
  }
  return kTokenRead;
}

// Writes the success line and the count that precedes the payload lines of the list queries.
void writePayloadCount(CommandChannel& ch, std::int32_t count) {
  replySuccess(ch);
  writeReplyInt(ch, count);
}

std::int32_t succeed(CommandChannel& ch) {
  replySuccess(ch);
  return 1;
}

// --- names and counts -------------------------------------------------------

std::int32_t namesQuery(Simulator& sim, ItemKind kind, bool actualOutputsOnly) {
  // The path is read before the model check, so the argument is consumed even without a model; an
  // empty path is rejected only after that check.
  CommandChannel& ch = *sim.channel;
  PathArgument path;
  const std::int32_t r = readPath(ch, &path);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  if (!modelLoaded(sim)) return replyFailure(ch, msg::kObjectNotExist);
  const ModelDescriptor* tree = sim.modelDescriptor;
  std::vector<std::string> names;
  switch (path.form) {
    case PathForm::Empty:
      return replyFailure(ch, msg::kPathNotValid);
    case PathForm::Plain: {
      // With actualOutputsOnly the plain form uses listActualOutputNames, which takes no kind; a
      // null name from either list is sent as an empty line, so the count still matches the lines.
      const std::vector<const char*> own = actualOutputsOnly
                                               ? listActualOutputNames(tree, path.text.c_str())
                                               : listOwnItemNames(tree, path.text.c_str(), kind);
      for (const char* name : own) names.emplace_back(name != nullptr ? name : "");
      break;
    }
    case PathForm::Subtree:
      // Subtree passes the block path without its trailing "*" and an empty third argument, while
      // the whole-model case passes the root's name in both places.
      names = collectSubtreeItemNames(tree, path.blockPath().c_str(), "", kind);
      break;
    case PathForm::WholeModel:
      // A missing or unnamed root leaves names empty, which still answers success with a count of
      // 0.
      if (const BlockEntry* root = rootBlock(tree); root != nullptr && root->name != nullptr) {
        names = collectSubtreeItemNames(tree, root->name, root->name, kind);
      }
      break;
  }
  writePayloadCount(ch, clampedCount(names.size()));
  for (const std::string& name : names) writeReplyLine(ch, name.c_str());
  return 1;
}

std::int32_t countQuery(Simulator& sim, ItemKind kind) {
  CommandChannel& ch = *sim.channel;
  PathArgument path;
  const std::int32_t r = readPath(ch, &path);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  if (!modelLoaded(sim)) return replyFailure(ch, msg::kObjectNotExist);
  const ModelDescriptor* tree = sim.modelDescriptor;
  // -1 marks "not found"; a branch that leaves the count negative, including a negative result
  // from countOwnItems or sumSubtreeItems, sends the kind's count failure line.
  std::int32_t count = -1;
  switch (path.form) {
    case PathForm::Empty:
      return replyFailure(ch, msg::kPathNotValid);
    case PathForm::Plain:
      count = countOwnItems(tree, path.text.c_str(), kind);
      break;
    case PathForm::Subtree:
      // The block is looked up from all components but the trailing "*": for R.a.* the count is 3,
      // so R and a are used.
      if (const BlockEntry* block = getBlockInfo(tree, path.components(), path.count() - 1)) {
        count = sumSubtreeItems(tree, block, kind);
      }
      break;
    case PathForm::WholeModel:
      // The whole tree from block 0 down: the same items the whole-model
      // name query lists.
      if (const BlockEntry* root = rootBlock(tree)) count = sumSubtreeItems(tree, root, kind);
      break;
  }
  if (count < 0) return replyFailure(ch, messagesOf(kind).count);
  writePayloadCount(ch, count);
  return 1;
}

// --- units and values -------------------------------------------------------

// The current state values of the whole model: the integration workspace's
// newest accepted state once the simulation has been stepped, the start
// state before.
std::vector<double> currentStates(const Simulator& sim) {
  const std::int32_t count = sim.modelDescriptor->stateCount;
  std::vector<double> values(static_cast<std::size_t>(count), 0.0);
  const std::int32_t state = sim.runState.load();
  const IntegratorWorkspace* ws = sim.workspace;
  const double* source = nullptr;
  std::size_t available = 0;
  // The ring's newest row is used only while the run state is ready, running or stopped and the
  // ring's width equals the model's stateCount; otherwise sim.states is read.
  if ((state == kRunReady || state == kRunRunning || state == kRunStopped) && ws != nullptr &&
      ws->stateRing.depth > 0 && ws->stateRing.width == count) {
    source = ws->stateRing.age(0);
    available = static_cast<std::size_t>(ws->stateRing.width);
  } else {
    source = sim.states.data();
    available = sim.states.size();
  }
  // At most the shorter of the two lengths is copied, and positions the source lacks stay 0: with
  // a stateCount of 4 and a 3-entry sim.states, the last value is 0.
  for (std::size_t i = 0; i < values.size() && i < available && source != nullptr; ++i) {
    values[i] = source[i];
  }
  return values;
}

std::int32_t unitsOrValuesQuery(Simulator& sim, ItemKind kind, bool values) {
  CommandChannel& ch = *sim.channel;
  const KindMessages messages = messagesOf(kind);
  // The failure line depends on whether units or values were asked for.
  const char* workerMessage = values ? messages.values : messages.units;
  PathArgument path;
  std::int32_t r = readPath(ch, &path);
  if (r != kTokenRead) return replyReadFailure(ch, r);

  // The plain form takes a count: -1 for all of the block's own items, else
  // that many names.
  std::int32_t k = 0;
  std::vector<std::string> names;
  // The empty form also takes a count, so its names are consumed before the path is rejected.
  const bool takesCount = path.form == PathForm::Plain || path.form == PathForm::Empty;
  if (takesCount) {
    r = readIntArgument(ch, &k);
    if (r != kTokenRead) return replyReadFailure(ch, r);
    // A count of -1 selects the whole block. A count of 0 selects nothing: with no names there are
    // no slots, produced stays 0 and the reply is the worker failure.
    if (k < -1) return replyFailure(ch, msg::kUnableToReadValue);
    if (k >= 0) {
      r = readModlTexts(ch, k, &names);
      if (r != kTokenRead) return replyReadFailure(ch, r);
    }
  }
  if (path.form == PathForm::Empty) return replyFailure(ch, msg::kPathNotValid);

  const ModelDescriptor* tree = modelLoaded(sim) ? sim.modelDescriptor : nullptr;
  // The whole-block forms need their block before anything else.
  const bool wholeBlock = path.form == PathForm::Subtree || k == -1;
  const BlockEntry* block = nullptr;
  if (wholeBlock) {
    // Subtree leaves out the trailing "*" in the lookup; the plain form with k = -1 uses every
    // component.
    const std::int32_t n = path.form == PathForm::Subtree ? path.count() - 1 : path.count();
    block = getBlockInfo(tree, path.components(), n);
    if (block == nullptr) return replyFailure(ch, msg::kNoBlockInfo);
  }
  if (tree == nullptr) return replyFailure(ch, msg::kObjectNotExist);

  if (path.form == PathForm::WholeModel) {
    // The whole-model form serves only state values; a unit query, any other kind, or a model with
    // no states fails.
    if (!values || kind != ItemKind::State || tree->stateCount <= 0) {
      return replyFailure(ch, msg::kObjectNotExist);
    }
    const std::vector<double> states = currentStates(sim);
    writePayloadCount(ch, clampedCount(states.size()));
    for (double v : states) writeReplyDouble(ch, v);
    return 1;
  }

  // Slot j holds the entry selected for it, or null.
  std::vector<const VariableEntry*> slots;
  // Whole-block slots are the block's own items in stored order; named slots start as null and
  // keep slot j aligned with name j.
  if (wholeBlock) {
    const VariableRun own = ownVariables(tree, block, kind);
    for (const VariableEntry& entry : own) slots.push_back(&entry);
  } else {
    slots.assign(names.size(), nullptr);
    const std::vector<const char*> namePointers = pointersOf(names);
    selectNamedItems(tree, getBlockInfo(tree, path.components(), path.count()), kind,
                     clampedCount(names.size()), namePointers.data(), slots.data());
  }
  // From here on, k holds the number of reply entries and no longer the -1 of the whole-block
  // form.
  k = clampedCount(slots.size());

  std::int32_t produced = 0;
  std::vector<double> slotValues(slots.size(), 0.0);
  // For values, a slot counts as produced only when its entry has a value address, and any other
  // slot sends 0.0; for units every selected slot counts.
  for (std::size_t j = 0; j < slots.size(); ++j) {
    const VariableEntry* entry = slots[j];
    if (entry == nullptr) continue;
    if (!values) {
      ++produced;
    } else if (entry->value != nullptr) {
      slotValues[j] = *entry->value;
      ++produced;
    }
  }
  // A whole block counts all of its units, with or without a text.
  if (wholeBlock && !values) produced = k;
  // For example, three names with none matched fail here; with one matched, the reply carries all
  // three slots, the others as 0.0 or as empty lines.
  if (produced < 1) return replyFailure(ch, workerMessage);

  writePayloadCount(ch, k);
  for (std::size_t j = 0; j < slots.size(); ++j) {
    if (values) {
      writeReplyDouble(ch, slotValues[j]);
    } else {
      // A slot the selection did not fill, or an item without a unit text,
      // gives an empty line.
      writeReplyLine(ch, slots[j] != nullptr ? slots[j]->unit : "");
    }
  }
  return 1;
}

// --- stores -------------------------------------------------------------------

// Reads the one token these queries take and ignore; the read's result.
std::int32_t readIgnoredToken(CommandChannel& ch) {
  return readToken(ch, tokenBuffers().modlArgument, kTokenBufferSize);
}

// Shared by the discrete and continuous store queries: countField and getterField are member
// pointers into ModelDescriptor, T is the element type, and write sends one element.
template <typename T, typename Getter, typename Writer>
std::int32_t storeQuery(Simulator& sim, std::int32_t ModelDescriptor::*countField,
                        Getter ModelDescriptor::*getterField, Writer write,
                        const char* failure) {
  CommandChannel& ch = *sim.channel;
  const std::int32_t r = readIgnoredToken(ch);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  if (!modelLoaded(sim)) return replyFailure(ch, failure);
  const ModelDescriptor* model = sim.modelDescriptor;
  const std::int32_t count = model->*countField;
  // A negative count fails; a count of zero answers success with 0 and no lines.
  if (count < 0) return replyFailure(ch, failure);
  // A new array: the query leaves the Simulator's own copy of the store alone.
  std::vector<T> store;
  try {
    // A count too large to allocate turns into the query's failure line instead of an exception.
    store.assign(static_cast<std::size_t>(count), T{});
  } catch (const std::bad_alloc&) {
    return replyFailure(ch, failure);
  }
  // Without a getter, the zero-initialized array is sent as it is, so each element goes out as 0.
  if (count > 0 && model->*getterField != nullptr) (model->*getterField)(store.data());
  writePayloadCount(ch, count);
  for (const T& value : store) write(ch, value);
  return 1;
}

// --- modifications ------------------------------------------------------------

enum class Target { Input, Parameter, StateValue, StateInit };

// Both state targets act on state items; the trailing return covers values outside the
// enumerators.
ItemKind kindOf(Target target) {
  switch (target) {
    case Target::Input: return ItemKind::Input;
    case Target::Parameter: return ItemKind::Parameter;
    case Target::StateValue:
    case Target::StateInit: return ItemKind::State;
  }
  return ItemKind::Parameter;
}

const char* failureOf(Target target) {
  switch (target) {
    case Target::Input: return "error occured: to inputValues.";
    case Target::Parameter: return "error occured: to setParamValues.";
    case Target::StateValue: return "error occured: to setStateValues.";
    case Target::StateInit: return "error occured: to setStateInitValues.";
  }
  return msg::kUnableToReadValue;
}

// The whole external input vector for the next output step: the first
// inputCount of the 2 * inputCount values.
std::int32_t overrideInputs(Simulator& sim, const std::vector<double>& values) {
  CommandChannel& ch = *sim.channel;
  const std::int64_t inputCount = sim.modelDescriptor->inputCount;
  // The value count must be exactly twice inputCount: with 3 inputs, 6 values are needed, and only
  // the first 3 are stored.
  if (inputCount <= 0 || static_cast<std::int64_t>(values.size()) != 2 * inputCount) {
    return replyFailure(ch, msg::kObjectNotExist);
  }
  // The copy is also limited to the length of sim.inputs.
  for (std::size_t i = 0; i < static_cast<std::size_t>(inputCount) && i < sim.inputs.size(); ++i) {
    sim.inputs[i] = values[i];
  }
  // The flag is raised only after the inputs have been written.
  sim.inputsOverridden.store(1);
  return succeed(ch);
}

std::int32_t modify(Simulator& sim, Target target) {
  CommandChannel& ch = *sim.channel;
  PathArgument path;
  std::int32_t r = readPath(ch, &path);
  std::int32_t k = 0;
  // The count is read only when the path was read, and each later read is skipped once one has
  // failed, so r carries the first failure.
  if (r == kTokenRead) r = readIntArgument(ch, &k);
  // Every argument is read before anything changes. A negative count has
  // nothing to follow it and stores nothing.
  const bool named = path.form == PathForm::Plain || path.form == PathForm::Empty;
  std::vector<std::string> names;
  std::vector<double> values;
  // Named forms read k names and then k values; star forms read only k values.
  if (r == kTokenRead && k > 0 && named) r = readModlTexts(ch, k, &names);
  if (r == kTokenRead && k > 0) r = readDoubles(ch, k, &values);
  if (r != kTokenRead) return replyReadFailure(ch, r);

  if (!modelLoaded(sim)) return replyFailure(ch, msg::kObjectNotExist);
  if (path.form == PathForm::Empty) return replyFailure(ch, msg::kPathNotValid);
  // R.* (Subtree with two components) is the whole-input override and is accepted only for inputs;
  // other targets fail here.
  if (path.form == PathForm::Subtree && path.count() == 2) {
    if (target != Target::Input) return replyFailure(ch, msg::kObjectNotExist);
    return overrideInputs(sim, values);
  }

  const ModelDescriptor* tree = sim.modelDescriptor;
  const ItemKind kind = kindOf(target);
  // Entry j receives value j.
  std::vector<const VariableEntry*> items;
  const BlockEntry* block = nullptr;
  // Named form: items is cut to the number selectNamedItems reports as matched, and value j goes
  // to items[j].
  if (named) {
    block = getBlockInfo(tree, path.components(), path.count());
    items.assign(names.size(), nullptr);
    const std::vector<const char*> namePointers = pointersOf(names);
    const std::int32_t matched = selectNamedItems(tree, block, kind, clampedCount(names.size()),
                                                  namePointers.data(), items.data());
    items.resize(static_cast<std::size_t>(matched));
  } else {
    // Star form: the block comes from all components but the final "*" (zero components for "*"
    // alone), and up to as many items are selected as values were given.
    block = selectionBlock(tree, path.components(), path.count() - 1);
    items = selectWholeBlock(tree, block, kind, clampedCount(values.size()));
  }

  // The Simulator's copies that a value also goes into.
  const bool blockZero = path.count() <= 1;
  const VariableRun own = ownVariables(tree, block, kind);
  std::int32_t stored = 0;
  for (std::size_t j = 0; j < items.size() && j < values.size(); ++j) {
    const VariableEntry* entry = items[j];
    const double v = values[j];
    // Items without a value address are skipped, except by the named form
    // of "stat" "init", which does not write through it.
    if (entry->value == nullptr && !(target == Target::StateInit && named)) continue;
    switch (target) {
      case Target::Input: {
        *entry->value = v;
        // position is the item's index among the block's own inputs; it is mirrored only when it
        // lies inside both the model's input count and sim.inputs.
        const std::ptrdiff_t position = entry - own.first;
        if (blockZero && position < tree->inputCount &&
            static_cast<std::size_t>(position) < sim.inputs.size()) {
          sim.inputs[static_cast<std::size_t>(position)] = v;
        }
        ++stored;
        break;
      }
      case Target::Parameter:
      case Target::StateValue:
        *entry->value = v;
        ++stored;
        break;
      case Target::StateInit: {
        // position is the item's index in the model's flat state array; this target writes only
        // sim.states and not through the entry.
        const std::ptrdiff_t position = entry - tree->states;
        if (position >= 0 && position < tree->stateCount &&
            static_cast<std::size_t>(position) < sim.states.size()) {
          sim.states[static_cast<std::size_t>(position)] = v;
          ++stored;
        }
        break;
      }
    }
  }
  // Nothing stored means failure, for example when no named item matched or the count was zero or
  // negative.
  if (stored < 1) return replyFailure(ch, failureOf(target));
  return succeed(ch);
}

}  // namespace

// --- handlers -------------------------------------------------------------------

std::int32_t cmdModlInfoNameMain(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  // The descriptor's name is the single payload line.
  if (!modelLoaded(sim)) return replyFailure(ch, kNameMainFailed);
  replySuccess(ch);
  writeReplyLine(ch, sim.modelDescriptor->name);
  return 1;
}

std::int32_t cmdModlInfoNameChan(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  std::string file;
  const std::int32_t r = readModlText(ch, &file);
  if (r != kTokenRead) return replyReadFailure(ch, r);
  // The reader stops at the first INFO block it cannot read; the reply then
  // counts the names it did read, so that the count always matches the lines
  // that follow it.
  std::vector<std::string> names;
  // The open, the comment read and the counts read must all succeed before any INFO block is read,
  // and an opened file is always closed; valueCount, the block paths and the units are read but
  // not sent.
  if (openAsciiIoInput(file.c_str()) == kFileOk) {
    std::optional<std::string> comment;
    std::int32_t channelCount = 0;
    std::int32_t valueCount = 0;
    if (readAsciiIoComment(comment) == kFileOk &&
        readAsciiIoCounts(&channelCount, &valueCount) == kFileOk) {
      char blockPath[kMaxInfoText + 1];
      char name[kMaxInfoText + 1];
      char unit[kMaxInfoText + 1];
      for (std::int32_t c = 0; c < channelCount; ++c) {
        if (readAsciiIoInfo(blockPath, name, unit) != kFileOk) break;
        names.emplace_back(name);
      }
    }
    closeAsciiIoInput();
  }
  // A file that cannot be opened and a file with no readable names give the same failure line.
  if (names.empty()) return replyFailure(ch, kNameChanFailed);
  writePayloadCount(ch, clampedCount(names.size()));
  for (const std::string& name : names) writeReplyLine(ch, name.c_str());
  return 1;
}

template <ItemKind Kind>
std::int32_t cmdModlInfoNames(Simulator& sim) {
  return namesQuery(sim, Kind, false);
}

template <ItemKind Kind>
std::int32_t cmdModlInfoCount(Simulator& sim) {
  return countQuery(sim, Kind);
}

template <ItemKind Kind>
std::int32_t cmdModlInfoUnits(Simulator& sim) {
  return unitsOrValuesQuery(sim, Kind, false);
}

template <ItemKind Kind>
std::int32_t cmdModlInfoValues(Simulator& sim) {
  return unitsOrValuesQuery(sim, Kind, true);
}

// Names and counts are instantiated for all five kinds including Subsystem; units and values only
// for the other four.
template std::int32_t cmdModlInfoNames<ItemKind::Subsystem>(Simulator&);
template std::int32_t cmdModlInfoNames<ItemKind::Parameter>(Simulator&);
template std::int32_t cmdModlInfoNames<ItemKind::Input>(Simulator&);
template std::int32_t cmdModlInfoNames<ItemKind::Output>(Simulator&);
template std::int32_t cmdModlInfoNames<ItemKind::State>(Simulator&);
template std::int32_t cmdModlInfoCount<ItemKind::Subsystem>(Simulator&);
template std::int32_t cmdModlInfoCount<ItemKind::Parameter>(Simulator&);
template std::int32_t cmdModlInfoCount<ItemKind::Input>(Simulator&);
template std::int32_t cmdModlInfoCount<ItemKind::Output>(Simulator&);
template std::int32_t cmdModlInfoCount<ItemKind::State>(Simulator&);
template std::int32_t cmdModlInfoUnits<ItemKind::Parameter>(Simulator&);
template std::int32_t cmdModlInfoUnits<ItemKind::Input>(Simulator&);
template std::int32_t cmdModlInfoUnits<ItemKind::Output>(Simulator&);
template std::int32_t cmdModlInfoUnits<ItemKind::State>(Simulator&);
template std::int32_t cmdModlInfoValues<ItemKind::Parameter>(Simulator&);
template std::int32_t cmdModlInfoValues<ItemKind::Input>(Simulator&);
template std::int32_t cmdModlInfoValues<ItemKind::Output>(Simulator&);
template std::int32_t cmdModlInfoValues<ItemKind::State>(Simulator&);

// Reuses the name query with the output kind, which switches the plain form to
// listActualOutputNames.
std::int32_t cmdModlInfoOutpActu(Simulator& sim) { return namesQuery(sim, ItemKind::Output, true); }

// discreteStoreCount and get_s give int32 elements, each sent with writeReplyInt.
std::int32_t cmdModlInfoDiscValu(Simulator& sim) {
  return storeQuery<std::int32_t>(
      sim, &ModelDescriptor::discreteStoreCount, &ModelDescriptor::get_s,
      [](CommandChannel& ch, std::int32_t v) { writeReplyInt(ch, v); }, kDiscValuFailed);
}

// continuousStoreCount and get_q0 give double elements, each sent with writeReplyDouble.
std::int32_t cmdModlInfoStorValu(Simulator& sim) {
  return storeQuery<double>(
      sim, &ModelDescriptor::continuousStoreCount, &ModelDescriptor::get_q0,
      [](CommandChannel& ch, double v) { writeReplyDouble(ch, v); }, kStorValuFailed);
}

std::int32_t cmdModlInfoCuti(Simulator& sim) {
  CommandChannel& ch = *sim.channel;
  // Unlike cmdExecInfoSimt, the current time is reported only once a start time has been set.
  if ((sim.configFlags & kStartTimeSet) == 0) return replyFailure(ch, msg::kObjectNotExist);
  replySuccess(ch);
  writeReplyDouble(ch, sim.time);
  return 1;
}

// The four modification commands differ only in their target, which decides the item kind, the
// failure line and where each value is written.
std::int32_t cmdModlModiInpu(Simulator& sim) { return modify(sim, Target::Input); }
std::int32_t cmdModlModiPara(Simulator& sim) { return modify(sim, Target::Parameter); }
std::int32_t cmdModlModiStatValu(Simulator& sim) { return modify(sim, Target::StateValue); }
std::int32_t cmdModlModiStatInit(Simulator& sim) { return modify(sim, Target::StateInit); }

}  // namespace kinetra
