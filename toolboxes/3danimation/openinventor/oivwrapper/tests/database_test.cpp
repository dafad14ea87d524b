// Scene database, streams, types, lists, paths and base objects as the host
// uses them: scenes read from and written to memory, the buffer-size check,
// the field bases that cannot be instantiated, path building and names.
#include <cstdlib>
#include <set>

#include "family_host.h"

namespace {

using bridgetest::run;
using familytest::bind;
using familytest::Bridge;
using familytest::call0;
using familytest::call1;
using familytest::int1;
using familytest::release;
using familytest::Scene;
using familytest::takeKey;
using familytest::Void1;

// A Separator holding a Group holding a Cube: the path tests depend on this shape, where child 0
// of the root and then child 0 of the Group gives three nodes, and the write test looks for the
// cube's "width 4" in its output.
const char* const kScene = "#Inventor V2.1 ascii\nSeparator { Group { Cube { width 4 } } }\n";

using SetBuffer = void (*)(void*, const void*, int32_t);

class Database : public Bridge {};

// A valid buffer is set first. Then a negative size is passed, and run() records the exception
// type and the captured standard error. The input must still read the first buffer afterwards,
// which shows that the failed call did not replace it.
TEST_F(Database, NegativeBufferSizeRaisesAndKeepsTheInput) {
  const std::string text = kScene;
  void* in = call0("SoInput_create");
  auto setBuffer = bind<SetBuffer>("SoInput_setBuffer");
  setBuffer(in, text.data(), static_cast<int32_t>(text.size()));

  const std::string other = "#Inventor V2.1 ascii\nCone {}\n";
  // The lambda captures by reference, so setBuffer, in and other are used in place, and only the
  // size -1 differs from a valid call.
  const auto out = run([&] { setBuffer(in, other.data(), -1); });
  EXPECT_EQ(out.thrown, "scenebridge::WrapperException");
  EXPECT_EQ(out.stderrText, "runtime error : Array out of index  SoInput_setBuffer");

  // The input still reads the first buffer.
  void* node = nullptr;
  // The root read back is referenced before its type is inspected and unreferenced after, so its
  // lifetime is bounded by this test.
  EXPECT_EQ(bind<int32_t (*)(void*, void**)>("SoDB_readNode")(in, &node), 1);
  ASSERT_NE(node, nullptr);
  bind<Void1>("SoBase_ref")(node);
  EXPECT_EQ(familytest::takeTypeName(call1("SoBase_getTypeId", node)), "Separator");
  bind<Void1>("SoBase_unref")(node);
  bind<Void1>("SoInput_delete")(in);
}

// The growth function the library calls for an output buffer (the host's
// own allocator).
void* grow(void* block, size_t size) { return std::realloc(block, size); }

// The output starts on a 16-byte block, far smaller than the written scene, so the library has to
// enlarge it through grow. The block getBuffer reports may then lie at another address than
// `block`, which is why `bytes` is the pointer freed.
TEST_F(Database, WriteActionWritesAReadSceneIntoAGrowingBuffer) {
  Scene scene(kScene);
  ASSERT_NE(scene.root(), nullptr);

  void* out = call0("SoOutput_create");
  void* block = std::malloc(16);
  bind<void (*)(void*, void*, uint32_t, void* (*)(void*, size_t), int32_t)>("SoOutput_setBuffer")(
      out, block, 16, &grow, 0);
  void* write = call1("SoWriteAction_create_SoOutput", out);
  EXPECT_EQ(call1("SoWriteAction_getOutput", write), out);
  bind<void (*)(void*, void*)>("SoAction_applyNode")(write, scene.root());

  void* bytes = nullptr;
  size_t size = 0;
  // The result is expected to be 1, with the current block and the count of bytes written.
  ASSERT_EQ(bind<int32_t (*)(void*, void**, size_t*)>("SoOutput_getBuffer")(out, &bytes, &size), 1);
  const std::string written(static_cast<const char*>(bytes), size);
  // rfind with position 0 only matches at the start, so this checks that the text begins with the
  // header.
  EXPECT_EQ(written.rfind("#Inventor V2.1 ascii", 0), 0u) << written;
  EXPECT_NE(written.find("width 4"), std::string::npos) << written;
  // The buffer may have grown past what was written, so its size is at least the written count
  // rather than equal to it.
  EXPECT_GE(bind<uint32_t (*)(void*)>("SoOutput_getBufferSize")(out), size);

  bind<Void1>("SoWriteAction_delete")(write);
  bind<Void1>("SoOutput_delete")(out);
  std::free(bytes);  // the buffer belongs to the host, grown or not
}

// The header comes back as an SbString the host deletes itself. The version is expected to agree
// with the "V2.1" of the text read.
TEST_F(Database, InputReportsItsHeaderAndSharesOneDirectoryList) {
  const std::string text = kScene;
  void* in = call0("SoInput_create");
  bind<SetBuffer>("SoInput_setBuffer")(in, text.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(int1("SoInput_isValidBuffer", in), 1);
  void* header = call1("SoInput_getHeader", in);
  EXPECT_STREQ(static_cast<const char*>(call1("SbString_getString", header)),
               "#Inventor V2.1 ascii");
  EXPECT_FLOAT_EQ(bind<float (*)(void*)>("SoInput_getIVVersion")(in), 2.1f);
  bind<Void1>("SbString_delete")(header);
  bind<Void1>("SoInput_delete")(in);

  // The directory list is the library's, the same for every input.
  const void* list = call0("SoInput_getDirectories");
  ASSERT_NE(list, nullptr);
  // Adding and then removing the same directory leaves the list where it was. Getting the same
  // pointer again shows one shared list rather than a copy per call.
  bind<void (*)(const char*)>("SoInput_addDirectoryFirst")("scenes");
  bind<void (*)(const char*)>("SoInput_removeDirectory")("scenes");
  EXPECT_EQ(call0("SoInput_getDirectories"), list);
  EXPECT_NE(bind<const char* (*)()>("SoDB_getVersion")(), nullptr);
}

// Each header export is called twice, with 0 and with 7. The results must be distinct pointers
// with equal text, and the host releases both.
TEST_F(Database, DefaultHeadersAreTextBlocksOfTheirOwn) {
  for (const char* name : {"SoOutput_getDefaultASCIIHeader", "SoOutput_getDefaultBinaryHeader"}) {
    auto header = bind<const char* (*)(int32_t)>(name);
    const char* first = header(0);
    const char* second = header(7);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second) << name;
    EXPECT_STREQ(first, second) << name;
    EXPECT_EQ(std::string(first).rfind("#Inventor V2.1", 0), 0u) << first;
    release(const_cast<char*>(first));
    release(const_cast<char*>(second));
  }
}

// The two generic field bases are expected to answer 0 and the two concrete field types 1. Each
// type value is a heap object, released once checked.
TEST_F(Database, FieldBasesCannotBeInstantiated) {
  auto canCreate = bind<int32_t (*)(void*)>("SoType_canCreateInstance");
  struct Case {
    const char* classType;
    int32_t expected;
  };
  for (const Case& c : {Case{"SoSField_getClassTypeId", 0}, Case{"SoMField_getClassTypeId", 0},
                        Case{"SoSFFloat_getClassTypeId", 1}, Case{"SoMFVec3f_getClassTypeId", 1}}) {
    void* type = call0(c.classType);
    EXPECT_EQ(canCreate(type), c.expected) << c.classType;
    release(type);
  }

  // The library makes instances of a concrete field type.
  void* floatType = call0("SoSFFloat_getClassTypeId");
  // The instance's type key must equal the class type's key, which typeKey reads from the first 16
  // bits of the type value.
  void* field = call1("SoType_createInstance", floatType);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(takeKey(call1("SoField_getTypeId", field)), bridgetest::typeKey(floatType));
  bind<Void1>("SoField_delete")(field);
  release(floatType);
}

TEST_F(Database, TypeValuesAndTypeLists) {
  // The type made from this argument must be the bad type: key 0, and isBad answers 1.
  void* none = bind<void* (*)(int32_t)>("SoType_fromName")(99);
  EXPECT_EQ(bridgetest::typeKey(none), 0);
  EXPECT_EQ(int1("SoType_isBad", none), 1);
  release(none);

  void* base = call0("SoSField_getClassTypeId");
  void* floatType = call0("SoSFFloat_getClassTypeId");
  // The derived type comes first and the base second.
  EXPECT_EQ(bind<int32_t (*)(void*, void*)>("SoType_isDerivedFrom")(floatType, base), 1);
  EXPECT_EQ(takeKey(call1("SoType_getParent", floatType)), bridgetest::typeKey(base));
  // getKeyID returns as an integer the same key that typeKey reads out of the value's memory.
  EXPECT_EQ(int1("SoType_getKeyID", floatType), bridgetest::typeKey(floatType));

  void* list = call0("SoTypeList_create");
  // The count returned is expected to exceed 10 single-value field types, with the list filled at
  // the same time.
  const int32_t found =
      bind<int32_t (*)(int32_t, void*, void*)>("SoType_getAllDerivedFrom")(0, base, list);
  EXPECT_GT(found, 10);
  const int32_t at = bind<int32_t (*)(void*, void*)>("SoTypeList_find")(list, floatType);
  ASSERT_GE(at, 0);
  // A type list slot holds the type key.
  void** slot = static_cast<void**>(bind<void* (*)(void*, int32_t)>("SoTypeList_indexOf")(list, at));
  // The slot holds the key widened to pointer size, so casting through intptr_t to int16_t gets
  // the 16-bit key back.
  EXPECT_EQ(static_cast<int16_t>(reinterpret_cast<intptr_t>(*slot)), bridgetest::typeKey(floatType));
  bind<Void1>("SoTypeList_delete")(list);
  release(floatType);
  release(base);
}

TEST_F(Database, PathsBuiltByIndexAndByNodeAreEqual) {
  Scene scene(kScene);
  auto appendIndex = bind<void (*)(void*, int32_t)>("SoPath_append_int");
  auto appendNode = bind<void (*)(void*, void*)>("SoPath_append_SoNode");
  auto getNode = bind<void* (*)(void*, int32_t)>("SoPath_getNode");
  auto ref = bind<Void1>("SoBase_ref");
  auto unref = bind<Void1>("SoBase_unref");

  // Appending child 0 twice from the root gives root, Group, Cube, so the path has length 3.
  void* byIndex = call1("SoPath_create_node", scene.root());
  ref(byIndex);
  appendIndex(byIndex, 0);
  appendIndex(byIndex, 0);

  void* byNode = call0("SoPath_create");
  ref(byNode);
  // Copying each of byIndex's three nodes makes byNode the same chain, built by node instead of by
  // index.
  for (int i = 0; i < 3; ++i) appendNode(byNode, getNode(byIndex, i));
  EXPECT_EQ(int1("SoPath_getLength", byNode), 3);
  EXPECT_EQ(int1("SoFullPath_getLength", byNode), 3);
  EXPECT_EQ(bind<int32_t (*)(int32_t, void*, void*)>("SoPath_isEqual")(0, byIndex, byNode), 1);
  EXPECT_EQ(call1("SoPath_getHead", byNode), scene.root());
  EXPECT_EQ(familytest::takeTypeName(call1("SoBase_getTypeId", call1("SoPath_getTail", byNode))),
            "Cube");
  EXPECT_EQ(bind<int32_t (*)(void*, void*)>("SoPath_containsPath")(byIndex, byNode), 1);

  // The copy is expected to hold two nodes, so it differs from the three-node byIndex and isEqual
  // answers 0.
  void* part = bind<void* (*)(void*, int32_t, int32_t)>("SoPath_copy")(byIndex, 1, 0);
  ref(part);
  EXPECT_EQ(int1("SoPath_getLength", part), 2);
  EXPECT_EQ(bind<int32_t (*)(int32_t, void*, void*)>("SoPath_isEqual")(0, byIndex, part), 0);

  // A named path is found by its name.
  void* label = familytest::name("cubePath");
  bind<void (*)(void*, void*)>("SoBase_setName")(byNode, label);
  EXPECT_EQ(bind<void* (*)(int32_t, void*)>("SoPath_getByName_SbName")(0, label), byNode);

  // Popping drops the tail, taking the length from 3 to 2.
  bind<Void1>("SoFullPath_pop")(byNode);
  EXPECT_EQ(int1("SoPath_getLength", byNode), 2);
  bind<Void1>("SbName_delete")(label);
  // Each path was referenced once after creation, so one unref apiece releases all three.
  for (void* p : {part, byNode, byIndex}) unref(p);
}

// getName gives a new SbName on each call, as the two distinct pointers show, and the host deletes
// each one. The character form comes back at the same address on both calls, so the host does not
// free it.
TEST_F(Database, NamesComeAsNewObjectsAndAsLastingCharacters) {
  Scene scene(kScene);
  void* label = familytest::name("top");
  bind<void (*)(void*, void*)>("SoBase_setName")(scene.root(), label);
  void* first = call1("SoBase_getName", scene.root());
  void* second = call1("SoBase_getName", scene.root());
  EXPECT_NE(first, second);
  EXPECT_STREQ(static_cast<const char*>(call1("SbName_getString", first)), "top");
  EXPECT_STREQ(static_cast<const char*>(call1("SbName_getString", second)), "top");
  const char* chars = static_cast<const char*>(call1("SoBase_getNameAsString", scene.root()));
  EXPECT_STREQ(chars, "top");
  EXPECT_EQ(call1("SoBase_getNameAsString", scene.root()), chars);
  for (void* n : {first, second, label}) bind<Void1>("SbName_delete")(n);
}

TEST_F(Database, ListSlotsHoldTheObjectsAddresses) {
  Scene scene(kScene);
  // indexOf answers the address of a slot, and dereferencing it yields what the slot holds, which
  // must be the object's own address.
  auto slot = [](const char* indexOf, void* list, int32_t i) {
    return *static_cast<void**>(bind<void* (*)(void*, int32_t)>(indexOf)(list, i));
  };
  void* nodes = call0("SoNodeList_create");
  bind<void (*)(void*, void*)>("SoNodeList_append")(nodes, scene.root());
  EXPECT_EQ(slot("SoNodeList_indexOf", nodes, 0), scene.root());
  // The copied list's slot holds the same root address, not a copy of the node.
  void* copy = call1("SoNodeList_create_SoNodeList", nodes);
  EXPECT_EQ(slot("SoNodeList_indexOf", copy, 0), scene.root());
  bind<Void1>("SoNodeList_delete")(copy);
  bind<Void1>("SoNodeList_delete")(nodes);

  void* path = call1("SoPath_create_node", scene.root());
  bind<Void1>("SoBase_ref")(path);
  void* paths = call0("SoPathList_create");
  bind<void (*)(void*, void*)>("SoPathList_append")(paths, path);
  EXPECT_EQ(int1("SoPathList_getLength", paths), 1);
  EXPECT_EQ(bind<int32_t (*)(void*, void*)>("SoPathList_findPath")(paths, path), 0);
  EXPECT_EQ(slot("SoPathList_indexOf", paths, 0), path);
  bind<Void1>("SoPathList_delete")(paths);  // drops the list's reference only
  // The path stays usable after the list is deleted because the test's own reference still holds
  // it.
  EXPECT_EQ(int1("SoPath_getLength", path), 1);
  bind<Void1>("SoBase_unref")(path);
}

TEST_F(Database, KitSettingsAnswerInHeapIntegers) {
  void* kit = call0("SoBaseKit_create");
  bind<Void1>("SoBase_ref")(kit);
  auto set = bind<int32_t* (*)(void*, const char*)>("SoBaseKit_set");
  // Each call answers a separate heap integer, as the distinct pointers show. The two values must
  // be equal, and the host releases both.
  int32_t* first = set(kit, "");
  int32_t* second = set(kit, "");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(*first, *second);
  release(first);
  release(second);
  bind<Void1>("SoBase_unref")(kit);
}

TEST_F(Database, SceneManagerKeepsItsSceneGraph) {
  Scene scene(kScene);
  void* manager = call0("SoSceneManager_create");
  // The manager must give back the very root pointer it was given. The Scene object keeps
  // ownership of that root.
  bind<void (*)(void*, void*)>("SoSceneManager_setSceneGraph")(manager, scene.root());
  EXPECT_EQ(call1("SoSceneManager_getSceneGraph", manager), scene.root());
  bind<Void1>("SoSceneManager_delete")(manager);
}

}  // namespace
