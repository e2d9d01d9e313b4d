#pragma once
// The indexed search for free runs in one chip: the run that the walk over
// the chip's range records finds for a record that shares memory with
// nothing, in O(log R), passing over runs too small for the record where the
// walk would only step past them.

#include "locate/chip_range.h"

// What a run must offer to be worth stopping at.
struct run_hint {
  u64 size;        // MAUs of the chip; 0 passes over nothing
  int align_log2;  // the run's start is a multiple of 2^align_log2 in the chip
};

// Whether records of placement class cls share no range record but a free
// one, so that the runs they can take are the chip's free stretches.
bool search_takes_free_only(int cls);

// The run that the walk over the range records meeting [wl, wh) (already cut
// to the chip span) takes, cut to the window: upward the lowest run of free
// records, downward the highest. For a record of size 0 (zero), the record
// holding wl starts a run too when it begins at wl: upward at once, downward
// when no free record meets the window. An empty window walks only the
// record holding wl. With a hint, a run whose room (cut to the window) is
// below the hint is passed over when the walk would meet another run beyond
// it in the window; the last run in the search's direction is never passed
// over (it may go on in the next group). 1 and the run, or 0.
int search_free_run(chip_entry *chip, bitaddr wl, bitaddr wh, int d, bool zero, const run_hint *hint,
                    bitaddr *out_low, bitaddr *out_high);
