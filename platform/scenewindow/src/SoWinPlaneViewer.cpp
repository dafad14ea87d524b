#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoOrthographicCamera.h>

#include <scenewindow/SoWinPlaneViewer.h>

#include <cmath>

SoWinPlaneViewer::SoWinPlaneViewer(SoWinWindow parent, const char* name, SbBool embed,
                                   BuildFlag flag, Type type)
    : SoWinPlaneViewer(parent, name, embed, flag, type, TRUE) {}

SoWinPlaneViewer::SoWinPlaneViewer(SoWinWindow parent, const char* name, SbBool embed,
                                   BuildFlag flag, Type type, SbBool build)
    : SoWinFullViewer(parent, name, embed, flag, type, build) {}

SoWinPlaneViewer::~SoWinPlaneViewer() = default;

void SoWinPlaneViewer::translateCamera(const SbVec2f& from, const SbVec2f& to) {
  SoCamera* camera = getCamera();
  if (camera == nullptr) return;
  const SbVec2s size = getSize();
  const float aspect = size[1] > 0 ? float(size[0]) / float(size[1]) : 1.0f;
  const SbViewVolume volume = camera->getViewVolume(aspect);
  // The point under the cursor stays under it: both positions are taken on
  // the plane through the focal point, across the view.
  const SbPlane plane(volume.getProjectionDirection(), focalPoint());
  SbLine line;
  SbVec3f a, b;
  volume.projectPointToLine(from, line);
  plane.intersect(line, a);
  volume.projectPointToLine(to, line);
  plane.intersect(line, b);
  camera->position = camera->position.getValue() + (a - b);
}

void SoWinPlaneViewer::dollyCamera(float delta) {
  SoCamera* camera = getCamera();
  if (camera == nullptr) return;
  const float factor = std::exp(delta);
  if (camera->isOfType(SoOrthographicCamera::getClassTypeId())) {
    auto* ortho = static_cast<SoOrthographicCamera*>(camera);
    ortho->height = ortho->height.getValue() * factor;
    return;
  }
  const SbVec3f focal = focalPoint();
  const float distance = camera->focalDistance.getValue() * factor;
  SbVec3f direction;
  camera->orientation.getValue().multVec(SbVec3f(0, 0, -1), direction);
  camera->focalDistance = distance;
  camera->position = focal - distance * direction;
}

SbVec2f SoWinPlaneViewer::normalized(const SbVec2s& position) const {
  const SbVec2s size = getSize();
  return SbVec2f(size[0] > 1 ? float(position[0]) / float(size[0] - 1) : 0.0f,
                 size[1] > 1 ? float(position[1]) / float(size[1] - 1) : 0.0f);
}

SbBool SoWinPlaneViewer::processSoEvent(const SoEvent* event) {
  if (!isViewing()) return SoWinFullViewer::processSoEvent(event);
  const SbVec2f position = normalized(event->getPosition());
  if (event->isOfType(SoMouseButtonEvent::getClassTypeId())) {
    const auto* button = static_cast<const SoMouseButtonEvent*>(event);
    const int which = button->getButton();
    if (button->getState() == SoButtonEvent::DOWN) {
      if (which == SoMouseButtonEvent::BUTTON4 || which == SoMouseButtonEvent::BUTTON5) {
        dollyCamera(which == SoMouseButtonEvent::BUTTON4 ? -0.1f : 0.1f);
        return TRUE;
      }
      if (which != SoMouseButtonEvent::BUTTON1 && which != SoMouseButtonEvent::BUTTON2)
        return FALSE;
      if (mode_ != IDLE) return TRUE;  // a second button during a drag
      mode_ = which == SoMouseButtonEvent::BUTTON1 && event->wasCtrlDown() ? DOLLY : TRANSLATE;
      lastPosition_ = position;
      interactiveCountInc();
      return TRUE;
    }
    if (mode_ == IDLE) return FALSE;
    mode_ = IDLE;
    interactiveCountDec();
    return TRUE;
  }
  if (event->isOfType(SoLocation2Event::getClassTypeId()) && mode_ != IDLE) {
    if (mode_ == TRANSLATE) translateCamera(lastPosition_, position);
    else dollyCamera((lastPosition_[1] - position[1]) * 2.0f);
    lastPosition_ = position;
    return TRUE;
  }
  return FALSE;
}
