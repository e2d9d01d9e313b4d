#pragma once
// Free stretches of one chip: the maximal runs of free range records, searchable by bound and length.

#include "locate/bitaddr.h"

struct free_stretch_node;

// The disjoint stretches [low, high) of one chip in address order, each
// subtree knowing its longest stretch, so that every query below is O(log n).
struct free_stretches {
  free_stretch_node *root;  // none: no free stretch
};

struct free_stretch {
  bitaddr low, high;
};

// Adds a stretch that meets none present.
void stretch_insert(free_stretches *set, bitaddr low, bitaddr high);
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
