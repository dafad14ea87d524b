// Actions and events as the host uses them: the search action's message-only
// checks, types by value, results that are new copies, callbacks registered
// straight with the library, the matrix action's delete, and keyboard tests
// on events.
#include <malloc.h>

#include "family_host.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator statistics (its public interface; GCC ships no
// header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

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

// A separator holding a group holding one cube 4 wide, so child 0 of child 0 of the root is the
// cube; the path and search tests rely on that layout, and the bounding-box test expects the x
// extent -2 to 2 from the width.
const char* const kCube = "#Inventor V2.1 ascii\nSeparator { Group { Cube { width 4 } } }\n";

using Apply = void (*)(void*, void*);
using SetInt = void (*)(void*, int32_t);
using SetFloat = void (*)(void*, float);

// Adds nothing to Bridge, so these tests get Bridge's setup under their own suite name; the
// parameterised fixtures below derive from it.
class Actions : public Bridge {};

// Heap bytes in use by the whole process (the sanitizer keeps its own books;
// on Windows the C library's heap, which the bridge and this program share).
int64_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own count of live bytes. The test only compares two readings taken close
  // together, so whatever else this count includes cancels out as long as it stays steady.
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#elif defined(_WIN32)
  // _heapwalk needs a zeroed entry to start and then advances it in place; any result but _HEAPOK,
  // the end of the heap included, ends the walk.
  _HEAPINFO entry{};
  int64_t used = 0;
  // Only entries in use are summed; free entries are skipped.
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += static_cast<int64_t>(entry._size);
  // Bytes in used entries across the whole C library heap, shared with the bridge on Windows.
  return used;
#else
  // mallinfo2's uordblks is the bytes in allocated chunks, as a size_t that does not wrap the way
  // the older mallinfo's int fields do.
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

// One setter and getter pair, a value the setter keeps, a value it refuses, and the message the
// refusal writes after the class name.
struct SettingCase {
  const char* set;
  const char* get;
  int32_t valid;
  int32_t invalid;
  const char* message;
};

// Runs the same test body once for each SettingCase given to INSTANTIATE_TEST_SUITE_P below.
class SearchSettings : public Actions, public testing::WithParamInterface<SettingCase> {};

TEST_P(SearchSettings, InvalidValuesOnlyWriteTheMessage) {
  const SettingCase& c = GetParam();
  // The accepted value is set and read back first, so the later check shows that the refused value
  // left this value in place.
  void* search = call0("SoSearchAction_create");
  bind<SetInt>(c.set)(search, c.valid);
  EXPECT_EQ(int1(c.get, search), c.valid);

  // run reports what the call threw and what it wrote to standard error, so both can be checked
  // after it returns.
  const auto out = run([&] { bind<SetInt>(c.set)(search, c.invalid); });
  // An empty thrown text means the refusal raised nothing to the host.
  EXPECT_EQ(out.thrown, "");
  // Same layout a constructed WrapperException writes: the prefix, the class name, two blanks,
  // then the message, with no line end. For the first case that is "runtime error : SoSearchAction
  // look for type not defined".
  EXPECT_EQ(out.stderrText, std::string("runtime error : SoSearchAction  ") + c.message);
  EXPECT_EQ(int1(c.get, search), c.valid) << "the setting is unchanged";
  bind<Void1>("SoSearchAction_delete")(search);
}

// setFind keeps 2 and 4 but refuses 3, so the check is not a plain upper bound. The refused values
// also include 0 and -1.
INSTANTIATE_TEST_SUITE_P(
    Actions, SearchSettings,
    testing::Values(
        SettingCase{"SoSearchAction_setFind", "SoSearchAction_getFind", 2, 3,
                    "look for type not defined"},
        SettingCase{"SoSearchAction_setFind", "SoSearchAction_getFind", 4, 0,
                    "look for type not defined"},
        SettingCase{"SoSearchAction_setInterest", "SoSearchAction_getInterest", 2, 3,
                    "interest type not defined"},
        SettingCase{"SoSearchAction_setInterest", "SoSearchAction_getInterest", 1, -1,
                    "interest type not defined"}));

// One setter and getter pair on an action made by `create` and destroyed by `destroy`.
struct RoundTrip {
  const char* create;  // takes a viewport region when its name says so
  const char* set;
  const char* get;
  int32_t value;
  const char* destroy;
};

class SettingRoundTrips : public Actions, public testing::WithParamInterface<RoundTrip> {};

TEST_P(SettingRoundTrips, SetterAndGetterMeetOnOneSetting) {
  const RoundTrip& c = GetParam();
  // A region is made for every case, passed only to create exports that take one, and deleted
  // either way.
  void* region = call0("SbViewportRegion_create");
  // The constructor is chosen by name: a create export whose name contains "ViewportRegion" gets
  // the region as its only argument, and any other takes none.
  void* action = std::string(c.create).find("ViewportRegion") != std::string::npos
                     ? call1(c.create, region)
                     : call0(c.create);
  bind<SetInt>(c.set)(action, c.value);
  // The setter's name is printed on failure because several cases share the same create export and
  // destroy export.
  EXPECT_EQ(int1(c.get, action), c.value) << c.set;
  bind<Void1>(c.destroy)(action);
  bind<Void1>("SbViewportRegion_delete")(region);
}

// The line patterns 0xf0f0 and 0x8001 set the top bit of a 16-bit value, so a sign change on the
// way through the 32-bit argument would show. The ray pick case sets culling through an
// SoPickAction export, a base-class entry point used on a derived action.
INSTANTIATE_TEST_SUITE_P(
    Actions, SettingRoundTrips,
    testing::Values(
        RoundTrip{"SoGLRenderAction_createViewportRegion", "SoGLRenderAction_setTransparencyType",
                  "SoGLRenderAction_getTransparencyType", 2, "SoGLRenderAction_delete"},
        RoundTrip{"SoGLRenderAction_createViewportRegion", "SoGLRenderAction_setSmoothing",
                  "SoGLRenderAction_isSmoothing", 1, "SoGLRenderAction_delete"},
        RoundTrip{"SoGLRenderAction_createViewportRegion", "SoGLRenderAction_setNumPasses",
                  "SoGLRenderAction_getNumPasses", 3, "SoGLRenderAction_delete"},
        RoundTrip{"SoGLRenderAction_createViewportRegion", "SoGLRenderAction_setPassUpdate",
                  "SoGLRenderAction_isPassUpdate", 1, "SoGLRenderAction_delete"},
        RoundTrip{"SoGLRenderAction_createViewportRegion", "SoGLRenderAction_setCacheContext",
                  "SoGLRenderAction_getCacheContext", 7, "SoGLRenderAction_delete"},
        RoundTrip{"SoGLRenderAction_createViewportRegion", "SoGLRenderAction_setRenderingIsRemote",
                  "SoGLRenderAction_getRenderingIsRemote", 1, "SoGLRenderAction_delete"},
        RoundTrip{"SoBoxHighlightRenderAction_create", "SoBoxHighlightRenderAction_setVisible",
                  "SoBoxHighlightRenderAction_isVisible", 0, "SoBoxHighlightRenderAction_delete"},
        RoundTrip{"SoBoxHighlightRenderAction_create", "SoBoxHighlightRenderAction_setLinePattern",
                  "SoBoxHighlightRenderAction_getLinePattern", 0xf0f0,
                  "SoBoxHighlightRenderAction_delete"},
        RoundTrip{"SoLineHighlightRenderAction_createViewportRegion",
                  "SoLineHighlightRenderAction_setLinePattern",
                  "SoLineHighlightRenderAction_getLinePattern", 0x8001,
                  "SoLineHighlightRenderAction_delete"},
        RoundTrip{"SoGetBoundingBoxAction_createViewportRegion",
                  "SoGetBoundingBoxAction_setInCameraSpace", "SoGetBoundingBoxAction_isInCameraSpace",
                  1, "SoGetBoundingBoxAction_delete"},
        RoundTrip{"SoRayPickAction_createViewportRegion", "SoPickAction_enableCulling",
                  "SoPickAction_isCullingEnabled", 0, "SoRayPickAction_delete"},
        RoundTrip{"SoRayPickAction_createViewportRegion", "SoRayPickAction_setPickAll",
                  "SoRayPickAction_isPickAll", 1, "SoRayPickAction_delete"},
        RoundTrip{"SoSearchAction_create", "SoSearchAction_setSearchingAll",
                  "SoSearchAction_isSearchingAll", 1, "SoSearchAction_delete"}));

// Both highlight kinds are driven through export names built from one prefix, so each kind gets
// the same checks.
TEST_F(Actions, LineWidthsAndColoursOfHighlights) {
  for (const char* kind : {"SoBoxHighlightRenderAction", "SoLineHighlightRenderAction"}) {
    const std::string k = kind;
    void* action = call0((k + "_create").c_str());
    // 2.5 is exact in a float, so an exact comparison of the value read back is sound.
    bind<SetFloat>((k + "_setLineWidth").c_str())(action, 2.5f);
    EXPECT_EQ(bind<float (*)(void*)>((k + "_getLineWidth").c_str())(action), 2.5f) << kind;
    // Green: (0, 1, 0), so index 1 of the colour read back must be 1.
    void* colour = bind<void* (*)(float, float, float)>("SbColor_create_floatValues")(0, 1, 0);
    bind<void (*)(void*, void*)>((k + "_setColor").c_str())(action, colour);
    const auto* held = static_cast<const float*>(call1((k + "_getColor").c_str(), action));
    // The colour read back lies at another address than the block that was passed in, so the
    // action holds its own colour rather than the host's block.
    EXPECT_NE(static_cast<const void*>(held), colour) << "the action's own colour";
    EXPECT_EQ(held[1], 1.0f) << kind;
    // The host's colour is released while the action still lives; the action's colour was already
    // read from its own storage.
    release(colour);
    bind<Void1>((k + "_delete").c_str())(action);
  }
}

TEST_F(Actions, TypeOfAnActionIsItsOwnAndKeysComeByValue) {
  void* search = call0("SoSearchAction_create");
  // takeKey turns a returned type into a 16-bit key, so types are compared as plain numbers.
  const int16_t own = takeKey(call1("SoAction_getTypeId", search));
  EXPECT_EQ(own, takeKey(call0("SoSearchAction_getClassTypeId")));
  // The base action's class type, for comparing a derived type against its parent.
  const int16_t base = takeKey(bind<void* (*)(int32_t)>("SoAction_getClassTypeId")(0));
  EXPECT_NE(own, base);

  // The type goes in as its key, by value, with no type object made.
  auto isOfType = bind<int32_t (*)(void*, int32_t)>("SoAction_isOfType");
  EXPECT_EQ(isOfType(search, own), 1);
  // A search action also counts as the base action type.
  EXPECT_EQ(isOfType(search, base), 1);
  // An action type outside the search action's line gives 0.
  EXPECT_EQ(isOfType(search, takeKey(call0("SoGLRenderAction_getClassTypeId"))), 0);
  // An unknown key answers 0 instead of raising an error.
  EXPECT_EQ(isOfType(search, 0xfff0), 0) << "no type has that key";
  bind<Void1>("SoSearchAction_delete")(search);
}

TEST_F(Actions, SearchByTypeFindsThePathToTheNode) {
  Scene scene(kCube);
  // The cube's type, from a path down to it.
  void* down = call1("SoPath_create_node", scene.root());
  // The ref keeps the path alive until the unref at the end of the test.
  bind<Void1>("SoBase_ref")(down);
  bind<SetInt>("SoPath_append_int")(down, 0);
  bind<SetInt>("SoPath_append_int")(down, 0);
  void* cube = call1("SoPath_getTail", down);
  // A type handle that the test must release, which it does after the search action is deleted.
  void* cubeType = call1("SoBase_getTypeId", cube);

  void* search = call0("SoSearchAction_create");
  // The last argument, 1, asks for derived types too; afterwards getFind reports 2, so setting a
  // type also switched the find mode.
  bind<void (*)(void*, void*, int32_t)>("SoSearchAction_setType")(search, cubeType, 1);
  EXPECT_EQ(int1("SoSearchAction_getFind", search), 2);
  bind<Apply>("SoAction_applyNode")(search, scene.root());
  EXPECT_EQ(int1("SoSearchAction_isFound", search), 1);
  void* path = call1("SoSearchAction_getPath", search);
  // ASSERT stops the test here, so a null path is never passed on to the following calls.
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(call1("SoPath_getTail", path), cube);
  // The found path equals the one built by hand, not just its tail node.
  EXPECT_EQ(bind<int32_t (*)(int32_t, void*, void*)>("SoPath_isEqual")(0, path, down), 1);

  // Starts at -1, so the check below shows that getType wrote the flag.
  int32_t derived = -1;
  void* asked = bind<void* (*)(void*, int32_t*)>("SoSearchAction_getType")(search, &derived);
  EXPECT_EQ(derived, 1);
  // The returned type carries the cube's key; typeKey reads that key from cubeType, which the test
  // still holds.
  EXPECT_EQ(takeKey(asked), bridgetest::typeKey(cubeType));

  bind<Void1>("SoSearchAction_delete")(search);
  release(cubeType);
  bind<Void1>("SoBase_unref")(down);
}

// Reads the six floats of a box (minimum, then maximum).
std::vector<float> corners(void* box) {
  // A box is read as six floats: minimum x, y, z, then maximum x, y, z.
  const auto* f = static_cast<const float*>(box);
  return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

TEST_F(Actions, BoundingBoxesAreNewCopiesUnchangedByLaterApplies) {
  Scene small(kCube);
  // Width 8, so its minimum x should be -4.
  Scene large("#Inventor V2.1 ascii\nSeparator { Cube { width 8 } }\n");
  void* region = call0("SbViewportRegion_create");
  void* action = call1("SoGetBoundingBoxAction_createViewportRegion", region);
  auto apply = bind<Apply>("SoAction_applyNode");

  apply(action, small.root());
  void* first = call1("SoGetBoundingBoxAction_getBoundingBox", action);
  void* again = call1("SoGetBoundingBoxAction_getBoundingBox", action);
  // Two calls give two different blocks, so each call makes a new copy.
  EXPECT_NE(first, again);
  EXPECT_EQ(corners(first), corners(again));
  // Width 4 gives x from -2 to 2; the cube's height and depth come out as -1 to 1.
  EXPECT_EQ(corners(first), (std::vector<float>{-2, -1, -1, 2, 1, 1}));

  apply(action, large.root());
  void* second = call1("SoGetBoundingBoxAction_getBoundingBox", action);
  EXPECT_EQ(corners(second)[0], -4.0f);
  // Applying to the larger scene changed the action's box but not the copy taken before.
  EXPECT_EQ(corners(first)[0], -2.0f) << "an earlier result is the host's own copy";

  // Each copy is a separate block and is released on its own.
  for (void* box : {first, again, second}) release(box);
  bind<Void1>("SoGetBoundingBoxAction_delete")(action);
  bind<Void1>("SbViewportRegion_delete")(region);
}

// Call counts for each callback and the complexity seen by the first; -1 is not 0.25, so a
// complexity that was never read shows.
struct Visits {
  int plain = 0;
  int second = 0;
  float complexity = -1;
};

// Callback with the library's argument list: user data, action, node.
int32_t countPlain(void* data, void* action, const void*) {
  // The user data is the Visits record passed at registration.
  auto* visits = static_cast<Visits*>(data);
  ++visits->plain;
  // The value from the last call wins. The separator is seen before the Complexity node, but the
  // last call is for the second group, after it, so 0.25 is expected.
  visits->complexity = bind<float (*)(void*)>("SoCallbackAction_getComplexity")(action);
  return 0;  // continue
}

// Counts only, so it shows whether the numbered registration reaches the same nodes.
int32_t countSecond(void* data, void*, const void*) {
  ++static_cast<Visits*>(data)->second;
  return 0;
}

using AddCallback = void (*)(void*, void*, int32_t (*)(void*, void*, const void*), void*);

TEST_F(Actions, NumberedCallbackRegistrationsMatchThePlainOnes) {
  Scene scene("#Inventor V2.1 ascii\nSeparator { Complexity { value 0.25 } Group {} Group {} }\n");
  void* path = call1("SoPath_create_node", scene.root());
  bind<Void1>("SoBase_ref")(path);
  // Index 1 is the first Group; the Complexity node is child 0.
  bind<SetInt>("SoPath_append_int")(path, 1);
  // The callbacks below are keyed to this group's type.
  void* groupType = call1("SoBase_getTypeId", call1("SoPath_getTail", path));

  Visits visits;
  void* action = call0("SoCallbackAction_create");
  bind<AddCallback>("SoCallbackAction_addPreCallback")(action, groupType, &countPlain, &visits);
  // Same type and same user data as the plain registration, so the two counts must match.
  bind<AddCallback>("SoCallbackAction_addPreCallback2")(action, groupType, &countSecond, &visits);
  bind<Apply>("SoAction_applyNode")(action, scene.root());
  // Both groups and the separator (a group too) are seen by both callbacks,
  // once each.
  EXPECT_EQ(visits.plain, 3);
  EXPECT_EQ(visits.second, 3);
  // Within float tolerance, since the value passed through the file reader and the action.
  EXPECT_FLOAT_EQ(visits.complexity, 0.25f);

  // The action is deleted before the type handle it was given is released.
  bind<Void1>("SoCallbackAction_delete")(action);
  release(groupType);
  bind<Void1>("SoBase_unref")(path);
}

// The matrix action's delete destroys the action as every delete export
// does, so a host that makes one per frame does not grow: after many
// made, applied and deleted, the heap in use is what it was (an action that
// was applied holds near a kilobyte).
TEST_F(Actions, MatrixActionDeleteReleasesTheAction) {
  Scene scene("#Inventor V2.1 ascii\nSeparator { Translation { translation 1 2 3 } Cube {} }\n");
  void* path = call1("SoPath_create_node", scene.root());
  bind<Void1>("SoBase_ref")(path);
  // Index 1 is the Cube, after the Translation, so the matrix at the cube includes the
  // translation.
  bind<SetInt>("SoPath_append_int")(path, 1);
  void* region = call0("SbViewportRegion_create");
  // Makes, applies, reads and deletes one action, and answers whether the translation came out as
  // 1 2 3.
  auto useOnce = [&] {
    void* action = call1("SoGetMatrixAction_createViewportRegion", region);
    bind<Apply>("SoAction_applyPath")(action, path);
    // The matrix is read as 16 floats, row after row; elements 12 to 14 are the last row, which
    // holds the translation.
    const auto* matrix = static_cast<const float*>(call1("SoGetMatrixAction_getMatrix", action));
    // The translation is copied before the delete, so nothing from the action is read afterwards.
    const float translation[3] = {matrix[12], matrix[13], matrix[14]};
    bind<Void1>("SoGetMatrixAction_delete")(action);
    return translation[0] == 1 && translation[1] == 2 && translation[2] == 3;
  };
  // The loops below only measure memory if the action works, so a wrong matrix stops the test
  // here.
  ASSERT_TRUE(useOnce()) << "the action measures the path";
  // The heap is measured only after these warm-up rounds.
  for (int i = 0; i < 100; ++i) useOnce();  // the library's first-use tables

  constexpr int64_t kActions = 10000;
  const int64_t before = liveHeapBytes();
  for (int64_t i = 0; i < kActions; ++i) useOnce();
  const int64_t grown = liveHeapBytes() - before;
  // The limit is 32 bytes per action, 320 000 bytes in all. An action kept whole, near a kilobyte
  // each, would leave about 10 MB.
  EXPECT_LT(grown, kActions * 32) << "bytes kept per action: " << grown / kActions;

  bind<Void1>("SbViewportRegion_delete")(region);
  bind<Void1>("SoBase_unref")(path);
}

TEST_F(Actions, RayPickHitsTheCubeAlongTheRay) {
  Scene scene(kCube);
  void* region = call0("SbViewportRegion_create");
  void* pick = call1("SoRayPickAction_createViewportRegion", region);
  auto vec = bind<void* (*)(float, float, float)>("SbVec3f_create_float");
  // The ray starts at z = 10 and points down -z, so it crosses the cube, which spans z from -1 to
  // 1.
  void* start = vec(0, 0, 10);
  void* direction = vec(0, 0, -1);
  bind<void (*)(void*, void*, void*, float, float)>("SoRayPickAction_setRay")(pick, start, direction,
                                                                              -1, -1);
  bind<Apply>("SoAction_applyNode")(pick, scene.root());
  // Index 0 is the first picked point along the ray.
  void* hit = bind<void* (*)(void*, int32_t)>("SoRayPickAction_getPickedPoint")(pick, 0);
  EXPECT_NE(hit, nullptr);
  EXPECT_NE(call1("SoRayPickAction_getPickedPointList", pick), nullptr);
  bind<Void1>("SoRayPickAction_delete")(pick);
  // The start and direction vectors are released only after the pick action is deleted.
  for (void* v : {start, direction}) release(v);
  bind<Void1>("SbViewportRegion_delete")(region);
}

// Adds nothing to Bridge; it names the event suite.
class Events : public Bridge {};

TEST_F(Events, TypesPositionsAndKeyTests) {
  void* key = call0("SoKeyboardEvent_create");
  void* button = call0("SoButtonEvent_create");
  const int16_t keyboardType = takeKey(call0("SoKeyboardEvent_getClassTypeId"));
  // An event's own type matches its class type, compared by key.
  EXPECT_EQ(takeKey(call1("SoEvent_getTypeId", key)), keyboardType);
  auto isOfType = bind<int32_t (*)(void*, int32_t)>("SoEvent_isOfType");
  EXPECT_EQ(isOfType(key, keyboardType), 1);
  // A button event is not of the keyboard type.
  EXPECT_EQ(isOfType(button, keyboardType), 0);
  EXPECT_EQ(isOfType(key, 0xfff0), 0) << "no type has that key";

  void* region = call0("SbViewportRegion_create");
  // Each call makes a new block holding two 16-bit coordinates.
  void* first = bind<void* (*)(void*, void*)>("SoEvent_getPosition")(key, region);
  void* second = bind<void* (*)(void*, void*)>("SoEvent_getPosition")(key, region);
  EXPECT_NE(first, second);
  // Only the two shorts are compared, as the blocks differ in address.
  EXPECT_EQ(std::memcmp(first, second, 2 * sizeof(int16_t)), 0);
  for (void* p : {first, second}) release(p);

  auto press = bind<int32_t (*)(int32_t, void*, int32_t)>("SoKeyboardEvent_isKeyPressEvent");
  auto releaseKey = bind<int32_t (*)(int32_t, void*, int32_t)>("SoKeyboardEvent_isKeyReleaseEvent");
  const int32_t down = 1, any = 0;
  // Both events get the same down state, so only their types differ in the checks below.
  bind<SetInt>("SoButtonEvent_setState")(button, down);
  bind<SetInt>("SoButtonEvent_setState")(key, down);
  // A button event is not a key press even in the down state.
  EXPECT_EQ(press(0, button, any), 0) << "a button event is no key press";
  EXPECT_EQ(press(0, key, any), 1);
  // In the down state the key event is not a release.
  EXPECT_EQ(releaseKey(0, key, any), 0);

  bind<Void1>("SbViewportRegion_delete")(region);
  bind<Void1>("SoKeyboardEvent_delete")(key);
  bind<Void1>("SoEvent_delete")(button);  // any event class, through its own destructor
}

}  // namespace
