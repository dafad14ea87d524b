// OpenGL widgets: a child window with a GLX visual and its own context, and
// a cache context of the scene library. The context is released while the
// window still exists (on its destroy notification), so that the library
// can free its GL objects in it.
#include <GL/gl.h>
#include <GL/glx.h>
#include <Inventor/misc/SoContextHandler.h>
#include <dlfcn.h>
#include <link.h>
#include <platform/window_x11.h>

#include <scenewindow/SoWin.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace pw = platform::window;

namespace {

// The GL libraries stay loaded for the rest of the process once a widget
// has made a context: the GL library the module links and every library
// that making the first context brought in (the vendor's GLX library, the
// driver and the libraries it links). They take static thread-local
// storage, which the system gives back only in part when they are unloaded,
// so loaded and unloaded again with every load of the module they would
// exhaust it (after about two hundred loads) and no context could be made;
// and the driver keeps a few blocks past each display connection, which an
// unloaded driver would leave lost. What the driver keeps for a connection
// (its screen, with its threads) still goes with the connection.
bool glLibrariesHeld = false;

// Adds a library's file name to the list at `out`; 1 (the walk stops) when
// memory runs out. Nothing thrown may pass the loader's walk, which holds
// the loader's lock meanwhile.
int addLibraryName(dl_phdr_info* info, std::size_t, void* out) noexcept {
  try {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
      static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
    return 0;
  } catch (...) {
    return 1;
  }
}

// The file names of the libraries the process has loaded.
std::vector<std::string> loadedLibraries() {
  std::vector<std::string> names;
  if (dl_iterate_phdr(addLibraryName, &names) != 0) throw std::bad_alloc();
  return names;
}

void keepLoaded(const char* file) {
  if (void* lib = dlopen(file, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(lib);
}

void holdGLLibraries(const std::vector<std::string>& loadedBefore) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&glXCreateContext), &info) != 0 && info.dli_fname != nullptr)
    keepLoaded(info.dli_fname);
  for (const std::string& name : loadedLibraries())
    if (std::find(loadedBefore.begin(), loadedBefore.end(), name) == loadedBefore.end())
      keepLoaded(name.c_str());
  glLibrariesHeld = true;
}

XVisualInfo* chooseVisual(Display* d, int modes) {
  std::vector<int> attributes = {GLX_RGBA, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1};
  if (modes & SoWinGLWidget::SO_GL_ZBUFFER) attributes.insert(attributes.end(), {GLX_DEPTH_SIZE, 1});
  if (modes & SoWinGLWidget::SO_GL_DOUBLE) attributes.push_back(GLX_DOUBLEBUFFER);
  attributes.push_back(None);
  return glXChooseVisual(d, DefaultScreen(d), attributes.data());
}

}  // namespace

SoWinGLWidget::~SoWinGLWidget() {
  SoWinWindow w = getWidget();
  if (w != nullptr && pw::isWindow(w)) pw::destroyWindow(w);  // releases the context first
  releaseContext();
  if (surface_ != nullptr) XFree(surface_);
  widgetGone();
}

void SoWinGLWidget::buildGLWidget() {
  const WindowPlan plan = planWidgetWindow(nullptr);  // events come through a listener
  Display* d = pw::x11Display();
  const std::vector<std::string> loadedBefore =
      d != nullptr && !glLibrariesHeld ? loadedLibraries() : std::vector<std::string>();
  XVisualInfo* vi = d != nullptr ? chooseVisual(d, glModes_) : nullptr;
  surface_ = vi;
  SoWinWindow widget = pw::createWindowWithVisual(
      kWidgetClass, getWidgetName(), plan.style, 0, 0, plan.size[0], plan.size[1], plan.parent,
      vi != nullptr ? vi->visual : nullptr, vi != nullptr ? vi->depth : 0);
  // The widget's from here on: what fails after this goes with the widget.
  setBaseWidget(widget);
  if (vi != nullptr && widget != nullptr)
    context_ = glXCreateContext(d, vi, nullptr, True);
  if (context_ != nullptr && !glLibrariesHeld) holdGLLibraries(loadedBefore);
  if (widget != nullptr) {
    pw::addListener(widget, [this](SoWinWindow, const pw::Notification& n) {
      if (n.kind == pw::Notification::kDisplayEvent) handleDisplayEvent(n.displayEvent);
    });
  }
}

void SoWinGLWidget::handleDisplayEvent(const void* displayEvent) {
  const auto* event = static_cast<const XEvent*>(displayEvent);
  if (event->type == Expose) {
    if (event->xexpose.count == 0) redraw();
  } else {
    processEvent(event);
  }
}

uint32_t SoWinGLWidget::currentContextError() {
  if (glXGetCurrentContext() == nullptr) return 0;
  return static_cast<uint32_t>(glGetError());
}

bool SoWinGLWidget::makeCurrent() {
  Display* d = pw::x11Display();
  const ::Window xw = pw::x11Window(getWidget());
  if (d == nullptr || context_ == nullptr || xw == 0) return false;
  return glXMakeCurrent(d, xw, static_cast<GLXContext>(context_)) == True;
}

void SoWinGLWidget::finishFrame() {
  Display* d = pw::x11Display();
  const ::Window xw = pw::x11Window(getWidget());
  if (d == nullptr || xw == 0) return;
  if (doubleBuffer_ && (glModes_ & SO_GL_DOUBLE) != 0)
    glXSwapBuffers(d, xw);
  else
    glFlush();
}

void SoWinGLWidget::widgetDestroyed() { releaseContext(); }

void SoWinGLWidget::releaseContext() {
  if (context_ == nullptr) return;
  // Without the display (closed when the module is released) the context
  // went with it.
  if (Display* d = pw::x11Display()) {
    if (makeCurrent()) SoContextHandler::destructingContext(cacheContext_);
    glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, static_cast<GLXContext>(context_));
  }
  context_ = nullptr;
}
