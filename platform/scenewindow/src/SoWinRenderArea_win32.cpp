// Translation of a render area's window messages (mouse and keyboard) into
// scene events.
#include <windows.h>
#include <windowsx.h>
#include <Inventor/events/SoKeyboardEvent.h>
#include <Inventor/events/SoLocation2Event.h>
#include <Inventor/events/SoMouseButtonEvent.h>

#include <scenewindow/SoWin.h>

namespace pw = platform::window;

namespace {

// A negative key state means the key is down; the time stamped is the current time of day, not the
// message's.
void setModifiers(SoEvent& event) {
  event.setShiftDown(GetKeyState(VK_SHIFT) < 0);
  event.setCtrlDown(GetKeyState(VK_CONTROL) < 0);
  event.setAltDown(GetKeyState(VK_MENU) < 0);
  event.setTime(SbTime::getTimeOfDay());
}

// Letters and digits map by offset, so 'C' becomes A + 2; keys not listed become ANY.
SoKeyboardEvent::Key translateKey(uintptr_t key, intptr_t flags) {
  if (key >= 'A' && key <= 'Z')
    return static_cast<SoKeyboardEvent::Key>(SoKeyboardEvent::A + (key - 'A'));
  if (key >= '0' && key <= '9')
    return static_cast<SoKeyboardEvent::Key>(SoKeyboardEvent::NUMBER_0 + (key - '0'));
  const bool extended = (flags & (1 << 24)) != 0;  // the right-hand key of a pair
  switch (key) {
    case VK_ESCAPE: return SoKeyboardEvent::ESCAPE;
    case VK_RETURN: return SoKeyboardEvent::RETURN;
    case VK_SPACE: return SoKeyboardEvent::SPACE;
    case VK_LEFT: return SoKeyboardEvent::LEFT_ARROW;
    case VK_RIGHT: return SoKeyboardEvent::RIGHT_ARROW;
    case VK_UP: return SoKeyboardEvent::UP_ARROW;
    case VK_DOWN: return SoKeyboardEvent::DOWN_ARROW;
    // The scan code sits in bits 16 to 23 of the flags.
    case VK_SHIFT:
      // The right shift key has its own scan code, not the extended flag.
      return ((flags >> 16) & 0xFF) == 0x36 ? SoKeyboardEvent::RIGHT_SHIFT
                                            : SoKeyboardEvent::LEFT_SHIFT;
    case VK_CONTROL:
      return extended ? SoKeyboardEvent::RIGHT_CONTROL : SoKeyboardEvent::LEFT_CONTROL;
    default: return SoKeyboardEvent::ANY;
  }
}

}  // namespace

void SoWinRenderArea::processEvent(const void* displayEvent) {
  const auto* event = static_cast<const pw::WindowMessage*>(displayEvent);
  HWND window = static_cast<HWND>(event->window);
  // The stored height flips y: with height 400, window row 0 becomes 399 and row 399 becomes 0.
  const short height = getSize()[1];
  // Client coordinates, y up from the bottom row.
  auto position = [&](int x, int y) {
    return SbVec2s(static_cast<short>(x), static_cast<short>(height - 1 - y));
  };
  // For wheel messages these are screen coordinates, converted below; key messages use the cursor
  // instead.
  const int x = GET_X_LPARAM(event->lParam), y = GET_Y_LPARAM(event->lParam);
  switch (event->message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: {
      if (!mouseInput_) return;
      const uint32_t m = event->message;
      // Left, middle and right become buttons 1, 2 and 3.
      const bool down = m == WM_LBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_RBUTTONDOWN;
      SoMouseButtonEvent e;
      e.setButton(m == WM_LBUTTONDOWN || m == WM_LBUTTONUP   ? SoMouseButtonEvent::BUTTON1
                  : m == WM_MBUTTONDOWN || m == WM_MBUTTONUP ? SoMouseButtonEvent::BUTTON2
                                                             : SoMouseButtonEvent::BUTTON3);
      e.setState(down ? SoButtonEvent::DOWN : SoButtonEvent::UP);
      e.setPosition(position(x, y));
      setModifiers(e);
      // A drag goes on outside the window; keys come to the clicked area.
      if (down) {
        SetCapture(window);
        SetFocus(window);
      } else if ((event->wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) == 0) {
        // Capture is released only when wParam shows no button still held, so letting go of one of
        // two held buttons keeps the drag.
        ReleaseCapture();
      }
      processSoEvent(&e);
      break;
    }
    case WM_MOUSEWHEEL: {
      if (!mouseInput_) return;
      // Wheel turns arrive as presses of the fourth (away) and fifth button,
      // at screen coordinates.
      POINT p{x, y};
      ScreenToClient(window, &p);
      SoMouseButtonEvent e;
      // Only the sign of the delta counts: each message gives one press, whatever its size.
      e.setButton(GET_WHEEL_DELTA_WPARAM(event->wParam) > 0 ? SoMouseButtonEvent::BUTTON4
                                                            : SoMouseButtonEvent::BUTTON5);
      e.setState(SoButtonEvent::DOWN);
      e.setPosition(position(p.x, p.y));
      setModifiers(e);
      processSoEvent(&e);
      break;
    }
    case WM_MOUSEMOVE: {
      // Every move, with or without a button held, becomes a location event.
      if (!mouseInput_) return;
      SoLocation2Event e;
      e.setPosition(position(x, y));
      setModifiers(e);
      processSoEvent(&e);
      break;
    }
    case WM_KEYDOWN: case WM_KEYUP:
    case WM_SYSKEYDOWN: case WM_SYSKEYUP: {
      if (!keyboardInput_) return;
      // Key messages carry no position, so the cursor's current one is used.
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(window, &p);
      SoKeyboardEvent e;
      e.setKey(translateKey(event->wParam, event->lParam));
      // System key messages, such as those with Alt held, count as ordinary presses and releases.
      e.setState(event->message == WM_KEYDOWN || event->message == WM_SYSKEYDOWN
                     ? SoButtonEvent::DOWN
                     : SoButtonEvent::UP);
      e.setPosition(position(p.x, p.y));
      setModifiers(e);
      processSoEvent(&e);
      break;
    }
    // Other messages, such as character messages, are dropped.
    default:
      break;
  }
}
