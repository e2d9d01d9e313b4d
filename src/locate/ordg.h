#pragma once
// Placement-order graph: the statements of a layout block as nodes between a start and an end node, and the walker that chooses the next node to place.

#include <vector>

#include "run/bitaddr.h"
#include "locate/place.h"
#include "support/alloc_arena.h"
#include "support/alloc_small.h"
#include "support/vec.h"

// Node kinds.
constexpr int ORDG_FIXED = 1;     // its bounds are final
constexpr int ORDG_UPWARD = 2;    // placed from the bottom of its free space
constexpr int ORDG_DOWNWARD = 3;  // placed from the top

constexpr u32 ORDG_START = 0;     // the block's low bound
constexpr u32 ORDG_END = 1;       // the block's high bound

// Node ids of neighbours: a chain node has one on each side.
using ordg_ids = small_vec<u32, 2>;

struct ordg_node {
  u32 id;                  // index in the graph's nodes
  int kind;                // ORDG_*
  u8 placed;               // 1 once its records are placed
  u8 grow;                 // 1: it takes what is left (a gap, a statement without a length)
  bitaddr low, high;       // the free space it may use
  u64 size;                // memory estimate of its statement, the sort key
  ordg_ids preds;
  ordg_ids succs;
  place_group *records;    // its statement's group, or none
};

struct ordg {
  std::vector<ordg_node *> nodes;  // by id
  alloc_arena<ordg_node> store;    // the nodes, freed with the graph
};

// Graph of a block [low, high): the start node (fixed at low) with an edge to
// the end node (fixed at high).
ordg *ordg_new(bitaddr low, bitaddr high);
void ordg_free(ordg *graph);
// A fixed node at address (low = high = address), spliced after node `after`
// on the way to the end node; its id.
u32 ordg_add_fixed(ordg *graph, u32 after, bitaddr address, int grow, u64 size);
// A free node of kind ORDG_UPWARD or ORDG_DOWNWARD, spliced likewise.
u32 ordg_add_free(ordg *graph, u32 after, int kind, int grow, u64 size);
ordg_node *ordg_node_at(const ordg *graph, u32 id);   // none beyond the nodes
u32 ordg_node_count(const ordg *graph);

// A missing node answers as noted.
bitaddr ordg_node_low(const ordg *graph, u32 id);     // 0 with MAU 8
bitaddr ordg_node_high(const ordg *graph, u32 id);    // 0 with MAU 8
int ordg_node_is_fixed(const ordg *graph, u32 id);    // 1
int ordg_node_placed(const ordg *graph, u32 id);      // 1
u64 ordg_node_size(const ordg *graph, u32 id);        // 0
// The node's records: its group's members.
u32 ordg_node_rec_count(const ordg *graph, u32 id);
place *ordg_node_rec(const ordg *graph, u32 id, u32 i);
// Sorts the node's records into the record order (place_compare).
void ordg_node_sort_records(ordg *graph, u32 id);
void ordg_node_set_records(ordg *graph, u32 id, place_group *group);
u32 ordg_succ_count(const ordg *graph, u32 id);
u32 ordg_succ_id(const ordg *graph, u32 id, u32 i);
void ordg_node_set_placed(ordg *graph, u32 id);
// After the node's records are placed: its bounds from theirs (records not
// located count for nothing; in a node that was not fixed neither do fixed
// records), kind fixed, and the bounds of its unplaced neighbours follow.
void ordg_node_update_bounds(ordg *graph, u32 id);
// high := address when low < address < high.
void ordg_node_limit_high(ordg *graph, u32 id, bitaddr address);
inline u32 ordg_start_id() { return ORDG_START; }

// The walker of one ordered pass over a graph: a ready list per direction.
struct ordg_walk {
  ordg *graph;
  bool up_sorted;
  VECTOR *up;    // ordg_node records
  bool down_sorted;
  VECTOR *down;
};

ordg_walk *ordg_walk_new(ordg *graph);
void ordg_walk_free(ordg_walk *walk);
// The next node to place and the direction (LOC_UPWARD, LOC_DOWNWARD) to
// place it in, *direction carrying the direction of the last answer; 0 when
// no node is left.
int ordg_walk_next(ordg_walk *walk, int *direction, u32 *id);
// The head of a direction's list leaves it and its neighbours on that side
// that are ready join it.
void ordg_walk_pop(ordg_walk *walk, int direction);
// placed := 0 and the node goes back on a direction's list.
void ordg_walk_push(ordg *graph, ordg_walk *walk, int direction, u32 id);
// A node whose placement failed in one direction (flag 1 downward, 0
// upward) leaves that direction's list and its chain is turned toward the
// other end, whose far node becomes ready there.
void ordg_walk_hand_over(ordg *graph, ordg_walk *walk, u32 id, int flag);
