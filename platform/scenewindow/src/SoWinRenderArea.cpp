// Render areas: a GL widget that draws a scene through a scene manager and
// hands mouse and keyboard events to it as scene events.
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/SoSceneManager.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <Inventor/nodes/SoSelection.h>

#include <scenewindow/SoWin.h>

namespace {

void setModifiers(SoEvent& event, unsigned int state) {
  event.setShiftDown((state & ShiftMask) != 0);
  event.setCtrlDown((state & ControlMask) != 0);
  event.setAltDown((state & Mod1Mask) != 0);
  event.setTime(SbTime::getTimeOfDay());
}

SoKeyboardEvent::Key translateKey(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<SoKeyboardEvent::Key>(SoKeyboardEvent::A + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<SoKeyboardEvent::Key>(SoKeyboardEvent::A + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<SoKeyboardEvent::Key>(SoKeyboardEvent::NUMBER_0 + (sym - XK_0));
  switch (sym) {
    case XK_Escape: return SoKeyboardEvent::ESCAPE;
    case XK_Return: return SoKeyboardEvent::RETURN;
    case XK_space: return SoKeyboardEvent::SPACE;
    case XK_Left: return SoKeyboardEvent::LEFT_ARROW;
    case XK_Right: return SoKeyboardEvent::RIGHT_ARROW;
    case XK_Up: return SoKeyboardEvent::UP_ARROW;
    case XK_Down: return SoKeyboardEvent::DOWN_ARROW;
    case XK_Shift_L: return SoKeyboardEvent::LEFT_SHIFT;
    case XK_Shift_R: return SoKeyboardEvent::RIGHT_SHIFT;
    case XK_Control_L: return SoKeyboardEvent::LEFT_CONTROL;
    case XK_Control_R: return SoKeyboardEvent::RIGHT_CONTROL;
    default: return SoKeyboardEvent::ANY;
  }
}

}  // namespace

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
  manager_->setRenderCallback(renderCallback, this);
  manager_->getGLRenderAction()->setCacheContext(getCacheContext());
  manager_->setBackgroundColor(background_);
  if (build) buildGLWidget();
  manager_->setWindowSize(getSize());
  manager_->setSize(getSize());
  manager_->activate();
}

SoWinRenderArea::~SoWinRenderArea() {
  if (redrawSelection_ != nullptr) redrawSelection_->unref();
  // A manager given by the application outlives the area: it must not call
  // back into it.
  if (manager_ != nullptr && manager_ != ownManager_) {
    manager_->deactivate();
    manager_->setRenderCallback(nullptr, nullptr);
  }
  if (ownManager_ != nullptr) {
    ownManager_->deactivate();
    ownManager_->setSceneGraph(nullptr);
    delete ownManager_;
  }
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

void SoWinRenderArea::processEvent(const void* displayEvent) {
  const auto* event = static_cast<const XEvent*>(displayEvent);
  const short height = getSize()[1];
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease: {
      if (!mouseInput_) return;
      SoMouseButtonEvent e;
      const unsigned b = event->xbutton.button;
      e.setButton(b == 1 ? SoMouseButtonEvent::BUTTON1
                  : b == 2 ? SoMouseButtonEvent::BUTTON2
                  : b == 3 ? SoMouseButtonEvent::BUTTON3
                  : b == 4 ? SoMouseButtonEvent::BUTTON4
                  : b == 5 ? SoMouseButtonEvent::BUTTON5
                           : SoMouseButtonEvent::ANY);
      e.setState(event->type == ButtonPress ? SoButtonEvent::DOWN : SoButtonEvent::UP);
      e.setPosition(SbVec2s(static_cast<short>(event->xbutton.x),
                            static_cast<short>(height - 1 - event->xbutton.y)));
      setModifiers(e, event->xbutton.state);
      processSoEvent(&e);
      break;
    }
    case MotionNotify: {
      if (!mouseInput_) return;
      SoLocation2Event e;
      e.setPosition(SbVec2s(static_cast<short>(event->xmotion.x),
                            static_cast<short>(height - 1 - event->xmotion.y)));
      setModifiers(e, event->xmotion.state);
      processSoEvent(&e);
      break;
    }
    case KeyPress:
    case KeyRelease: {
      if (!keyboardInput_) return;
      XKeyEvent copy = event->xkey;
      SoKeyboardEvent e;
      e.setKey(translateKey(XLookupKeysym(&copy, 0)));
      e.setState(event->type == KeyPress ? SoButtonEvent::DOWN : SoButtonEvent::UP);
      e.setPosition(SbVec2s(static_cast<short>(event->xkey.x),
                            static_cast<short>(height - 1 - event->xkey.y)));
      setModifiers(e, event->xkey.state);
      processSoEvent(&e);
      break;
    }
    default:
      break;
  }
}
