// The listeners of windows, for both halves of the layer: by id, in the
// order they were added. Only adding one takes memory: a window is told of
// a notification, and goes with its listeners, also when none is left (a
// window destroyed while memory runs out, or from a window procedure that
// must not throw).
#pragma once

#include <platform/window.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace platform::window {

class ListenerList {
 public:
  // The id of the new listener (from 1); nothing is added when memory runs
  // out (the exception goes on).
  int32_t add(WindowHandle window, Listener listener) {
    auto held = std::make_shared<const Listener>(std::move(listener));
    entries_.emplace(next_, Entry{window, std::move(held)});
    return next_++;
  }

  // Removes a listener; the window it listened to, or null when there was
  // none of that id.
  WindowHandle remove(int32_t id) {
    const auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    const WindowHandle window = it->second.window;
    entries_.erase(it);
    return window;
  }

  void removeWindow(WindowHandle window) {
    for (auto it = entries_.begin(); it != entries_.end();)
      it = it->second.window == window ? entries_.erase(it) : std::next(it);
  }

  bool listensTo(WindowHandle window) const {
    for (const auto& [id, entry] : entries_)
      if (entry.window == window) return true;
    return false;
  }

  // The listener of `window` that follows the id `after` (0: its first),
  // or null; `after` becomes its id. The listener is held for as long as
  // the caller keeps it, so it may remove itself while it runs; one added
  // meanwhile comes after it.
  std::shared_ptr<const Listener> next(WindowHandle window, int32_t& after) const {
    for (auto it = entries_.upper_bound(after); it != entries_.end(); ++it) {
      if (it->second.window != window) continue;
      after = it->first;
      return it->second.listener;
    }
    return nullptr;
  }

  // Calls `visit` with each listened-to window, once per listener.
  template <typename Visit>
  bool anyWindow(Visit visit) const {
    for (const auto& [id, entry] : entries_)
      if (visit(entry.window)) return true;
    return false;
  }

  void clear() { entries_.clear(); }

 private:
  struct Entry {
    WindowHandle window;
    std::shared_ptr<const Listener> listener;
  };
  std::map<int32_t, Entry> entries_;
  int32_t next_ = 1;
};

}  // namespace platform::window
