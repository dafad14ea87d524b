// The window layer: class registry, window tree and destruction, window
// procedures and notifications, quit messages, and (under a display) the X
// windows behind the records, close requests and recorded display errors.
#include <gtest/gtest.h>
// X11 after the test framework: Xlib defines macros (None, Bool) it uses.
#include <platform/window.h>
#include <platform/window_x11.h>
// The shared-memory extension, after Xlib.
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>

#include <string>
#include <thread>
#include <vector>

namespace {

namespace pw = platform::window;

// Each message recordingProcedure receives, in order, with its window; tests clear it just before
// the step they check so that messages from window creation do not count.
std::vector<std::pair<pw::WindowHandle, uint32_t>> heard;

// Records the message and then passes it on to the default procedure, so default handling still
// runs: a close request becomes a destroy and both messages land in heard.
intptr_t CALLEE_POPS recordingProcedure(pw::WindowHandle w, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
  heard.emplace_back(w, message);
  return pw::defaultWindowProcedure(w, message, wParam, lParam);
}

// Each test gets a freshly registered "LayerTest" class whose procedure records into heard;
// TearDown destroys any windows still alive before unregistering, since unregistering is refused
// while the class has windows (kClassHasWindows).
class WindowLayer : public testing::Test {
 protected:
  void SetUp() override {
    heard.clear();
    pw::WindowClass wc;
    wc.name = "LayerTest";
    wc.procedure = recordingProcedure;
    ASSERT_NE(pw::registerClass(wc), 0);
    // Set only after the assertion passes, so a failed registration or a skipped SetUp leaves
    // TearDown returning early instead of unregistering a class the fixture does not own.
    registered_ = true;
  }
  void TearDown() override {
    if (!registered_) return;
    // A window in made_ may already be gone, destroyed by its test or taken along with its parent;
    // a second destroy would fail with kInvalidWindowHandle.
    for (pw::WindowHandle w : made_)
      if (pw::isWindow(w)) pw::destroyWindow(w);
    EXPECT_TRUE(pw::unregisterClass("LayerTest", nullptr));
    // Drops any quit message left pending on this thread so that it does not reach the next test.
    pw::takeQuitMessage(nullptr);
  }
  // The style applies only with a parent; top-level windows always get kStyleOverlappedWindow
  // because a child without a parent is refused. The geometry 1, 2, 30, 40 is what
  // RecordsHaveXWindowsInTheirParents reads back as x 1 and width 30.
  pw::WindowHandle make(pw::WindowHandle parent, uint32_t style = pw::kStyleChild) {
    pw::WindowHandle w = pw::createWindow("LayerTest", "t", parent ? style : pw::kStyleOverlappedWindow,
                                          1, 2, 30, 40, parent, nullptr, nullptr, nullptr);
    if (w != nullptr) made_.push_back(w);
    return w;
  }
  std::vector<pw::WindowHandle> made_;
  bool registered_ = false;
};

TEST_F(WindowLayer, ClassRegistryRefusesDuplicatesAndClassesInUse) {
  pw::WindowClass wc;
  wc.name = "LayerTest";
  EXPECT_EQ(pw::registerClass(wc), 0);
  EXPECT_EQ(pw::lastError(), pw::kClassAlreadyExists);

  pw::WindowHandle w = make(nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(pw::unregisterClass("LayerTest", nullptr));
  EXPECT_EQ(pw::lastError(), pw::kClassHasWindows);
  EXPECT_TRUE(pw::isClassRegistered("LayerTest"));

  // Calls createWindow directly, bypassing make, so that kStyleChild meets a null parent and fails
  // with kTopLevelChild.
  EXPECT_EQ(pw::createWindow("LayerTest", "", pw::kStyleChild, 0, 0, 1, 1, nullptr, nullptr,
                             nullptr, nullptr),
            nullptr);
  EXPECT_EQ(pw::lastError(), pw::kTopLevelChild);
  EXPECT_EQ(pw::errorMessage(pw::kTopLevelChild), "Cannot create a top-level child window.\r\n");
}

TEST_F(WindowLayer, DestroyingAWindowTakesItsChildrenParentFirst) {
  pw::WindowHandle top = make(nullptr);
  pw::WindowHandle child = make(top);
  pw::WindowHandle grandchild = make(child);
  pw::WindowHandle sibling = make(top);
  // Only direct children are listed, in creation order; the grandchild is absent.
  EXPECT_EQ(pw::childWindows(top), (std::vector<pw::WindowHandle>{child, sibling}));
  EXPECT_EQ(pw::parentWindow(grandchild), child);

  std::vector<std::string> order;
  pw::addListener(grandchild, [&](pw::WindowHandle w, const pw::Notification& n) {
    if (n.kind == pw::Notification::kDestroying) {
      order.push_back("grandchild");
      // x11Window is nonzero exactly when a display exists, so under a display the X window must
      // still exist while kDestroying is delivered.
      EXPECT_NE(pw::x11Window(w) == 0, pw::hasDisplay());  // still there while it hears
    }
  });
  heard.clear();
  EXPECT_TRUE(pw::destroyWindow(child));
  // The destroyed window hears kMsgDestroy before its child; the sibling hears nothing.
  EXPECT_EQ(heard, (std::vector<std::pair<pw::WindowHandle, uint32_t>>{
                       {child, pw::kMsgDestroy}, {grandchild, pw::kMsgDestroy}}));
  EXPECT_EQ(order, std::vector<std::string>{"grandchild"});
  EXPECT_FALSE(pw::isWindow(child));
  EXPECT_FALSE(pw::isWindow(grandchild));
  EXPECT_TRUE(pw::isWindow(sibling));
  EXPECT_FALSE(pw::destroyWindow(child));
  EXPECT_EQ(pw::lastError(), pw::kInvalidWindowHandle);
}

TEST_F(WindowLayer, CloseRequestDestroysThroughTheDefaultHandling) {
  pw::WindowHandle top = make(nullptr);
  // The default procedure turns the close into a destroy within this same call, so the window is
  // already gone when sendMessage returns 0.
  EXPECT_EQ(pw::sendMessage(top, pw::kMsgClose, 0, 0), 0);
  EXPECT_FALSE(pw::isWindow(top));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].second, pw::kMsgClose);
  EXPECT_EQ(heard[1].second, pw::kMsgDestroy);
}

TEST_F(WindowLayer, ResizeIsHeardBySizeMessageAndListeners) {
  pw::WindowHandle top = make(nullptr);
  int32_t width = 0, height = 0;
  pw::addListener(top, [&](pw::WindowHandle, const pw::Notification& n) {
    if (n.kind == pw::Notification::kResized) {
      width = n.width;
      height = n.height;
    }
  });
  heard.clear();
  // The size changes from 30x40 to 70x80, giving one message and the listener's width and height;
  // the second call changes only the position and must produce no message.
  EXPECT_TRUE(pw::setWindowPos(top, nullptr, 5, 6, 70, 80, 0));
  EXPECT_EQ(width, 70);
  EXPECT_EQ(height, 80);
  EXPECT_EQ(heard.size(), 1u);
  heard.clear();
  EXPECT_TRUE(pw::setWindowPos(top, nullptr, 9, 9, 70, 80, 0));  // moved only
  EXPECT_TRUE(heard.empty());
}

TEST_F(WindowLayer, QuitMessageBelongsToThePostingThread) {
  pw::postQuitMessage(7);
  bool elsewhere = true;
  // The quit was posted on the test thread, so a different thread finds none to take.
  std::thread([&] { elsewhere = pw::takeQuitMessage(nullptr); }).join();
  EXPECT_FALSE(elsewhere);
  int32_t code = 0;
  EXPECT_TRUE(pw::takeQuitMessage(&code));
  EXPECT_EQ(code, 7);
  // Taking the quit removes it, so a second take finds nothing.
  EXPECT_FALSE(pw::takeQuitMessage(&code));
}

class DisplayWindows : public WindowLayer {
 protected:
  void SetUp() override {
    // Skips before the base SetUp, so no class is registered and TearDown returns early.
    if (!pw::hasDisplay()) GTEST_SKIP() << "no display";
    WindowLayer::SetUp();
  }
};

TEST_F(DisplayWindows, RecordsHaveXWindowsInTheirParents) {
  pw::WindowHandle top = make(nullptr);
  pw::WindowHandle child = make(top, pw::kStyleChild | pw::kStyleVisible);
  Display* d = pw::x11Display();
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(d, pw::x11Window(child), &root, &parent, &children, &count));
  // XQueryTree allocates the children list; only the parent is of interest here.
  if (children != nullptr) XFree(children);
  EXPECT_EQ(parent, pw::x11Window(top));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d, pw::x11Window(child), &a));
  EXPECT_EQ(a.x, 1);
  EXPECT_EQ(a.width, 30);
  // The child is mapped but its top-level parent is hidden; once showWindow maps top, the child
  // becomes IsViewable.
  EXPECT_EQ(a.map_state, IsUnviewable);  // mapped, in a hidden parent
  ASSERT_TRUE(pw::showWindow(top, true));
  // Flushes the layer's requests and waits until the server has processed them before the
  // attributes are read.
  XSync(d, False);
  ASSERT_TRUE(XGetWindowAttributes(d, pw::x11Window(child), &a));
  EXPECT_EQ(a.map_state, IsViewable);
  pw::setWindowPos(child, nullptr, 3, 4, 50, 60, 0);
  XSync(d, False);
  ASSERT_TRUE(XGetWindowAttributes(d, pw::x11Window(child), &a));
  EXPECT_EQ(a.width, 50);
  EXPECT_EQ(a.height, 60);
  pw::processPendingEvents();
  // Draining events first lets any error from the calls above arrive; none may be recorded.
  EXPECT_EQ(pw::takeDisplayErrorCount(), 0);
}

TEST_F(DisplayWindows, WindowManagerCloseReachesTheProcedure) {
  pw::WindowHandle top = make(nullptr);
  Display* d = pw::x11Display();
  // Builds the WM_PROTOCOLS/WM_DELETE_WINDOW client message that a window manager sends, with the
  // atom in l[0] at format 32.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = pw::x11Window(top);
  close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  XSendEvent(d, pw::x11Window(top), False, NoEventMask, &close);
  XSync(d, False);
  heard.clear();
  // The close is dispatched here, reaches the procedure as kMsgClose, and is then turned into a
  // destroy by the default handling.
  pw::processPendingEvents();
  EXPECT_FALSE(pw::isWindow(top));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0].second, pw::kMsgClose);
}

TEST_F(DisplayWindows, SizeSetByOthersReachesTheRecord) {
  pw::WindowHandle top = make(nullptr);
  int32_t heardWidth = 0;
  pw::addListener(top, [&](pw::WindowHandle, const pw::Notification& n) {
    if (n.kind == pw::Notification::kResized) heardWidth = n.width;
  });
  Display* d = pw::x11Display();
  XResizeWindow(d, pw::x11Window(top), 123, 77);  // as a window manager would
  XSync(d, False);
  heard.clear();
  // The server-side resize reaches the record, the listener and exactly one kMsgSize only when
  // events are processed.
  pw::processPendingEvents();
  pw::WindowInfo info;
  ASSERT_TRUE(pw::windowInfo(top, info));
  EXPECT_EQ(info.width, 123);
  EXPECT_EQ(info.height, 77);
  EXPECT_EQ(heardWidth, 123);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].second, pw::kMsgSize);
}

TEST_F(DisplayWindows, DisplayErrorsAreRecordedNotFatal) {
  // Empties the count so that only the error provoked below is measured.
  pw::takeDisplayErrorCount();
  Display* d = pw::x11Display();
  // The bad id raises an X error on the layer's connection; it is counted and reported through
  // lastError, and the process continues.
  XDestroyWindow(d, 0x7fffff01);  // no such window
  EXPECT_GE(pw::takeDisplayErrorCount(), 1);
  EXPECT_EQ(pw::lastError(), pw::kInvalidWindowHandle);
  EXPECT_EQ(pw::takeDisplayErrorCount(), 0);
}

int processHandlerHeard = 0;
XErrorEvent processHandlerLast{};

int processHandler(Display*, XErrorEvent* event) {
  ++processHandlerHeard;
  // Keeps a copy of the last error, because the event belongs to Xlib and is valid only during the
  // call.
  processHandlerLast = *event;
  return 0;
}

// The layer takes the errors of its own connection alone and leaves the
// process's handler to whoever sets it: that handler hears the errors of
// the process's other connections, and the failed shared-memory attach
// that the GL driver provokes on the layer's connection under a handler of
// its own, to learn whether it may draw through shared memory.
TEST_F(DisplayWindows, ProcessHandlerStaysItsOwnersAndHearsOtherConnections) {
  constexpr ::Window kNoWindow = 0x7fffff01;
  Display* layer = pw::x11Display();
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  // The previous handler is kept and restored at the end, so later tests see the process state
  // unchanged.
  const XErrorHandler before = XSetErrorHandler(processHandler);
  processHandlerHeard = 0;
  pw::takeDisplayErrorCount();

  XDestroyWindow(layer, kNoWindow);
  // An error on the layer's own connection is counted by the layer and never reaches the process
  // handler.
  EXPECT_EQ(pw::takeDisplayErrorCount(), 1);
  EXPECT_EQ(processHandlerHeard, 0);

  XMapWindow(other, kNoWindow);
  // The sync forces the round trip that delivers the error on the other connection to the process
  // handler, while the layer's count stays 0.
  XSync(other, False);
  EXPECT_EQ(processHandlerHeard, 1);
  EXPECT_EQ(processHandlerLast.display, other);
  EXPECT_EQ(processHandlerLast.error_code, BadWindow);
  EXPECT_EQ(pw::takeDisplayErrorCount(), 0);

  int major = 0, minor = 0;
  Bool pixmaps = False;
  // Runs only when the server offers the shared-memory extension; attaching segment id -1 fails on
  // the layer's connection and must reach the process handler, identified by minor code
  // X_ShmAttach.
  if (XShmQueryVersion(layer, &major, &minor, &pixmaps)) {
    XShmSegmentInfo segment{};
    segment.shmid = -1;  // no such segment
    XShmAttach(layer, &segment);
    XSync(layer, False);
    EXPECT_EQ(processHandlerHeard, 2);
    EXPECT_EQ(processHandlerLast.display, layer);
    EXPECT_EQ(processHandlerLast.minor_code, X_ShmAttach);
    EXPECT_EQ(pw::takeDisplayErrorCount(), 0);
  }
  // Restores the handler before the second connection is closed.
  XSetErrorHandler(before);
  XCloseDisplay(other);
}

}  // namespace
