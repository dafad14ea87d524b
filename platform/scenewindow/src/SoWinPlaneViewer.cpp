/*
 * Plane viewer input: while viewing, the wheel zooms by a fixed step, a first-button drag pans,
 * and a second-button or Control drag zooms by vertical motion; outside viewing, events go to the
 * full viewer. A press chooses the mode and raises the interactive count, the release lowers it
 * and returns to idle, and location events in between move the camera from the last position.
 */
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>

#include <scenewindow/SoWin.h>

SoWinPlaneViewer::SoWinPlaneViewer(SoWinWindow parent, const char* name, SbBool embed,
                                   BuildFlag flag, Type type)
    : SoWinFullViewer(parent, name, embed, flag, type, TRUE) {}

SoWinPlaneViewer::~SoWinPlaneViewer() = default;

SbBool SoWinPlaneViewer::processSoEvent(const SoEvent* event) {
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
      mode_ = which == SoMouseButtonEvent::BUTTON2 || event->wasCtrlDown() ? ZOOM : PAN;
      lastPosition_ = position;
      interactiveCountInc();
      return TRUE;
    }
    // A release with no drag under way is not consumed, so each decrement matches an increment.
    if (mode_ == IDLE) return FALSE;
    mode_ = IDLE;
    interactiveCountDec();
    return TRUE;
  }
  if (event->isOfType(SoLocation2Event::getClassTypeId()) && mode_ != IDLE) {
    // In zoom mode y falling from 0.6 to 0.5 gives zoomCamera(0.2).
    if (mode_ == PAN)
      panCamera(lastPosition_, position);
    else
      zoomCamera((lastPosition_[1] - position[1]) * 2.0f);
    lastPosition_ = position;
    return TRUE;
  }
  return FALSE;
}
