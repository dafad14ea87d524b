// Linked into Windows test programs whose code shows message boxes: a thread
// that answers every message box of the process with OK, as a person at the
// screen would, after writing it to standard error as "[caption] text" and a
// line end (what the Linux window layer writes in place of a box), so tests
// read what a box said the same way on both platforms.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string windowText(HWND window) {
  char text[4096] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The message of a box: the text of its static control that is no icon.
BOOL CALLBACK findMessage(HWND child, LPARAM found) {
  char kind[32] = {};
  GetClassNameA(child, kind, sizeof kind);
  if (lstrcmpiA(kind, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & SS_ICON) != SS_ICON) {
    std::string text = windowText(child);
    auto* message = reinterpret_cast<std::string*>(found);
    if (text.size() > message->size()) *message = text;
  }
  return TRUE;
}

BOOL CALLBACK answerBox(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char kind[32] = {};
  GetClassNameA(window, kind, sizeof kind);
  if (process != GetCurrentProcessId() || std::string(kind) != "#32770" || !IsWindowVisible(window))
    return TRUE;
  std::string message;
  EnumChildWindows(window, findMessage, reinterpret_cast<LPARAM>(&message));
  std::fprintf(stderr, "[%s] %s\n", windowText(window).c_str(), message.c_str());
  std::fflush(stderr);
  // Hidden at once, so that the next pass does not see it again while it
  // closes.
  ShowWindow(window, SW_HIDE);
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return TRUE;
}

DWORD WINAPI watch(void* firstPassDone) {
  EnumWindows(answerBox, 0);
  SetEvent(firstPassDone);
  for (;;) {
    Sleep(5);
    EnumWindows(answerBox, 0);
  }
}

// The watcher's first pass sets up its window-system state (under Wine it
// loads the display driver, which takes the loader lock) before the program
// goes on: a library that the program loads later and that uses windows
// while it starts would otherwise wait for that state while the watcher
// waits for the loader.
HANDLE startWatcher() {
  HANDLE firstPassDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, watch, firstPassDone, 0, nullptr);
  if (thread) WaitForSingleObject(firstPassDone, INFINITE);
  CloseHandle(firstPassDone);
  return thread;
}

const HANDLE watcher = startWatcher();

}  // namespace
