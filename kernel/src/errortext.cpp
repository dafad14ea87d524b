#include "errortext.h"

#include <atomic>
#include <cstring>

namespace kinetra {
namespace {

// The plug-in posts from the thread that evaluates the model (the worker
// during a run) while the host thread may take the text; the pending flag is
// atomic so neither side sees a torn flag.
char errorText[kErrorTextSize];
std::atomic<bool> pending{false};
const char emptyText[] = "";

void appendBounded(const char* text) {
  std::size_t used = std::strlen(errorText);
  std::size_t room = kErrorTextSize - 1 - used;
  std::size_t add = std::strlen(text);
  if (add > room) add = room;
  std::memcpy(errorText + used, text, add);
  errorText[used + add] = '\0';
}

}  // namespace

void postErrorText(const char* text) {
  if (text == nullptr) return;
  if (pending.load()) {
    appendBounded(text);
    return;
  }
  errorText[0] = '\0';
  appendBounded(text);
  pending.store(true);
}

void postErrorTextOnce(const char* text) {
  if (text == nullptr) return;
  if (pending.load()) {
    const std::size_t used = std::strlen(errorText);
    const std::size_t length = std::strlen(text);
    if (length <= used && std::strcmp(errorText + used - length, text) == 0) return;
  }
  postErrorText(text);
}

void appendErrorText(const char* text) {
  if (text == nullptr || !pending.load()) return;
  appendBounded(text);
}

const char* takeErrorText() {
  if (!pending.exchange(false)) return emptyText;
  return errorText;
}

bool errorTextPending() { return pending.load(); }

}  // namespace kinetra
