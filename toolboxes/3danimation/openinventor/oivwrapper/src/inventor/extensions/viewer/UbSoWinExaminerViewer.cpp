#include "extensions/viewer/UbSoWinExaminerViewer.h"

#include "extensions/windows/guarded_window_calls.h"
#include "scenebridge_api.h"

namespace pw = platform::window;

namespace {

bool containerClassRegistered = false;
// Container creations not yet matched by a container that a viewer's
// destructor destroyed; the class goes when this drops to 0.
int32_t containerCreations = 0;
// Clear while the library is being released.
bool quitOnDestroy = true;

// Close request: destroy the container. Destroyed: end a running main loop.
intptr_t CALLEE_POPS containerProcedure(SoWinWindow window, uint32_t message,
                                        uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case pw::kMsgClose:
      scenebridge::destroyWindowChecked(window);
      return 0;
    case pw::kMsgDestroy:
      if (quitOnDestroy) pw::postQuitMessage(0);
      return 0;
    default:
      return pw::defaultWindowProcedure(window, message, wParam, lParam);
  }
}

}  // namespace

SoWinWindow UbSoWinExaminerViewer::createContainer(SoWinWindow parent) {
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
  }
  SoWinWindow container = scenebridge::createWindowChecked(
      kContainerClass, kContainerClass, pw::kStyleChild | pw::kStyleClipChildren, 0, 0,
      kContainerWidth, kContainerHeight, parent, nullptr, nullptr, nullptr);
  ++containerCreations;
  return container;
}

UbSoWinExaminerViewer::UbSoWinExaminerViewer(SoWinWindow parent, const char* name, SbBool,
                                             BuildFlag flag, Type type)
    : UbSoWinExaminerViewer(createContainer(parent), name, flag, type) {}

UbSoWinExaminerViewer::UbSoWinExaminerViewer(SoWinWindow container, const char* name,
                                             BuildFlag flag, Type type)
    : SoWinExaminerViewer(container, name, TRUE, flag, type), container_(container) {
  setSize(getSize());
  setDecoration(FALSE);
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

SIM_EXPORT void* CALLEE_POPS SoWinExaminerViewer_create(void* a1, int32_t, int32_t, int32_t,
                                                        int32_t) {
  return new UbSoWinExaminerViewer(a1, nullptr, TRUE, SoWinFullViewer::BUILD_ALL,
                                   SoWinViewer::BROWSER);
}

SIM_EXPORT void* CALLEE_POPS SoWinExaminerViewer_create_widget(void* a1, void* a2) {
  auto* viewer = new UbSoWinExaminerViewer(a2, nullptr, TRUE, SoWinFullViewer::BUILD_ALL,
                                           SoWinViewer::BROWSER);
  if (a1 != nullptr) *static_cast<void**>(a1) = viewer;
  return viewer->getContainer();
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_delete(SoWinExaminerViewer* a1) {
  delete a1;  // the replaced destructor of the bridge's viewer runs first
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_getFeedbackSize(SoWinExaminerViewer* a1) {
  return a1->getFeedbackSize();
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_setFeedbackSize(SoWinExaminerViewer* a1,
                                                                 int32_t a2) {
  a1->setFeedbackSize(a2);
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_isFeedbackVisible(SoWinExaminerViewer* a1) {
  return a1->isFeedbackVisible();
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_setFeedbackVisibility(SoWinExaminerViewer* a1,
                                                                       int32_t a2) {
  a1->setFeedbackVisibility(a2);
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_isAnimationEnabled(SoWinExaminerViewer* a1) {
  return a1->isAnimationEnabled();
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_setAnimationEnabled(SoWinExaminerViewer* a1,
                                                                     int32_t a2) {
  a1->setAnimationEnabled(a2);
}

SIM_EXPORT int32_t CALLEE_POPS SoWinExaminerViewer_isAnimating(SoWinExaminerViewer* a1) {
  return a1->isAnimating();
}

SIM_EXPORT void CALLEE_POPS SoWinExaminerViewer_stopAnimating(SoWinExaminerViewer* a1) {
  a1->stopAnimating();
}
