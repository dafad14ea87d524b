// Helpers for the component, render area and viewer exports.
#pragma once

#include <scenewindow/SoWin.h>

#include <cstdint>

namespace scenebridge {

// Reads the area's antialiasing into the host's two words; a null word is
// left out (the other is still written).
inline void antialiasingOf(const SoWinRenderArea& area, int32_t* smoothing, int32_t* passes) {
  SbBool on = FALSE;
  int count = 0;
  area.getAntialiasing(on, count);
  if (smoothing != nullptr) *smoothing = on ? 1 : 0;
  if (passes != nullptr) *passes = count;
}

}  // namespace scenebridge
