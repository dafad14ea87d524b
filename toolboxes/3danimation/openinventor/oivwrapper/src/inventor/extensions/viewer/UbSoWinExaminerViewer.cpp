#include "extensions/viewer/UbSoWinExaminerViewer.h"

#include "extensions/windows/guarded_window_calls.h"
#include "scenebridge_api.h"
#include "wrapper_support.h"

namespace pw = platform::window;

namespace {

bool containerClassRegistered = false;
// Container creations not yet matched by a container that a viewer's
// destructor destroyed; the class goes when this drops to 0.
int32_t containerCreations = 0;
// Clear while the library is being released.
bool quitOnDestroy = true;

// Close request: destroy the container. Destroyed: end a running main loop.
// The system calls it from the host's own message loop too, which nothing
// thrown may reach: it runs in the platform's armour, and a message whose
// handling failed (the report of a failed destruction, when memory ran out)
// is answered by the default procedure.
intptr_t CALLEE_POPS containerProcedure(SoWinWindow window, uint32_t message,
                                        uintptr_t wParam, intptr_t lParam) {
  const auto unhandled = [&] {
    return pw::defaultWindowProcedure(window, message, wParam, lParam);
  };
  return platform::hostCall(
      [&]() -> intptr_t {
        switch (message) {
          case pw::kMsgClose:
            scenebridge::destroyWindowChecked(window);
            return 0;
          case pw::kMsgDestroy:
            if (quitOnDestroy) pw::postQuitMessage(0);
            return 0;
          default:
            return unhandled();
        }
      },
      unhandled);
}

}  // namespace

// The container of a viewer being made: created (and counted) with it, and
// destroyed again, uncounted and without a quit message, with the class
// when its creation registered it, unless the viewer is made.
class UbSoWinExaminerViewer::NewContainer {
 public:
  explicit NewContainer(SoWinWindow parent);
  ~NewContainer();
  NewContainer(const NewContainer&) = delete;
  NewContainer& operator=(const NewContainer&) = delete;

  SoWinWindow window() const { return window_; }
  void keep() { kept_ = true; }

 private:
  void dropClass();

  SoWinWindow window_ = nullptr;
  bool registeredClass_ = false;
  bool kept_ = false;
};

UbSoWinExaminerViewer::NewContainer::NewContainer(SoWinWindow parent) {
  if (!containerClassRegistered) {
    pw::WindowClass wc;
    wc.style = pw::kClassOwnDC;
    wc.procedure = containerProcedure;
    wc.classExtraBytes = 0;
    wc.windowExtraBytes = 4;
    wc.instance = nullptr;
    wc.icon = pw::kApplicationIcon;
    wc.cursor = pw::kArrowCursor;
    wc.background = pw::kWindowColorBrush;
    wc.menuName = nullptr;
    wc.name = kContainerClass;
    scenebridge::registerClassChecked(wc);
    containerClassRegistered = true;
    registeredClass_ = true;
  }
  try {
    window_ = scenebridge::createWindowChecked(
        kContainerClass, kContainerClass, pw::kStyleChild | pw::kStyleClipChildren, 0, 0,
        kContainerWidth, kContainerHeight, parent, nullptr, nullptr, nullptr);
  } catch (...) {
    dropClass();
    throw;
  }
  ++containerCreations;
}

UbSoWinExaminerViewer::NewContainer::~NewContainer() {
  if (kept_) return;
  if (pw::isWindow(window_)) {
    const bool post = quitOnDestroy;
    quitOnDestroy = false;
    pw::destroyWindow(window_);
    quitOnDestroy = post;
  }
  --containerCreations;
  dropClass();
}

void UbSoWinExaminerViewer::NewContainer::dropClass() {
  if (registeredClass_ && pw::unregisterClass(kContainerClass, nullptr))
    containerClassRegistered = false;
}

UbSoWinExaminerViewer::UbSoWinExaminerViewer(SoWinWindow parent, const char* name, SbBool,
                                             BuildFlag flag, Type type)
    : UbSoWinExaminerViewer(NewContainer(parent), name, flag, type) {}

UbSoWinExaminerViewer::UbSoWinExaminerViewer(NewContainer&& container, const char* name,
                                             BuildFlag flag, Type type)
    : SoWinExaminerViewer(container.window(), name, TRUE, flag, type),
      container_(container.window()) {
  setSize(getSize());
  setDecoration(FALSE);
  container.keep();
}

UbSoWinExaminerViewer::~UbSoWinExaminerViewer() {
  if (scenebridge::isWindowAlive(container_)) {
    scenebridge::destroyWindowChecked(container_);
    if (--containerCreations == 0) {
      scenebridge::unregisterClassChecked(kContainerClass);
      containerClassRegistered = false;
    }
  }
  container_ = nullptr;
  if (!SoWin::isRunning()) releaseContainerClass();
}

void UbSoWinExaminerViewer::releaseContainerClass() {
  if (!containerClassRegistered) return;
  // Refused while a container window is left; no report.
  if (!pw::unregisterClass(kContainerClass, nullptr)) return;
  containerClassRegistered = false;
  containerCreations = 0;
}

void UbSoWinExaminerViewer::setQuitOnDestroy(bool post) { quitOnDestroy = post; }

int32_t UbSoWinExaminerViewer::containerCount() { return containerCreations; }

bool UbSoWinExaminerViewer::isContainerClassRegistered() { return containerClassRegistered; }

// -- exports ----------------------------------------------------------------

// A viewer that cannot be made answers null (and the handle word is not
// written).
SIM_EXPORT void* CALLEE_POPS SoWinExaminerViewer_create(void* a1, int32_t, int32_t, int32_t,
                                                        int32_t) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        return new UbSoWinExaminerViewer(a1, nullptr, TRUE, SoWinFullViewer::BUILD_ALL,
                                         SoWinViewer::BROWSER);
      },
      nullptr);
}

SIM_EXPORT void* CALLEE_POPS SoWinExaminerViewer_create_widget(void* a1, void* a2) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        auto* viewer = new UbSoWinExaminerViewer(a2, nullptr, TRUE, SoWinFullViewer::BUILD_ALL,
                                                 SoWinViewer::BROWSER);
        if (a1 != nullptr) *static_cast<void**>(a1) = viewer;
        return viewer->getContainer();
      },
      nullptr);
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_delete(SoWinExaminerViewer* a1) {
  // The replaced destructor of the bridge's viewer runs first.
  platform::hostCall<scenebridge::WrapperException>([&] { delete a1; });
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_getFeedbackSize(SoWinExaminerViewer* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> int32_t { return a1->getFeedbackSize(); }, 0);
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_setFeedbackSize(SoWinExaminerViewer* a1,
                                                                 int32_t a2) {
  platform::hostCall<scenebridge::WrapperException>([&] { a1->setFeedbackSize(a2); });
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_isFeedbackVisible(SoWinExaminerViewer* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> int32_t { return a1->isFeedbackVisible(); }, 0);
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_setFeedbackVisibility(SoWinExaminerViewer* a1,
                                                                       int32_t a2) {
  platform::hostCall<scenebridge::WrapperException>([&] { a1->setFeedbackVisibility(a2); });
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_isAnimationEnabled(SoWinExaminerViewer* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> int32_t { return a1->isAnimationEnabled(); }, 0);
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_setAnimationEnabled(SoWinExaminerViewer* a1,
                                                                     int32_t a2) {
  platform::hostCall<scenebridge::WrapperException>([&] { a1->setAnimationEnabled(a2); });
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_isAnimating(SoWinExaminerViewer* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> int32_t { return a1->isAnimating(); }, 0);
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_stopAnimating(SoWinExaminerViewer* a1) {
  platform::hostCall<scenebridge::WrapperException>([&] { a1->stopAnimating(); });
}
