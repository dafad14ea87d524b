// Render areas: a GL widget that draws a scene through a scene manager and
// hands mouse and keyboard events to it as scene events (translated from the
// window system's by SoWinRenderArea_x11.cpp or SoWinRenderArea_win32.cpp).
#include <GL/gl.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <Inventor/nodes/SoSelection.h>

#include <scenewindow/SoWin.h>

SoWinRenderArea::SoWinRenderArea(SoWinWindow parent, const char* name, SbBool embed,
                                 SbBool mouseInput, SbBool keyboardInput)
    : SoWinRenderArea(parent, name, embed, mouseInput, keyboardInput, TRUE) {}

SoWinRenderArea::SoWinRenderArea(SoWinWindow parent, const char* name, SbBool embed,
                                 SbBool mouseInput, SbBool keyboardInput, SbBool build)
    : SoWinGLWidget(parent, name, embed, SO_GL_RGB | SO_GL_DOUBLE | SO_GL_ZBUFFER),
      mouseInput_(mouseInput),
      keyboardInput_(keyboardInput) {
  // A scene manager needs the library; its inits are guarded by the library.
  SoDB::init();
  SoNodeKit::init();
  SoInteraction::init();
  ownManager_ = new SoSceneManager;
  manager_ = ownManager_;
  // An area that cannot be made leaves nothing behind (its bases take their
  // own parts).
  try {
    manager_->setRenderCallback(renderCallback, this);
    manager_->setBackgroundColor(background_);
    if (build) buildGLWidget();
    // The widget has its own cache context once it is built: the library
    // keeps display lists per cache context, and contexts that share none
    // must not share one (a scene's lists would be used, and deleted, in
    // another widget's GL context).
    manager_->getGLRenderAction()->setCacheContext(getCacheContext());
    manager_->setWindowSize(getSize());
    manager_->setSize(getSize());
    manager_->activate();
  } catch (...) {
    releaseOwnManager();
    throw;
  }
}

SoWinRenderArea::~SoWinRenderArea() {
  if (redrawSelection_ != nullptr) redrawSelection_->unref();
  // A manager given by the application outlives the area: it must not call
  // back into it.
  if (manager_ != nullptr && manager_ != ownManager_) {
    manager_->deactivate();
    manager_->setRenderCallback(nullptr, nullptr);
  }
  releaseOwnManager();
}

void SoWinRenderArea::releaseOwnManager() {
  if (ownManager_ == nullptr) return;
  ownManager_->deactivate();
  ownManager_->setSceneGraph(nullptr);
  delete ownManager_;
  if (manager_ == ownManager_) manager_ = nullptr;
  ownManager_ = nullptr;
}

void SoWinRenderArea::renderCallback(void* self, SoSceneManager*) {
  auto* area = static_cast<SoWinRenderArea*>(self);
  if (area->autoRedraw_) area->redraw();
}

void SoWinRenderArea::setSceneGraph(SoNode* scene) { manager_->setSceneGraph(scene); }

SoNode* SoWinRenderArea::getSceneGraph() { return manager_->getSceneGraph(); }

void SoWinRenderArea::setSceneManager(SoSceneManager* manager) {
  if (manager == nullptr || manager == manager_) return;
  manager_->deactivate();
  manager_ = manager;
  background_ = manager_->getBackgroundColor();
  manager_->setRenderCallback(renderCallback, this);
  manager_->getGLRenderAction()->setCacheContext(getCacheContext());
  manager_->setWindowSize(getSize());
  manager_->setSize(getSize());
  manager_->activate();
}

void SoWinRenderArea::setGLRenderAction(SoGLRenderAction* action) {
  if (action == nullptr) return;
  action->setCacheContext(getCacheContext());
  manager_->setGLRenderAction(action);
}

SoGLRenderAction* SoWinRenderArea::getGLRenderAction() const {
  return manager_->getGLRenderAction();
}

void SoWinRenderArea::setViewportRegion(const SbViewportRegion& region) {
  manager_->setViewportRegion(region);
}

const SbViewportRegion& SoWinRenderArea::getViewportRegion() const {
  return manager_->getViewportRegion();
}

void SoWinRenderArea::setBackgroundColor(const SbColor& color) {
  background_ = color;
  manager_->setBackgroundColor(color);
}

const SbColor& SoWinRenderArea::getBackgroundColor() const { return background_; }

void SoWinRenderArea::setAntialiasing(SbBool smoothing, int numPasses) {
  manager_->setAntialiasing(smoothing, numPasses);
}

void SoWinRenderArea::getAntialiasing(SbBool& smoothing, int& numPasses) const {
  manager_->getAntialiasing(smoothing, numPasses);
}

void SoWinRenderArea::scheduleRedraw() { manager_->scheduleRedraw(); }

void SoWinRenderArea::redrawOnSelectionChange(SoSelection* selection) {
  if (selection != nullptr) selection->ref();
  if (redrawSelection_ != nullptr) redrawSelection_->unref();
  redrawSelection_ = selection;
}

void SoWinRenderArea::sizeChanged(const SbVec2s& size) {
  manager_->setWindowSize(size);
  manager_->setSize(size);
  if (autoRedraw_) scheduleRedraw();
}

void SoWinRenderArea::redraw() {
  if (!makeCurrent()) return;  // no display or no window: nothing to draw into
  glDrawBuffer(isDoubleBuffer() ? GL_BACK : GL_FRONT);
  manager_->render(TRUE, TRUE);
  finishFrame();
}

SbBool SoWinRenderArea::processSoEvent(const SoEvent* event) {
  return manager_->processEvent(event);
}
