// Node exports where they depart from the plain forwarding of the export
// table: the argument checks with their exact texts, index and letter
// selectors, numbers in place of value carriers, the argument order of the
// child exports, and the callbacks handed to the library.
#include <Inventor/SbViewVolume.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoPath.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLTimeSensor.h>
#include <Inventor/VRMLnodes/SoVRMLTransform.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/actions/SoGetMatrixAction.h>
#include <Inventor/actions/SoHandleEventAction.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/fields/SoSFBool.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFShort.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/manips/SoClipPlaneManip.h>
#include <Inventor/manips/SoJackManip.h>
#include <Inventor/manips/SoTransformManip.h>
#include <Inventor/nodes/SoArray.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCone.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoEventCallback.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSpotLight.h>
#include <Inventor/nodes/SoSwitch.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/nodes/SoTranslation.h>

#include <functional>

#include "family_support.h"

namespace {

using familytest::Held;
using familytest::run;

// Registers the library start with the test framework at static initialisation, so it runs before
// any test here; the returned pointer is kept only so that the call is made.
[[maybe_unused]] testing::Environment* const started =
    testing::AddGlobalTestEnvironment(new familytest::LibraryStarted);

// One rejected call: `what` names the case in failure messages, and `message` and `label` are the
// two texts that `raisedText` combines into the expected standard error output.
struct RaisedCase {
  const char* what;
  std::function<void()> call;
  const char* message;
  const char* label;
};

// The node state is set before the cases and checked after them, so each rejected call must leave
// the cone parts, the draw style and the class-wide render cache count as they were.
TEST(NodeChecks, RaiseWithTheExactTextBeforeAnyEffect) {
  Held<SoCone> cone(SoCone_create());
  Held<SoDrawStyle> style(SoDrawStyle_create());
  cone->parts.setValue(SoCone::SIDES);
  style->style.setValue(SoDrawStyle::LINES);
  // The render cache count belongs to the separator class, not to one node, so it is saved to show
  // that the rejected -1 never reached the library.
  const int caches = SoSeparator::getNumRenderCaches();

  // The cases sit at the edges of each range: addPart rejects both 0 and 4, hasPart rejects 0 and
  // -1, and setStyle rejects 4 and -1, while 3 is accepted in the next test.
  const RaisedCase cases[] = {
      {"separator count -1", [] { SoSeparator_createChildren(-1); }, "child number not valid",
       "SoSeparator_createChildren"},
      {"render caches -1", [] { SoSeparator_setNumRenderCaches(0, -1); },
       "number of render caches not valid", "SoSeparator_setNumRenderCaches"},
      {"cone addPart 4", [&] { SoCone_addPart(cone, 4); }, "not valid enum number",
       "SoCone_addPart"},
      {"cone addPart 0", [&] { SoCone_addPart(cone, 0); }, "not valid enum number",
       "SoCone_addPart"},
      {"cone hasPart 0", [&] { SoCone_hasPart(cone, 0); }, "not valid enum number",
       "SoCone_hasPart"},
      {"cone hasPart -1", [&] { SoCone_hasPart(cone, -1); }, "not valid enum number",
       "SoCone_hasPart"},
      {"draw style 4", [&] { SoDrawStyle_setStyle(style, 4); }, "not valid enum number",
       "SoDrawStyle_setStyle"},
      {"draw style -1", [&] { SoDrawStyle_setStyle(style, -1); }, "not valid enum number",
       "SoDrawStyle_setStyle"},
  };
  // A case passes only when run reports a raise and the captured standard error text equals the
  // exact text built from that case's message and label.
  for (const auto& c : cases) {
    const auto out = run(c.call);
    EXPECT_TRUE(out.raised) << c.what;
    EXPECT_EQ(out.stderrText, familytest::raisedText(c.message, c.label)) << c.what;
  }
  EXPECT_EQ(cone->parts.getValue(), static_cast<int>(SoCone::SIDES));
  EXPECT_EQ(style->style.getValue(), static_cast<int>(SoDrawStyle::LINES));
  EXPECT_EQ(SoSeparator::getNumRenderCaches(), caches);
}

// Counterpart of the checks above: in-range values pass the checks silently and change the library
// state.
TEST(NodeChecks, AcceptedValuesReachTheLibrary) {
  Held<SoCone> cone(SoCone_create());
  cone->parts.setValue(SoCone::SIDES);
  const auto quiet = run([&] {
    SoCone_addPart(cone, SoCone::BOTTOM);
    // removePart has no check, so 4 goes straight to the library; the parts field still holds
    // SIDES and BOTTOM afterwards.
    SoCone_removePart(cone, 4);  // passed on unchecked
  });
  EXPECT_FALSE(quiet.raised);
  EXPECT_EQ(quiet.stderrText, "");
  EXPECT_EQ(cone->parts.getValue(), static_cast<int>(SoCone::SIDES | SoCone::BOTTOM));
  EXPECT_EQ(SoCone_hasPart(cone, SoCone::BOTTOM), 1);

  Held<SoDrawStyle> style(SoDrawStyle_create());
  SoDrawStyle_setStyle(style, 3);
  EXPECT_EQ(static_cast<SoSFEnum*>(SoDrawStyle_getStyle(style))->getValue(), 3);

  // A separator accepts a child count of 0 even though -1 raised, while plain groups and switches
  // accept even -1.
  Held<SoSeparator> separator(SoSeparator_createChildren(0));
  EXPECT_TRUE(separator->isOfType(SoSeparator::getClassTypeId()));
  Held<SoGroup> group(SoGroup_createChildren(-1));  // groups take any count
  EXPECT_EQ(group->getTypeId(), SoGroup::getClassTypeId());
  Held<SoSwitch> sw(SoSwitch_createChildren(-1));
  EXPECT_EQ(sw->getTypeId(), SoSwitch::getClassTypeId());

  // The count is class-wide and shared with every other test, so it is saved here and restored
  // after the check; 12345 shows that the getter's argument does not change the answer.
  const int caches = SoSeparator::getNumRenderCaches();
  SoSeparator_setNumRenderCaches(0, 2);
  EXPECT_EQ(SoSeparator_getNumRenderCaches(12345), 2);
  SoSeparator_setNumRenderCaches(0, caches);
}

// Setters take a field as a value carrier and copy its value: changing the carrier to 5 afterwards
// leaves the cube's width at 2. Getters return the address of the node's own field, not a copy.
TEST(NodeFields, SettersCopyTheCarrierAndGettersHandOutTheNodesOwnField) {
  Held<SoCube> cube(SoCube_create());
  SoSFFloat carrier;
  carrier.setValue(2.0f);
  SoCube_setWidth(cube, &carrier);
  carrier.setValue(5.0f);
  EXPECT_EQ(cube->width.getValue(), 2.0f);
  EXPECT_EQ(SoCube_getWidth(cube), &cube->width);

  // The abstract classes' field exports reach the field of every subclass.
  Held<SoIndexedLineSet> lines(SoIndexedLineSet_create());
  // A line set and a face set both go through the one indexed-shape export, which must return the
  // field of the actual subclass.
  Held<SoIndexedFaceSet> faces(SoIndexedFaceSet_create());
  EXPECT_EQ(SoIndexedShape_getCoordIndex(lines), &lines->coordIndex);
  EXPECT_EQ(SoIndexedShape_getCoordIndex(faces), &faces->coordIndex);

  Held<SoTranslation> translation(SoTranslation_create());
  Held<SoTransform> transform(SoTransform_create());
  EXPECT_EQ(SoTranslation_getSoTranslation(translation), &translation->translation);
  EXPECT_EQ(SoTransform_getTranslation(transform), &transform->translation);

  Held<SoOrthographicCamera> camera(SoOrthographicCamera_create());
  SoSFVec3f position;
  position.setValue(1, 2, 3);
  // The camera setter is called through the abstract camera export on an orthographic camera.
  SoCamera_setPosition(camera, &position);
  EXPECT_EQ(camera->position.getValue(), SbVec3f(1, 2, 3));

  Held<SoSpotLight> spot(SoSpotLight_create());
  SoSFBool off;
  off.setValue(FALSE);
  SoLight_setOn(spot, &off);
  EXPECT_FALSE(spot->on.getValue());
}

// Trace of the children: add a gives [a]; insert b at 0 gives [b,a]; replace index 0 with c gives
// [c,a]; replace c with b gives [b,a]; remove index 0 gives [a]; remove a gives [].
TEST(NodeChildren, IndexAndNodeVariantsTakeTheirArgumentsInOrder) {
  Held<SoGroup> group(SoGroup_create());
  Held<SoCube> a(SoCube_create());
  Held<SoCube> b(SoCube_create());
  Held<SoCube> c(SoCube_create());
  SoGroup_addChild(group, a);
  SoGroup_insertChild(group, b, 0);
  EXPECT_EQ(SoGroup_getChild(group, 0), b.get());
  EXPECT_EQ(SoGroup_findChild(group, a), 1);
  SoGroup_replaceChild(group, 0, c);  // index first
  EXPECT_EQ(SoGroup_getChild(group, 0), c.get());
  SoGroup_replaceChildNode(group, c, b);  // old child first
  EXPECT_EQ(SoGroup_getChild(group, 0), b.get());
  SoGroup_removeChild(group, 0);  // by index
  EXPECT_EQ(SoGroup_getNumChildren(group), 1);
  SoGroup_removeChildNode(group, a);  // by node
  EXPECT_EQ(SoGroup_getNumChildren(group), 0);

  // The VRML parent exports repeat the same sequence, with the index and node forms told apart by
  // the `_int` and `_SoNode` suffixes.
  Held<SoVRMLGroup> vrml(SoVRMLGroup_create());
  SoVRMLParent_addChild(vrml, a);
  SoVRMLParent_insertChild(vrml, b, 0);
  EXPECT_EQ(SoVRMLParent_findChild(vrml, a), 1);
  SoVRMLParent_replaceChild_int(vrml, 0, c);
  EXPECT_EQ(SoVRMLParent_getChild(vrml, 0), c.get());
  SoVRMLParent_replaceChild_SoNode(vrml, c, b);
  EXPECT_EQ(SoVRMLParent_getChild(vrml, 0), b.get());
  SoVRMLParent_removeChild_int(vrml, 0);
  SoVRMLParent_removeChild_SoNode(vrml, a);
  EXPECT_EQ(SoVRMLParent_getNumChildren(vrml), 0);
}

// Indices 1 to 3 select the node's own numElements and separation fields; any other index gives a
// newly allocated field with a default value.
TEST(NodeSelectors, ArrayIndexSelectsAFieldOrGivesANewOne) {
  Held<SoArray> array(SoArray_create());
  EXPECT_EQ(SoArray_getNumElement(array, 2), &array->numElements2);
  // Calling twice with the same in-range index yields the same address, so nothing is allocated
  // for it.
  EXPECT_EQ(SoArray_getNumElement(array, 2), SoArray_getNumElement(array, 2));
  EXPECT_EQ(SoArray_getSeperator(array, 3), &array->separation3);

  // Both 0 and 4 are out of range: each call returns a distinct block holding zero, and the caller
  // must release all three blocks.
  for (int index : {0, 4}) {
    void* first = SoArray_getSeperator(array, index);
    void* second = SoArray_getSeperator(array, index);
    EXPECT_NE(first, second) << index;
    EXPECT_EQ(static_cast<SoSFVec3f*>(first)->getValue(), SbVec3f(0, 0, 0));
    void* count = SoArray_getNumElement(array, index);
    EXPECT_EQ(static_cast<SoSFShort*>(count)->getValue(), 0);
    // The caller owns them; the registry releases each once.
    EXPECT_TRUE(scenebridge::releaseBlock(first));
    EXPECT_TRUE(scenebridge::releaseBlock(second));
    EXPECT_TRUE(scenebridge::releaseBlock(count));
  }

  SoSFVec3f separation;
  separation.setValue(7, 8, 9);
  // The three separations are recorded first, so that setting with indices 0 and 4 can be shown to
  // change none of them.
  const SbVec3f before[] = {array->separation1.getValue(), array->separation2.getValue(),
                            array->separation3.getValue()};
  SoArray_setSeperator(array, 0, &separation);
  SoArray_setSeperator(array, 4, &separation);
  EXPECT_EQ(array->separation1.getValue(), before[0]);
  EXPECT_EQ(array->separation2.getValue(), before[1]);
  EXPECT_EQ(array->separation3.getValue(), before[2]);
  SoArray_setSeperator(array, 2, &separation);
  EXPECT_EQ(array->separation2.getValue(), SbVec3f(7, 8, 9));

  SoSFShort count;
  count.setValue(5);
  SoArray_setNumElement(array, 3, &count);
  EXPECT_EQ(array->numElements3.getValue(), 5);
  // A negative index does not fall back to the first field, so numElements1 does not become 5.
  SoArray_setNumElement(array, -1, &count);
  EXPECT_NE(array->numElements1.getValue(), 5);
}

// Modes 0 to 2 are kept as given and anything else becomes 0. Resetting to LEFT_VIEW before each
// case means that an expected 0 can only come from the export writing 0.
TEST(Cameras, StereoModeOutsideItsRangeBecomesMonoscopic) {
  Held<SoPerspectiveCamera> camera(SoPerspectiveCamera_create());
  const struct {
    int32_t given;
    int expected;
  } cases[] = {{2, 2}, {1, 1}, {0, 0}, {3, 0}, {7, 0}, {-1, 0}};
  for (const auto& c : cases) {
    camera->setStereoMode(SoCamera::LEFT_VIEW);
    SoCamera_setStereoMode(camera, c.given);
    EXPECT_EQ(SoCamera_getStereoMode(camera), c.expected) << c.given;
  }
}

// Each call allocates a new view volume (two calls give two addresses), and each must go back
// through its matching delete export.
TEST(Cameras, ViewVolumesAndBoundsAreFreshHeapCopies) {
  Held<SoPerspectiveCamera> camera(SoPerspectiveCamera_create());
  void* first = SoPerspectiveCamera_getViewVolume(camera, 0.0f);
  void* second = SoPerspectiveCamera_getViewVolume(camera, 0.0f);
  EXPECT_NE(first, second);
  EXPECT_FLOAT_EQ(static_cast<SbViewVolume*>(first)->getNearDist(),
                  camera->getViewVolume().getNearDist());
  SbViewVolume_delete(static_cast<SbViewVolume*>(first));
  SbViewVolume_delete(static_cast<SbViewVolume*>(second));

  SbViewportRegion region(200, 100);
  // The bounds come back as a new region object rather than as the region passed in.
  auto* bounds = static_cast<SbViewportRegion*>(SoCamera_getViewportBounds(camera, &region));
  ASSERT_NE(bounds, nullptr);
  EXPECT_NE(bounds, &region);
  SbViewportRegion_delete(bounds);
}

TEST(VrmlNodes, CachingAndCullingReportBadSettingsWithoutRaising) {
  // A VRML group is created with a count of -3 without any error being raised.
  Held<SoVRMLGroup> group(SoVRMLGroup_create_int(-3));
  struct {
    void (*set)(SoVRMLGroup*, int32_t);
    int32_t (*get)(SoVRMLGroup*);
    const char* message;
  } cases[] = {
      {SoVRMLGroup_setRenderCaching, SoVRMLGroup_getRenderCaching,
       "wrong setting of rendering cache type"},
      {SoVRMLGroup_setRenderCulling, SoVRMLGroup_getRenderCulling,
       "wrong setting of rendering culling type"},
  };
  // For caching and culling alike, a valid 2 sticks. Then 3 and -1 write the message to standard
  // error without raising and leave the 2 in place, and 0 is accepted last.
  for (const auto& c : cases) {
    c.set(group, 2);
    EXPECT_EQ(c.get(group), 2) << c.message;
    for (int32_t bad : {3, -1}) {
      const auto out = run([&] { c.set(group, bad); });
      EXPECT_FALSE(out.raised);
      EXPECT_EQ(out.stderrText, familytest::raisedText("SoVRMLGroup", c.message));
      EXPECT_EQ(c.get(group), 2) << c.message;
    }
    c.set(group, 0);
    EXPECT_EQ(c.get(group), 0);
  }
}

// The flag exports take an int: 2 and -1 are ignored without output, leaving TRUE, while 0 and 1
// set the field.
TEST(VrmlNodes, TimeSensorFlagsTakeOnlyZeroAndOne) {
  Held<SoVRMLTimeSensor> sensor(SoVRMLTimeSensor_create());
  struct {
    void (*set)(SoVRMLTimeSensor*, int32_t);
    SoSFBool SoVRMLTimeSensor::*field;
  } cases[] = {{SoVRMLTimeSensor_enabled, &SoVRMLTimeSensor::enabled},
               {SoVRMLTimeSensor_loop, &SoVRMLTimeSensor::loop}};
  for (const auto& c : cases) {
    // The pointer to member picks which boolean field of the sensor this case checks.
    SoSFBool& field = sensor.get()->*c.field;
    field.setValue(TRUE);
    const auto out = run([&] {
      c.set(sensor, 2);
      c.set(sensor, -1);
    });
    EXPECT_EQ(out.stderrText, "");
    EXPECT_TRUE(field.getValue());
    c.set(sensor, 0);
    EXPECT_FALSE(field.getValue());
    c.set(sensor, 1);
    EXPECT_TRUE(field.getValue());
  }
  EXPECT_EQ(SoVRMLTimeSensor_startTime(sensor), &sensor->startTime);
  EXPECT_EQ(SoVRMLTimeSensor_fraction_changed(sensor), &sensor->fraction_changed);

  Held<SoVRMLTransform> transform(SoVRMLTransform_create());
  SbVec3f scale(2, 3, 4);
  // Unlike the field setters above, setScale takes a plain vector rather than a field carrier.
  SoVRMLTransform_setScale(transform, &scale);
  EXPECT_EQ(transform->scale.getValue(), scale);
  EXPECT_EQ(SoVRMLTransform_getScale(transform), &transform->scale);
}

// Callbacks reach the library unchanged and are called with its arguments.
struct Calls {
  int count = 0;
  void* node = nullptr;
};

void onEvent(void* data, SoEventCallback* node) {
  auto* calls = static_cast<Calls*>(data);
  ++calls->count;
  calls->node = node;
}

void onTraversal(void* data, SoAction*) { ++static_cast<Calls*>(data)->count; }

TEST(Callbacks, EventCallbackCopiesTheTypeAndIsCalledForMatchingEvents) {
  Held<SoSeparator> root(SoSeparator_create());
  auto* events = static_cast<SoEventCallback*>(SoEventCallback_create());
  SoGroup_addChild(root, events);
  Calls calls;
  // The type is put on the heap, overwritten with badType and deleted right after the
  // registration. The keyboard event still matching afterwards shows that the registration kept
  // its own copy.
  auto* type = new SoType(SoKeyboardEvent::getClassTypeId());
  SoEventCallback_addEventCallback(events, type, reinterpret_cast<void*>(&onEvent), &calls);
  *type = SoType::badType();  // the registration keeps its own copy
  delete type;

  SoKeyboardEvent key;
  key.setKey(SoKeyboardEvent::A);
  key.setState(SoButtonEvent::DOWN);
  // Applying the action to root reaches the event callback node, which calls onEvent once with
  // itself as the node.
  SoHandleEventAction action(SbViewportRegion(100, 100));
  action.setEvent(&key);
  action.apply(root);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.node, events);

  SoType keyboard = SoKeyboardEvent::getClassTypeId();
  // Removal is given a separate SoType of equal value together with the same function and data;
  // the count staying at 1 shows that the callback was removed.
  SoEventCallback_removeEventCallback(events, &keyboard, reinterpret_cast<void*>(&onEvent),
                                      &calls);
  action.apply(root);
  EXPECT_EQ(calls.count, 1);
}

// A callback action traversing root calls the host function exactly once, with the data pointer
// given at registration.
TEST(Callbacks, CallbackNodeCallsTheHostDuringTraversal) {
  Held<SoSeparator> root(SoSeparator_create());
  auto* node = static_cast<SoCallback*>(SoCallback_create());
  SoGroup_addChild(root, node);
  Calls calls;
  SoCallback_setCallback(node, reinterpret_cast<void*>(&onTraversal), &calls);
  SoCallbackAction action;
  action.apply(root);
  EXPECT_EQ(calls.count, 1);
}

// The action entry points, called by the host from inside a traversal (a
// callback node's function), run the member of the node's actual class with
// the action's state.
struct Visit {
  void (*entry)(void* node, void* action);
  void* node;
};

// Runs from inside a traversal and forwards the live action to the export, so the export sees the
// action's current state.
void visitFromCallback(void* data, SoAction* action) {
  const auto* visit = static_cast<const Visit*>(data);
  visit->entry(visit->node, action);
}

// The cube has width 4, so a box from -2 to 2 in x can only come from the separator's own
// traversal reaching the cube through the group entry point, since `boxed` is not under root.
TEST(Callbacks, ActionEntryPointsRunTheOverrideOfTheActualClass) {
  Held<SoSeparator> boxed(SoSeparator_create());
  auto* cube = static_cast<SoCube*>(SoCube_create());
  SoSFFloat width;
  width.setValue(4.0f);
  SoCube_setWidth(cube, &width);
  SoGroup_addChild(boxed, cube);

  Held<SoSeparator> root(SoSeparator_create());
  auto* hook = static_cast<SoCallback*>(SoCallback_create());
  SoGroup_addChild(root, hook);

  // The group entry point reaches the separator's own traversal, which
  // reaches the cube outside the applied scene.
  Visit box{reinterpret_cast<void (*)(void*, void*)>(&SoGroup_getBoundingBox), boxed.get()};
  SoCallback_setCallback(hook, reinterpret_cast<void*>(&visitFromCallback), &box);
  SoGetBoundingBoxAction bounds(SbViewportRegion(100, 100));
  bounds.apply(root);
  float x0, y0, z0, x1, y1, z1;
  bounds.getBoundingBox().getBounds(x0, y0, z0, x1, y1, z1);
  EXPECT_FLOAT_EQ(x0, -2.0f);
  EXPECT_FLOAT_EQ(x1, 2.0f);

  Held<SoTranslation> move(SoTranslation_create());
  move->translation.setValue(1, 2, 3);
  // The matrix entry is called on a translation node that is not in the scene either; its
  // translation of (1,2,3) must show up in the action's matrix.
  Visit matrix{reinterpret_cast<void (*)(void*, void*)>(&SoNode_getMatrix), move.get()};
  SoCallback_setCallback(hook, reinterpret_cast<void*>(&visitFromCallback), &matrix);
  SoGetMatrixAction getMatrix(SbViewportRegion(100, 100));
  getMatrix.apply(hook);  // groups pass this action on along paths only
  SbVec3f t;
  SbRotation r, so;
  SbVec3f s;
  // Decomposing the accumulated matrix gives back the translation written by the callback.
  getMatrix.getMatrix().getTransform(t, r, s, so);
  EXPECT_EQ(t, SbVec3f(1, 2, 3));
}

// Records the tail of the selected path, which is the node that was selected.
void onSelection(void* data, SoPath* path) { static_cast<Calls*>(data)->node = path->getTail(); }

// Trace: select a gives one selection and a callback with a; toggle b gives two; deselect index 0
// drops a; deselect b leaves none.
TEST(Selections, SelectDeselectAndToggleByNodeAndPath) {
  Held<SoSelection> selection(SoSelection_createChildren(2));
  auto* a = static_cast<SoNode*>(SoCube_create());
  auto* b = static_cast<SoNode*>(SoCube_create());
  SoGroup_addChild(selection, a);
  SoGroup_addChild(selection, b);
  Calls calls;
  SoSelection_addSelectionCallback(selection, reinterpret_cast<void*>(&onSelection), &calls);

  SoSelection_selectNode(selection, a);
  EXPECT_EQ(SoSelection_getNumSelected(selection), 1);
  EXPECT_EQ(SoSelection_isSelectedNode(selection, a), 1);
  EXPECT_EQ(SoSelection_isSelectedNode(selection, b), 0);
  EXPECT_EQ(static_cast<SoPath*>(SoSelection_getPath(selection, 0))->getTail(), a);
  EXPECT_EQ(static_cast<const SoPathList*>(SoSelection_getList(selection))->getLength(), 1);
  EXPECT_EQ(calls.node, a);

  SoSelection_toggleNode(selection, b);
  EXPECT_EQ(SoSelection_getNumSelected(selection), 2);
  SoSelection_deselect(selection, 0);
  EXPECT_EQ(SoSelection_isSelectedNode(selection, a), 0);
  SoSelection_deselectNode(selection, b);
  EXPECT_EQ(SoSelection_getNumSelected(selection), 0);

  SoSelection_removeSelectionCallback(selection, reinterpret_cast<void*>(&onSelection), &calls);
  calls.node = nullptr;
  // The path runs from the selection node to b. Once the callback has been removed, selecting it
  // must leave calls.node null, and toggling it removes it again.
  Held<SoPath> path(new SoPath(selection));
  path->append(b);
  SoSelection_selectPath(selection, path);
  EXPECT_EQ(SoSelection_isSelectedPath(selection, path), 1);
  EXPECT_EQ(calls.node, nullptr);
  SoSelection_togglePath(selection, path);
  EXPECT_EQ(SoSelection_getNumSelected(selection), 0);

  // Turning pick matching off is reported as 0 by both of its getters.
  SoSelection_setPickMatching(selection, 0);
  EXPECT_EQ(SoSelection_isPickMatching(selection), 0);
  EXPECT_EQ(SoSelection_getPickMatching(selection), 0);
}

// The transform-manipulator export called on a jack manipulator returns the jack's own dragger,
// which exists.
TEST(Manipulators, ExportsReachTheMembersOfTheActualClass) {
  Held<SoJackManip> jack(SoJackManip_create());
  EXPECT_EQ(SoTransformManip_getDragger(jack), jack->getDragger());
  EXPECT_NE(jack->getDragger(), nullptr);

  Held<SoClipPlaneManip> clip(SoClipPlaneManip_create());
  // The copy export gives a new object that has the clip-plane manipulator's own class.
  Held<SoClipPlaneManip> copy(SoClipPlaneManip_copy(clip, 0));
  EXPECT_NE(copy.get(), clip.get());
  EXPECT_EQ(copy->getTypeId(), SoClipPlaneManip::getClassTypeId());

  // Swap a transform for a manipulator along a path and back: path first.
  Held<SoSeparator> root(SoSeparator_create());
  auto* plain = new SoTransform;
  root->addChild(plain);
  Held<SoPath> path(new SoPath(root));
  path->append(plain);
  Held<SoTransformManip> manip(SoTransformManip_create());
  // Both replace exports take the path before the node: the first puts the manipulator at child 0
  // and returns 1, and the second puts back a new transform in its place.
  EXPECT_EQ(SoTransformManip_replaceNode(manip, path), 1);
  EXPECT_EQ(root->getChild(0), manip.get());
  Held<SoTransform> back(SoTransform_create());
  EXPECT_EQ(SoTransformManip_replaceManip(manip, path, back), 1);
  EXPECT_EQ(root->getChild(0), back.get());
}

}  // namespace
