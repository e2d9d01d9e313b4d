#pragma once
// Placement-order graph: the statements of a layout block as nodes between a start and an end node, and the
// walker that chooses the next node to place.

#include <vector>

#include "run/bitaddr.h"
#include "locate/place.h"
#include "support/alloc_arena.h"
#include "support/alloc_small.h"
#include "support/vec.h"

// Node kinds.
constexpr int ORDER_GRAPH_FIXED = 1;     // its bounds are final
constexpr int ORDER_GRAPH_UPWARD = 2;    // placed from the bottom of its free space
constexpr int ORDER_GRAPH_DOWNWARD = 3;  // placed from the top

constexpr u32 ORDER_GRAPH_START = 0;     // the block's low bound
constexpr u32 ORDER_GRAPH_END = 1;       // the block's high bound

// Node ids of neighbours: a chain node has one on each side.
using order_graph_ids = small_vec<u32, 2>;

struct order_graph_node {
  u32 id;                  // index in the graph's nodes
  int kind;                // ORDER_GRAPH_*
  u8 placed;               // 1 once its records are placed
  u8 grow;                 // 1: it takes what is left (a gap, a statement without a length)
  bitaddr low, high;       // the free space it may use
  u64 size;                // memory estimate of its statement, the sort key
  order_graph_ids preds;
  order_graph_ids succs;
  place_group *records;    // its statement's group, or none
};

struct order_graph {
  std::vector<order_graph_node *> nodes;  // by id
  alloc_arena<order_graph_node> store;    // the nodes, freed with the graph
};

// Graph of a block [low, high): the start node (fixed at low) with an edge to
// the end node (fixed at high).
order_graph *order_graph_new(bitaddr low, bitaddr high);
void order_graph_free(order_graph *graph);
// A fixed node at address (low = high = address), spliced after node `after`
// on the way to the end node; its id.
u32 order_graph_add_fixed(order_graph *graph, u32 after, bitaddr address, int grow, u64 size);
// A free node of kind ORDER_GRAPH_UPWARD or ORDER_GRAPH_DOWNWARD, spliced likewise.
u32 order_graph_add_free(order_graph *graph, u32 after, int kind, int grow, u64 size);
order_graph_node *order_graph_node_at(const order_graph *graph, u32 id);   // none beyond the nodes
u32 order_graph_node_count(const order_graph *graph);

// A missing node answers as noted.
bitaddr order_graph_node_low(const order_graph *graph, u32 id);     // 0 with MAU 8
bitaddr order_graph_node_high(const order_graph *graph, u32 id);    // 0 with MAU 8
int order_graph_node_is_fixed(const order_graph *graph, u32 id);    // 1
int order_graph_node_placed(const order_graph *graph, u32 id);      // 1
u64 order_graph_node_size(const order_graph *graph, u32 id);        // 0
// The node's records: its group's members.
u32 order_graph_node_rec_count(const order_graph *graph, u32 id);
place *order_graph_node_rec(const order_graph *graph, u32 id, u32 i);
// Sorts the node's records into the record order (place_compare).
void order_graph_node_sort_records(order_graph *graph, u32 id);
void order_graph_node_set_records(order_graph *graph, u32 id, place_group *group);
u32 order_graph_succ_count(const order_graph *graph, u32 id);
u32 order_graph_succ_id(const order_graph *graph, u32 id, u32 i);
void order_graph_node_set_placed(order_graph *graph, u32 id);
// After the node's records are placed: its bounds from theirs (records not
// located count for nothing; in a node that was not fixed neither do fixed
// records), kind fixed, and the bounds of its unplaced neighbours follow.
void order_graph_node_update_bounds(order_graph *graph, u32 id);
// high := address when low < address < high.
void order_graph_node_limit_high(order_graph *graph, u32 id, bitaddr address);
inline u32 order_graph_start_id() { return ORDER_GRAPH_START; }

// The walker of one ordered pass over a graph: a ready list per direction.
struct order_graph_walk {
  order_graph *graph;
  bool up_sorted;
  VECTOR *up;    // order_graph_node records
  bool down_sorted;
  VECTOR *down;
};

order_graph_walk *order_graph_walk_new(order_graph *graph);
void order_graph_walk_free(order_graph_walk *walk);
// The next node to place and the direction (LOC_UPWARD, LOC_DOWNWARD) to
// place it in, *direction carrying the direction of the last answer; 0 when
// no node is left.
int order_graph_walk_next(order_graph_walk *walk, int *direction, u32 *id);
// The head of a direction's list leaves it and its neighbours on that side
// that are ready join it.
void order_graph_walk_pop(order_graph_walk *walk, int direction);
// placed := 0 and the node goes back on a direction's list.
void order_graph_walk_push(order_graph *graph, order_graph_walk *walk, int direction, u32 id);
// A node whose placement failed in one direction (flag 1 downward, 0
// upward) leaves that direction's list and its chain is turned toward the
// other end, whose far node becomes ready there.
void order_graph_walk_hand_over(order_graph *graph, order_graph_walk *walk, u32 id, int flag);
