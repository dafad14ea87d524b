// Components: a widget window inside a parent window (embedded), or a
// top-level shell of its own; the widget follows the parent's size.
#include <platform/lasting.h>

#include <scenewindow/SoWin.h>

#include <map>

namespace pw = platform::window;

namespace {

// Empty again once every component's widget is gone.
struct ComponentMap : std::map<SoWinWindow, SoWinComponent*> {};

// Maps each base widget to the component that set it, so getComponent can find a component from a
// window handle; entries are added in setBaseWidget and removed when the widget is destroyed or
// the component is deleted.
ComponentMap& componentsByWidget() { return platform::lastingObject<ComponentMap>(); }

// The newest component alive; each links to the one made before it.
SoWinComponent* newestComponent = nullptr;

}  // namespace

// A component is embedded only when asked and given a parent; a null name becomes the empty
// string, which is also the first title. Each new component is pushed at the head of the live
// list, so destroyAll deletes the newest first.
SoWinComponent::SoWinComponent(SoWinWindow parent, const char* name, SbBool embed)
    : parent_(parent), embedded_(embed && parent != nullptr), name_(name != nullptr ? name : "") {
  title_ = name_;
  olderLive_ = newestComponent;
  if (olderLive_ != nullptr) olderLive_->newerLive_ = this;
  newestComponent = this;
}

// Unlinks this component from the live list, moving newestComponent back to the older one when
// this was the head.
SoWinComponent::~SoWinComponent() {
  if (olderLive_ != nullptr) olderLive_->newerLive_ = newerLive_;
  if (newerLive_ != nullptr)
    newerLive_->olderLive_ = olderLive_;
  else
    newestComponent = olderLive_;
  // The parent listener goes first, so a parent resize cannot reach a component being torn down.
  if (parentListener_ != 0) pw::removeListener(parentListener_);
  if (widget_ != nullptr) {
    componentsByWidget().erase(widget_);
    // The handle is copied because the destroy notification sets widget_ to null and clears
    // widgetListener_, so removeListener below runs only if no notification came.
    SoWinWindow w = widget_;
    if (pw::isWindow(w)) pw::destroyWindow(w);  // widgetDestroyed runs from its notification
    if (widgetListener_ != 0) pw::removeListener(widgetListener_);
  }
}

// The parent's client size when embedded and readable; otherwise 500 by 400.
SbVec2s SoWinComponent::initialSize() const {
  int32_t width = 0, height = 0;
  if (embedded_ && pw::clientSize(parent_, width, height))
    return SbVec2s(static_cast<short>(width), static_cast<short>(height));
  return SbVec2s(500, 400);
}

void SoWinComponent::setBaseWidget(SoWinWindow widget) {
  widget_ = widget;
  if (widget == nullptr) return;
  // A top-level component's widget is also its shell.
  if (!embedded_) shell_ = widget;
  componentsByWidget()[widget] = this;
  int32_t width = 0, height = 0;
  // The size is taken from the widget's client area directly, so sizeChanged is not called here.
  if (pw::clientSize(widget, width, height))
    size_ = SbVec2s(static_cast<short>(width), static_cast<short>(height));
  // On destruction widgetDestroyed runs first, while widget_ still names the window; then the
  // widget is forgotten.
  widgetListener_ = pw::addListener(widget, [this](SoWinWindow, const pw::Notification& n) {
    if (n.kind != pw::Notification::kDestroying) return;
    widgetDestroyed();
    componentsByWidget().erase(widget_);
    widget_ = nullptr;
    widgetListener_ = 0;
  });
  if (embedded_) {
    // When the parent goes, its listener id is cleared so the destructor does not remove it again.
    parentListener_ = pw::addListener(parent_, [this](SoWinWindow, const pw::Notification& n) {
      if (n.kind == pw::Notification::kResized) followParent(n.width, n.height);
      if (n.kind == pw::Notification::kDestroying) parentListener_ = 0;
    });
  }
}

void SoWinComponent::followParent(int32_t width, int32_t height) {
  setSize(SbVec2s(static_cast<short>(width), static_cast<short>(height)));
}

void SoWinComponent::show() {
  if (widget_ != nullptr) pw::showWindow(widget_, true);
}

void SoWinComponent::hide() {
  if (widget_ != nullptr) pw::showWindow(widget_, false);
}

bool SoWinComponent::isVisible() const {
  pw::WindowInfo info;
  return widget_ != nullptr && pw::windowInfo(widget_, info) && info.visible;
}

void SoWinComponent::setSize(const SbVec2s& size) {
  short w, h;
  size.getValue(w, h);
  // Sizes with a side under 1 are ignored.
  if (w < 1 || h < 1) return;
  const bool changed = size != size_;
  size_ = size;
  // The size is the drawing area's (the client area); a frame of the window
  // comes on top of it.
  pw::WindowInfo info;
  int32_t clientWidth = 0, clientHeight = 0;
  // Example: client area 400×300 in a window of 416×339, asked for 500×400: the window is set to
  // 516×439, so its client area becomes 500×400. Nothing moves when the client size already
  // matches.
  if (widget_ != nullptr && pw::windowInfo(widget_, info) &&
      pw::clientSize(widget_, clientWidth, clientHeight) &&
      (clientWidth != w || clientHeight != h))
    pw::setWindowPos(widget_, nullptr, info.x, info.y, w + info.width - clientWidth,
                     h + info.height - clientHeight, pw::kPosNoZOrder | pw::kPosNoActivate);
  // sizeChanged runs only when the stored size changed, even if the window was resized.
  if (changed) sizeChanged(size_);
}

void SoWinComponent::sizeChanged(const SbVec2s&) {}

void SoWinComponent::setTitle(const char* title) { title_ = title != nullptr ? title : ""; }

SbBool SoWinComponent::setFullScreen(SbBool enable) {
  // Only a top-level shell can cover the screen.
  if (!isTopLevelShell()) return FALSE;
  fullScreen_ = enable;
  return TRUE;
}

SoWinComponent* SoWinComponent::getComponent(SoWinWindow window) {
  auto& map = componentsByWidget();
  auto it = map.find(window);
  // Null when the window is not the base widget of a live component.
  return it != map.end() ? it->second : nullptr;
}

// Each delete unlinks the head, so the loop ends once the list is empty.
void SoWinComponent::destroyAll() {
  while (newestComponent != nullptr) delete newestComponent;
}
