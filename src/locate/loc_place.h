#pragma once
// Placing one record: a search of the free ranges of its addressing mode in
// a window, upward or downward, across groups of parallel chips, with its
// alignment, odd-address and page rules, and the report of a failure.

#include "run/bitaddr.h"
#include "locate/free_map.h"
#include "locate/place.h"

// What one search learns on the way; the failure report reads it.
struct place_ctx {
  free_map_entry *entry;     // the entry searched
  free_map_range *range;     // the free range last tried; none when the window met none
  u64 shortfall;         // the smallest amount a span was too small by; 0 for none
  place *blocker;        // the first noted occupant whose size comes from the description
  place *record;
  // The search passes over what cannot hold the record unwalked; its
  // shortfall and blocker are then not those of the full walk.
  bool indexed;
};

place_ctx place_ctx_new(place *record);

// Whether the caller can release a blocker and try again (a hand-over); a
// blocker refused is treated as if none was noted.
using place_blocker_fn = bool (*)(place *blocker, void *context);

// Places record in [low, high) of its addressing mode in direction d. None
// when it was placed or its failure reported; else the blocker to release
// (only one that accept allows).
place *locate_one(free_map *map, free_map_entry *entry, place *record, bitaddr low, bitaddr high, int d,
                  place_blocker_fn accept = nullptr, void *accept_context = nullptr);
// 1 when the record was placed in [low, high). The indexed search runs
// first; when it fails the window is walked (locate_walk) as well, which
// fails too but notes the shortfall, the blocker and the messages of every
// span met. A success leaves no shortfall or blocker noted.
int locate_search(free_map_entry *entry, bitaddr low, bitaddr high, place *record, int d, place_ctx *ctx);
// The window walked range by range and group by group, every span met tried
// (for a ctx as place_ctx_new makes it): 1 when the record was placed.
int locate_walk(free_map_entry *entry, bitaddr low, bitaddr high, place *record, int d, place_ctx *ctx);
int locate_kind_compatible(int group_kind, int record_kind);
int locate_fit_up(place *record, bitaddr *start, bitaddr *end);
int locate_fit_down(place *record, bitaddr *start, bitaddr *end);
// The record's failure, at most once: E215, E201 or E200.
void locate_report_failure(const place_ctx *ctx, place *record);
