// Scene files and streams: file round trips in the Inventor text, Inventor
// binary and VRML 2.0 formats on files the tests write, memory texts and
// binary blocks, the messages for missing files and bad buffers, text
// replacement, and the accumulated transformation down to a node.
#include <Inventor/SbMatrix.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoScale.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSphere.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTranslation.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "family_support.h"

namespace {

using familytest::Held;
namespace fs = std::filesystem;

// The environment is registered during static initialisation, before any test runs, so the library
// is started once for the whole program. The constant exists only to force that registration and
// is never read.
[[maybe_unused]] testing::Environment* const started =
    testing::AddGlobalTestEnvironment(new familytest::LibraryStarted);

// A small scene: a material, a translated cube and a sphere.
SoSeparator* makeScene(int cubes = 1) {
  // Children go in this order: the material, then a translation and a cube for each index, then
  // the sphere. With cubes = 3 the root holds 1 + 2·3 + 1 = 8 children. Each translation's x is
  // the cube's index, so every cube can be found by its "translation i 2 3" line in the text.
  auto* root = new SoSeparator;
  auto* material = new SoMaterial;
  material->diffuseColor.setValue(0.25f, 0.5f, 0.75f);
  root->addChild(material);
  for (int i = 0; i < cubes; ++i) {
    auto* move = new SoTranslation;
    move->translation.setValue(static_cast<float>(i), 2, 3);
    root->addChild(move);
    root->addChild(new SoCube);
  }
  root->addChild(new SoSphere);
  return root;
}

// The scene as Inventor text, for comparing scenes.
std::string textOf(SoNode* node) {
  // The bridge hands out the text as a heap block. It is copied into the string first, so the
  // result stays usable once releaseBlock has given the block back. releaseBlock must also report
  // that it accepted the block.
  char* text = static_cast<char*>(SoNodeExt_getIVString(node));
  std::string result(text);
  EXPECT_TRUE(scenebridge::releaseBlock(text));
  return result;
}

// Each test gets a folder of its own under the temporary directory, named after the process id and
// the test. Two runs of the binary, or two tests, therefore never write the same files. TearDown
// removes the folder together with everything in it.
class SceneFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Example: process 4242 running InventorFilesRoundTripAsTextAndBinary gets
    // "<temp>/scenebridge_files_4242_InventorFilesRoundTripAsTextAndBinary".
    dir = fs::temp_directory_path() /
          ("scenebridge_files_" + std::to_string(::getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Only builds the path inside the test's folder; the file itself is not created here.
  std::string file(const char* name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(SceneFiles, InventorFilesRoundTripAsTextAndBinary) {
  Held<SoSeparator> scene(makeScene());
  // 0 saves as Inventor text and 1 as Inventor binary. Each format goes to a file of its own, so
  // the second pass cannot read the first pass's output.
  for (int binary : {0, 1}) {
    const std::string path = file(binary ? "scene.bin.iv" : "scene.iv");
    SoNodeExt_saveIVFile(scene, path.c_str(), binary);
    std::ifstream in(path, std::ios::binary);
    std::string start((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 can only match at the start, so this is a prefix test for the format's
    // header.
    EXPECT_EQ(start.rfind(binary ? "#Inventor V2.1 binary" : "#Inventor V2.1 ascii", 0), 0u)
        << start.substr(0, 30);

    void* loaded = SoNodeExt_loadIVFile(path.c_str());
    ASSERT_NE(loaded, nullptr) << path;
    Held<SoSeparator> root(loaded);
    // Scenes are compared through their Inventor text, because a loaded scene is always a new set
    // of nodes and can never equal the source by pointer.
    EXPECT_EQ(textOf(root), textOf(scene));
  }
}

TEST_F(SceneFiles, VrmlFilesAreWrittenAsVrml2AndReadBack) {
  Held<SoSeparator> scene(makeScene());
  const std::string path = file("scene.wrl");
  SoNodeExt_saveVRMLFile(scene, path.c_str());
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  // The VRML writer must put the VRML 2.0 header alone on the first line. The reader must then
  // hand back a VRML group with at least one child.
  EXPECT_EQ(first, "#VRML V2.0 utf8");

  void* loaded = SoNodeExt_loadVRMLFile(path.c_str());
  ASSERT_NE(loaded, nullptr);
  Held<SoVRMLGroup> root(loaded);
  EXPECT_TRUE(root->isOfType(SoVRMLGroup::getClassTypeId()));
  EXPECT_GT(root->getNumChildren(), 0);
}

TEST_F(SceneFiles, MissingAndUnreadableFilesAreReportedOnStandardOutput) {
  const std::string missing = file("missing.iv");
  // Both loaders must return null for a file that does not exist. Their only message on standard
  // output is "cannot find file : " followed by the path, with no newline.
  for (auto load : {SoNodeExt_loadIVFile, SoNodeExt_loadVRMLFile}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    void* root = load(missing.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // Standard error is captured only to keep the library's own notice out of the log; its content
    // is not checked.
    testing::internal::GetCapturedStderr();  // the library's own notice
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(out, "cannot find file : " + missing);
  }

  const std::string empty = file("empty.iv");
  { std::ofstream(empty) << "#Inventor V2.1 ascii\n\n"; }
  testing::internal::CaptureStdout();
  void* root = SoNodeExt_loadIVFile(empty.c_str());
  // A file holding nothing but the header prints nothing and still yields a root.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // An empty scene still reads as an empty separator.
  ASSERT_NE(root, nullptr);
  Held<SoSeparator> held(root);
  EXPECT_EQ(held->getNumChildren(), 0);

  const std::string garbage = file("garbage.iv");
  { std::ofstream(garbage) << "this is no scene at all {{{"; }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  root = SoNodeExt_loadIVFile(garbage.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(out, "error during reading file");
}

TEST(SceneStreams, LargeTextsComeBackWhole) {
  // 200 cubes give a text longer than 8192 bytes. The loop then checks every cube's line, for
  // example "translation 57 2 3", so none of the text may be cut off.
  Held<SoSeparator> scene(makeScene(200));
  const std::string text = textOf(scene);
  EXPECT_GT(text.size(), 8192u);
  EXPECT_EQ(text.rfind("#Inventor V2.1 ascii", 0), 0u);
  // Every cube made it, in order, behind its translation.
  for (int i = 0; i < 200; ++i) {
    const std::string line = "translation " + std::to_string(i) + " 2 3";
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("Sphere"), std::string::npos);
}

TEST(SceneStreams, BinaryBlocksRoundTrip) {
  Held<SoSeparator> scene(makeScene(30));
  int32_t bytes = -1;
  // bytes starts at -1, so it passes only if the export writes the block's length through the
  // pointer.
  void* block = SoNodeExt_getSceneAsBinaryStream(scene, &bytes);
  ASSERT_NE(block, nullptr);
  EXPECT_GT(bytes, 1024);
  // 21 is the length of "#Inventor V2.1 binary", so the block must open with the whole binary
  // header.
  EXPECT_EQ(std::memcmp(block, "#Inventor V2.1 binary", 21), 0);

  // The same block and count are read back. The block is released only after that load, because
  // the load reads from it.
  void* loaded = SoNodeExt_loadSceneFromBinaryStream(block, bytes);
  ASSERT_NE(loaded, nullptr);
  Held<SoSeparator> root(loaded);
  EXPECT_EQ(textOf(root), textOf(scene));
  EXPECT_TRUE(scenebridge::releaseBlock(block));
}

TEST(SceneStreams, BadBuffersAreReportedOnStandardError) {
  // Blocks that do not open with a scene header (the library alone would
  // read some of them as headerless text and hand out a root), and counts
  // the library could not read within.
  const char junk[] = "\x01\x02 not a scene";
  const char garbage[] = "\x01\x02\x03\x04garbage";
  const char headerless[] = "Separator { Cube {} }\n";
  const char unknownVersion[] = "#Inventor V9.9 binary   \nSeparator { }\n";
  const char cutHeader[] = "#Inventor V2.1 binary";
  const struct {
    const void* block;
    int32_t bytes;
  } cases[] = {{"#", 1},
               {"", 0},
               {junk, -5},
               {nullptr, 10},
               {garbage, sizeof garbage - 1},
               {headerless, sizeof headerless - 1},
               {unknownVersion, sizeof unknownVersion - 1},
               {cutHeader, 10}};
  for (const auto& c : cases) {
    // root starts at 1 rather than null, so the check below passes only if the call really
    // returned null.
    void* root = reinterpret_cast<void*>(1);
    const auto out = familytest::run(
        [&] { root = SoNodeExt_loadSceneFromBinaryStream(const_cast<void*>(c.block), c.bytes); });
    EXPECT_EQ(root, nullptr) << c.bytes;
    // The two adjacent literals join with no space or newline, so both messages must come out back
    // to back and nothing else may be written.
    EXPECT_EQ(out.stderrText, "not a valid buffer" "error during reading binary stream")
        << c.bytes;
  }

  // A buffer with a good header and a broken scene: read, but nothing came.
  const char broken[] = "#Inventor V2.1 ascii\n\nSeparator {";
  // This buffer has a valid text header but an unclosed separator. It passes the buffer check, so
  // "not a valid buffer" must not appear. The output must still end with the read error, whatever
  // library messages come before it.
  void* root = reinterpret_cast<void*>(1);
  const auto out = familytest::run([&] {
    root = SoNodeExt_loadSceneFromBinaryStream(const_cast<char*>(broken), sizeof broken - 1);
  });
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(out.stderrText.find("not a valid buffer"), std::string::npos);
  const std::string tail = "error during reading binary stream";
  // Asserted first so that the subtraction below cannot wrap around on an output shorter than the
  // tail.
  ASSERT_GE(out.stderrText.size(), tail.size());
  EXPECT_EQ(out.stderrText.substr(out.stderrText.size() - tail.size()), tail);
}

TEST(SceneText, ReplacesEveryOccurrenceWithoutOverlap) {
  const struct {
    const char* text;
    const char* find;
    const char* replacement;
    const char* expected;  // null: no result
  } cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"a.b.c", ".", "::", "a::b::c"},
      {"Cube { width 2 }", "width", "height", "Cube { height 2 }"},
      {"abc", "c", "", "ab"},
      {"aaaa", "x", "b", nullptr},
      {"aaaa", "", "b", nullptr},
      {"ab", "abc", "b", nullptr},
  };
  for (const auto& c : cases) {
    char* result = static_cast<char*>(SoNodeExt_convertIVString(c.text, c.find, c.replacement));
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr) << c.text << " / " << c.find;
      continue;
    }
    ASSERT_NE(result, nullptr) << c.text << " / " << c.find;
    EXPECT_STREQ(result, c.expected);
    EXPECT_TRUE(scenebridge::releaseBlock(result));
  }
}

// Compares all 16 elements within 1e-5, because rotations and their products are float
// computations and cannot be compared exactly.
bool near(const SbMatrix& a, const SbMatrix& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (std::fabs(a[r][c] - b[r][c]) > 1e-5f) return false;
    }
  }
  return true;
}

TEST(SceneTransforms, CollectsTheTransformsInFrontOfEachPathStep) {
  Held<SoSeparator> root(new SoSeparator);
  auto* move = new SoTranslation;
  move->translation.setValue(1, 2, 3);
  auto* target = new SoCube;
  root->addChild(move);
  root->addChild(target);
  SbMatrix m;
  // Only the low byte of the result is checked: 1 means the target was found. A single translation
  // in front of it yields exactly that translation.
  EXPECT_EQ(SoNodeExt_buildTransformMatrixFromPath(root, target, &m) & 0xff, 1);
  SbMatrix expected;
  expected.setTranslate(SbVec3f(1, 2, 3));
  EXPECT_TRUE(near(m, expected));

  // root, G1, G2, target: G1 holds A then B before G2, G2 holds C then D
  // before the target; the transforms after a step do not count, and a full
  // transform node contributes nothing.
  auto* g1 = new SoGroup;
  auto* g2 = new SoGroup;
  auto* a = new SoRotation;
  a->rotation.setValue(SbVec3f(0, 0, 1), 0.5f);
  auto* b = new SoScale;
  b->scaleFactor.setValue(2, 3, 4);
  auto* c = new SoTranslation;
  c->translation.setValue(5, 0, 0);
  auto* d = new SoRotation;
  d->rotation.setValue(SbVec3f(1, 0, 0), 0.25f);
  auto* full = new SoTransform;
  full->translation.setValue(100, 100, 100);
  auto* after = new SoTranslation;
  after->translation.setValue(50, 50, 50);
  auto* deep = new SoSphere;
  Held<SoSeparator> tree(new SoSeparator);
  tree->addChild(g1);
  g1->addChild(a);
  g1->addChild(b);
  g1->addChild(g2);
  g1->addChild(after);
  g2->addChild(c);
  g2->addChild(full);
  g2->addChild(d);
  g2->addChild(deep);

  // The expected matrix is built with multRight in the order B, A, D, C. Rotations and scales do
  // not commute, so changing this order changes the expected result. "after" and "full" are left
  // out, just as the bridge must leave them out.
  SbMatrix ma, mb, mc, md;
  ma.setRotate(a->rotation.getValue());
  mb.setScale(b->scaleFactor.getValue());
  mc.setTranslate(c->translation.getValue());
  md.setRotate(d->rotation.getValue());
  SbMatrix want = SbMatrix::identity();
  want.multRight(mb);
  want.multRight(ma);
  want.multRight(md);
  want.multRight(mc);
  EXPECT_EQ(SoNodeExt_buildTransformMatrixFromPath(tree, deep, &m) & 0xff, 1);
  EXPECT_TRUE(near(m, want));

  // A node outside the tree: 0 and the identity.
  Held<SoCube> stranger(new SoCube);
  // m is first set to a translation, so the identity check fails if the call leaves m untouched
  // instead of resetting it.
  m.setTranslate(SbVec3f(9, 9, 9));
  EXPECT_EQ(SoNodeExt_buildTransformMatrixFromPath(tree, stranger, &m) & 0xff, 0);
  EXPECT_TRUE(near(m, SbMatrix::identity()));
}

}  // namespace
