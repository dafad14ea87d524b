// The bridge's examiner viewer in its container window and the hidden main
// window, under a display: container placement and size, a rendered scene
// read back from the window, destruction order and the quit message.
#include <gtest/gtest.h>
// X11 after the test framework: Xlib defines macros (None, Bool) it uses.
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoBaseColor.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/sensors/SoAlarmSensor.h>
#include <platform/window_x11.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "extensions/viewer/UbSoWinExaminerViewer.h"
#include "extensions/windows/UbSoWinShadowWidget.h"
#include "display_readback.h"
#include "scenebridge_api.h"

namespace {

namespace pw = platform::window;

class ViewerWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (pw::hasDisplay()) SoWin_init();
  }

  void SetUp() override {
    if (!pw::hasDisplay()) GTEST_SKIP() << "no display";
    pw::WindowClass wc;
    wc.name = "ViewerTestParent";
    if (!pw::isClassRegistered(wc.name)) {
      ASSERT_NE(pw::registerClass(wc), 0);
    }
    parent_ = pw::createWindow("ViewerTestParent", "parent", pw::kStyleOverlappedWindow, 0, 0,
                               640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // Test programs share the display and their windows may overlap: the
    // parent's tree is kept off screen, so what is read back is its own.
    Display* d = pw::x11Display();
    int event = 0, error = 0;
    if (XCompositeQueryExtension(d, &event, &error))
      XCompositeRedirectWindow(d, pw::x11Window(parent_), CompositeRedirectManual);
    pw::clearShownMessageBoxes();
  }

  void TearDown() override {
    if (parent_ != nullptr && pw::isWindow(parent_)) pw::destroyWindow(parent_);
    pw::takeQuitMessage(nullptr);
    EXPECT_TRUE(pw::shownMessageBoxes().empty());
    EXPECT_EQ(pw::takeDisplayErrorCount(), 0);
  }

  static void settle() { displaytest::settle(); }
  static void pixel(SoWinWindow window, int x, int y, int rgb[3]) {
    displaytest::pixel(window, x, y, rgb);
  }

  SoWinWindow parent_ = nullptr;
};

TEST_F(ViewerWindow, ContainerIsTheParentsChildWithItsSize) {
  void* word = nullptr;
  SoWinWindow container = SoWinExaminerViewer_create_widget(&word, parent_);
  ASSERT_NE(word, nullptr);
  ASSERT_NE(container, nullptr);
  auto* viewer = static_cast<UbSoWinExaminerViewer*>(static_cast<SoWinExaminerViewer*>(word));
  EXPECT_EQ(viewer->getContainer(), container);

  pw::WindowInfo info;
  ASSERT_TRUE(pw::windowInfo(container, info));
  EXPECT_EQ(info.className, "UbSoWinExaminerViewer");
  EXPECT_EQ(info.title, "UbSoWinExaminerViewer");
  EXPECT_EQ(info.parent, parent_);
  EXPECT_EQ(info.style, pw::kStyleChild | pw::kStyleClipChildren);
  EXPECT_EQ(info.width, 500);
  EXPECT_EQ(info.height, 421);
  EXPECT_EQ(pw::childWindows(parent_), std::vector<SoWinWindow>{container});

  // The X window is where the record says, inside the parent's.
  Display* d = pw::x11Display();
  ::Window root, xparent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(d, pw::x11Window(container), &root, &xparent, &children, &count);
  if (children != nullptr) XFree(children);
  EXPECT_EQ(xparent, pw::x11Window(parent_));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(d, pw::x11Window(container), &attributes));
  EXPECT_EQ(attributes.width, 500);
  EXPECT_EQ(attributes.height, 421);

  // The viewer's widget fills the container, and follows it when the host
  // resizes it; decoration is off.
  EXPECT_EQ(viewer->getParentWidget(), container);
  EXPECT_EQ(viewer->getSize(), SbVec2s(500, 421));
  EXPECT_FALSE(viewer->isDecoration());
  EXPECT_TRUE(pw::setWindowPos(container, nullptr, 10, 20, 300, 200, 0));
  EXPECT_EQ(viewer->getSize(), SbVec2s(300, 200));

  SoWinExaminerViewer_delete(viewer);
  EXPECT_FALSE(pw::isWindow(container));
  EXPECT_TRUE(pw::childWindows(parent_).empty());
}

TEST_F(ViewerWindow, RendersTheSceneIntoTheWindow) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  ASSERT_NE(viewer, nullptr);
  auto* ub = static_cast<UbSoWinExaminerViewer*>(viewer);
  ASSERT_TRUE(viewer->hasGLContext());

  // A red cube, unlit so that its colour is exact, in front of blue.
  auto* root = new SoSeparator;
  root->ref();
  auto* model = new SoLightModel;
  model->model = SoLightModel::BASE_COLOR;
  auto* colour = new SoBaseColor;
  colour->rgb.setValue(1, 0, 0);
  root->addChild(model);
  root->addChild(colour);
  root->addChild(new SoCube);
  viewer->setSceneGraph(root);
  viewer->setBackgroundColor(SbColor(0, 0, 1));
  ASSERT_NE(viewer->getCamera(), nullptr);

  pw::showWindow(parent_, true);
  pw::showWindow(ub->getContainer(), true);
  settle();
  viewer->render();
  settle();

  int centre[3], corner[3];
  pixel(viewer->getGLWidget(), 250, 210, centre);
  pixel(viewer->getGLWidget(), 2, 2, corner);
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 50);
  EXPECT_LT(centre[2], 50);
  EXPECT_LT(corner[0], 50);
  EXPECT_LT(corner[1], 50);
  EXPECT_GT(corner[2], 200);
  EXPECT_EQ(Wrapper_glGetError(), 0);

  // Drawn as lines, the middle of the front face shows the background.
  viewer->setDrawStyle(SoWinViewer::STILL, SoWinViewer::VIEW_LINE);
  viewer->render();
  settle();
  pixel(viewer->getGLWidget(), 250, 210, centre);
  EXPECT_LT(centre[0], 50);
  EXPECT_GT(centre[2], 200);
  viewer->setDrawStyle(SoWinViewer::STILL, SoWinViewer::VIEW_AS_IS);
  viewer->render();
  settle();
  pixel(viewer->getGLWidget(), 250, 210, centre);
  EXPECT_GT(centre[0], 200);

  // Turning the camera by a drag changes what is seen, and the scene stays.
  const SbRotation before = viewer->getCamera()->orientation.getValue();
  viewer->rotateCamera(SbVec2f(0.5f, 0.5f), SbVec2f(0.7f, 0.5f));
  EXPECT_FALSE(viewer->getCamera()->orientation.getValue().equals(before, 1e-4f));

  SoWinExaminerViewer_delete(viewer);
  root->unref();
}

TEST_F(ViewerWindow, DeletingTheViewerEndsTheMainLoop) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  SoWinWindow container = static_cast<UbSoWinExaminerViewer*>(viewer)->getContainer();
  SoWinWindow widget = viewer->getGLWidget();
  ASSERT_TRUE(pw::isWindow(widget));
  pw::takeQuitMessage(nullptr);

  SoWinExaminerViewer_delete(viewer);
  EXPECT_FALSE(pw::isWindow(container));
  EXPECT_FALSE(pw::isWindow(widget));
  EXPECT_TRUE(pw::isWindow(parent_));

  // The destroyed container left a quit message: the loop returns at once.
  const auto start = std::chrono::steady_clock::now();
  SoWin_mainLoop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(pw::takeQuitMessage(nullptr));

  SoWinExaminerViewer_delete(nullptr);
}

TEST_F(ViewerWindow, ContainerClassLivesWhileCountedContainersDo) {
  ASSERT_EQ(UbSoWinExaminerViewer::containerCount(), 0);
  void* a = SoWinExaminerViewer_create(parent_, 0, 0, 0, 0);
  void* b = SoWinExaminerViewer_create(parent_, 0, 0, 0, 0);
  EXPECT_EQ(UbSoWinExaminerViewer::containerCount(), 2);
  EXPECT_TRUE(pw::isClassRegistered("UbSoWinExaminerViewer"));
  SoWinExaminerViewer_delete(static_cast<SoWinExaminerViewer*>(a));
  EXPECT_TRUE(pw::isClassRegistered("UbSoWinExaminerViewer"));
  SoWinExaminerViewer_delete(static_cast<SoWinExaminerViewer*>(b));
  EXPECT_FALSE(pw::isClassRegistered("UbSoWinExaminerViewer"));
  EXPECT_FALSE(UbSoWinExaminerViewer::isContainerClassRegistered());

  // A container that went with its parent is not counted down; the viewer
  // still goes cleanly.
  void* c = SoWinExaminerViewer_create(parent_, 0, 0, 0, 0);
  EXPECT_TRUE(pw::isClassRegistered("UbSoWinExaminerViewer"));
  pw::destroyWindow(parent_);
  parent_ = nullptr;
  SoWinExaminerViewer_delete(static_cast<SoWinExaminerViewer*>(c));
  EXPECT_EQ(UbSoWinExaminerViewer::containerCount(), 1);
}

TEST_F(ViewerWindow, CloseRequestDestroysTheContainerAndPostsQuit) {
  auto* viewer = static_cast<UbSoWinExaminerViewer*>(
      static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0)));
  pw::takeQuitMessage(nullptr);
  pw::sendMessage(viewer->getContainer(), pw::kMsgClose, 0, 0);
  EXPECT_FALSE(pw::isWindow(viewer->getContainer()));
  EXPECT_TRUE(pw::takeQuitMessage(nullptr));
  const int32_t counted = UbSoWinExaminerViewer::containerCount();
  SoWinExaminerViewer_delete(viewer);
  EXPECT_EQ(UbSoWinExaminerViewer::containerCount(), counted);
}

TEST_F(ViewerWindow, ExportedMembersReachTheViewer) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  SoWinExaminerViewer_setFeedbackSize(viewer, 33);
  EXPECT_EQ(SoWinExaminerViewer_getFeedbackSize(viewer), 33);
  SoWinExaminerViewer_setFeedbackVisibility(viewer, 1);
  EXPECT_EQ(SoWinExaminerViewer_isFeedbackVisible(viewer), 1);
  EXPECT_EQ(SoWinExaminerViewer_isAnimationEnabled(viewer), 1);
  EXPECT_EQ(SoWinExaminerViewer_isAnimating(viewer), 0);
  SoWinExaminerViewer_setAnimationEnabled(viewer, 0);
  EXPECT_EQ(SoWinExaminerViewer_isAnimationEnabled(viewer), 0);
  SoWinExaminerViewer_stopAnimating(viewer);
  EXPECT_EQ(SoWinExaminerViewer_isAnimating(viewer), 0);
  SoWinExaminerViewer_delete(viewer);
}

TEST_F(ViewerWindow, HiddenMainWindowIsOneHiddenTopLevelWindow) {
  // SoWin_init made it for the binding.
  auto* shadow = static_cast<UbSoWinShadowWidget*>(UbSoWinShadowWidget_create(parent_));
  EXPECT_EQ(shadow, UbSoWinShadowWidget::instance());
  SoWinWindow window = UbSoWinShadowWidget_getWidget(0);
  EXPECT_EQ(SoWin::getTopLevelWidget(), window);
  pw::WindowInfo info;
  ASSERT_TRUE(pw::windowInfo(window, info));
  EXPECT_EQ(info.className, "UbSoWinShadowWidget");
  EXPECT_EQ(info.parent, nullptr);  // the first caller's (none), not this parent
  EXPECT_EQ(info.style, pw::kStyleOverlappedWindow);
  EXPECT_EQ(info.x, 50);
  EXPECT_EQ(info.width, 50);
  EXPECT_FALSE(info.visible);
}

TEST_F(ViewerWindow, ReleasedDragSpinsInTheMainLoopUntilStopped) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  auto* root = new SoSeparator;
  root->ref();
  root->addChild(new SoCube);
  viewer->setSceneGraph(root);
  int starts = 0, finishes = 0;
  viewer->addStartCallback([](void* n, SoWinViewer*) { ++*static_cast<int*>(n); }, &starts);
  viewer->addFinishCallback([](void* n, SoWinViewer*) { ++*static_cast<int*>(n); }, &finishes);

  // Press, drag and release at once: the rotation goes on by itself.
  const SbTime now = SbTime::getTimeOfDay();
  SoMouseButtonEvent press;
  press.setButton(SoMouseButtonEvent::BUTTON1);
  press.setState(SoButtonEvent::DOWN);
  press.setPosition(SbVec2s(250, 210));
  press.setTime(now);
  EXPECT_TRUE(viewer->processSoEvent(&press));
  SoLocation2Event drag;
  drag.setPosition(SbVec2s(280, 210));
  drag.setTime(now);
  EXPECT_TRUE(viewer->processSoEvent(&drag));
  SoMouseButtonEvent release = press;
  release.setState(SoButtonEvent::UP);
  release.setPosition(SbVec2s(280, 210));
  EXPECT_TRUE(viewer->processSoEvent(&release));
  EXPECT_EQ(SoWinExaminerViewer_isAnimating(viewer), 1);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(finishes, 0);

  // The main loop runs the spin's timer until an alarm ends it.
  const SbRotation before = viewer->getCamera()->orientation.getValue();
  SoAlarmSensor alarm([](void*, SoSensor*) { SoWin::exitMainLoop(); }, nullptr);
  alarm.setTimeFromNow(SbTime(0.2));
  alarm.schedule();
  SoWin_mainLoop();
  EXPECT_FALSE(viewer->getCamera()->orientation.getValue().equals(before, 1e-3f));

  SoWinExaminerViewer_stopAnimating(viewer);
  EXPECT_EQ(SoWinExaminerViewer_isAnimating(viewer), 0);
  EXPECT_EQ(finishes, 1);
  SoWinExaminerViewer_delete(viewer);
  root->unref();
}

TEST_F(ViewerWindow, TrackballStepsMoveTheCameraAboutTheFocalPoint) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  auto* root = new SoSeparator;
  root->ref();
  root->addChild(new SoCube);
  viewer->setSceneGraph(root);
  SoCamera* camera = viewer->getCamera();
  ASSERT_TRUE(camera->isOfType(SoPerspectiveCamera::getClassTypeId()));
  auto focal = [&] {
    SbVec3f direction;
    camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
    return camera->position.getValue() + camera->focalDistance.getValue() * direction;
  };
  const SbVec3f centre = focal();
  EXPECT_LT(centre.length(), 1e-3f);  // view all looks at the cube's centre

  // Rotating keeps the focal point and the distance to it.
  const float distance = camera->focalDistance.getValue();
  viewer->rotateCamera(SbVec2f(0.5f, 0.5f), SbVec2f(0.5f, 0.8f));
  EXPECT_LT((focal() - centre).length(), 1e-3f);
  EXPECT_NEAR((camera->position.getValue() - centre).length(), distance, 1e-3f);

  // Panning moves camera and focal point together, across the view.
  const SbVec3f before = camera->position.getValue();
  viewer->panCamera(SbVec2f(0.5f, 0.5f), SbVec2f(0.6f, 0.5f));
  const SbVec3f moved = camera->position.getValue() - before;
  EXPECT_GT(moved.length(), 1e-3f);
  SbVec3f direction;
  camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
  EXPECT_NEAR(moved.dot(direction), 0.0f, 1e-4f);

  // Zooming in shortens the distance, out lengthens it.
  const float d0 = camera->focalDistance.getValue();
  viewer->zoomCamera(-0.5f);
  EXPECT_LT(camera->focalDistance.getValue(), d0);
  viewer->zoomCamera(1.0f);
  EXPECT_GT(camera->focalDistance.getValue(), d0);

  // Home position, headlight, and a camera type of the viewer's own.
  viewer->resetToHomePosition();
  EXPECT_LT(focal().length(), 1e-3f);
  EXPECT_TRUE(viewer->getHeadlight()->on.getValue());
  viewer->setHeadlight(FALSE);
  EXPECT_FALSE(viewer->getHeadlight()->on.getValue());
  viewer->setCameraType(SoOrthographicCamera::getClassTypeId());
  EXPECT_TRUE(viewer->getCamera()->isOfType(SoOrthographicCamera::getClassTypeId()));

  SoWinExaminerViewer_delete(viewer);
  root->unref();
}

TEST_F(ViewerWindow, CameraInTheSceneIsUsed) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  auto* root = new SoSeparator;
  root->ref();
  auto* camera = new SoOrthographicCamera;
  root->addChild(camera);
  root->addChild(new SoCube);
  viewer->setSceneGraph(root);
  EXPECT_EQ(viewer->getCamera(), camera);
  EXPECT_EQ(viewer->getSceneGraph(), root);
  viewer->setSceneGraph(nullptr);
  SoWinExaminerViewer_delete(viewer);
  EXPECT_EQ(root->getRefCount(), 1);
  root->unref();
}

TEST_F(ViewerWindow, PlaneViewerDragMovesTheCameraInItsPlane) {
  SoWinPlaneViewer viewer(parent_, "plane");
  EXPECT_EQ(pw::parentWindow(viewer.getWidget()), parent_);
  auto* root = new SoSeparator;
  root->ref();
  root->addChild(new SoCube);
  viewer.setSceneGraph(root);
  SoCamera* camera = viewer.getCamera();
  const SbVec3f position = camera->position.getValue();
  const SbRotation orientation = camera->orientation.getValue();

  SoMouseButtonEvent press;
  press.setButton(SoMouseButtonEvent::BUTTON1);
  press.setState(SoButtonEvent::DOWN);
  press.setPosition(SbVec2s(300, 240));
  EXPECT_TRUE(viewer.processSoEvent(&press));
  SoLocation2Event drag;
  drag.setPosition(SbVec2s(400, 240));
  EXPECT_TRUE(viewer.processSoEvent(&drag));
  SoMouseButtonEvent release = press;
  release.setState(SoButtonEvent::UP);
  EXPECT_TRUE(viewer.processSoEvent(&release));

  const SbVec3f moved = camera->position.getValue() - position;
  EXPECT_LT(moved[0], -1e-3f);  // dragged right: the camera went left
  EXPECT_NEAR(moved[1], 0.0f, 1e-4f);
  EXPECT_NEAR(moved[2], 0.0f, 1e-4f);
  EXPECT_TRUE(camera->orientation.getValue().equals(orientation, 1e-6f));
  viewer.setSceneGraph(nullptr);
  root->unref();
}

// The window classes of the bridge and of the binding under it.
constexpr const char* kOwnClasses[] = {"SoWinGLWidget", "UbSoWinExaminerViewer",
                                       "UbSoWinShadowWidget"};

std::vector<std::string> registeredOwnClasses() {
  std::vector<std::string> names;
  for (const char* name : kOwnClasses)
    if (pw::isClassRegistered(name)) names.emplace_back(name);
  return names;
}

// The stop leaves no class of the bridge registered once no window of it
// remains: a container that went with its parent (uncounted) does not hold
// its class, a viewer still alive at the stop holds its classes until it
// goes, and a new start registers them again and draws.
TEST_F(ViewerWindow, StopLeavesNoClassOnceItsWindowsAreGone) {
  SoWinWindow other = pw::createWindow("ViewerTestParent", "other", pw::kStyleOverlappedWindow, 0,
                                       0, 320, 240, nullptr, nullptr, nullptr, nullptr);
  auto* orphan = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(other, 0, 0, 0, 0));
  pw::destroyWindow(other);
  SoWinExaminerViewer_delete(orphan);
  auto* alive = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));

  SoWin_close();
  EXPECT_EQ(registeredOwnClasses(),
            (std::vector<std::string>{"SoWinGLWidget", "UbSoWinExaminerViewer"}));
  SoWinExaminerViewer_delete(alive);
  EXPECT_EQ(registeredOwnClasses(), std::vector<std::string>{});

  // The binding's own main window, started with an application name, takes
  // its class along too.
  SoWinWindow app = SoWin::init("app", "ViewerTestApp");
  ASSERT_TRUE(pw::isWindow(app));
  EXPECT_TRUE(pw::isClassRegistered("ViewerTestApp"));
  SoWin::close();
  EXPECT_FALSE(pw::isWindow(app));
  EXPECT_FALSE(pw::isClassRegistered("ViewerTestApp"));

  SoWin_init();
  auto* viewer = static_cast<SoWinExaminerViewer*>(SoWinExaminerViewer_create(parent_, 0, 0, 0, 0));
  EXPECT_EQ(registeredOwnClasses(), std::vector<std::string>(std::begin(kOwnClasses),
                                                             std::end(kOwnClasses)));
  EXPECT_EQ(UbSoWinExaminerViewer::containerCount(), 1);
  EXPECT_TRUE(viewer->hasGLContext());
  viewer->setBackgroundColor(SbColor(0, 1, 0));
  pw::showWindow(parent_, true);
  pw::showWindow(static_cast<UbSoWinExaminerViewer*>(viewer)->getContainer(), true);
  settle();
  viewer->render();
  settle();
  int rgb[3];
  pixel(viewer->getGLWidget(), 10, 10, rgb);
  EXPECT_GT(rgb[1], 200);
  EXPECT_LT(rgb[0], 50);
  SoWinExaminerViewer_delete(viewer);
}

TEST_F(ViewerWindow, CloseThenInitGivesALiveHiddenWindowAgain) {
  SoWinWindow old = UbSoWinShadowWidget::window();
  ASSERT_TRUE(pw::isWindow(old));
  SoWin_close();
  EXPECT_FALSE(pw::isWindow(old));
  EXPECT_FALSE(pw::isClassRegistered("UbSoWinShadowWidget"));
  EXPECT_EQ(UbSoWinShadowWidget::instance(), nullptr);
  SoWin_init();
  SoWinWindow now = UbSoWinShadowWidget::window();
  EXPECT_TRUE(pw::isWindow(now));
  EXPECT_EQ(SoWin::getTopLevelWidget(), now);
}

TEST_F(ViewerWindow, CloseRequestToTheHiddenWindowPostsNoQuit) {
  SoWinWindow hidden = UbSoWinShadowWidget::window();
  pw::takeQuitMessage(nullptr);
  pw::sendMessage(hidden, pw::kMsgClose, 0, 0);
  EXPECT_FALSE(pw::isWindow(hidden));
  EXPECT_FALSE(pw::takeQuitMessage(nullptr));

  // The stop unregisters the class of the window that went by itself, and
  // the next start registers it afresh, without a report.
  SoWin_close();
  EXPECT_FALSE(pw::isClassRegistered("UbSoWinShadowWidget"));
  SoWin_init();
  EXPECT_TRUE(pw::shownMessageBoxes().empty());
  EXPECT_TRUE(pw::isWindow(UbSoWinShadowWidget::window()));
}

}  // namespace
