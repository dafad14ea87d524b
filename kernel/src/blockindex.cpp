/*
 * Resolves dotted names against a model descriptor whose block table forms a tree rooted at block
 * 0. Each block holds runs (a first index and a count) into the blocks table for its children and
 * into the parameter, input, output and state tables for its own variables. Every run is checked
 * against its table's length before use, and a run that does not fit is treated as empty. Paths
 * are split into components that point into the split's own copy of the text, then matched from
 * the root downward. buildBlockIndex numbers the leaf blocks depth-first, and the leaf lookups
 * read that numbering.
 */
#include "blockindex.h"

#include <cstring>

namespace kinetra {
namespace {

// Plug-in names are compared byte for byte; a missing name equals nothing
// but the empty text.
const char* textOf(const char* text) { return text != nullptr ? text : ""; }
bool sameName(const char* a, const char* b) { return std::strcmp(textOf(a), textOf(b)) == 0; }

// Every lookup first needs this: a descriptor with a non-empty block table, whose block 0 is taken
// as the root.
bool hasBlocks(const ModelDescriptor* tree) {
  return tree != nullptr && tree->blocks != nullptr && tree->blockCount > 0;
}

// Subsystems have no variable table, because their runs index the block table itself.
const VariableEntry* tableOf(const ModelDescriptor* tree, ItemKind kind) {
  switch (kind) {
    case ItemKind::Parameter: return tree->parameters;
    case ItemKind::Input: return tree->inputs;
    case ItemKind::Output: return tree->outputs;
    case ItemKind::State: return tree->states;
    case ItemKind::Subsystem: break;
  }
  return nullptr;
}

// A run covers `count` consecutive entries starting at `first` in its kind's table.
struct RunFields {
  std::int32_t count;
  std::int32_t first;
};

RunFields runFields(const BlockEntry& block, ItemKind kind) {
  switch (kind) {
    case ItemKind::Subsystem: return {block.childCount, block.firstChild};
    case ItemKind::Parameter: return {block.parameterCount, block.firstParameter};
    case ItemKind::Input: return {block.inputCount, block.firstInput};
    case ItemKind::Output: return {block.outputCount, block.firstOutput};
    case ItemKind::State: return {block.stateCount, block.firstState};
  }
  return {0, 0};
}

// The kind's table length: the block table's row count, the descriptor's
// state count, or the sum of the kind's counts over all blocks.
std::int64_t lengthOf(const ModelDescriptor* tree, ItemKind kind) {
  if (!hasBlocks(tree)) return 0;
  if (kind == ItemKind::Subsystem) return tree->blockCount;
  if (tableOf(tree, kind) == nullptr) return 0;
  // States take the descriptor's own count; the other kinds sum their per-block counts, skipping
  // negative ones. For example, output counts 2, -1 and 3 give a length of 5.
  if (kind == ItemKind::State) return tree->stateCount > 0 ? tree->stateCount : 0;
  std::int64_t sum = 0;
  for (std::int32_t b = 0; b < tree->blockCount; ++b) {
    const std::int32_t count = runFields(tree->blocks[b], kind).count;
    if (count > 0) sum += count;
  }
  // Clamping keeps the later narrowing in tableLength from overflowing.
  return sum > INT32_MAX ? INT32_MAX : sum;
}

// The block's own run of `kind` after checking it against the table length:
// a run that does not fit is empty.
RunFields checkedRun(const BlockEntry& block, ItemKind kind, std::int64_t length) {
  const RunFields run = runFields(block, kind);
  if (run.count <= 0 || run.first < 0) return {0, 0};
  // The sum is taken in 64 bits so a large `first` cannot wrap. For example, first 3 and count 4
  // against length 6 give 7 > 6, so the run is empty.
  if (static_cast<std::int64_t>(run.first) + run.count > length) return {0, 0};
  return run;
}

RunFields checkedRun(const ModelDescriptor* tree, const BlockEntry& block, ItemKind kind) {
  return checkedRun(block, kind, lengthOf(tree, kind));
}

// Follows components[1..n) down from block 0; the first component has been
// matched by the caller. Returns the block number or -1.
std::int32_t descend(const ModelDescriptor* tree, const char* const* components, std::int32_t n) {
  std::int32_t current = 0;
  for (std::int32_t c = 1; c < n; ++c) {
    // The checked run keeps every child index inside the block table.
    const RunFields children = checkedRun(tree, tree->blocks[current], ItemKind::Subsystem);
    std::int32_t next = -1;
    for (std::int32_t i = 0; i < children.count; ++i) {
      // When siblings share a name, the first one in run order wins.
      if (sameName(tree->blocks[children.first + i].name, components[c])) {
        next = children.first + i;
        break;
      }
    }
    if (next < 0) return -1;
    current = next;
  }
  return current;
}

std::int32_t resolveBlock(const ModelDescriptor* tree, const char* const* components,
                          std::int32_t n, bool starIsRoot) {
  if (!hasBlocks(tree) || components == nullptr || n < 1) return -1;
  // A "*" root is only accepted when findBlockInIndex asks for it; getBlockInfo needs the root's
  // exact name.
  const bool root = sameName(components[0], tree->blocks[0].name) ||
                    (starIsRoot && std::strcmp(textOf(components[0]), "*") == 0);
  if (!root) return -1;
  return descend(tree, components, n);
}

const BlockEntry* blockOfPath(const ModelDescriptor* tree, const char* path) {
  // The returned pointer points into the tree, not into `split`, so it stays valid after `split`
  // is destroyed.
  const SplitPath split = splitDottedPath(path);
  return getBlockInfo(tree, split);
}

// Numbers leaves depth-first in child order, taking numbers from `next`. The `visited` flags stop
// a block reached twice, through shared children or a cycle, from being numbered twice.
void numberLeaves(const ModelDescriptor* tree, std::int32_t block, BlockIndex& index,
                  std::int32_t& next, std::vector<char>& visited) {
  if (visited[block]) return;
  visited[block] = 1;
  const RunFields children = checkedRun(tree, tree->blocks[block], ItemKind::Subsystem);
  // The raw childCount decides what a leaf is. A block with a non-zero childCount whose child run
  // fails the check is marked -1 and has no leaves beneath it.
  if (tree->blocks[block].childCount == 0) {
    // leafSlots counts exactly the blocks without children, so every leaf,
    // visited once, has its slot.
    if (next < index.leafSlots) {
      index.leafNumber[block] = next;
      index.blockOfLeaf[next] = block;
      ++next;
    }
    return;
  }
  // Interior blocks get no leaf number.
  index.leafNumber[block] = -1;
  for (std::int32_t i = 0; i < children.count; ++i) {
    numberLeaves(tree, children.first + i, index, next, visited);
  }
}

// Adds the block's own checked count to its children's sums. The `visited` flags keep a block
// reached twice from being counted twice, and `length` is computed once by the caller.
std::int64_t sumSubtree(const ModelDescriptor* tree, std::int32_t block, ItemKind kind,
                        std::int64_t length, std::vector<char>& visited) {
  if (visited[block]) return 0;
  visited[block] = 1;
  std::int64_t sum = checkedRun(tree->blocks[block], kind, length).count;
  const RunFields children = checkedRun(tree, tree->blocks[block], ItemKind::Subsystem);
  for (std::int32_t i = 0; i < children.count; ++i) {
    sum += sumSubtree(tree, children.first + i, kind, length, visited);
  }
  return sum;
}

// An empty prefix adds no leading dot: "" and "a" give "a", while "m" and "a" give "m.a".
std::string joined(const std::string& prefix, const char* name) {
  if (prefix.empty()) return textOf(name);
  return prefix + "." + textOf(name);
}

// Lists the block's own items before descending into each child, with the child's name appended to
// the prefix. For example, prefix "m", own output "y" and child "c" with output "z" give "m.y"
// then "m.c.z". For the Subsystem kind, the own run is the children themselves.
void collect(const ModelDescriptor* tree, std::int32_t block, const std::string& prefix,
             ItemKind kind, std::vector<std::string>& out, std::vector<char>& visited) {
  if (visited[block]) return;
  visited[block] = 1;
  const BlockEntry& entry = tree->blocks[block];
  const RunFields own = checkedRun(tree, entry, kind);
  for (std::int32_t i = 0; i < own.count; ++i) {
    const char* name = kind == ItemKind::Subsystem ? tree->blocks[own.first + i].name
                                                   : tableOf(tree, kind)[own.first + i].name;
    out.push_back(joined(prefix, name));
  }
  const RunFields children = checkedRun(tree, entry, ItemKind::Subsystem);
  for (std::int32_t i = 0; i < children.count; ++i) {
    const std::int32_t child = children.first + i;
    collect(tree, child, joined(prefix, tree->blocks[child].name), kind, out, visited);
  }
}

}  // namespace

std::unique_ptr<BlockIndex> buildBlockIndex(const ModelDescriptor* tree) {
  if (tree == nullptr) return nullptr;
  auto index = std::make_unique<BlockIndex>();
  index->tree = tree;
  // A descriptor without blocks still gets slot 0, so leaf slot 0 always exists.
  if (!hasBlocks(tree)) {
    index->leafSlots = 1;
    index->blockOfLeaf.assign(1, 0);
    return index;
  }
  std::int32_t leaves = 0;
  for (std::int32_t b = 0; b < tree->blockCount; ++b) {
    if (tree->blocks[b].childCount == 0) ++leaves;
  }
  // Slot 0 is kept for the root, so leaves take slots 1..leaves. For example, a root with children
  // A (a leaf) and B (whose only child C is a leaf) gives leafSlots 3, A = 1, C = 2, B = -1 and
  // the root 0.
  index->leafSlots = leaves + 1;
  index->leafNumber.assign(tree->blockCount, 0);
  index->blockOfLeaf.assign(index->leafSlots, 0);
  std::int32_t next = 1;
  std::vector<char> visited(tree->blockCount, 0);
  numberLeaves(tree, 0, *index, next, visited);
  // The root is forced to 0 after numbering. A root without children first gets leaf 1, and
  // blockOfLeaf[1] keeps naming it.
  index->leafNumber[0] = 0;
  index->blockOfLeaf[0] = 0;
  return index;
}

// Copies the text with its terminator and turns the separating dots into terminators. For example,
// "a.b.c" gives the three components "a", "b" and "c". The components point into `split.text`, so
// they are only valid while that buffer is neither cleared nor reallocated.
SplitPath splitDottedPath(const char* path) {
  SplitPath split;
  const char* source = textOf(path);
  const std::size_t length = std::strlen(source);
  split.text.assign(source, source + length + 1);
  char* text = split.text.data();
  std::int32_t pieces = 0;
  std::size_t i = 0;
  while (i < length) {
    if (text[i] == '.') {
      ++i;
      continue;
    }
    ++pieces;
    while (i < length && text[i] != '.') ++i;
    if (i < length) text[i++] = '\0';
  }
  if (text[0] == '\0') return split;  // an empty path has no components
  const std::int32_t n = pieces > 0 ? pieces : 1;
  // Every piece but possibly the last ends in a terminator, so the n
  // components found this way all start inside the copy.
  const char* component = text;
  for (std::int32_t k = 0; k < n; ++k) {
    split.components.push_back(component);
    component += std::strlen(component) + 1;
  }
  return split;
}

void freeSplitPath(SplitPath& split) {
  split.components.clear();
  split.text.clear();
}

// Needs the root's exact name as the first component. Zero components resolve to no block.
const BlockEntry* getBlockInfo(const ModelDescriptor* tree, const char* const* components,
                               std::int32_t n) {
  const std::int32_t block = resolveBlock(tree, components, n, false);
  return block < 0 ? nullptr : &tree->blocks[block];
}

const BlockEntry* getBlockInfo(const ModelDescriptor* tree, const SplitPath& split) {
  return getBlockInfo(tree, split.components.data(), split.count());
}

// Unlike getBlockInfo, an empty selection means the root instead of no block.
const BlockEntry* selectionBlock(const ModelDescriptor* tree, const char* const* components,
                                 std::int32_t n) {
  if (n == 0) return hasBlocks(tree) ? &tree->blocks[0] : nullptr;
  return getBlockInfo(tree, components, n);
}

std::int32_t findBlockInIndex(const ModelDescriptor* tree, const char* path) {
  const SplitPath split = splitDottedPath(path);
  return resolveBlock(tree, split.components.data(), split.count(), true);
}

// Returns a leaf's number (1 and up), 0 for the root, and -1 for interior blocks or unknown paths.
// The size check also covers indexes built without blocks, whose leafNumber is empty.
std::int32_t getSystemNumber(const BlockIndex* index, const char* path) {
  if (index == nullptr) return -1;
  const std::int32_t block = findBlockInIndex(index->tree, path);
  if (block < 0 || block >= static_cast<std::int32_t>(index->leafNumber.size())) return -1;
  return index->leafNumber[block];
}

// Maps the leaf slot back to its block and returns the 1-based position of the first own output
// with that name. Slot 0 searches the root's outputs.
std::int32_t getOutputNumber(const BlockIndex* index, std::int32_t leaf, const char* name) {
  if (index == nullptr || leaf < 0 || leaf >= index->leafSlots) return -1;
  const ModelDescriptor* tree = index->tree;
  if (!hasBlocks(tree)) return -1;
  const VariableRun outputs =
      ownVariables(tree, &tree->blocks[index->blockOfLeaf[leaf]], ItemKind::Output);
  for (std::int32_t i = 0; i < outputs.count; ++i) {
    if (sameName(outputs.first[i].name, name)) return i + 1;
  }
  return -1;
}

// The last component names the variable and the rest names its block. For example, "m.c.x" looks
// up "x" in block "m.c". A one-component path resolves to no block and so returns null. The first
// match wins, in the order parameters, inputs, outputs, states.
const VariableEntry* findVariableEntry(const ModelDescriptor* tree, const char* variablePath) {
  const SplitPath split = splitDottedPath(variablePath);
  const std::int32_t n = split.count();
  if (n == 0) return nullptr;
  const BlockEntry* block = getBlockInfo(tree, split.components.data(), n - 1);
  if (block == nullptr) return nullptr;
  for (ItemKind kind : {ItemKind::Parameter, ItemKind::Input, ItemKind::Output, ItemKind::State}) {
    for (const VariableEntry& entry : ownVariables(tree, block, kind)) {
      if (sameName(entry.name, split.last())) return &entry;
    }
  }
  return nullptr;
}

double* findVariableValue(const ModelDescriptor* tree, const char* variablePath) {
  const VariableEntry* entry = findVariableEntry(tree, variablePath);
  return entry != nullptr ? entry->value : nullptr;
}

const char* findVariableUnit(const ModelDescriptor* tree, const char* variablePath) {
  const VariableEntry* entry = findVariableEntry(tree, variablePath);
  return entry != nullptr ? entry->unit : nullptr;
}

std::int32_t findInputEntries(const ModelDescriptor* tree, const char* const* components,
                              std::int32_t n, std::int32_t k, const char* const* names,
                              const VariableEntry** result) {
  // An unresolved block yields an empty run, so the result is 0 matches.
  return selectNamedItems(tree, getBlockInfo(tree, components, n), ItemKind::Input, k, names,
                          result);
}

std::int32_t findOutputEntries(const ModelDescriptor* tree, const char* const* components,
                               std::int32_t n, std::int32_t k, const char* const* names,
                               const VariableEntry** result) {
  return selectNamedItems(tree, getBlockInfo(tree, components, n), ItemKind::Output, k, names,
                          result);
}

// Returns -1 for an unknown path, which is distinct from 0 for a block with an empty or invalid
// run.
std::int32_t countOwnItems(const ModelDescriptor* tree, const char* path, ItemKind kind) {
  const BlockEntry* block = blockOfPath(tree, path);
  if (block == nullptr) return -1;
  return checkedRun(tree, *block, kind).count;
}

std::int32_t sumSubtreeItems(const ModelDescriptor* tree, const BlockEntry* block, ItemKind kind) {
  // A block pointer outside this tree's table gives 0.
  const std::int32_t start = blockNumber(tree, block);
  if (start < 0) return 0;
  std::vector<char> visited(tree->blockCount, 0);
  const std::int64_t sum = sumSubtree(tree, start, kind, lengthOf(tree, kind), visited);
  return sum > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(sum);
}

std::int32_t tableLength(const ModelDescriptor* tree, ItemKind kind) {
  return static_cast<std::int32_t>(lengthOf(tree, kind));
}

std::vector<const char*> listOwnItemNames(const ModelDescriptor* tree, const char* path,
                                          ItemKind kind) {
  std::vector<const char*> names;
  const BlockEntry* block = blockOfPath(tree, path);
  if (block == nullptr) return names;
  const RunFields own = checkedRun(tree, *block, kind);
  for (std::int32_t i = 0; i < own.count; ++i) {
    names.push_back(kind == ItemKind::Subsystem ? tree->blocks[own.first + i].name
                                                : tableOf(tree, kind)[own.first + i].name);
  }
  return names;
}

// Keeps only the outputs that have a value pointer set.
std::vector<const char*> listActualOutputNames(const ModelDescriptor* tree, const char* path) {
  std::vector<const char*> names;
  const BlockEntry* block = blockOfPath(tree, path);
  if (block == nullptr) return names;
  for (const VariableEntry& entry : ownVariables(tree, block, ItemKind::Output)) {
    if (entry.value != nullptr) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string> collectSubtreeItemNames(const ModelDescriptor* tree, const char* path,
                                                 const char* prefix, ItemKind kind) {
  std::vector<std::string> names;
  // The names carry `prefix`, not `path`. An unknown path gives an empty list, since blockNumber
  // rejects null.
  const std::int32_t start = blockNumber(tree, blockOfPath(tree, path));
  if (start < 0) return names;
  std::vector<char> visited(tree->blockCount, 0);
  collect(tree, start, textOf(prefix), kind, names, visited);
  return names;
}

// Gives a view of the checked run inside the kind's table, or an empty run for subsystems and
// unresolved blocks.
VariableRun ownVariables(const ModelDescriptor* tree, const BlockEntry* block, ItemKind kind) {
  if (block == nullptr || kind == ItemKind::Subsystem || !hasBlocks(tree)) return {};
  const VariableEntry* table = tableOf(tree, kind);
  const RunFields run = checkedRun(tree, *block, kind);
  if (table == nullptr || run.count == 0) return {};
  return {table + run.first, run.count};
}

std::int32_t blockNumber(const ModelDescriptor* tree, const BlockEntry* block) {
  if (!hasBlocks(tree) || block == nullptr) return -1;
  // Only pointers into this tree's own block table have a number.
  if (block < tree->blocks || block >= tree->blocks + tree->blockCount) return -1;
  return static_cast<std::int32_t>(block - tree->blocks);
}

std::vector<const VariableEntry*> selectWholeBlock(const ModelDescriptor* tree,
                                                   const BlockEntry* block, ItemKind kind,
                                                   std::int32_t k) {
  std::vector<const VariableEntry*> selected;
  const VariableRun own = ownVariables(tree, block, kind);
  // All or nothing: entries are returned only when `k` equals the block's own count.
  if (block == nullptr || k != own.count) return selected;
  for (const VariableEntry& entry : own) selected.push_back(&entry);
  return selected;
}

// Walks the block's entries once and advances through `names` only on a match, so the names must
// appear in table order. For example, outputs [a, b, c] with names [c, a] match c, never see a
// again, and return 1. Only result[0..return) are written.
std::int32_t selectNamedItems(const ModelDescriptor* tree, const BlockEntry* block, ItemKind kind,
                              std::int32_t k, const char* const* names,
                              const VariableEntry** result) {
  if (k <= 0 || names == nullptr) return 0;
  std::int32_t cursor = 0;
  for (const VariableEntry& entry : ownVariables(tree, block, kind)) {
    if (cursor >= k) break;
    if (sameName(entry.name, names[cursor])) {
      if (result != nullptr) result[cursor] = &entry;
      ++cursor;
    }
  }
  return cursor;
}

}  // namespace kinetra
