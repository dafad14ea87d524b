// Components, render areas, viewers, full viewers and the plane viewer
// through the bridge's exports, under a display: the render area's window
// and scene, what the viewer members change, the draw-style and buffering
// checks, stereo selection and the interaction callbacks.
#include <gtest/gtest.h>
// X11 after the test framework: Xlib defines macros (None, Bool) it uses.
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSelection.h>
#include <Inventor/nodes/SoSeparator.h>
#include <platform/window_x11.h>
#include <scenewindow/SoWin.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "bridge_host.h"
#include "display_readback.h"
#include "scenebridge_api.h"

namespace {

namespace pw = platform::window;

// Each test gets a fresh top-level 320x240 parent window and a scene of one cube; the binding
// itself is started once for the whole suite.
class ViewersComponents : public testing::Test {
 protected:
  // Without a display the binding is never started, and SetUp then skips every test, so no test
  // body runs against an unstarted binding.
  static void SetUpTestSuite() {
    if (pw::hasDisplay()) SoWin_init();
  }

  void SetUp() override {
    if (!pw::hasDisplay()) GTEST_SKIP() << "no display";
    pw::WindowClass wc;
    wc.name = "ViewersTestParent";
    // The class is registered only on the first test that needs it and reused by later ones, since
    // windows of it are destroyed in TearDown but the class is not.
    if (!pw::isClassRegistered(wc.name)) {
      ASSERT_NE(pw::registerClass(wc), 0);
    }
    parent_ = pw::createWindow("ViewersTestParent", "parent", pw::kStyleOverlappedWindow, 0, 0,
                               320, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // Test programs share the display: the parent's tree is kept off
    // screen, so what is read back is its own.
    Display* d = pw::x11Display();
    int event = 0, error = 0;
    // Without the composite extension the redirect is skipped and pixels are read from the shared,
    // visible screen instead.
    if (XCompositeQueryExtension(d, &event, &error))
      XCompositeRedirectWindow(d, pw::x11Window(parent_), CompositeRedirectManual);
    // The fixture holds one reference to the scene; tests hand it to areas and viewers, and
    // TearDown drops this reference after the test body has deleted them.
    scene_ = new SoSeparator;
    scene_->ref();
    scene_->addChild(new SoCube);
  }

  void TearDown() override {
    if (scene_ != nullptr) scene_->unref();
    if (parent_ != nullptr && pw::isWindow(parent_)) pw::destroyWindow(parent_);
    // Drains any quit message left by a destroyed window, so a later test's main loop does not
    // return at once.
    pw::takeQuitMessage(nullptr);
    // Any X error raised during the test fails that test here.
    EXPECT_EQ(pw::takeDisplayErrorCount(), 0);
  }

  static void settle() { displaytest::settle(); }
  static void pixel(SoWinWindow window, int x, int y, int rgb[3]) {
    displaytest::pixel(window, x, y, rgb);
  }

  // The host's handle is the object's address, the same for every base of
  // the viewer.
  SoWinPlaneViewer* planeViewer(int32_t flag = 3) {
    // The arguments after the name are passed as given; flag 3 builds a decorated viewer and flag
    // 0 one without decoration or popup menu, as the flag tests below show. EXPECT is used because
    // ASSERT needs a void function, so callers check the result again.
    auto* viewer =
        static_cast<SoWinPlaneViewer*>(SoWinPlaneViewer_create(parent_, "plane", 1, flag, 0));
    EXPECT_NE(viewer, nullptr);
    return viewer;
  }

  SoWinWindow parent_ = nullptr;
  SoSeparator* scene_ = nullptr;
};

TEST_F(ViewersComponents, RenderAreaIsAChildOfItsParentAndDrawsItsBackground) {
  void* word = nullptr;
  // The window is returned and the area's address is written through the first argument.
  SoWinWindow window = SoWinRenderArea_create(&word, parent_);
  ASSERT_NE(word, nullptr);
  ASSERT_NE(window, nullptr);
  auto* area = static_cast<SoWinRenderArea*>(word);
  EXPECT_EQ(SoWinComponent_getWidget(area), window);
  EXPECT_EQ(SoWinComponent_getParentWidget(area), parent_);
  // The window maps back to its component while the area lives, and to null once it is deleted.
  EXPECT_EQ(SoWinComponent_getComponent(0, window), area);
  pw::WindowInfo info;
  ASSERT_TRUE(pw::windowInfo(window, info));
  EXPECT_EQ(info.parent, parent_);

  SoWinRenderArea_setSceneGraph(area, scene_);
  EXPECT_EQ(SoWinRenderArea_getSceneGraph(area), scene_);
  SbColor green(0, 1, 0);
  // The colour is passed by address and copied in, so `green` may change or go afterwards.
  SoWinRenderArea_setBackgroundColor(area, &green);
  auto* colour = static_cast<SbColor*>(SoWinRenderArea_getBackgroundColor(area));
  EXPECT_EQ(*colour, green);
  // The address is the area's own colour: a later change shows through it.
  SbColor red(1, 0, 0);
  SoWinRenderArea_setBackgroundColor(area, &red);
  EXPECT_EQ(*colour, red);

  // An empty scene: only the background is seen.
  auto* empty = new SoSeparator;
  empty->ref();
  // The cube scene is swapped for an empty one so that the read pixel shows only the background,
  // which is red, the last colour set.
  SoWinRenderArea_setSceneGraph(area, empty);
  pw::showWindow(parent_, true);
  SoWinComponent_show(area);
  EXPECT_TRUE(SoWinComponent_isVisible(area));
  settle();
  SoWinRenderArea_render(area);
  settle();
  int rgb[3];
  pixel(window, 5, 5, rgb);
  EXPECT_GT(rgb[0], 200);
  EXPECT_LT(rgb[1], 50);
  EXPECT_LT(rgb[2], 50);

  // The area goes before the empty scene is released; its window is destroyed with it.
  SoWinRenderArea_delete(area);
  empty->unref();
  EXPECT_FALSE(pw::isWindow(window));
  EXPECT_EQ(SoWinComponent_getComponent(0, window), nullptr);
}

TEST_F(ViewersComponents, RenderAreaMembersRoundTrip) {
  void* word = nullptr;
  SoWinRenderArea_create(&word, parent_);
  auto* area = static_cast<SoWinRenderArea*>(word);
  ASSERT_NE(area, nullptr);

  // The overlay action is the normal one.
  SoGLRenderAction action(SbViewportRegion(10, 10));
  // Only the overlay setter is called, yet both getters and the scene manager return the same
  // stack action.
  SoWinRenderArea_setOverlayGLRenderAction(area, &action);
  EXPECT_EQ(SoWinRenderArea_getGLRenderAction(area), &action);
  EXPECT_EQ(SoWinRenderArea_getOverlayGLRenderAction(area), &action);
  auto* manager = static_cast<SoSceneManager*>(SoWinRenderArea_getSceneManager(area));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->getGLRenderAction(), &action);

  // Smoothing on with 3 passes; both come back through the out-parameters.
  SoWinRenderArea_setAntialiasing(area, 1, 3);
  int32_t smoothing = -1, passes = -1;
  SoWinRenderArea_getAntialiasing(area, &smoothing, &passes);
  EXPECT_EQ(smoothing, 1);
  EXPECT_EQ(passes, 3);
  SoWinRenderArea_getAntialiasing(area, nullptr, &passes);  // a null word is left out
  EXPECT_EQ(passes, 3);

  SbViewportRegion region(64, 48);
  SoWinRenderArea_setViewportRegion(area, &region);
  const auto* held = static_cast<const SbViewportRegion*>(SoWinRenderArea_getViewportRegion(area));
  EXPECT_EQ(held->getWindowSize(), SbVec2s(64, 48));

  // Auto redraw is off here, so the later scene and selection changes do not draw.
  SoWinRenderArea_setAutoRedraw(area, 0);
  EXPECT_EQ(SoWinRenderArea_isAutoRedraw(area), 0);
  auto* selection = new SoSelection;
  selection->ref();
  SoWinRenderArea_redrawOnSelectionChange(area, selection);
  // A null selection is accepted for the overlay.
  SoWinRenderArea_redrawOverlayOnSelectionChange(area, nullptr);

  // Component and GL widget members.
  SbVec2s size(200, 150);
  SoWinComponent_setSize(area, &size);
  auto* got = static_cast<SbVec2s*>(SoWinComponent_getSize(area));
  size.setValue(1, 1);
  SoWinComponent_setSize(area, &size);
  EXPECT_EQ(*got, SbVec2s(200, 150));  // a copy of its own, still valid
  // The size copy is freed through the same bridge export as the SoType copy in the camera test.
  Wrapper_delete_StringPointer(got);
  SoWinComponent_setTitle(area, "Scene");
  EXPECT_STREQ(SoWinComponent_getTitle(area), "Scene");
  EXPECT_EQ(SoWinComponent_setFullScreen(area, 1), 0);  // embedded: not a shell
  EXPECT_EQ(SoWinComponent_isFullScreen(area), 0);
  SoWinGLWidget_setDoubleBuffer(area, 0);
  EXPECT_EQ(SoWinGLWidget_isDoubleBuffer(area), 0);
  SoWinGLWidget_setBorder(area, 1);
  EXPECT_EQ(SoWinGLWidget_isBorder(area), 1);
  SoWinGLWidget_setAlphaChannel(area, 1);
  EXPECT_EQ(SoWinGLWidget_getAlphaChannel(area), 1);
  SoWinGLWidget_setDrawToFrontBufferEnable(area, 1);
  EXPECT_EQ(SoWinGLWidget_isDrawToFrontBufferEnable(area), 1);

  SoWinRenderArea_setGLRenderAction(area, nullptr);  // ignored
  // The null action was ignored, so the overlay action set earlier is still the normal one.
  EXPECT_EQ(SoWinRenderArea_getGLRenderAction(area), &action);
  SoWinRenderArea_renderOverlay(area);
  EXPECT_EQ(SoWinComponent_getShellWidget(area), nullptr);  // embedded: no shell of its own

  // A manager of the application's: the area draws through it and takes its
  // colour; once the area is gone, a change of the scene calls nothing back.
  SoSceneManager given;
  // The manager lives on the stack and outlives the area, which is deleted while the manager still
  // holds the scene.
  given.setBackgroundColor(SbColor(0, 0, 1));
  SoWinRenderArea_setSceneManager(area, &given);
  EXPECT_EQ(SoWinRenderArea_getSceneManager(area), &given);
  EXPECT_EQ(*static_cast<SbColor*>(SoWinRenderArea_getBackgroundColor(area)), SbColor(0, 0, 1));
  SoWinRenderArea_setSceneGraph(area, scene_);
  SoWinRenderArea_delete(area);
  // Changing the cube after the area is gone makes the manager's scene notice a change; settle
  // lets any pending redraw run, which must not reach the deleted area.
  static_cast<SoCube*>(scene_->getChild(0))->width = 3.0f;
  settle();
  // The manager's hold on the scene is dropped before the manager leaves scope and before TearDown
  // releases the scene.
  given.setSceneGraph(nullptr);
  // Releases the reference taken above; the area that watched the selection is already deleted.
  selection->unref();
}

TEST_F(ViewersComponents, ViewerCameraAndCameraTypeRoundTrip) {
  SoWinPlaneViewer* viewer = planeViewer();
  ASSERT_NE(viewer, nullptr);
  // The render area export reaches the viewer's own scene member: the viewer
  // adds its camera.
  SoWinRenderArea_setSceneGraph(viewer, scene_);
  EXPECT_EQ(SoWinViewer_getSceneGraph(viewer), scene_);
  auto* own = static_cast<SoCamera*>(SoWinViewer_getCamera(viewer));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->isOfType(SoPerspectiveCamera::getClassTypeId()));

  // The camera type is passed by address.
  SoType ortho = SoOrthographicCamera::getClassTypeId();
  SoWinViewer_setCameraType(viewer, &ortho);
  // The type comes back as a heap copy that the caller frees.
  auto* type = static_cast<SoType*>(SoWinViewer_getCameraType(viewer));
  EXPECT_EQ(*type, ortho);
  Wrapper_delete_StringPointer(type);
  // Fetched again: after the type change the viewer's camera is an orthographic one, not `own`.
  auto* camera = static_cast<SoCamera*>(SoWinViewer_getCamera(viewer));
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->isOfType(ortho));

  // Home position: saved, moved away, restored.
  SoWinViewer_saveHomePosition(viewer);
  const SbVec3f home = camera->position.getValue();
  camera->position.setValue(home + SbVec3f(5, 0, 0));
  SoWinViewer_resetToHomePosition(viewer);
  // Moving by 5 along x and resetting restores the saved position exactly.
  EXPECT_EQ(camera->position.getValue(), home);

  // The test keeps no reference of its own to this camera; the viewer is left to hold it.
  auto* mine = new SoPerspectiveCamera;
  SoWinViewer_setCamera(viewer, mine);
  EXPECT_EQ(SoWinViewer_getCamera(viewer), mine);
  SoWinViewer_viewAll(viewer);
  // A new perspective camera starts at (0, 0, 1), so any other position shows viewAll moved it.
  EXPECT_NE(mine->position.getValue(), SbVec3f(0, 0, 1));  // moved to see the cube

  SoWinViewer_setHeadlight(viewer, 0);
  EXPECT_EQ(SoWinViewer_isHeadlight(viewer), 0);
  auto* light = static_cast<SoDirectionalLight*>(SoWinViewer_getHeadlight(viewer));
  ASSERT_NE(light, nullptr);
  EXPECT_FALSE(light->on.getValue());

  // The render area's delete export takes the plane viewer's handle, since the handle is the same
  // for every base.
  SoWinRenderArea_delete(viewer);
}

TEST_F(ViewersComponents, DrawStyleAndBufferingAreCheckedBeforeAnyChange) {
  SoWinPlaneViewer* viewer = planeViewer();
  ASSERT_NE(viewer, nullptr);
  // Draw type 0 takes style 4 and type 1 style 9; the cases below show styles run 0 to 9 and types
  // only 0 and 1.
  SoWinViewer_setDrawStyle(viewer, 0, 4);
  SoWinViewer_setDrawStyle(viewer, 1, 9);
  EXPECT_EQ(SoWinViewer_getDrawStyle(viewer, 0), 4);
  EXPECT_EQ(SoWinViewer_getDrawStyle(viewer, 1), 9);

  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // Each bad call must throw nothing out of the export and print its text after "runtime error : "
  // on stderr; a draw style read for an unknown type returns -1.
  const Case cases[] = {
      {[&] { SoWinViewer_setDrawStyle(viewer, 1, 10); }, "SoWinViewer  draw style not defined"},
      {[&] { SoWinViewer_setDrawStyle(viewer, 0, -1); }, "SoWinViewer  draw style not defined"},
      {[&] { SoWinViewer_setDrawStyle(viewer, 2, 1); }, "SoWinViewer  draw type not defined"},
      {[&] { SoWinViewer_setBufferingType(viewer, 3); }, "SoWinViewer  buffer type not defined"},
      {[&] { EXPECT_EQ(SoWinViewer_getDrawStyle(viewer, 2), -1); },
       "SoWinViewer  draw type not defined"},
  };
  for (const auto& c : cases) {
    const auto out = bridgetest::run(c.call);
    EXPECT_EQ(out.thrown, "") << c.text;
    EXPECT_EQ(out.stderrText, std::string("runtime error : ") + c.text);
  }
  // The rejected calls changed neither stored style.
  EXPECT_EQ(SoWinViewer_getDrawStyle(viewer, 0), 4);
  EXPECT_EQ(SoWinViewer_getDrawStyle(viewer, 1), 9);

  // Going 0, 2, 1 ends on a value that differs from the first, so the final check of 1 shows the
  // last call took effect.
  for (int32_t type : {0, 2, 1}) {
    SoWinViewer_setBufferingType(viewer, type);
    EXPECT_EQ(SoWinViewer_getBufferingType(viewer), type);
  }
  EXPECT_EQ(SoWinViewer_getBufferingType(viewer), 1);
  SoWinRenderArea_delete(viewer);
}

TEST_F(ViewersComponents, ViewerFlagsStereoAndSeekRoundTrip) {
  SoWinPlaneViewer* viewer = planeViewer();
  ASSERT_NE(viewer, nullptr);
  // Any nonzero argument switches stereo on with type 1; 5 here gives type 1, and 0 gives type 0
  // and stereo off.
  SoWinViewer_setStereoViewing(viewer, 5);
  EXPECT_EQ(SoWinViewer_getStereoType(viewer), 1);
  EXPECT_NE(SoWinViewer_isStereoViewing(viewer), 0);
  SoWinViewer_setStereoViewing(viewer, 0);
  EXPECT_EQ(SoWinViewer_getStereoType(viewer), 0);
  EXPECT_EQ(SoWinViewer_isStereoViewing(viewer), 0);
  // Setting the stereo type returns nonzero when it succeeds, and viewing stays at the chosen type
  // 2.
  EXPECT_NE(SoWinViewer_setStereoType(viewer, 2), 0);
  EXPECT_EQ(SoWinViewer_getStereoType(viewer), 2);
  SoWinViewer_setStereoOffset(viewer, 0.25f);
  EXPECT_FLOAT_EQ(SoWinViewer_getStereoOffset(viewer), 0.25f);
  SoWinViewer_setSeekTime(viewer, 0.5f);
  EXPECT_FLOAT_EQ(SoWinViewer_getSeekTime(viewer), 0.5f);
  SoWinViewer_setDetailSeek(viewer, 0);
  EXPECT_EQ(SoWinViewer_isDetailSeek(viewer), 0);
  SoWinViewer_setAutoClipping(viewer, 0);
  EXPECT_EQ(SoWinViewer_isAutoClipping(viewer), 0);
  SoWinViewer_setViewing(viewer, 0);
  EXPECT_EQ(SoWinViewer_isViewing(viewer), 0);
  SoWinViewer_setCursorEnabled(viewer, 0);
  EXPECT_EQ(SoWinViewer_isCursorEnabled(viewer), 0);

  // Full viewer: flags and the push-button list.
  EXPECT_NE(SoWinFullViewer_isDecoration(viewer), 0);  // build flag 3
  SoWinFullViewer_setDecoration(viewer, 0);
  EXPECT_EQ(SoWinFullViewer_isDecoration(viewer), 0);
  SoWinFullViewer_setPopupMenuEnabled(viewer, 0);
  EXPECT_EQ(SoWinFullViewer_isPopupMenuEnabled(viewer), 0);
  EXPECT_EQ(SoWinFullViewer_getRenderAreaWidget(viewer), SoWinComponent_getWidget(viewer));
  EXPECT_NE(SoWinFullViewer_getAppPushButtonParent(viewer), nullptr);
  // The addresses of a, b and c serve only as push-button handles; their values are never read.
  int a = 0, b = 0, c = 0;
  SoWinFullViewer_addAppPushButton(viewer, &a);
  SoWinFullViewer_addAppPushButton(viewer, &b);
  // Inserting c at index 1 gives the order a, c, b, so c is found at 1 and b at 2; removing c
  // leaves 2 entries and c at -1.
  SoWinFullViewer_insertAppPushButton(viewer, &c, 1);
  EXPECT_EQ(SoWinFullViewer_lengthAppPushButton(viewer), 3);
  EXPECT_EQ(SoWinFullViewer_findAppPushButton(viewer, &c), 1);
  EXPECT_EQ(SoWinFullViewer_findAppPushButton(viewer, &b), 2);
  SoWinFullViewer_removeAppPushButton(viewer, &c);
  EXPECT_EQ(SoWinFullViewer_findAppPushButton(viewer, &c), -1);
  EXPECT_EQ(SoWinFullViewer_lengthAppPushButton(viewer), 2);
  SoWinFullViewer_setEventHandlerWindow(viewer, parent_);
  EXPECT_EQ(viewer->getEventHandlerWindow(), parent_);
  SoWinRenderArea_delete(viewer);

  // Build flag 0: no decoration, no popup menu.
  SoWinPlaneViewer* bare = planeViewer(0);
  EXPECT_EQ(SoWinFullViewer_isDecoration(bare), 0);
  EXPECT_EQ(SoWinFullViewer_isPopupMenuEnabled(bare), 0);
  EXPECT_EQ(SoWinComponent_getParentWidget(bare), parent_);
  SoWinRenderArea_delete(bare);
}

// Records the near and far pair handed to the clipping function and how many times it was called.
struct Clipping {
  SbVec2f given{0, 0};
  int calls = 0;
};

float nearPlane(void* data, const SbVec2f& nearFar) {
  auto* clipping = static_cast<Clipping*>(data);
  clipping->given = nearFar;
  ++clipping->calls;
  // The fixed value is what the test later expects as the camera's near distance.
  return 0.125f;
}

TEST_F(ViewersComponents, AutoClippingFunctionSetsTheNearPlane) {
  SoWinPlaneViewer* viewer = planeViewer();
  ASSERT_NE(viewer, nullptr);
  SoWinViewer_setSceneGraph(viewer, scene_);
  auto* camera = static_cast<SoCamera*>(SoWinViewer_getCamera(viewer));
  ASSERT_NE(camera, nullptr);
  Clipping clipping;
  // Strategy 1 with constant 0.5; the function is passed through the C export as an untyped
  // pointer.
  SoWinViewer_setAutoClippingStrategy(viewer, 1, 0.5f, reinterpret_cast<void*>(&nearPlane),
                                      &clipping);
  // Rendering is what makes the viewer compute clipping planes, even though the window is never
  // shown.
  SoWinRenderArea_render(viewer);
  ASSERT_GT(clipping.calls, 0);
  // The function saw the near plane (no closer than the constant) and the far
  // plane behind the cube.
  EXPECT_GE(clipping.given[0], 0.5f);
  EXPECT_GT(clipping.given[1], clipping.given[0]);
  EXPECT_FLOAT_EQ(camera->nearDistance.getValue(), 0.125f);
  EXPECT_FLOAT_EQ(camera->farDistance.getValue(), clipping.given[1]);

  // Without auto clipping the function is not asked.
  SoWinViewer_setAutoClipping(viewer, 0);
  // The count before the second render; with auto clipping off it must not grow.
  const int before = clipping.calls;
  SoWinRenderArea_render(viewer);
  EXPECT_EQ(clipping.calls, before);
  SoWinRenderArea_delete(viewer);
}

// Counts start and finish calls and keeps the last viewer handed to either.
struct Calls {
  int starts = 0, finishes = 0;
  SoWinViewer* seen = nullptr;
};

void onStart(void* data, SoWinViewer* viewer) {
  auto* calls = static_cast<Calls*>(data);
  ++calls->starts;
  calls->seen = viewer;
}

void onFinish(void* data, SoWinViewer* viewer) {
  auto* calls = static_cast<Calls*>(data);
  ++calls->finishes;
  calls->seen = viewer;
}

TEST_F(ViewersComponents, PlaneDragCallsStartAndFinishAndMovesAcrossTheView) {
  SoWinPlaneViewer* viewer = planeViewer();
  ASSERT_NE(viewer, nullptr);
  SoWinViewer_setSceneGraph(viewer, scene_);
  auto* camera = static_cast<SoCamera*>(SoWinViewer_getCamera(viewer));
  ASSERT_NE(camera, nullptr);
  const SbRotation orientation = camera->orientation.getValue();
  const SbVec3f start = camera->position.getValue();

  Calls calls, removed;
  // `removed` is registered and then removed with the same function and data, so it must see no
  // call.
  SoWinViewer_addStartCallback(viewer, reinterpret_cast<void*>(&onStart), &calls);
  SoWinViewer_addFinishCallback(viewer, reinterpret_cast<void*>(&onFinish), &calls);
  SoWinViewer_addStartCallback(viewer, reinterpret_cast<void*>(&onStart), &removed);
  SoWinViewer_addFinishCallback(viewer, reinterpret_cast<void*>(&onFinish), &removed);
  SoWinViewer_removeStartCallback(viewer, reinterpret_cast<void*>(&onStart), &removed);
  SoWinViewer_removeFinishCallback(viewer, reinterpret_cast<void*>(&onFinish), &removed);

  // The press lands at the viewer's centre and the move goes 20 pixels right of it.
  const SbVec2s size = static_cast<SoWinComponent*>(viewer)->getSize();
  SoMouseButtonEvent press;
  press.setButton(SoMouseButtonEvent::BUTTON1);
  press.setState(SoButtonEvent::DOWN);
  press.setPosition(SbVec2s(size[0] / 2, size[1] / 2));
  EXPECT_TRUE(viewer->processSoEvent(&press));
  // The start callback runs on the press, the finish callback on the release.
  EXPECT_EQ(calls.starts, 1);
  SoLocation2Event move;
  move.setPosition(SbVec2s(size[0] / 2 + 20, size[1] / 2));
  EXPECT_TRUE(viewer->processSoEvent(&move));
  SoMouseButtonEvent release = press;
  release.setState(SoButtonEvent::UP);
  EXPECT_TRUE(viewer->processSoEvent(&release));
  EXPECT_EQ(calls.finishes, 1);
  EXPECT_EQ(calls.seen, static_cast<SoWinViewer*>(viewer));
  EXPECT_EQ(removed.starts + removed.finishes, 0);

  // Dragged to the right: the camera moved left, across the view only.
  const SbVec3f moved = camera->position.getValue();
  SbVec3f right;
  // `right` is the camera's x axis and `along` its viewing direction, both taken from the
  // orientation before the drag.
  orientation.multVec(SbVec3f(1, 0, 0), right);
  EXPECT_LT((moved - start).dot(right), 0.0f);
  SbVec3f along;
  orientation.multVec(SbVec3f(0, 0, -1), along);
  EXPECT_NEAR((moved - start).dot(along), 0.0f, 1e-4f);
  EXPECT_TRUE(camera->orientation.getValue().equals(orientation, 1e-6f));

  SoWinRenderArea_delete(viewer);
}

}  // namespace
