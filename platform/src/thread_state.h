// Per-thread state of the platform layers, claimed by claimThreadState
// (platform/thread.h) together with the C++ runtime's.
#pragma once

#include <cstddef>

namespace platform::detail {

// Memory the starting thread sets aside for a new thread's claim; a few
// hundred bytes are taken of it. A claim goes ahead only when a block of
// this size can be had.
constexpr std::size_t kThreadStartReserve = 64 * 1024;

// Touches the calling thread's text of the last loading failure (dynlib).
void claimLoadErrorText();

}  // namespace platform::detail
