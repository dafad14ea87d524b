// Keeps Wine's desktop process alive for a test session. Wine ends its
// desktop a few seconds after the last window closes, and the next program
// that opens a window starts a new one, which then holds that program's
// standard streams open (CTest waits for them) and races with other first
// windows. One hidden window, owned by this program for the whole session,
// keeps the first desktop running; `wine-run.sh --stop` ends it with the
// Wine server.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "SimDesktopKeeper";
  if (!RegisterClassA(&windowClass)) return 1;
  if (!CreateWindowExA(WS_EX_TOOLWINDOW, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 1, 1,
                       nullptr, nullptr, instance, nullptr))
    return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}
