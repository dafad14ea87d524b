#include "extensions/windows/UbSoWinShadowWidget.h"

#include "extensions/windows/guarded_window_calls.h"
#include "module_state.h"
#include "scenebridge_api.h"
#include "wrapper_support.h"

namespace pw = platform::window;

namespace {

UbSoWinShadowWidget* shadowInstance = nullptr;
pw::WindowHandle shadowWindow = nullptr;

// Close request: destroy the window; no quit message when it is gone.
intptr_t CALLEE_POPS shadowProcedure(pw::WindowHandle window, uint32_t message,
                                     uintptr_t wParam, intptr_t lParam) {
  if (message == pw::kMsgDestroy) return 0;
  return pw::defaultWindowProcedure(window, message, wParam, lParam);
}

}  // namespace

UbSoWinShadowWidget::UbSoWinShadowWidget(pw::WindowHandle parent) {
  pw::WindowClass wc;
  wc.style = pw::kClassOwnDC;
  wc.procedure = shadowProcedure;
  wc.classExtraBytes = 0;
  wc.windowExtraBytes = 4;
  wc.instance = nullptr;
  wc.icon = 0;
  wc.cursor = pw::kArrowCursor;
  wc.background = pw::kWindowColorBrush;
  wc.menuName = nullptr;
  wc.name = kClassName;
  scenebridge::registerClassChecked(wc);
  try {
    shadowWindow = scenebridge::createWindowChecked(kClassName, kClassName,
                                                    pw::kStyleOverlappedWindow, 50, 50, 50, 50,
                                                    parent, nullptr, nullptr, nullptr);
  } catch (...) {
    // Not made: its class goes again.
    pw::unregisterClass(kClassName, nullptr);
    throw;
  }
}

UbSoWinShadowWidget::~UbSoWinShadowWidget() {
  if (scenebridge::isWindowAlive(shadowWindow)) {
    scenebridge::destroyWindowChecked(shadowWindow);
    scenebridge::unregisterClassChecked(kClassName);
  } else if (pw::isClassRegistered(kClassName)) {
    // The window went by itself (a close request): its class goes all the
    // same, so nothing of it stays registered and the next instance
    // registers it afresh.
    pw::unregisterClass(kClassName, nullptr);
  }
  shadowWindow = nullptr;
  if (shadowInstance == this) shadowInstance = nullptr;
  // The module must not keep a pointer to a released object.
  if (scenebridge::moduleState.shadowWidget == this) scenebridge::moduleState.shadowWidget = nullptr;
}

UbSoWinShadowWidget* UbSoWinShadowWidget::getShadowWidgetInstance(pw::WindowHandle parent) {
  if (shadowInstance == nullptr) shadowInstance = new UbSoWinShadowWidget(parent);
  return shadowInstance;
}

UbSoWinShadowWidget* UbSoWinShadowWidget::instance() { return shadowInstance; }

pw::WindowHandle UbSoWinShadowWidget::window() { return shadowWindow; }

// -- exports ----------------------------------------------------------------

// Null when the hidden window cannot be made (nothing of it is left then).
SIM_EXPORT void* CALLEE_POPS UbSoWinShadowWidget_create(void* a1) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* { return UbSoWinShadowWidget::getShadowWidgetInstance(a1); }, nullptr);
}

// Only the one instance is ever released: any other address (a stale one
// included) is left alone.
SIM_EXPORT void CALLEE_POPS UbSoWinShadowWidget_delete(void* a1) {
  platform::hostCall<scenebridge::WrapperException>([&] {
    if (a1 == nullptr || a1 != UbSoWinShadowWidget::instance()) return;
    delete static_cast<UbSoWinShadowWidget*>(a1);
  });
}

SIM_EXPORT void* CALLEE_POPS UbSoWinShadowWidget_getWidget(int32_t) {
  return platform::hostCall<scenebridge::WrapperException>(
      []() -> void* { return UbSoWinShadowWidget::window(); }, nullptr);
}
