// OpenGL widgets: what the GLX and the WGL half (SoWinGLWidget_glx.cpp,
// SoWinGLWidget_wgl.cpp) share.
#include <Inventor/elements/SoGLCacheContextElement.h>

#include <scenewindow/SoWin.h>

namespace pw = platform::window;

// RGB is always added to the modes; double buffering comes from the modes as passed.
SoWinGLWidget::SoWinGLWidget(SoWinWindow parent, const char* name, SbBool embed, int glModes)
    : SoWinComponent(parent, name, embed),
      glModes_(glModes | SO_GL_RGB),
      doubleBuffer_((glModes & SO_GL_DOUBLE) != 0) {}

// Registers the widget class and takes a new cache context before the window exists; with a widget
// parent the window is a visible child clipped by its siblings, otherwise an overlapped top-level
// window, sized by initialSize.
SoWinGLWidget::WindowPlan SoWinGLWidget::planWidgetWindow(pw::WindowProcedure procedure) {
  pw::WindowClass wc;
  wc.style = pw::kClassOwnDC;
  wc.procedure = procedure;
  wc.cursor = pw::kArrowCursor;
  wc.name = kWidgetClass;
  SoWin::registerClassOnce(wc);
  cacheContext_ = SoGLCacheContextElement::getUniqueCacheContext();
  const SoWinWindow parent = widgetParent();
  const uint32_t style = parent != nullptr
                             ? pw::kStyleChild | pw::kStyleVisible | pw::kStyleClipSiblings
                             : pw::kStyleOverlappedWindow;
  return WindowPlan{initialSize(), parent, style};
}

bool SoWinGLWidget::hasGLContext() const { return context_ != nullptr; }

void SoWinGLWidget::widgetGone() {
  // The registered classes are released once SoWin is no longer running.
  if (!SoWin::isRunning()) SoWin::releaseClasses();
}
