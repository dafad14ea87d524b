// The exports written by hand (the start and stop of the library, the hidden
// main window, the viewers and render areas, the engine's registration, the
// version box, the GL error) when memory runs out in them: each is called
// with its first allocation failing, then its second, and so on until a call
// runs to its end (next_allocation_fails.h), which then has made what it
// makes. Nothing thrown may leave an export. One that failed answers its
// failure value and leaves nothing half made: a start leaves the bridge as it
// was, so that the next start runs in full; a viewer, render area or hidden
// window that cannot be made answers null and leaves no window, no class, no
// count and no listener behind, and posts no quit message; a delete or a stop
// goes in full. Where an export takes memory only in some state (an
// animation to end, an event to dispatch, the process's first start), the
// test brings that state about first.
//
// In one process, in order (the scene library starts once): the tests build
// on each other. Under a display when there is one (the window layer works
// without one).
#include <gtest/gtest.h>

#include <Inventor/SoDB.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/sensors/SoAlarmSensor.h>
#include <platform/window.h>
#include <platform/window_x11.h>
#include <scenewindow/SoWin.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extensions/engines/sorotationmultengine/SoRotationMultEngine.h"
#include "extensions/viewer/UbSoWinExaminerViewer.h"
#include "extensions/windows/UbSoWinShadowWidget.h"
#include "module_state.h"
#include "next_allocation_fails.h"
#include "scenebridge_api.h"

namespace {

namespace pw = platform::window;
using scenebridge::ModuleState;
using scenebridge::moduleState;

// More than any export here makes in its own code.
constexpr long kMaxAllocations = 20000;

using allocfail::Libraries;

// Calls `attempt` with its allocation of index 0, 1, 2, ... failing, until
// one runs to its end without reaching the failing one. After each that
// reached it, `failed` checks what the export answered and left.
void sweep(const std::string& what, const std::function<void()>& attempt,
           const std::function<void(long)>& failed, Libraries counted = Libraries::own) {
  for (long n = 0;; ++n) {
    ASSERT_LT(n, kMaxAllocations) << what << " never ran to its end";
    bool escaped = false;
    const bool reached = allocfail::runFailingAt(n, attempt, escaped, counted);
    ASSERT_FALSE(escaped) << what << ": with its allocation " << n
                          << " failing, what was thrown left the export";
    if (!reached) return;
    SCOPED_TRACE(what + ", allocation " + std::to_string(n) + " failing");
    failed(n);
    if (testing::Test::HasFatalFailure()) return;
  }
}

bool sameState(const ModuleState& a, const ModuleState& b) {
  return a.sceneDatabaseReady == b.sceneDatabaseReady && a.nodeKitsReady == b.nodeKitsReady &&
         a.interactionReady == b.interactionReady &&
         a.windowBindingReady == b.windowBindingReady &&
         a.windowObjectReady == b.windowObjectReady && a.shadowWidget == b.shadowWidget;
}

bool quitPosted() { return pw::takeQuitMessage(nullptr); }

// The hidden main window is gone, with its class.
void expectNoHiddenWindow() {
  EXPECT_EQ(UbSoWinShadowWidget::instance(), nullptr);
  EXPECT_EQ(UbSoWinShadowWidget_getWidget(0), nullptr);
  EXPECT_FALSE(pw::isClassRegistered(UbSoWinShadowWidget::kClassName));
}

// The scene library's own start with its first allocation failing (it holds
// nothing of its own then; further in, a lock of its own may stay held).
TEST(HandWrittenExports, SceneLibraryStartThatFailsLeavesItsFlagsAsTheyWere) {
  {
    // The widget start starts the scene library only as the process's first
    // start (later ones find it started).
    SCOPED_TRACE("SoWin_init_widget");
    const ModuleState before = moduleState;
    bool escaped = false;
    EXPECT_TRUE(allocfail::runFailingAt(0, [] { SoWin_init_widget(0); }, escaped,
                                        Libraries::sceneLibraryToo));
    ASSERT_FALSE(escaped) << "what was thrown left the export";
    EXPECT_TRUE(sameState(moduleState, before));
    EXPECT_FALSE(SoDB::isInitialized());
  }
  const struct {
    const char* name;
    void (*start)();
    bool ModuleState::*flag;
  } starts[] = {
      {"SoDB_init", SoDB_init, &ModuleState::sceneDatabaseReady},
      {"SoNodeKit_init", SoNodeKit_init, &ModuleState::nodeKitsReady},
      {"SoInteraction_init", SoInteraction_init, &ModuleState::interactionReady},
  };
  for (const auto& s : starts) {
    SCOPED_TRACE(s.name);
    const ModuleState before = moduleState;
    bool escaped = false;
    EXPECT_TRUE(allocfail::runFailingAt(0, s.start, escaped, Libraries::sceneLibraryToo));
    ASSERT_FALSE(escaped) << "what was thrown left the export";
    EXPECT_TRUE(sameState(moduleState, before));
    sweep(s.name, s.start, [&](long) { EXPECT_TRUE(sameState(moduleState, before)); });
    EXPECT_TRUE(moduleState.*s.flag);
  }
  EXPECT_TRUE(SoDB::isInitialized());
}

TEST(HandWrittenExports, EngineRegistrationThatFailsIsTakenUpByTheNext) {
  sweep(
      "SoRotationMultEngine_init", SoRotationMultEngine_init,
      [](long) { EXPECT_FALSE(SoRotationMultEngine::isReady()); }, Libraries::sceneLibraryToo);
  EXPECT_TRUE(SoRotationMultEngine::isReady());
  EXPECT_NE(SoRotationMultEngine::getClassTypeId(), SoType::badType());
}

TEST(HandWrittenExports, BindingStartThatFailsLeavesNothingStarted) {
  sweep("SoWin_init", SoWin_init, [](long) {
    // The flags as before (each attempt starts from a stopped bridge).
    EXPECT_FALSE(moduleState.windowBindingReady);
    EXPECT_FALSE(SoWin::isRunning());
    expectNoHiddenWindow();
    EXPECT_FALSE(quitPosted());
    // A start with memory runs in full and stops again.
    SoWin_init();
    EXPECT_TRUE(moduleState.windowBindingReady);
    EXPECT_NE(UbSoWinShadowWidget_getWidget(0), nullptr);
    SoWin_close();
    expectNoHiddenWindow();
  });
  EXPECT_TRUE(moduleState.windowBindingReady);
  EXPECT_NE(UbSoWinShadowWidget_getWidget(0), nullptr);
  SoWin_close();
}

TEST(HandWrittenExports, OwnMainWindowStartThatFailsLeavesNothingStarted) {
  constexpr const char* kClass = "AllocationTestApp";
  void* window = nullptr;
  const auto stop = [&] {
    SoWin::close();  // the binding's own main window and class go
    EXPECT_FALSE(pw::isWindow(window));
    EXPECT_FALSE(pw::isClassRegistered(kClass));
    EXPECT_TRUE(quitPosted());  // by the main window that went
  };
  sweep(
      "SoWin_init_app", [&] { window = SoWin_init_app("app", kClass); },
      [&](long) {
        EXPECT_EQ(window, nullptr);
        EXPECT_FALSE(SoWin::isRunning());
        EXPECT_FALSE(pw::isClassRegistered(kClass));
        EXPECT_FALSE(quitPosted());
        window = SoWin_init_app("app", kClass);
        EXPECT_NE(window, nullptr);
        stop();
      });
  EXPECT_NE(window, nullptr);
  stop();
  sweep("SoWin_init_widget", [] { SoWin_init_widget(0); }, [](long) {});
  EXPECT_TRUE(moduleState.interactionReady);
}

// A parent window of the test's own, the binding started on the hidden
// main window.
class Windows : public testing::Test {
 protected:
  void SetUp() override {
    SoWin_init();
    ASSERT_TRUE(moduleState.windowBindingReady);
    pw::WindowClass wc;
    wc.name = "AllocationTestParent";
    if (!pw::isClassRegistered(wc.name)) {
      ASSERT_NE(pw::registerClass(wc), 0);
    }
    parent_ = pw::createWindow(wc.name, "parent", pw::kStyleOverlappedWindow, 0, 0, 320, 240,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }

  void TearDown() override {
    pw::destroyWindow(parent_);
    SoWin_close();
    quitPosted();
  }

  // What a viewer or render area makes in the window system.
  struct Made {
    std::vector<pw::WindowHandle> children;
    bool containerClass;
    int32_t containers;
    bool operator==(const Made&) const = default;
  };
  Made made() const {
    return Made{pw::childWindows(parent_),
                pw::isClassRegistered(UbSoWinExaminerViewer::kContainerClass),
                UbSoWinExaminerViewer::containerCount()};
  }

  // The parent resized: any listener left on it by a component that is
  // gone would run now.
  void resizeParent() {
    size_ = size_ == 240 ? 260 : 240;
    pw::setWindowPos(parent_, nullptr, 0, 0, 320, size_, 0);
  }

  pw::WindowHandle parent_ = nullptr;
  int32_t size_ = 240;
};

// How the host makes one kind of viewer or render area and lets it go.
struct Maker {
  const char* name;
  // The export's answer; the handle to delete it by (through `handle` for
  // the exports that store it into the host's word).
  void* (*make)(pw::WindowHandle parent, void*& handle);
  void (*release)(void* handle);
  bool quitsOnDelete;
};

void releaseExaminer(void* viewer) {
  SoWinExaminerViewer_delete(static_cast<SoWinExaminerViewer*>(viewer));
}
void releaseArea(void* area) { SoWinRenderArea_delete(static_cast<SoWinRenderArea*>(area)); }

// The render area first: the first GL widget of the process also holds the
// GL libraries (under a display).
const Maker kMakers[] = {
    {"SoWinRenderArea_create",
     [](pw::WindowHandle parent, void*& handle) { return SoWinRenderArea_create(&handle, parent); },
     releaseArea, false},
    {"SoWinExaminerViewer_create",
     [](pw::WindowHandle parent, void*& handle) {
       handle = SoWinExaminerViewer_create(parent, 0, 0, 0, 0);
       return handle;
     },
     releaseExaminer, true},
    {"SoWinExaminerViewer_create_widget",
     [](pw::WindowHandle parent, void*& handle) {
       return SoWinExaminerViewer_create_widget(&handle, parent);
     },
     releaseExaminer, true},
    {"SoWinPlaneViewer_create",
     [](pw::WindowHandle parent, void*& handle) {
       handle = SoWinPlaneViewer_create(parent, "plane", 1, 3, 0);
       return handle;
     },
     releaseArea, false},
};

TEST_F(Windows, ViewerOrAreaThatCannotBeMadeAnswersNullAndLeavesNothing) {
  for (const Maker& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    const Made before = made();
    void* handle = nullptr;
    void* answer = nullptr;
    sweep(
        maker.name,
        [&] {
          handle = nullptr;
          answer = maker.make(parent_, handle);
        },
        [&](long) {
          EXPECT_EQ(answer, nullptr);
          EXPECT_EQ(handle, nullptr);
          EXPECT_TRUE(made() == before);
          EXPECT_FALSE(quitPosted());
          resizeParent();
        });
    // The attempt that ran to its end made it.
    ASSERT_NE(answer, nullptr);
    resizeParent();
    maker.release(handle);
    EXPECT_EQ(quitPosted(), maker.quitsOnDelete);
    EXPECT_TRUE(made() == before);
  }
}

TEST_F(Windows, ViewerOrAreaDeletedWhileMemoryRunsOutGoesInFull) {
  for (const Maker& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    const Made before = made();
    void* handle = nullptr;
    sweep(
        std::string(maker.name) + " deleted",
        [&] {
          {
            const allocfail::WithMemory withMemory;
            ASSERT_NE(maker.make(parent_, handle), nullptr);
          }
          maker.release(handle);
        },
        [&](long) {
          EXPECT_TRUE(made() == before);
          quitPosted();
        });
    EXPECT_TRUE(made() == before);
    quitPosted();
  }
}

// The scene events of a drag with the first button that the viewer goes on
// spinning after: the press, two moves, the release (all at once: still
// moving when released).
void sendButton(SoWinExaminerViewer* v, SoButtonEvent::State state, SbVec2s at) {
  SoMouseButtonEvent e;
  e.setButton(SoMouseButtonEvent::BUTTON1);
  e.setState(state);
  e.setPosition(at);
  e.setTime(SbTime::getTimeOfDay());
  v->processSoEvent(&e);
}
void press(SoWinExaminerViewer* v) { sendButton(v, SoButtonEvent::DOWN, SbVec2s(20, 20)); }
void dragAndRelease(SoWinExaminerViewer* v) {
  for (const SbVec2s to : {SbVec2s(50, 30), SbVec2s(80, 50)}) {
    SoLocation2Event move;
    move.setPosition(to);
    move.setTime(SbTime::getTimeOfDay());
    v->processSoEvent(&move);
  }
  sendButton(v, SoButtonEvent::UP, SbVec2s(80, 50));
}

TEST_F(Windows, ViewerMembersAndTheLoopAnswerWhileMemoryRunsOut) {
  void* viewer = SoWinExaminerViewer_create(parent_, 0, 0, 0, 0);
  ASSERT_NE(viewer, nullptr);
  auto* v = static_cast<SoWinExaminerViewer*>(viewer);
  // The host's functions told of an interaction's start and end: the viewer
  // calls them from a copy of its list, made when one starts or ends.
  int starts = 0;
  SoWinViewerCB* const count = [](void* counter, SoWinViewer*) { ++*static_cast<int*>(counter); };
  SoWinViewerCB* const ignore = [](void*, SoWinViewer*) {};
  SoWinViewer_addStartCallback(v, reinterpret_cast<void*>(count), &starts);
  SoWinViewer_addFinishCallback(v, reinterpret_cast<void*>(ignore), nullptr);

  const std::pair<const char*, std::function<void()>> calls[] = {
      {"SoWinExaminerViewer_setFeedbackSize", [&] { SoWinExaminerViewer_setFeedbackSize(v, 30); }},
      {"SoWinExaminerViewer_getFeedbackSize",
       [&] { EXPECT_EQ(SoWinExaminerViewer_getFeedbackSize(v), 30); }},
      {"SoWinExaminerViewer_setFeedbackVisibility",
       [&] { SoWinExaminerViewer_setFeedbackVisibility(v, 1); }},
      {"SoWinExaminerViewer_isFeedbackVisible",
       [&] { EXPECT_EQ(SoWinExaminerViewer_isFeedbackVisible(v), 1); }},
      {"SoWinExaminerViewer_isAnimationEnabled",
       [&] { EXPECT_EQ(SoWinExaminerViewer_isAnimationEnabled(v), 1); }},
      {"SoWinExaminerViewer_isAnimating",
       [&] { EXPECT_EQ(SoWinExaminerViewer_isAnimating(v), 0); }},
      {"SoWin_show", [&] { SoWin_show(parent_); }},
      {"Wrapper_glGetError", [] { Wrapper_glGetError(); }},
      {"UbSoWinShadowWidget_getWidget",
       [] { EXPECT_NE(UbSoWinShadowWidget_getWidget(0), nullptr); }},
  };
  for (const auto& [name, call] : calls)
    sweep(name, call, [](long) {}, Libraries::sceneLibraryToo);

  // The loop runs the scene library's sensors; one ends it.
  SoAlarmSensor quit([](void*, SoSensor*) { pw::postQuitMessage(0); }, nullptr);
  const auto loop = [&] {
    {
      const allocfail::WithMemory withMemory;
      quit.setTimeFromNow(SbTime(0.0));
      quit.schedule();
    }
    SoWin_mainLoop();
  };
  sweep(
      "SoWin_mainLoop", loop,
      [&](long) {
        quit.unschedule();
        quitPosted();
      },
      Libraries::sceneLibraryToo);
  EXPECT_FALSE(quit.isScheduled());

  // An animation that ends ends the interaction: the host is told.
  const std::pair<const char*, void (*)(SoWinExaminerViewer*)> ends[] = {
      {"SoWinExaminerViewer_stopAnimating",
       [](SoWinExaminerViewer* viewer) { SoWinExaminerViewer_stopAnimating(viewer); }},
      {"SoWinExaminerViewer_setAnimationEnabled",
       [](SoWinExaminerViewer* viewer) { SoWinExaminerViewer_setAnimationEnabled(viewer, 0); }},
  };
  for (const auto& [name, end] : ends) {
    int failures = 0;
    sweep(
        name,
        [&] {
          {
            const allocfail::WithMemory withMemory;
            v->setAnimationEnabled(TRUE);
            press(v);
            dragAndRelease(v);
            ASSERT_TRUE(v->isAnimating());
          }
          end(v);
        },
        [&](long) {
          ++failures;
          EXPECT_FALSE(v->isAnimating());
        });
    EXPECT_GT(failures, 0) << name << ": no allocation was failed";
    EXPECT_FALSE(v->isAnimating());
  }
  EXPECT_EQ(SoWinExaminerViewer_isAnimationEnabled(v), 0);

  // The loop dispatches a press of the first button in the viewer's window:
  // the viewer starts an interaction.
  if (Display* display = pw::x11Display()) {
    const ::Window window = pw::x11Window(v->getWidget());
    ASSERT_NE(window, 0u);
    starts = 0;
    int failures = 0;
    sweep(
        "SoWin_mainLoop dispatching a press",
        [&] {
          {
            const allocfail::WithMemory withMemory;
            XEvent event{};
            event.xbutton.type = ButtonPress;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.button = Button1;
            event.xbutton.x = event.xbutton.y = 20;
            event.xbutton.same_screen = True;
            // To the window's maker, the layer: queued by the time the loop
            // looks.
            XSendEvent(display, window, False, 0, &event);
            XSync(display, False);
          }
          loop();
        },
        [&](long) {
          ++failures;
          quit.unschedule();
          quitPosted();
          dragAndRelease(v);  // the interaction the press began ends
        });
    EXPECT_GT(failures, 0) << "the press was dispatched without an allocation";
    EXPECT_EQ(starts, 1);  // by the loop that ran to its end
    dragAndRelease(v);
  }
  SoWinExaminerViewer_delete(v);
  quitPosted();
}

TEST_F(Windows, StopWhileMemoryRunsOutStopsInFull) {
  void* viewer = SoWinExaminerViewer_create(parent_, 0, 0, 0, 0);
  ASSERT_NE(viewer, nullptr);
  for (auto stop : {SoWin_close, SoWin_terminate}) {
    sweep(
        "stop",
        [&] {
          {
            const allocfail::WithMemory withMemory;
            SoWin_init();
          }
          stop();
        },
        [](long) {});
    EXPECT_FALSE(moduleState.windowBindingReady);
    EXPECT_FALSE(SoWin::isRunning());
    expectNoHiddenWindow();
  }
  SoWinExaminerViewer_delete(static_cast<SoWinExaminerViewer*>(viewer));
  EXPECT_FALSE(pw::isClassRegistered(UbSoWinExaminerViewer::kContainerClass));
}

TEST(HandWrittenExports, HiddenWindowThatCannotBeMadeAnswersNullAndLeavesNothing) {
  void* made = nullptr;
  sweep(
      "UbSoWinShadowWidget_create", [&] { made = UbSoWinShadowWidget_create(nullptr); },
      [&](long) {
        EXPECT_EQ(made, nullptr);
        expectNoHiddenWindow();
        made = UbSoWinShadowWidget_create(nullptr);
        EXPECT_NE(made, nullptr);
        UbSoWinShadowWidget_delete(made);
        expectNoHiddenWindow();
      });
  ASSERT_NE(made, nullptr);
  EXPECT_NE(UbSoWinShadowWidget_getWidget(0), nullptr);
  sweep(
      "UbSoWinShadowWidget_delete",
      [&] {
        {
          const allocfail::WithMemory withMemory;
          made = UbSoWinShadowWidget_create(nullptr);
        }
        UbSoWinShadowWidget_delete(made);
      },
      [](long) { expectNoHiddenWindow(); });
  expectNoHiddenWindow();
}

TEST(HandWrittenExports, VersionBoxThatCannotBeMadeAnswersZero) {
  int32_t answer = -1;
  sweep(
      "Wrapper_getVersion_MessageBox", [&] { answer = Wrapper_getVersion_MessageBox(); },
      [&](long) {
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Wrapper_getVersion_MessageBox(), pw::kIdOk);
      });
  EXPECT_EQ(answer, pw::kIdOk);
}

}  // namespace
