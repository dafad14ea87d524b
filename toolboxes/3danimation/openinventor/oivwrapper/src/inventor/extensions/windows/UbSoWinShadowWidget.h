// The hidden top-level window that the window binding gets as its main
// window, so that it needs no visible application window. One per process
// at most; it is never shown.
#pragma once

#include <platform/window.h>

class UbSoWinShadowWidget {
 public:
  // The instance, made on first use with that parent (later calls ignore
  // the parent). Nothing of it is left when memory runs out while it is
  // made (the exception goes on).
  static UbSoWinShadowWidget* getShadowWidgetInstance(platform::window::WindowHandle parent);
  static UbSoWinShadowWidget* instance();
  // The hidden window's handle, or null.
  static platform::window::WindowHandle window();

  // Destroys the window when it is live; unregisters its class (also when
  // the window went by itself); forgets the window and the instance.
  ~UbSoWinShadowWidget();

  static constexpr const char* kClassName = "UbSoWinShadowWidget";

 private:
  explicit UbSoWinShadowWidget(platform::window::WindowHandle parent);
};
