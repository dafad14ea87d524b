/*
 * On POSIX systems, yields the processor by letting sched_yield run another ready thread.
 */
#include <sched.h>

#include "platform/board/board_threads.h"

namespace platform::board {

void yieldProcessor() { sched_yield(); }

}  // namespace platform::board
