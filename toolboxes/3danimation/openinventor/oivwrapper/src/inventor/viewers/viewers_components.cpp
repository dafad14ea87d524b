// Creation of render areas and plane viewers for the host. Both belong to
// the host once made: a render area goes with SoWinRenderArea_delete, which
// (through the virtual destructor) also serves plane viewers.
#include <scenewindow/SoWin.h>

#include "scenebridge_api.h"
#include "wrapper_support.h"

// One that cannot be made (memory ran out) answers null and leaves nothing
// behind; the handle word is not written then.
SIM_EXPORT void* CALLEE_POPS SoWinRenderArea_create(void* a1, void* a2) {
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* {
        auto* area = new SoWinRenderArea(a2, nullptr, TRUE, TRUE, TRUE);
        if (a1 != nullptr) *static_cast<void**>(a1) = area;
        return area->getWidget();
      },
      nullptr);
}

SIM_EXPORT void* CALLEE_POPS SoWinPlaneViewer_create(void* a1, const char* a2, int32_t a3,
                                                     int32_t a4, int32_t a5) {
  // Only the flag bits and viewer types the binding knows are passed on.
  const auto flag = static_cast<SoWinFullViewer::BuildFlag>(a4 & SoWinFullViewer::BUILD_ALL);
  const auto type = a5 == SoWinViewer::EDITOR ? SoWinViewer::EDITOR : SoWinViewer::BROWSER;
  return platform::hostCall<scenebridge::WrapperException>(
      [&]() -> void* { return new SoWinPlaneViewer(a1, a2, a3, flag, type); }, nullptr);
}
