// The block tree of a loaded model: dotted block paths, lookups of blocks and
// variables, and the leaf numbering used by the experiment description.
//
// Every operation reads the plug-in's tables in place (the "tree": the
// descriptor's blockCount, blocks, parameters, inputs, outputs and states).
// Nothing here writes into them. Every address or text returned points into
// the plug-in and is valid only while that plug-in stays loaded.
//
// Table indices come from the plug-in and are never trusted: a run of entries
// (first, count) that does not lie inside its table is treated as empty, a
// run of children outside the block table as no children, and every walk
// over the tree visits each block at most once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model_interface.h"

namespace kinetra {

// One kind of a block's own items: its child blocks or one of its four runs
// of variable entries.
enum class ItemKind : std::int32_t { Subsystem, Parameter, Input, Output, State };

// Leaf numbering over one model's block tree, built once per model load.
struct BlockIndex {
  const ModelDescriptor* tree = nullptr;
  // Per block: its leaf number (1, 2, ... in depth-first order) when it has
  // no children, -1 when it has; always 0 for block 0.
  std::vector<std::int32_t> leafNumber;
  // Number of blocks without children, plus 1.
  std::int32_t leafSlots = 0;
  // Per leaf number, the index of its block; entry 0 names block 0.
  std::vector<std::int32_t> blockOfLeaf;
};

// A path text cut at its dots. `components` point into `text`, an owned copy
// of the path (a vector, so that moving a SplitPath keeps them valid).
struct SplitPath {
  std::vector<char> text;
  std::vector<const char*> components;
  std::int32_t count() const { return static_cast<std::int32_t>(components.size()); }
  const char* last() const { return components.empty() ? nullptr : components.back(); }
};

// Null for a null tree.
std::unique_ptr<BlockIndex> buildBlockIndex(const ModelDescriptor* tree);

// Cuts a copy of `path` into its components. Pieces are the non-empty runs
// between dots; the dot that ends a piece becomes a terminator, so a trailing
// dot is ignored, a leading dot stays in the first component and a doubled
// dot becomes part of the next one. An empty (or null) path gives 0
// components.
SplitPath splitDottedPath(const char* path);
// Kept for callers that release split paths explicitly; a SplitPath owns its
// memory, so this only empties it.
void freeSplitPath(SplitPath& split);

// The block that components[0..n) name, starting at block 0 (whose name must
// be the first component), or null. "*" is not special here.
const BlockEntry* getBlockInfo(const ModelDescriptor* tree, const char* const* components,
                               std::int32_t n);
const BlockEntry* getBlockInfo(const ModelDescriptor* tree, const SplitPath& split);
// The block of a selection: block 0 when there are no components, else as
// getBlockInfo.
const BlockEntry* selectionBlock(const ModelDescriptor* tree, const char* const* components,
                                 std::int32_t n);

// Index of the block that `path` names (the first component may also be "*",
// standing for block 0), or -1.
std::int32_t findBlockInIndex(const ModelDescriptor* tree, const char* path);
// The leaf number of the block `path` names (0 for block 0, -1 for an inner
// block or no block).
std::int32_t getSystemNumber(const BlockIndex* index, const char* path);
// 1-based position of `name` among the own outputs of the block with leaf
// number `leaf`, or -1.
std::int32_t getOutputNumber(const BlockIndex* index, std::int32_t leaf, const char* name);

// A variable path is a block path, ".", and a variable name. The block's own
// parameters, inputs, outputs and states are searched in this order; the
// first entry of that name wins. Null when there is no such entry.
const VariableEntry* findVariableEntry(const ModelDescriptor* tree, const char* variablePath);
double* findVariableValue(const ModelDescriptor* tree, const char* variablePath);
const char* findVariableUnit(const ModelDescriptor* tree, const char* variablePath);

// Named selection over the own inputs (outputs) of the block of
// components[0..n): `names` must follow table order; match j stores the entry
// in result[j]. Returns the number of names matched.
std::int32_t findInputEntries(const ModelDescriptor* tree, const char* const* components,
                              std::int32_t n, std::int32_t k, const char* const* names,
                              const VariableEntry** result);
std::int32_t findOutputEntries(const ModelDescriptor* tree, const char* const* components,
                               std::int32_t n, std::int32_t k, const char* const* names,
                               const VariableEntry** result);

// The block's own count of `kind` (0 when the block's run lies outside its
// table), or -1 when `path` names no block.
std::int32_t countOwnItems(const ModelDescriptor* tree, const char* path, ItemKind kind);
// Own count plus the counts of all descendants.
std::int32_t sumSubtreeItems(const ModelDescriptor* tree, const BlockEntry* block, ItemKind kind);
// The kind's count summed over the whole block table (for states the
// descriptor's stateCount): the length of the kind's table.
std::int32_t tableLength(const ModelDescriptor* tree, ItemKind kind);

// Names of the block's own items, in table order (the plug-in's texts, not
// copies); empty when `path` names no block.
std::vector<const char*> listOwnItemNames(const ModelDescriptor* tree, const char* path,
                                          ItemKind kind);
// Names of the block's own outputs whose value address is not null.
std::vector<const char*> listActualOutputNames(const ModelDescriptor* tree, const char* path);
// Names of the items of the block `path` names and of its whole subtree:
// own items first, then each child's collection in table order. Each name is
// prefixed by `prefix` and "." (bare when the prefix is empty), a child's
// items by the child's name as well. Empty when `path` names no block.
std::vector<std::string> collectSubtreeItemNames(const ModelDescriptor* tree, const char* path,
                                                 const char* prefix, ItemKind kind);

// The block's own variable entries of `kind` (not Subsystem) as a run; an
// empty run when it lies outside its table.
struct VariableRun {
  const VariableEntry* first = nullptr;
  std::int32_t count = 0;
  const VariableEntry* begin() const { return first; }
  const VariableEntry* end() const { return first + count; }
};
VariableRun ownVariables(const ModelDescriptor* tree, const BlockEntry* block, ItemKind kind);
// Index of `block` in the block table, or -1 when it is not one of its rows.
std::int32_t blockNumber(const ModelDescriptor* tree, const BlockEntry* block);

// Whole-block selection: all own items of `kind` in table order when `k`
// equals their count, else none.
std::vector<const VariableEntry*> selectWholeBlock(const ModelDescriptor* tree,
                                                   const BlockEntry* block, ItemKind kind,
                                                   std::int32_t k);
// Named selection: walks the own items once with a cursor on `names`; match
// j (the cursor position) stores the entry in result[j]. Names out of table
// order stop later names from matching. Returns the number of matches.
std::int32_t selectNamedItems(const ModelDescriptor* tree, const BlockEntry* block, ItemKind kind,
                              std::int32_t k, const char* const* names,
                              const VariableEntry** result);

}  // namespace kinetra
