#pragma once
// Free stretches of one chip: the maximal runs of free range records, searchable by bound and length.

#include "run/bitaddr.h"

struct free_stretch_node;

// Alignments 2^0 .. 2^STRETCH_ALIGN_LEVELS are indexed; a larger one is
// searched as the largest indexed (which never passes over a stretch that
// could hold it).
constexpr int STRETCH_ALIGN_LEVELS = 12;

// The disjoint stretches [low, high) of one chip in address order, each
// subtree knowing its longest stretch, so that every query below is O(log n).
struct free_stretches {
  free_stretch_node *root;  // none: no free stretch
  // The nodes' room figures are kept for the alignment levels 0 .. levels
  // only: the highest a search has asked for so far.
  mutable int levels;
};

struct free_stretch {
  bitaddr low, high;
};

// Adds a stretch that meets none present.
void stretch_insert(free_stretches *set, bitaddr low, bitaddr high);
// The stretch that starts at low becomes [new_low, new_high), which lies
// within it; nothing when there is none.
void stretch_narrow(free_stretches *set, bitaddr low, bitaddr new_low, bitaddr new_high);
// Removes the stretch that starts at low; nothing when there is none.
void stretch_remove(free_stretches *set, bitaddr low);
void stretch_free_all(free_stretches *set);

// The first stretch whose high lies above bound (upward), or the last whose
// low lies below bound (downward): 1 and the stretch in out, or 0.
int stretch_first_after(const free_stretches *set, bitaddr bound, free_stretch *out);
int stretch_last_before(const free_stretches *set, bitaddr bound, free_stretch *out);
// The first stretch whose high lies at or above bound: the one holding or
// touching bound from below, else the next.
int stretch_first_reaching(const free_stretches *set, bitaddr bound, free_stretch *out);
// The stretch that follows the one starting at low.
int stretch_next(const free_stretches *set, bitaddr low, free_stretch *out);

// The first part of a stretch at or above bound that is at least n MAUs long
// (upward), or the last part below bound (downward): 1 and that part (the
// stretch cut at bound) in out, or 0.
int stretch_fit_up(const free_stretches *set, bitaddr bound, u64 n, free_stretch *out);
int stretch_fit_down(const free_stretches *set, bitaddr bound, u64 n, free_stretch *out);

// The room [low, high) offers a run that starts at a multiple of 2^k: high
// less the first such multiple at or above low, both with a bit rest
// rounded up to a whole MAU (as a fit rounds its span), 0 when there is
// none. A run of n whole MAUs starting at such a multiple fits into the
// rounded span exactly when n is at most its room.
u64 stretch_room(bitaddr low, bitaddr high, int k);
// The first stretch starting at or above bound whose room for 2^k-aligned
// runs is at least n (upward), or the last ending at or below bound
// (downward): 1 and the whole stretch in out, or 0.
int stretch_first_room(const free_stretches *set, bitaddr bound, u64 n, int k, free_stretch *out);
int stretch_last_room(const free_stretches *set, bitaddr bound, u64 n, int k, free_stretch *out);
