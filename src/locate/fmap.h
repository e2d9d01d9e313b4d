#pragma once
// Free-space map: per addressing mode and space, the address ranges that lead to memory and the chips behind them.

#include <unordered_map>
#include <vector>

#include "run/bitaddr.h"
#include "locate/mgraph.h"
#include "support/avl.h"

// The chip addresses [low, high) that a range covers on one chip (chip MAUs).
struct fmap_span {
  bitaddr low, high;
  chip_entry *chip;
};

// Chips side by side: one offset reaches the same address in each.
struct fmap_group {
  bitaddr start;         // offset from the range's low, in units of the range's total width
  i32 width;             // bits: the sum of its chips' MAUs
  int kind;              // memory kind of its first chip
  bitaddr seam_overlap;  // how far its chips' spans overlap those of the next group
  std::vector<fmap_span> spans;
};

// Room index: a tree over a range's groups (or an entry's ranges) whose
// leaves hold, as bits 1 << kind, the memory kinds of the groups whose first
// chip has free range records in the group's span (closed at both ends), and
// each node the bits of the leaves below it: where a record that takes free
// memory only may find a run. The chips' changes keep it up to date. An
// entry of a few groups has none: its trees are empty.
using fmap_room = std::vector<u8>;

struct fmap_range {
  bitaddr low, high;     // in the entry node's MAUs
  i32 mau;               // the node's MAU
  i32 total_width;       // width of the first group: the unit of offsets in the range
  std::vector<fmap_group> groups;
  fmap_room room;        // over the groups
  bool seamless;         // no group's chips overlap those of the next
};

struct fmap_entry {
  amode_entry *amode;    // or none
  space_entry *space;    // or none
  mgraph_node *node;
  std::vector<fmap_range *> ranges;  // ascending, none touching the next
  fmap_room room;                    // over the ranges: each leaf its range's root
};

// The groups whose first span lies on one chip, by the span's low, with the
// highest span high up to each: the groups a change of the chip can concern.
struct fmap_watch {
  fmap_entry *entry;
  u32 range, group;
  bitaddr low, high;
};
struct fmap_chip_watch {
  std::vector<fmap_watch> by_low;
  std::vector<bitaddr> reach;
};

struct fmap {
  mgraph *graph;
  std::vector<fmap_entry *> entries;  // amode entries first, then space entries
  AVL_NODE *by_amode;                 // keyed by entry numbers
  AVL_NODE *by_space;
  AVL_NODE *by_node;                  // keyed by node number
  std::unordered_map<chip_entry *, fmap_chip_watch> watched;
};

// One entry per amode entry of the graph, then one per space entry, with
// their ranges coalesced where one ends at the next one's low.
fmap *fmap_create(mgraph *graph);
void fmap_destroy(fmap *map);

fmap_entry *fmap_entry_by_amode(const fmap *map, const amode_entry *e);  // none without map or entry
fmap_entry *fmap_entry_by_space(const fmap *map, const space_entry *e);
fmap_entry *fmap_entry_by_node(const fmap *map, const mgraph_node *n);

// Iterator over the ranges that meet [low, high): from the first whose high
// lies above low to the last from there on whose low lies below high (at
// least the first), upward (direction 1) or downward. Holds nothing.
struct fmap_iter {
  const fmap_entry *entry;
  u32 first, last;  // indexes into the entry's ranges
  u32 next;         // the next to hand out
  bool done;
  int direction;
};
fmap_iter fmap_iter_open(const fmap_entry *entry, int direction, bitaddr low, bitaddr high);
fmap_range *fmap_iter_next(fmap_iter *it);
// The same, passing over the ranges in which no group may give a run of free
// memory to a record of memory kind `kind` (the room index; without one, the
// next range).
fmap_range *fmap_iter_next_room(fmap_iter *it, int kind);

// Iterator over one range's groups, upward (direction 1) from the first or
// downward from the last.
struct fmap_group_iter {
  fmap_range *range;
  int direction;
  i64 cur;  // index of the current group; out of range at either end
};
fmap_group_iter fmap_group_iter_open(fmap_range *range, int direction);
// Moves to the first group, in the iterator's direction, that a window
// [low, high) of range offsets can meet: upward the first whose end reaches
// low, downward the last whose start is at or below high.
void fmap_group_iter_seek(fmap_group_iter *it, bitaddr low, bitaddr high);
fmap_group *fmap_group_iter_current(const fmap_group_iter *it);  // none past either end
fmap_group *fmap_group_iter_next(fmap_group_iter *it);            // moves on, then current
void fmap_group_iter_back(fmap_group_iter *it);                   // one place against the direction
// Moves on from the current group, in the iterator's direction, to the first
// that may give a run of free memory to a record of memory kind `kind` (its
// kind compatible, its first chip with room by the room index); none past
// the end. Without a room index the current group.
fmap_group *fmap_group_iter_seek_room(fmap_group_iter *it, int kind);
// Where group i ends in range offsets: the next group's start, or the range's length.
bitaddr fmap_group_end(const fmap_range *range, u32 i);

// An address of the range as an offset in it (units of its total width), and back.
bitaddr fmap_to_chip(const fmap_range *range, bitaddr address);
bitaddr fmap_from_chip(const fmap_range *range, bitaddr offset);
// A range offset as the address of span i's chip, and back. The offset
// passes through the group's own width; parallel chips address alike.
bitaddr fmap_to_parallel_chip(const fmap_group *group, u32 i, bitaddr offset);
bitaddr fmap_from_parallel_chip(const fmap_group *group, u32 i, bitaddr chip_address);
