/*
 * Tests the kinetra block-index functions against the model descriptor exported by a decay test
 * plug-in and against small hand-built descriptors. The plug-in is loaded once per suite by the
 * DecayTree fixture, and its descriptor is shared read-only by every TEST_F. The tests cover
 * dotted-path splitting, block and variable lookup from the model name, depth-first leaf numbering
 * in a BlockIndex, and counting and listing of a block's own and subtree items. They also cover
 * selection of named items in table order, and descriptors whose indices point outside their
 * tables.
 */
#include "blockindex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_library.h"
#include "model_interface.h"

namespace {

using kinetra::BlockIndex;
using kinetra::ItemKind;

// Copies the C strings into std::string so that EXPECT_EQ compares texts rather than pointer
// values.
std::vector<std::string> texts(const std::vector<const char*>& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// The decay test plug-in, loaded as the kernel loads it.
class DecayTree : public ::testing::Test {
 protected:
  // Runs once before the first DecayTree test; the descriptor returned by the plug-in's "model"
  // export is kept in a static pointer that every test of the suite reads.
  static void SetUpTestSuite() {
    library = new testsupport::HostLibrary("test_decay.so");
    tree = library->bind<ModelExportFn>("model")();
  }
  // Runs once after the last DecayTree test; tree is only read by tests that run while the library
  // is still loaded.
  static void TearDownTestSuite() {
    delete library;
    library = nullptr;
  }
  // Turns getBlockInfo's pointer into an index by subtracting the start of the block table, or -1
  // when no block matches. This lets the cases compare it directly with findBlockInIndex's index.
  static std::int32_t blockAt(const char* path) {
    const BlockEntry* block = kinetra::getBlockInfo(tree, kinetra::splitDottedPath(path));
    return block == nullptr ? -1 : static_cast<std::int32_t>(block - tree->blocks);
  }
  static testsupport::HostLibrary* library;
  static const ModelDescriptor* tree;
};
testsupport::HostLibrary* DecayTree::library = nullptr;
const ModelDescriptor* DecayTree::tree = nullptr;

// A dot ends a component only when the component read so far is non-empty. For "R..a", "R" ends at
// the first dot and the second dot begins ".a". A trailing dot adds no empty component, and "" or
// nullptr yields zero components.
TEST(SplitDottedPath, CutsAtDotsOfNonEmptyPieces) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
  } cases[] = {
      {"R.a.b", {"R", "a", "b"}},
      {"R", {"R"}},
      {"R.a.", {"R", "a"}},            // trailing dot ignored
      {".R.a", {".R", "a"}},           // leading dot stays in component 1
      {"R..a", {"R", ".a"}},           // doubled dot joins the next component
      {"a..b.c", {"a", ".b", "c"}},
      {"R.a.*", {"R", "a", "*"}},
      {"*", {"*"}},
      {".", {"."}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const kinetra::SplitPath split = kinetra::splitDottedPath(c.path);
    std::vector<std::string> got(split.components.begin(), split.components.end());
    EXPECT_EQ(got, c.components) << c.path;
    // count() must agree with the number of components in every case, including the empty one.
    EXPECT_EQ(split.count(), static_cast<std::int32_t>(c.components.size())) << c.path;
  }
  EXPECT_EQ(kinetra::splitDottedPath(nullptr).count(), 0);
}

// Pushing eight SplitPaths makes the vector reallocate and move the earlier ones. The components
// of each must still read as the text of the split, so they must not point into storage a move
// leaves behind.
TEST(SplitDottedPath, ComponentsSurviveMovingTheSplitPath) {
  std::vector<kinetra::SplitPath> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(kinetra::splitDottedPath("R.ab.c"));
  for (const kinetra::SplitPath& split : paths) {
    ASSERT_EQ(split.count(), 3);
    EXPECT_STREQ(split.components[1], "ab");
  }
}

// Paths must start with the exact, case-sensitive model name, and each later component names a
// child of the block before it, so the two "probe" blocks are told apart by their parent. Only
// findBlockInIndex accepts "*" as the first component standing for block 0. Leading or doubled
// dots fail because the splitter glues the dot onto a component.
TEST_F(DecayTree, BlockPathsResolveFromTheModelName) {
  struct Case {
    const char* path;
    std::int32_t block;       // getBlockInfo
    std::int32_t indexBlock;  // findBlockInIndex ("*" stands for block 0)
  } cases[] = {
      {"decay", 0, 0},
      {"decay.plant", 1, 1},
      {"decay.sensor", 2, 2},
      {"decay.plant.integ", 3, 3},
      {"decay.plant.probe", 4, 4},   // two blocks are called "probe"
      {"decay.sensor.probe", 5, 5},
      {"decay.plant.", 1, 1},
      {".decay.plant", -1, -1},
      {"decay..plant", -1, -1},
      {"plant", -1, -1},
      {"decay.probe", -1, -1},
      {"Decay", -1, -1},             // case-sensitive
      {"decay.plant.integ.x", -1, -1},
      {"*", -1, 0},
      {"*.sensor.probe", -1, 5},
      {"decay.*", -1, -1},
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blockAt(c.path), c.block) << c.path;
    EXPECT_EQ(kinetra::findBlockInIndex(tree, c.path), c.indexBlock) << c.path;
  }
  // With no path components the selection falls back to the root block.
  EXPECT_EQ(kinetra::selectionBlock(tree, nullptr, 0), &tree->blocks[0]);
}

// All components but the last name a block, and the last names one of that block's own items.
// Parameters, inputs, outputs and states are searched in that order, and the first match wins. A
// path needs at least two components, and "*" is not accepted here.
TEST_F(DecayTree, VariablePathsSearchParametersInputsOutputsStates) {
  struct Case {
    const char* path;
    const VariableEntry* entry;
  } cases[] = {
      {"decay.k", &tree->parameters[0]},
      {"decay.u", &tree->inputs[0]},
      {"decay.y", &tree->outputs[0]},
      {"decay.plant.probe.gain", &tree->parameters[1]},  // parameter before output
      {"decay.plant.probe.out", &tree->outputs[3]},
      {"decay.sensor.probe.gain", &tree->parameters[4]},
      {"decay.plant.integ.rate", &tree->inputs[1]},
      {"decay.plant.integ.x", &tree->outputs[2]},         // output before state
      {"decay.plant.integ.x.", &tree->outputs[2]},
      {"decay.sensor.spare", &tree->outputs[6]},
      {"decay", nullptr},                                   // one component
      {"k", nullptr},
      {"decay.nothing", nullptr},
      {"decay.plant.k", nullptr},                           // not an own item
      {"decay.nosuch.k", nullptr},
      {"*.k", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Value and unit lookups return the fields of the same entry findVariableEntry finds, and
    // nullptr when none is found.
    EXPECT_EQ(kinetra::findVariableEntry(tree, c.path), c.entry) << c.path;
    EXPECT_EQ(kinetra::findVariableValue(tree, c.path),
              c.entry != nullptr ? c.entry->value : nullptr)
        << c.path;
    EXPECT_EQ(kinetra::findVariableUnit(tree, c.path),
              c.entry != nullptr ? c.entry->unit : nullptr)
        << c.path;
  }
  EXPECT_STREQ(kinetra::findVariableUnit(tree, "decay.k"), "1/s");
  // An output without a value address has a unit but no value.
  EXPECT_EQ(kinetra::findVariableValue(tree, "decay.sensor.spare"), nullptr);
  EXPECT_STREQ(kinetra::findVariableUnit(tree, "decay.sensor.spare"), "m");
}

// The root always gets leaf number 0, other blocks with children get -1, and childless blocks are
// numbered from 1 in depth-first order. leafSlots counts the root's slot plus the leaves (1 + 3 =
// 4), and blockOfLeaf maps each number back to its block index.
TEST_F(DecayTree, LeavesAreNumberedDepthFirst) {
  const std::unique_ptr<BlockIndex> index = kinetra::buildBlockIndex(tree);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->leafNumber, (std::vector<std::int32_t>{0, -1, -1, 1, 2, 3}));
  EXPECT_EQ(index->leafSlots, 4);
  EXPECT_EQ(index->blockOfLeaf, (std::vector<std::int32_t>{0, 3, 4, 5}));

  struct Case {
    const char* path;
    std::int32_t number;
  } cases[] = {{"*", 0},
               {"decay", 0},
               {"decay.plant", -1},
               {"decay.plant.integ", 1},
               {"decay.plant.probe", 2},
               {"decay.sensor.probe", 3},
               {"decay.nosuch", -1},
               {"", -1}};
  for (const Case& c : cases) {
    // getSystemNumber resolves the path as findBlockInIndex does, so "*" works, and returns that
    // block's leaf number.
    EXPECT_EQ(kinetra::getSystemNumber(index.get(), c.path), c.number) << c.path;
  }

  // The result is the 1-based position of the name among the leaf's own outputs: leaf 2 is
  // decay.plant.probe, whose outputs are out then gain. Leaf 0 is the root, whose second output is
  // rate. A name missing from the outputs gives -1, as does a leaf number below 0 or not below
  // leafSlots.
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), 2, "out"), 1);
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), 2, "gain"), 2);
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), 2, "k"), -1);  // a parameter only
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), 0, "rate"), 2);
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), -1, "out"), -1);
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), 4, "out"), -1);
  EXPECT_EQ(kinetra::buildBlockIndex(nullptr), nullptr);
}

// Own counts cover only the block itself, and Subsystem counts its direct children. An unknown
// block gives -1, unlike 0 for a known block with no such items.
TEST_F(DecayTree, OwnItemsAndSubtrees) {
  EXPECT_EQ(kinetra::countOwnItems(tree, "decay.plant.probe", ItemKind::Parameter), 2);
  EXPECT_EQ(kinetra::countOwnItems(tree, "decay", ItemKind::Subsystem), 2);
  EXPECT_EQ(kinetra::countOwnItems(tree, "decay.plant", ItemKind::Output), 0);
  EXPECT_EQ(kinetra::countOwnItems(tree, "decay.nosuch", ItemKind::Parameter), -1);

  const BlockEntry* root = &tree->blocks[0];
  // Subtree sums include the block and all its descendants. The five parameters are decay.k,
  // plant.probe.gain, plant.probe.k, sensor.offset and sensor.probe.gain.
  EXPECT_EQ(kinetra::sumSubtreeItems(tree, root, ItemKind::Parameter), 5);
  EXPECT_EQ(kinetra::sumSubtreeItems(tree, root, ItemKind::Subsystem), 5);
  EXPECT_EQ(kinetra::sumSubtreeItems(tree, &tree->blocks[2], ItemKind::Output), 3);
  // tableLength gives the length of the whole table of a kind, regardless of blocks.
  EXPECT_EQ(kinetra::tableLength(tree, ItemKind::Output), 8);
  EXPECT_EQ(kinetra::tableLength(tree, ItemKind::State), 1);

  EXPECT_EQ(texts(kinetra::listOwnItemNames(tree, "decay.sensor", ItemKind::Output)),
            (std::vector<std::string>{"out", "spare"}));
  EXPECT_EQ(texts(kinetra::listOwnItemNames(tree, "decay", ItemKind::Subsystem)),
            (std::vector<std::string>{"plant", "sensor"}));
  EXPECT_TRUE(kinetra::listOwnItemNames(tree, "decay.nosuch", ItemKind::Output).empty());
  // Outputs without a value address, such as spare, are left out of the actual output names.
  EXPECT_EQ(texts(kinetra::listActualOutputNames(tree, "decay.sensor")),
            (std::vector<std::string>{"out"}));

  using Names = std::vector<std::string>;
  // Own items come first, then each child's subtree in child order. Names are relative to the
  // block and are joined to a non-empty prefix with a dot. An unknown or empty path yields no
  // names.
  EXPECT_EQ(kinetra::collectSubtreeItemNames(tree, "decay.sensor", "", ItemKind::Output),
            (Names{"out", "spare", "probe.out"}));
  EXPECT_EQ(kinetra::collectSubtreeItemNames(tree, "decay.plant", "", ItemKind::Parameter),
            (Names{"probe.gain", "probe.k"}));
  EXPECT_EQ(kinetra::collectSubtreeItemNames(tree, "decay", "decay", ItemKind::Parameter),
            (Names{"decay.k", "decay.plant.probe.gain", "decay.plant.probe.k",
                   "decay.sensor.offset", "decay.sensor.probe.gain"}));
  // Subsystems: the block's children, then the descendants of each child.
  EXPECT_EQ(kinetra::collectSubtreeItemNames(tree, "decay", "decay", ItemKind::Subsystem),
            (Names{"decay.plant", "decay.sensor", "decay.plant.integ", "decay.plant.probe",
                   "decay.sensor.probe"}));
  EXPECT_TRUE(kinetra::collectSubtreeItemNames(tree, "decay.x", "", ItemKind::State).empty());
  EXPECT_TRUE(kinetra::collectSubtreeItemNames(tree, "", "", ItemKind::State).empty());
}

// The block's table is scanned once. Each name must be found after the previous match, and the
// first name not found ends the selection. Matches fill result from index 0, and the return value
// is their count.
TEST_F(DecayTree, NamedSelectionFollowsTableOrder) {
  // decay has outputs y, rate; plant.probe has parameters gain, k.
  const BlockEntry* probe = &tree->blocks[4];
  struct Case {
    std::vector<const char*> names;
    std::int32_t matches;
  } cases[] = {
      {{"gain", "k"}, 2},
      {{"k", "gain"}, 1},     // out of order: only k matches
      {{"nope", "gain"}, 0},  // an unknown name stops every later one
      {{"gain"}, 1},
      {{}, 0},
  };
  for (const Case& c : cases) {
    // Reset for each case so that slots past the matches are seen still holding nullptr.
    const VariableEntry* result[2] = {nullptr, nullptr};
    EXPECT_EQ(kinetra::selectNamedItems(tree, probe, ItemKind::Parameter,
                                        static_cast<std::int32_t>(c.names.size()),
                                        c.names.data(), result),
              c.matches);
    for (std::int32_t j = 0; j < c.matches; ++j) EXPECT_STREQ(result[j]->name, c.names[j]);
  }
  const VariableEntry* result[2] = {nullptr, nullptr};
  const char* reversed[] = {"k", "gain"};
  // ASSERT stops the test here so that result is not read after a wrong count.
  ASSERT_EQ(kinetra::selectNamedItems(tree, probe, ItemKind::Parameter, 2, reversed, result), 1);
  EXPECT_EQ(result[0], &tree->parameters[2]);
  EXPECT_EQ(result[1], nullptr);

  // The whole block is returned only when the count asked for equals the block's own count of that
  // kind. Any other count, or a null block, gives an empty selection.
  EXPECT_EQ(kinetra::selectWholeBlock(tree, probe, ItemKind::Parameter, 2).size(), 2u);
  EXPECT_TRUE(kinetra::selectWholeBlock(tree, probe, ItemKind::Parameter, 3).empty());
  EXPECT_TRUE(kinetra::selectWholeBlock(tree, nullptr, ItemKind::Parameter, 0).empty());

  // The lookups of "conf" "line": named inputs and outputs of a block path.
  const kinetra::SplitPath sensor = kinetra::splitDottedPath("decay.sensor");
  const char* out[] = {"out"};
  const VariableEntry* entry = nullptr;
  // These take the already split block path and write each match into the array given. An output
  // name looked up among the inputs finds nothing.
  EXPECT_EQ(kinetra::findOutputEntries(tree, sensor.components.data(), sensor.count(), 1, out,
                                       &entry),
            1);
  EXPECT_EQ(entry, &tree->outputs[5]);
  const char* in[] = {"in"};
  EXPECT_EQ(kinetra::findInputEntries(tree, sensor.components.data(), sensor.count(), 1, in,
                                      &entry),
            1);
  EXPECT_EQ(entry, &tree->inputs[3]);
  EXPECT_EQ(kinetra::findInputEntries(tree, sensor.components.data(), sensor.count(), 1, out,
                                      &entry),
            0);
}

// Hand-made trees for shapes the test plug-in does not have.
double values[4];
// Every parameter has its own value slot, so the address a lookup returns shows which entry it
// found.
VariableEntry params[] = {
    {"a", "", &values[0], nullptr, 0},
    {"b", "", &values[1], nullptr, 0},
    {"c", "", &values[2], nullptr, 0},
    {"q", "", &values[3], nullptr, 0},
};

// Only the name, blocks and parameter table are set. Value initialization leaves every other table
// pointer null and its length zero, so these trees have, for example, no state table.
ModelDescriptor treeOf(const BlockEntry* blocks, std::int32_t count) {
  ModelDescriptor d{};
  d.name = blocks[0].name;
  d.blockCount = count;
  d.blocks = blocks;
  d.parameters = params;
  return d;
}

// A root with no children is the only leaf, so it fills slot 0 and leaf slot 1. The descriptor has
// no outputs, so no output number is found.
TEST(BlockIndexShapes, RootWithoutChildrenFillsBothLeadingSlots) {
  const BlockEntry blocks[] = {{"R", 3, 0, 0, 0, 0, 0, 0, 0, 0, 7}};
  const ModelDescriptor d = treeOf(blocks, 1);
  const std::unique_ptr<BlockIndex> index = kinetra::buildBlockIndex(&d);
  EXPECT_EQ(index->leafSlots, 2);
  EXPECT_EQ(index->blockOfLeaf, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(index->leafNumber, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(kinetra::getSystemNumber(index.get(), "R"), 0);
  EXPECT_EQ(kinetra::getOutputNumber(index.get(), 1, "a"), -1);
}

// Lookup stops at the first child called "x", so q, which belongs to the second one, is never
// found by path. Both blocks are still visited by the subtree walk.
TEST(BlockIndexShapes, FirstOfTwoEquallyNamedChildrenWins) {
  const BlockEntry blocks[] = {
      {"R", 0, 0, 0, 0, 0, 0, 0, 0, 2, 1},
      {"x", 3, 0, 0, 0, 0, 0, 0, 0, 0, 3},
      {"x", 1, 3, 0, 0, 0, 0, 0, 0, 0, 3},
  };
  const ModelDescriptor d = treeOf(blocks, 3);
  EXPECT_EQ(kinetra::findVariableValue(&d, "R.x.a"), &values[0]);
  EXPECT_EQ(kinetra::findVariableValue(&d, "R.x.q"), nullptr);
  EXPECT_EQ(kinetra::findBlockInIndex(&d, "R.x"), 1);
  // The subtree walk still counts and lists both blocks' items.
  EXPECT_EQ(kinetra::sumSubtreeItems(&d, &blocks[0], ItemKind::Parameter), 4);
  EXPECT_EQ(kinetra::collectSubtreeItemNames(&d, "R", "", ItemKind::Parameter),
            (std::vector<std::string>{"x.a", "x.b", "x.c", "x.q"}));
}

// Out-of-range counts and starts make a block's own count 0. A child list that leads back to the
// root can still be walked by a path as long as the path, so "R.c.R.c" resolves to c. The subtree
// walk ends anyway, summing only R's own parameter.
TEST(BlockIndexShapes, IndicesOutsideTheTablesAreNeverFollowed) {
  // Block c claims parameters beyond the table (length 2) and children that
  // lead back up the tree; block d claims children beyond the block table.
  const BlockEntry blocks[] = {
      {"R", 1, 0, 0, 0, 0, 0, 0, 0, 2, 1},
      {"c", 1, 100, 0, 0, 0, 0, 5, 0, 2, 0},
      {"d", -3, 1, 0, 0, 0, 0, 0, 0, 4, 2},
  };
  const ModelDescriptor d = treeOf(blocks, 3);
  EXPECT_EQ(kinetra::countOwnItems(&d, "R.c", ItemKind::Parameter), 0);
  EXPECT_EQ(kinetra::countOwnItems(&d, "R.c", ItemKind::State), 0);  // no state table
  EXPECT_EQ(kinetra::countOwnItems(&d, "R.d", ItemKind::Parameter), 0);
  EXPECT_EQ(kinetra::findVariableValue(&d, "R.c.q"), nullptr);
  EXPECT_EQ(kinetra::countOwnItems(&d, "R.d", ItemKind::Subsystem), 0);
  EXPECT_EQ(kinetra::findBlockInIndex(&d, "R.c.R.c"), 1);
  EXPECT_EQ(kinetra::sumSubtreeItems(&d, &blocks[0], ItemKind::Parameter), 1);
  EXPECT_EQ(kinetra::collectSubtreeItemNames(&d, "R", "", ItemKind::Subsystem).size(), 4u);
  const std::unique_ptr<BlockIndex> index = kinetra::buildBlockIndex(&d);
  // Only the root's slot exists, because no block here counts as a leaf.
  EXPECT_EQ(index->leafSlots, 1);
  EXPECT_EQ(kinetra::getSystemNumber(index.get(), "R.d"), -1);
  EXPECT_TRUE(kinetra::selectWholeBlock(&d, &blocks[1], ItemKind::Parameter, 1).empty());
}

}  // namespace
