// Translation of a render area's X11 input events into scene events.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>

#include <scenewindow/SoWin.h>

namespace {

// Mod1Mask is taken as Alt. The time stamp is the moment of translation, not the X server's own
// event time.
void setModifiers(SoEvent& event, unsigned int state) {
  event.setShiftDown((state & ShiftMask) != 0);
  event.setCtrlDown((state & ControlMask) != 0);
  event.setAltDown((state & Mod1Mask) != 0);
  event.setTime(SbTime::getTimeOfDay());
}

// Lower- and upper-case letters give the same key: XK_c and XK_C both give A + 2. Digits count up
// from NUMBER_0, which relies on the letters and digits being consecutive in SoKeyboardEvent::Key.
// Any keysym not listed yields ANY.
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

// Each kind of input is dropped when its flag is off, and other X event types are ignored. The y
// coordinate is flipped because X counts rows from the top and scene events count from the bottom:
// with a height of 300, y 0 becomes 299.
void SoWinRenderArea::processEvent(const void* displayEvent) {
  const auto* event = static_cast<const XEvent*>(displayEvent);
  const short height = getSize()[1];
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease: {
      if (!mouseInput_) return;
      SoMouseButtonEvent e;
      const unsigned b = event->xbutton.button;
      // X buttons 4 and 5 map to BUTTON4 and BUTTON5; any higher button becomes ANY.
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
      // XLookupKeysym takes a non-const pointer, hence the copy. Index 0 asks for the unshifted
      // keysym, so Shift does not change the key; it shows only in the modifiers.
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
