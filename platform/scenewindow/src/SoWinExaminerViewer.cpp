// The examiner viewer: drag with the first button to rotate about the
// focal point (a trackball), with the second button or the first and Shift
// to pan, with the first and Control to zoom; the wheel zooms. Released
// while still moving, the rotation goes on as an animation.
#include <Inventor/SoDB.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/sensors/SoTimerSensor.h>

#include <scenewindow/SoWin.h>


namespace {
// A release counts as "still moving" when the last motion is this recent.
constexpr double kSpinReleaseWindow = 0.1;
}  // namespace

SoWinExaminerViewer::SoWinExaminerViewer(SoWinWindow parent, const char* name, SbBool embed,
                                         BuildFlag flag, Type type)
    : SoWinExaminerViewer(parent, name, embed, flag, type, TRUE) {}

SoWinExaminerViewer::SoWinExaminerViewer(SoWinWindow parent, const char* name, SbBool embed,
                                         BuildFlag flag, Type type, SbBool build)
    : SoWinFullViewer(parent, name, embed, flag, type, build),
      projector_(SbSphere(SbVec3f(0, 0, 0), 0.8f)) {
  SbViewVolume volume;  // canonical: the rotations are in view space
  volume.ortho(-1, 1, -1, 1, -1, 1);
  projector_.setViewVolume(volume);
  spinSensor_ = new SoTimerSensor(spinCallback, this);
  spinSensor_->setInterval(SbTime(1.0 / 30.0));
}

SoWinExaminerViewer::~SoWinExaminerViewer() {
  spinSensor_->unschedule();
  delete spinSensor_;
}

void SoWinExaminerViewer::setAnimationEnabled(SbBool enable) {
  animationEnabled_ = enable;
  if (!enable) stopAnimating();
}

SbBool SoWinExaminerViewer::isAnimating() const { return spinSensor_->isScheduled(); }

void SoWinExaminerViewer::stopAnimating() {
  if (!spinSensor_->isScheduled()) return;
  spinSensor_->unschedule();
  interactiveCountDec();
}

void SoWinExaminerViewer::setViewing(SbBool enable) {
  if (!enable) stopAnimating();
  SoWinFullViewer::setViewing(enable);
}

void SoWinExaminerViewer::spinCallback(void* self, SoSensor*) {
  auto* viewer = static_cast<SoWinExaminerViewer*>(self);
  viewer->spin(viewer->lastRotation_);
}

void SoWinExaminerViewer::spin(const SbRotation& rotation) {
  SoCamera* camera = getCamera();
  if (camera == nullptr) return;
  const SbVec3f focal = focalPoint();
  // The rotation is in view space: the scene turns by it, so the camera
  // turns by its inverse around the focal point.
  const SbRotation orientation = rotation.inverse() * camera->orientation.getValue();
  camera->orientation = orientation;
  SbVec3f direction;
  orientation.multVec(SbVec3f(0, 0, -1), direction);
  camera->position = focal - camera->focalDistance.getValue() * direction;
}

void SoWinExaminerViewer::rotateCamera(const SbVec2f& from, const SbVec2f& to) {
  projector_.project(from);
  SbRotation rotation;
  projector_.projectAndGetRotation(to, rotation);
  lastRotation_ = rotation;
  spin(rotation);
}

SbBool SoWinExaminerViewer::processSoEvent(const SoEvent* event) {
  if (!isViewing()) return SoWinFullViewer::processSoEvent(event);
  const SbVec2f position = normalized(event->getPosition());
  if (event->isOfType(SoMouseButtonEvent::getClassTypeId())) {
    const auto* button = static_cast<const SoMouseButtonEvent*>(event);
    const int which = button->getButton();
    if (button->getState() == SoButtonEvent::DOWN) {
      if (which == SoMouseButtonEvent::BUTTON4 || which == SoMouseButtonEvent::BUTTON5) {
        zoomCamera(which == SoMouseButtonEvent::BUTTON4 ? -0.1f : 0.1f);
        return TRUE;
      }
      if (which != SoMouseButtonEvent::BUTTON1 && which != SoMouseButtonEvent::BUTTON2)
        return FALSE;
      stopAnimating();
      mode_ = which == SoMouseButtonEvent::BUTTON2 || event->wasShiftDown() ? PAN
              : event->wasCtrlDown()                                      ? ZOOM
                                                                          : ROTATE;
      lastPosition_ = position;
      lastMotionTime_ = event->getTime();
      lastRotation_ = SbRotation::identity();
      interactiveCountInc();
      return TRUE;
    }
    if (mode_ == IDLE) return FALSE;
    const bool moving = (event->getTime() - lastMotionTime_).getValue() < kSpinReleaseWindow;
    if (mode_ == ROTATE && animationEnabled_ && moving &&
        !(lastRotation_ == SbRotation::identity())) {
      spinSensor_->schedule();  // the interaction goes on until stopAnimating
    } else {
      interactiveCountDec();
    }
    mode_ = IDLE;
    return TRUE;
  }
  if (event->isOfType(SoLocation2Event::getClassTypeId()) && mode_ != IDLE) {
    switch (mode_) {
      case ROTATE: rotateCamera(lastPosition_, position); break;
      case PAN: panCamera(lastPosition_, position); break;
      case ZOOM: zoomCamera((lastPosition_[1] - position[1]) * 2.0f); break;
      case IDLE: break;
    }
    lastPosition_ = position;
    lastMotionTime_ = event->getTime();
    return TRUE;
  }
  return FALSE;
}
