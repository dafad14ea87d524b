// Start-up, main loop and main window of the binding.
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <Inventor/sensors/SoSensorManager.h>

#include <scenewindow/SoWin.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pw = platform::window;

namespace {

// The window getTopLevelWidget returns; the main window procedure clears it when that window is
// destroyed.
SoWinWindow mainWindow = nullptr;
// True only when init made the window itself, so close destroys only the binding's own window and
// leaves a host's window alone.
bool ownMainWindow = false;
bool running = false;
// The classes the binding registered and has not unregistered yet.
std::vector<std::string> ownedClasses;
bool parentEventHandler = true;
// Survives close, so a later init after close shows no second message.
bool displayReported = false;

// Both init overloads call this before setting running, so the library is started before any
// component exists.
void startLibrary() {
  SoDB::init();
  SoNodeKit::init();
  SoInteraction::init();
  if (!pw::hasDisplay() && !displayReported) {
    displayReported = true;  // once per process: later starts stay quiet
    pw::messageBox(nullptr, "no display could be opened: scene windows are not shown", "SoWin",
                   pw::kIconInformation | pw::kOk);
  }
}

// Destroying any window of this class posts a quit message that ends mainLoop; mainWindow is
// cleared only when it was that window.
intptr_t CALLEE_POPS mainWindowProcedure(SoWinWindow window, uint32_t message,
                                         uintptr_t wParam, intptr_t lParam) {
  if (message == pw::kMsgDestroy) {
    if (window == mainWindow) mainWindow = nullptr;
    pw::postQuitMessage(0);
    return 0;
  }
  return pw::defaultWindowProcedure(window, message, wParam, lParam);
}

}  // namespace

SoWinWindow SoWin::init(SoWinWindow topLevelWidget) {
  startLibrary();
  running = true;
  mainWindow = topLevelWidget;
  ownMainWindow = false;
  return topLevelWidget;
}

SoWinWindow SoWin::init(const char* appName, const char* className) {
  startLibrary();
  running = true;
  // A null or empty name falls back, e.g. init("App", "") registers and uses class "SoWin".
  const char* cls = className != nullptr && className[0] != '\0' ? className : "SoWin";
  pw::WindowClass wc;
  wc.style = pw::kClassOwnDC;
  wc.procedure = mainWindowProcedure;
  wc.cursor = pw::kArrowCursor;
  wc.background = pw::kWindowColorBrush;
  wc.name = cls;
  registerClassOnce(wc);
  mainWindow = pw::createWindow(cls, appName != nullptr ? appName : "", pw::kStyleOverlappedWindow,
                                0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
  // If creation fails, null is returned and nothing is owned, though running is already true.
  ownMainWindow = mainWindow != nullptr;
  return mainWindow;
}

void SoWin::processSensorQueues() {
  if (!SoDB::isInitialized()) return;
  SoSensorManager* sensors = SoDB::getSensorManager();
  sensors->processTimerQueue();
  if (sensors->isDelaySensorPending()) sensors->processDelayQueue(TRUE);
}

void SoWin::mainLoop() {
  for (;;) {
    // Checked after each stage, so a quit posted by an event handler or a sensor callback ends the
    // loop before the next stage.
    if (pw::takeQuitMessage(nullptr)) return;
    pw::processPendingEvents();
    if (pw::takeQuitMessage(nullptr)) return;
    processSensorQueues();
    if (pw::takeQuitMessage(nullptr)) return;
    // Sleep until the next display event or the next due timer, at most a
    // tenth of a second.
    int32_t timeout = 100;
    if (SoDB::isInitialized()) {
      SoSensorManager* sensors = SoDB::getSensorManager();
      SbTime due;
      // Pending delay work means no wait: a timeout of 0 polls and loops straight back.
      if (sensors->isDelaySensorPending()) {
        timeout = 0;
      } else if (sensors->isTimerSensorPending(due)) {
        const double ms = (due - SbTime::getTimeOfDay()).getValue() * 1000.0;
        // E.g. a timer due in 37.4 ms gives a 37 ms wait; an overdue one gives a negative value
        // clamped to 0; one 2 s away waits 100.
        timeout = static_cast<int32_t>(std::clamp(ms, 0.0, 100.0));
      }
    }
    pw::waitForEvents(timeout);
  }
}

void SoWin::exitMainLoop() { pw::postQuitMessage(0); }

void SoWin::show(SoWinWindow window) { pw::showWindow(window, true); }

void SoWin::hide(SoWinWindow window) { pw::showWindow(window, false); }

void SoWin::close() {
  // mainWindow is cleared before destroyWindow, so the destroy message leaves it alone; isWindow
  // skips a window that is already gone.
  if (ownMainWindow && pw::isWindow(mainWindow)) {
    SoWinWindow w = mainWindow;
    mainWindow = nullptr;
    pw::destroyWindow(w);
  }
  mainWindow = nullptr;
  ownMainWindow = false;
  running = false;
  // Runs after running is cleared, so a class that still has windows stays owned until the last GL
  // widget to go releases it.
  releaseClasses();
}

bool SoWin::isRunning() { return running; }

void SoWin::registerClassOnce(const pw::WindowClass& windowClass) {
  if (pw::isClassRegistered(windowClass.name)) return;
  // Room for the name first: a class registered is a class owned.
  std::string name(windowClass.name);
  // Reserving first means push_back cannot throw once registration succeeds, so a class that is
  // registered is always recorded as owned.
  ownedClasses.reserve(ownedClasses.size() + 1);
  if (pw::registerClass(windowClass) != 0) ownedClasses.push_back(std::move(name));
}

void SoWin::releaseClasses() {
  // A class that has windows stays (and stays owned); one that is gone
  // already is forgotten.
  std::erase_if(ownedClasses, [](const std::string& name) {
    // Unregistering fails while windows of the class exist; kClassDoesNotExist means it is already
    // gone, so it is dropped too.
    return pw::unregisterClass(name.c_str(), nullptr) ||
           pw::lastError() == pw::kClassDoesNotExist;
  });
}

void SoWin::useParentEventHandler(bool enable) { parentEventHandler = enable; }

bool SoWin::isUsingParentEventHandler() { return parentEventHandler; }

SoWinWindow SoWin::getTopLevelWidget() { return mainWindow; }
