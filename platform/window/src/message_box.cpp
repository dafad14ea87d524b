// Message boxes: on Windows the system's message box, elsewhere the
// non-blocking sink.
#ifdef _WIN32
#include <windows.h>
#endif

#include <platform/lasting.h>
#include <platform/window.h>

#include <cstdio>
#include <mutex>

namespace platform::window {
namespace {

// The recorded boxes; every access goes through `lock`, since any thread may show a box.
struct Sink {
  std::mutex lock;
  std::vector<MessageBoxRecord> shown;
};

Sink& sink() { return lastingObject<Sink>(); }

// The records go with the module that holds the layer.
OnRelease sinkRelease([] {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  // Swapping with an empty vector frees the storage as well, which clear would keep.
  std::vector<MessageBoxRecord>().swap(s.shown);
});

}  // namespace

int32_t messageBox(WindowHandle owner, const char* text, const char* caption, uint32_t style) {
#ifdef _WIN32
  return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
#else
  // A null caption is shown as "Error" and null text as empty.
  MessageBoxRecord record{caption != nullptr ? caption : "Error", text != nullptr ? text : "",
                          style, owner};
  // Printed before the lock is taken. The flush makes the line appear at once even when standard
  // error is buffered.
  std::fprintf(stderr, "[%s] %s\n", record.caption.c_str(), record.text.c_str());
  std::fflush(stderr);
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  s.shown.push_back(std::move(record));
  // Every box is answered as if its OK button were pressed.
  return kIdOk;
#endif
}

std::vector<MessageBoxRecord> shownMessageBoxes() {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  // Returns a copy taken under the lock, so later boxes do not change it.
  return s.shown;
}

void clearShownMessageBoxes() {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  s.shown.clear();
}

}  // namespace platform::window
