// Module start and stop functions, the version report and the release of
// heap blocks handed to the host.
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <platform/clock.h>
#include <platform/dynlib.h>
#include <platform/file.h>
#include <platform/module_release.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include <scenewindow/SoWin.h>

#include "extensions/engines/sorotationmultengine/SoRotationMultEngine.h"
#include "extensions/viewer/UbSoWinExaminerViewer.h"
#include "extensions/windows/guarded_window_calls.h"
#include "extensions/windows/UbSoWinShadowWidget.h"
#include "module_state.h"
#include "scenebridge_api.h"
#include "wrapper_support.h"

namespace scenebridge {
ModuleState moduleState;
}  // namespace scenebridge

using scenebridge::moduleState;
namespace pw = platform::window;

namespace {

// The scene library and its users. The library is the process's: other
// copies of this library loaded beside it, and components of the host that
// use it, share it with this copy. They are found by what they link: every
// library of the process that links the scene library (another copy of the
// bridge, a host component) is a user of it.
//
// Set at this copy's first start when the scene library was started already
// while no library of the process linked it: a component that loaded it by
// name started it, and it stays started for that component.
bool startedByOthers = false;
bool startSeen = false;

// An address inside the scene library: static data of it (the separator
// class's table of fields). (The address of one of its functions would be
// this library's import stub on Windows.)
struct SceneLibraryData : SoSeparator {
  static const void* address() { return SoSeparator::getFieldDataPtr(); }
};
const void* sceneLibraryAddress() { return SceneLibraryData::address(); }
// An address inside this library.
const void* ownAddress() { return reinterpret_cast<const void*>(&sceneLibraryAddress); }

std::vector<platform::LibraryHandle> otherSceneLibraryUsers() {
  return platform::librariesLinking(sceneLibraryAddress(), ownAddress());
}

void noteFirstStart() {
  if (startSeen) return;
  startSeen = true;
  startedByOthers = SoDB::isInitialized() && otherSceneLibraryUsers().empty();
}

void initSceneLibraryOnce() {
  noteFirstStart();
  if (!moduleState.sceneDatabaseReady) {
    SoDB::init();
    moduleState.sceneDatabaseReady = true;
  }
  if (!moduleState.nodeKitsReady) {
    SoNodeKit::init();
    moduleState.nodeKitsReady = true;
  }
  if (!moduleState.interactionReady) {
    SoInteraction::init();
    moduleState.interactionReady = true;
  }
}

// The file the version report describes, looked up in the current directory.
constexpr const char* kDescribedFile = "legacybridge.dll";
constexpr std::size_t kVersionBlockSize = 320;

// The run-time library's fixed 24-character local date form
// ("Wed Jun 30 21:49:08 1993"), independent of the locale.
std::string fixedDate(std::int64_t when) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  platform::localCalendarTime(when, t);
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", days[t.tm_wday % 7],
                months[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  return text;
}

std::string versionText() {
  std::string text;
  text += "\nbased on Coin3D OIV 2.4.1 \n";
  text += "Build : Release \n";
  text += "call convention :";
  text += " __stdcall (SMALLTALK)";
  text += "\n";
  // Creation time (birth time where the file system keeps one, else the
  // last modification) and size.
  std::int64_t created = 0;
  std::int64_t size = 0;
  if (platform::describeFile(kDescribedFile, created, size)) {
    text += "created on : ";
    text += fixedDate(created);
    text += "\n";
    text += "size : ";
    text += std::to_string(size / 1024);
    text += " KB \n";
  }
  auto state = [&](const char* label, bool ready) {
    text += label;
    text += ready ? " true \n" : " false";
  };
  state("\nSoInteraction::init() ", moduleState.interactionReady);
  state("\nSoNodeKit::init() ", moduleState.nodeKitsReady);
  state("\nSoDB::init() ", moduleState.sceneDatabaseReady);
  state("\nSoWinObject::init() ", moduleState.windowObjectReady);
  return text;
}

}  // namespace

// What this copy holds goes when the host releases it (not when the process
// ends: its other threads are stopped then, and the system takes everything
// back), whatever the host left: the host may be stopped, reloaded or fail
// between its calls. So nothing of this copy stays behind that could call
// into it once it is gone: no window (whose procedure would be gone while the
// host's message loop still dispatches to it), no window class, no procedure
// of it on a window of the host, no type or function of it registered with
// the scene library. The scene library is finished (SoDB::finish, which gives
// back what it made for the process) only when no other user of it is left:
// it goes with this copy then.
void scenebridge::releaseModule() {
  // Nothing of the release asks anyone anything: a failure to take down a
  // window or class shows no box.
  scenebridge::setWindowErrorsReported(false);
  UbSoWinExaminerViewer::setQuitOnDestroy(false);
  SoWinComponent::destroyAll();
  SoWin::close();
  delete UbSoWinShadowWidget::instance();  // clears moduleState.shadowWidget
  UbSoWinExaminerViewer::releaseContainerClass();
  moduleState = ModuleState{};

  const std::vector<platform::LibraryHandle> users = otherSceneLibraryUsers();
  // The engine type made this copy's engines: another copy of the bridge
  // takes it over (its own registration export makes the type make its
  // engines); else the type goes.
  SoRotationMultEngine::releaseClass([&] {
    for (platform::LibraryHandle user : users) {
      auto* take = reinterpret_cast<void(CALLEE_POPS*)()>(
          platform::findSymbol(user, "SoRotationMultEngine_init"));
      if (take != nullptr) {
        take();
        return;
      }
    }
  });
  if (users.empty() && !startedByOthers) SoDB::finish();
  scenebridge::releaseRegistry();
  startSeen = false;
  startedByOthers = false;
  scenebridge::setWindowErrorsReported(true);
}

namespace {

// A release from a thread that does not own what the library made on the
// window system cannot take it down: another thread's windows cannot be
// destroyed from here (and must not be waited for or sent to, with the
// loader lock held), and their procedures, or a paint under way on that
// thread, run this library's code. Engines of this copy that are alive run
// its code too. The library then stays loaded as it is, and those windows,
// engines and the scene library go on working (Windows; on Linux the
// engines' hold keeps the library, see SoRotationMultEngine).
bool mustStayLoaded() {
  return SoRotationMultEngine::engineAlive() || pw::windowsServedOnOtherThreads();
}

const bool releaseSet = [] {
  platform::onModuleRelease({&scenebridge::releaseModule, &mustStayLoaded});
  return true;
}();

// The start and stop exports run in the platform's armour, and each gives
// back the copy's hold on its own code first when no engine of it is alive
// (see SoRotationMultEngine).
template <typename Body>
void startOrStop(Body&& body) {
  platform::hostCall<scenebridge::WrapperException>([&] {
    SoRotationMultEngine::settleCodeHold();
    body();
  });
}

// A start that fails (memory ran out in it) leaves the bridge as it found
// it, so that a later start, once memory is back, runs in full: the module's
// flags as they were, and what it started or made stopped and gone again
// (the window binding's start, the hidden main window). What the scene
// library's own start did stays done; the flags say whether it ran to its
// end.
template <typename Start>
void startOrUndo(Start&& start) {
  startOrStop([&] {
    const scenebridge::ModuleState state = moduleState;
    const bool seen = startSeen;
    const bool byOthers = startedByOthers;
    const bool bindingRunning = SoWin::isRunning();
    UbSoWinShadowWidget* const hidden = UbSoWinShadowWidget::instance();
    try {
      start();
    } catch (...) {
      if (SoWin::isRunning() && !bindingRunning) SoWin::close();
      if (UbSoWinShadowWidget::instance() != hidden) delete UbSoWinShadowWidget::instance();
      moduleState = state;
      startSeen = seen;
      startedByOthers = byOthers;
      throw;
    }
  });
}

}  // namespace

// The flags are set before the library is called, so a later start through
// the window binding does not call these library inits again.
SIM_EXPORT void CALLEE_POPS SoDB_init(void) {
  startOrUndo([] {
    noteFirstStart();
    moduleState.sceneDatabaseReady = true;
    SoDB::init();
  });
}

SIM_EXPORT void CALLEE_POPS SoNodeKit_init(void) {
  startOrUndo([] {
    noteFirstStart();
    moduleState.nodeKitsReady = true;
    SoNodeKit::init();
  });
}

SIM_EXPORT void CALLEE_POPS SoInteraction_init(void) {
  startOrUndo([] {
    noteFirstStart();
    moduleState.sceneDatabaseReady = true;
    moduleState.nodeKitsReady = true;
    moduleState.interactionReady = true;
    SoInteraction::init();
  });
}

SIM_EXPORT void CALLEE_POPS SoWin_init(void) {
  startOrUndo([] {
    initSceneLibraryOnce();
    if (!moduleState.windowBindingReady) {
      moduleState.shadowWidget = UbSoWinShadowWidget::getShadowWidgetInstance(nullptr);
      SoWin::useParentEventHandler(false);
      SoWin::init(UbSoWinShadowWidget::window());
      moduleState.windowBindingReady = true;
    }
    scenebridge::initOwnClassesOnce();
  });
}

// Null when the start fails.
SIM_EXPORT void* CALLEE_POPS SoWin_init_app(const char* a1, const char* a2) {
  void* window = nullptr;
  startOrUndo([&] {
    initSceneLibraryOnce();
    void* made = SoWin::init(a1, a2);
    scenebridge::initOwnClassesOnce();
    window = made;
  });
  return window;
}

SIM_EXPORT void CALLEE_POPS SoWin_init_widget(int32_t) {
  startOrUndo([] {
    initSceneLibraryOnce();
    scenebridge::initOwnClassesOnce();
  });
}

// Stops a start made by SoWin_init. The hidden window may have been released
// by the host already (its pointer is then cleared): the binding is stopped
// all the same, and nothing is released twice. Every window class of the
// bridge and the binding that no window uses any more is unregistered (the
// rest go with their last window), so that none outlives the library once
// the host releases it.
SIM_EXPORT void CALLEE_POPS SoWin_close(void) {
  startOrStop([] {
    if (!moduleState.windowBindingReady) return;
    SoWin::close();
    delete moduleState.shadowWidget;  // clears moduleState.shadowWidget
    moduleState.shadowWidget = nullptr;
    UbSoWinExaminerViewer::releaseContainerClass();
    moduleState.windowBindingReady = false;
    moduleState.sceneDatabaseReady = false;
    moduleState.nodeKitsReady = false;
    moduleState.interactionReady = false;
    moduleState.windowObjectReady = false;
  });
}

SIM_EXPORT void CALLEE_POPS SoWin_terminate(void) { SoWin_close(); }

// Returns when memory runs out in the loop, as after a quit message.
SIM_EXPORT void CALLEE_POPS SoWin_mainLoop(void) {
  platform::hostCall<scenebridge::WrapperException>([] { SoWin::mainLoop(); });
}

SIM_EXPORT void CALLEE_POPS SoWin_show(void* a1) {
  platform::hostCall<scenebridge::WrapperException>([&] { SoWin::show(a1); });
}

// The two exports of the heap registry run in the platform's armour, as the
// generated ones do: null, or nothing released, when memory runs out (the
// registry's lock takes memory at its first use on Windows).
SIM_EXPORT void* CALLEE_POPS Wrapper_getVersion_String(void) {
  return platform::hostCall<scenebridge::WrapperException>(
      []() -> void* {
        const std::string text = versionText();
        char* block = scenebridge::giveText(kVersionBlockSize);
        std::memcpy(block, text.c_str(), std::min(text.size(), kVersionBlockSize - 1));
        return block;
      },
      nullptr);
}

// 0 (as a box that could not be shown) when memory runs out.
SIM_EXPORT int32_t CALLEE_POPS Wrapper_getVersion_MessageBox(void) {
  return platform::hostCall<scenebridge::WrapperException>(
      []() -> int32_t {
        const std::string text = versionText();
        return pw::messageBox(nullptr, text.c_str(), "OIV Wrapper-Info",
                              pw::kIconInformation | pw::kOk);
      },
      0);
}

// Read straight from the graphics library; with no current context there is
// no error state to read.
SIM_EXPORT int32_t CALLEE_POPS Wrapper_glGetError(void) {
  return platform::hostCall<scenebridge::WrapperException>(
      []() -> int32_t { return static_cast<int32_t>(SoWinGLWidget::currentContextError()); }, 0);
}

// Releases only blocks that the bridge handed out; anything else, null
// included, is left alone.
SIM_EXPORT void CALLEE_POPS Wrapper_delete_StringPointer(void* a1) {
  platform::hostCall<scenebridge::WrapperException>([&] { scenebridge::releaseBlock(a1); });
}
