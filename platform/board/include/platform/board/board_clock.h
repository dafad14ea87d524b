// The clock and processor yield the board link polls with, in a library of
// their own so that tests can replace the clock and let a long timeout pass
// in a few milliseconds.
#pragma once

#include <cstdint>

extern "C" {

// Whole seconds of a steady clock (or of the manual clock, see below).
int64_t boardclock_seconds(void);

// Gives up the rest of the calling thread's time slice (a sleep of 0 ms).
void boardclock_yield(void);

// Test control: with `manual` nonzero the clock reads `start` and then
// advances by `stepPerRead` seconds after every read; with 0 it is the
// steady clock again.
void boardclock_set_manual(int32_t manual, int64_t start, int64_t stepPerRead);
}
