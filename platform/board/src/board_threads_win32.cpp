/*
 * On Windows, Sleep(0) gives up the rest of this thread's time slice.
 */
#include <windows.h>

#include "platform/board/board_threads.h"

namespace platform::board {

void yieldProcessor() { Sleep(0); }

}  // namespace platform::board
