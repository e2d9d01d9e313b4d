#pragma once
// Free-space map: per addressing mode and space, the address ranges that lead to memory and the chips behind
// them.

#include <unordered_map>
#include <vector>

#include "run/bitaddr.h"
#include "locate/memory_graph.h"
#include "support/avl.h"

// The chip addresses [low, high) that a range covers on one chip (chip MAUs).
struct free_map_span {
  bitaddr low, high;
  chip_entry *chip;
};

// Chips side by side: one offset reaches the same address in each.
struct free_map_group {
  bitaddr start;         // offset from the range's low, in units of the range's total width
  i32 width;             // bits: the sum of its chips' MAUs
  int kind;              // memory kind of its first chip
  bitaddr seam_overlap;  // how far its chips' spans overlap those of the next group
  std::vector<free_map_span> spans;
};

// Room index: a tree over a range's groups (or an entry's ranges) whose
// leaves hold, as bits 1 << kind, the memory kinds of the groups whose first
// chip has free range records in the group's span (closed at both ends), and
// each node the bits of the leaves below it: where a record that takes free
// memory only may find a run. The chips' changes keep it up to date. An
// entry of a few groups has none: its trees are empty.
using free_map_room = std::vector<u8>;

struct free_map_range {
  bitaddr low, high;     // in the entry node's MAUs
  i32 mau;               // the node's MAU
  i32 total_width;       // width of the first group: the unit of offsets in the range
  std::vector<free_map_group> groups;
  free_map_room room;        // over the groups
  bool seamless;         // no group's chips overlap those of the next
};

struct free_map_entry {
  amode_entry *amode;    // or none
  space_entry *space;    // or none
  memory_graph_node *node;
  std::vector<free_map_range *> ranges;  // ascending, none touching the next
  free_map_room room;                    // over the ranges: each leaf its range's root
};

// The groups whose first span lies on one chip, by the span's low, with the
// highest span high up to each: the groups a change of the chip can concern.
struct free_map_watch {
  free_map_entry *entry;
  u32 range, group;
  bitaddr low, high;
};
struct free_map_chip_watch {
  std::vector<free_map_watch> by_low;
  std::vector<bitaddr> reach;
};

struct free_map {
  memory_graph *graph;
  std::vector<free_map_entry *> entries;  // amode entries first, then space entries
  AVL_NODE *by_amode;                 // keyed by entry numbers
  AVL_NODE *by_space;
  AVL_NODE *by_node;                  // keyed by node number
  std::unordered_map<chip_entry *, free_map_chip_watch> watched;
};

// One entry per amode entry of the graph, then one per space entry, with
// their ranges coalesced where one ends at the next one's low.
free_map *free_map_create(memory_graph *graph);
void free_map_destroy(free_map *map);

free_map_entry *free_map_entry_by_amode(const free_map *map,
                                        const amode_entry *e);  // none without map or entry
free_map_entry *free_map_entry_by_space(const free_map *map, const space_entry *e);
free_map_entry *free_map_entry_by_node(const free_map *map, const memory_graph_node *n);

// Iterator over the ranges that meet [low, high): from the first whose high
// lies above low to the last from there on whose low lies below high (at
// least the first), upward (direction 1) or downward. Holds nothing.
struct free_map_iter {
  const free_map_entry *entry;
  u32 first, last;  // indexes into the entry's ranges
  u32 next;         // the next to hand out
  bool done;
  int direction;
};
free_map_iter free_map_iter_open(const free_map_entry *entry, int direction, bitaddr low, bitaddr high);
free_map_range *free_map_iter_next(free_map_iter *it);
// The same, passing over the ranges in which no group may give a run of free
// memory to a record of memory kind `kind` (the room index; without one, the
// next range).
free_map_range *free_map_iter_next_room(free_map_iter *it, int kind);

// Iterator over one range's groups, upward (direction 1) from the first or
// downward from the last.
struct free_map_group_iter {
  free_map_range *range;
  int direction;
  i64 cur;  // index of the current group; out of range at either end
};
free_map_group_iter free_map_group_iter_open(free_map_range *range, int direction);
// Moves to the first group, in the iterator's direction, that a window
// [low, high) of range offsets can meet: upward the first whose end reaches
// low, downward the last whose start is at or below high.
void free_map_group_iter_seek(free_map_group_iter *it, bitaddr low, bitaddr high);
free_map_group *free_map_group_iter_current(const free_map_group_iter *it);  // none past either end
free_map_group *free_map_group_iter_next(free_map_group_iter *it);            // moves on, then current
void free_map_group_iter_back(free_map_group_iter *it);                   // one place against the direction
// Moves on from the current group, in the iterator's direction, to the first
// that may give a run of free memory to a record of memory kind `kind` (its
// kind compatible, its first chip with room by the room index); none past
// the end. Without a room index the current group.
free_map_group *free_map_group_iter_seek_room(free_map_group_iter *it, int kind);
// Where group i ends in range offsets: the next group's start, or the range's length.
bitaddr free_map_group_end(const free_map_range *range, u32 i);

// An address of the range as an offset in it (units of its total width), and back.
bitaddr free_map_to_chip(const free_map_range *range, bitaddr address);
bitaddr free_map_from_chip(const free_map_range *range, bitaddr offset);
// A range offset as the address of span i's chip, and back. The offset
// passes through the group's own width; parallel chips address alike.
bitaddr free_map_to_parallel_chip(const free_map_group *group, u32 i, bitaddr offset);
bitaddr free_map_from_parallel_chip(const free_map_group *group, u32 i, bitaddr chip_address);
