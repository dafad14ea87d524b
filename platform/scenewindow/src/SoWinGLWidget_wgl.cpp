// OpenGL widgets on Windows: a window of the widget class with its own
// device context, a WGL context on it, and a cache context of the scene
// library. The widget's window procedure draws on WM_PAINT and hands input
// messages to the widget. The context is released while the window still
// exists (on its destroy notification), so that the library can free its GL
// objects in it.
#include <windows.h>
#include <GL/gl.h>
#include <Inventor/misc/SoContextHandler.h>
#include <platform/host_call.h>

#include <scenewindow/SoWin.h>

namespace pw = platform::window;

namespace {

SoWinGLWidget* widgetOf(pw::WindowHandle window) {
  return reinterpret_cast<SoWinGLWidget*>(
      GetWindowLongPtrA(static_cast<HWND>(window), GWLP_USERDATA));
}

bool isInputMessage(uint32_t message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_KEYFIRST && message <= WM_KEYLAST);
}

// The system calls it from whatever loop dispatches the widget's messages,
// the host's own too: nothing thrown may leave it (it cannot unwind through
// the system's frames and would end the host). So the widget handles a
// message in the platform's armour; a message it failed to handle (memory
// ran out in it) is answered as one it never handled: a paint is still
// begun and ended, so that its region is drawn no more, and input goes to
// the default procedure.
intptr_t CALLEE_POPS widgetProcedure(pw::WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam) {
  const auto unhandled = [&] {
    return pw::defaultWindowProcedure(window, message, wParam, lParam);
  };
  SoWinGLWidget* widget = widgetOf(window);
  if (widget == nullptr) return unhandled();
  const pw::WindowMessage event{window, message, wParam, lParam};
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(static_cast<HWND>(window), &paint);
    platform::hostCall([&] { widget->handleDisplayEvent(&event); });
    EndPaint(static_cast<HWND>(window), &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;  // the scene covers every pixel
  if (!isInputMessage(message)) return unhandled();
  return platform::hostCall(
      [&]() -> intptr_t {
        widget->handleDisplayEvent(&event);
        return 0;
      },
      unhandled);
}

// Sets a pixel format with the widget's modes on the window's device
// context; false when the driver has none.
bool choosePixelFormat(HDC dc, int modes) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
  if (modes & SoWinGLWidget::SO_GL_DOUBLE) pfd.dwFlags |= PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = (modes & SoWinGLWidget::SO_GL_ZBUFFER) ? 24 : 0;
  pfd.iLayerType = PFD_MAIN_PLANE;
  const int format = ChoosePixelFormat(dc, &pfd);
  return format != 0 && SetPixelFormat(dc, format, &pfd);
}

}  // namespace

SoWinGLWidget::~SoWinGLWidget() {
  SoWinWindow w = getWidget();
  if (w != nullptr && pw::isWindow(w)) pw::destroyWindow(w);  // releases the context first
  releaseContext();
  widgetGone();
}

void SoWinGLWidget::buildGLWidget() {
  const WindowPlan plan = planWidgetWindow(widgetProcedure);
  SoWinWindow widget = pw::createWindow(kWidgetClass, getWidgetName(), plan.style, 0, 0,
                                        plan.size[0], plan.size[1], plan.parent, nullptr, nullptr,
                                        nullptr);
  if (widget != nullptr) {
    HWND w = static_cast<HWND>(widget);
    // The class keeps one device context per window: it stays the widget's.
    HDC dc = GetDC(w);
    surface_ = dc;
    if (dc != nullptr && choosePixelFormat(dc, glModes_)) context_ = wglCreateContext(dc);
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  setBaseWidget(widget);
}

void SoWinGLWidget::handleDisplayEvent(const void* displayEvent) {
  const auto* event = static_cast<const pw::WindowMessage*>(displayEvent);
  if (event->message == WM_PAINT)
    redraw();
  else
    processEvent(event);
}

uint32_t SoWinGLWidget::currentContextError() {
  if (wglGetCurrentContext() == nullptr) return 0;
  return static_cast<uint32_t>(glGetError());
}

bool SoWinGLWidget::makeCurrent() {
  if (context_ == nullptr || surface_ == nullptr || !pw::isWindow(getWidget())) return false;
  return wglMakeCurrent(static_cast<HDC>(surface_), static_cast<HGLRC>(context_)) != FALSE;
}

void SoWinGLWidget::finishFrame() {
  if (surface_ == nullptr) return;
  if (doubleBuffer_ && (glModes_ & SO_GL_DOUBLE) != 0)
    SwapBuffers(static_cast<HDC>(surface_));
  else
    glFlush();
}

void SoWinGLWidget::widgetDestroyed() {
  releaseContext();
  // The window's messages no longer reach the widget.
  SoWinWindow w = getWidget();
  if (w != nullptr) SetWindowLongPtrA(static_cast<HWND>(w), GWLP_USERDATA, 0);
  surface_ = nullptr;
}

void SoWinGLWidget::releaseContext() {
  if (context_ == nullptr) return;
  if (makeCurrent()) SoContextHandler::destructingContext(cacheContext_);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(static_cast<HGLRC>(context_));
  context_ = nullptr;
}
