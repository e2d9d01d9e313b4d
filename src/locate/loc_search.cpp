/*
 * Indexed search for free runs. The range records of a chip are contiguous
 * and a run of free records is exactly one of the chip's free stretches, so
 * the first run of a walk is the first stretch meeting the window in the
 * walk's direction. Runs too small for a record are passed over with the
 * stretches' room index; the walk's own rules (the window's ends, a record
 * of size 0 at the window's low) are kept as the walk has them.
 */
#include "locate/loc_search.h"

bool search_takes_free_only(int cls) { return cls == PLACE_CLASS_FREE || cls == PLACE_CLASS_NO_MEMORY; }

namespace {

bool roomy(const free_stretch &s, bitaddr wl, bitaddr wh, const run_hint &hint) {
  bitaddr low, high;
  addr_clip(s.low, s.high, wl, wh, &low, &high);
  return stretch_room(low, high, hint.align_log2) >= hint.size;
}

// Upward from the first run s (which ends inside the window): the first run
// with room enough, else the last run meeting the window.
free_stretch pass_over_up(const free_stretches *set, free_stretch s, bitaddr wh, const run_hint &hint) {
  free_stretch last, roomy_one;
  stretch_last_before(set, wh, &last);
  if (stretch_first_room(set, s.high, hint.size, hint.align_log2, &roomy_one) && addr_less(roomy_one.low, last.low))
    return roomy_one;
  return last;
}

// Downward from the highest run s (which starts inside the window): the
// highest run below it with room enough, else the lowest run meeting the window.
free_stretch pass_over_down(const free_stretches *set, free_stretch s, bitaddr wl, const run_hint &hint) {
  free_stretch first, roomy_one;
  stretch_first_after(set, wl, &first);
  if (stretch_last_room(set, s.low, hint.size, hint.align_log2, &roomy_one) && addr_less(first.low, roomy_one.low))
    return roomy_one;
  return first;
}

}  // namespace

int search_free_run(chip_entry *chip, bitaddr wl, bitaddr wh, int d, bool zero, const run_hint *hint,
                    bitaddr *out_low, bitaddr *out_high) {
  const chip_range *at_low = range_iter_open(chip, LOC_UPWARD, wl, wl).first;
  if (!at_low) return 0;
  bool at_low_starts = at_low->usage == RANGE_USAGE_FREE || (zero && addr_equal(at_low->low, wl));
  if (!addr_less(wl, wh)) {
    if (!at_low_starts) return 0;
    return addr_clip(at_low->low, at_low->high, wl, wh, out_low, out_high);
  }
  const free_stretches *set = &chip->free;
  bool pass_over = hint && hint->size > 0;
  free_stretch s;
  if (d == LOC_UPWARD) {
    if (at_low_starts && at_low->usage != RANGE_USAGE_FREE) {
      // A record of size 0 at an occupied low: the run goes on over the
      // free records right after it.
      bitaddr high = at_low->high;
      if (stretch_first_after(set, high, &s) && addr_equal(s.low, high)) high = s.high;
      return addr_clip(at_low->low, high, wl, wh, out_low, out_high);
    }
    if (!stretch_first_after(set, wl, &s) || !addr_less(s.low, wh)) return 0;
    if (pass_over && addr_less(s.high, wh) && !roomy(s, wl, wh, *hint)) s = pass_over_up(set, s, wh, *hint);
    return addr_clip(s.low, s.high, wl, wh, out_low, out_high);
  }
  if (stretch_last_before(set, wh, &s) && addr_less(wl, s.high)) {
    if (pass_over && addr_less(wl, s.low) && !roomy(s, wl, wh, *hint)) s = pass_over_down(set, s, wl, *hint);
    return addr_clip(s.low, s.high, wl, wh, out_low, out_high);
  }
  if (!at_low_starts) return 0;  // a record of size 0 at an occupied low, nothing free above
  return addr_clip(at_low->low, at_low->high, wl, wh, out_low, out_high);
}
