#pragma once
// Memory graph: addressing modes, spaces and chips joined by mapping windows, with the chips' range records.

#include <unordered_map>
#include <vector>

#include "run/bitaddr.h"
#include "locate/chip_range.h"
#include "support/avl.h"

struct qor_amode;
struct qor_space;

// ---- the sets of entries ----

struct amode_entry {
  char name[80];   // a copy of at most 79 characters
  i32 mau;         // bits; 0 counts as 8
  qor_amode *amode;
  u32 number;      // creation number in its set: the key of every index
  i64 total;       // total size of the mode's mappings (signed, as compared)
  i32 space_mau;   // MAU of the mode's space mapping, 8 when there is none
};

// The description's addressing modes in list order.
struct amode_set {
  std::vector<amode_entry *> entries;
  std::vector<amode_entry *> by_name;  // ordered by name, then creation number
  std::unordered_map<const qor_amode *, amode_entry *> by_mode;  // what amode_set_find answers
};

struct space_entry {
  char name[80];
  qor_space *space;  // none for the space "virtual"
  i32 mau;
  u32 number;
};

// ---- the graph ----

enum memory_graph_kind : int { MEMORY_GRAPH_AMODE = 0, MEMORY_GRAPH_SPACE = 1, MEMORY_GRAPH_CHIP = 2 };

struct memory_graph_node;

struct memory_graph_target {
  memory_graph_node *node;
  i32 mau;      // the target node's MAU
  u64 offset;   // where the window's low lands in the target
};

// [low, high) of the owning node, in its MAUs, carried onto every target;
// several targets are parallel chips, which a single offset reaches alike.
struct memory_graph_window {
  memory_graph_node *owner;
  u64 low, high;
  std::vector<memory_graph_target> targets;
};

struct memory_graph_node {
  int kind;            // memory_graph_kind
  amode_entry *amode;  // the entry of its kind; the others none
  space_entry *space;
  chip_entry *chip;
  i32 mau;
  u32 number;                              // creation number in the graph
  std::vector<memory_graph_window *> incoming;   // windows that lead into it
  std::vector<memory_graph_window *> windows;    // its own, ascending, non-overlapping
  std::vector<memory_graph_window *> resolved;   // amode nodes: windows straight onto chips
  // Search keys of memory_graph_window_bounds over the own windows (memory_graph_resolve):
  // up to each window, the highest bound (in MAUs of bounds_mau bits) that
  // still passes a window going forward; from each on, the lowest image start.
  i32 bounds_mau;
  std::vector<bitaddr> passed_below;
  std::vector<bitaddr> start_from;
};

struct memory_graph {
  const amode_set *set;               // the description's modes, or none
  std::vector<amode_entry *> amodes;  // the amode set's entries (not owned)
  std::vector<space_entry *> spaces;
  std::vector<chip_entry *> chips;
  std::vector<memory_graph_node *> nodes;   // creation order
  AVL_NODE *amode_nodes;              // keyed by entry number
  AVL_NODE *space_nodes;
  AVL_NODE *chip_nodes;
};

// Amode set: an entry for every addressing mode of the description, in list order.
amode_set *amode_set_create();
void amode_set_free(amode_set *set);
// An entry made by hand (the set's entries are made by amode_set_create).
amode_entry *amode_entry_new(const char *name, i32 mau, qor_amode *amode, u32 number, i64 total,
                             i32 space_mau);
// The entry of a description mode; none for a mode not in the set.
amode_entry *amode_set_find(const amode_set *set, const qor_amode *amode);
i32 amode_entry_space_mau(const amode_entry *e);
// Smaller total size of the mode's mappings first; an absent entry first.
int amode_entry_compare(const amode_entry *a, const amode_entry *b);

space_entry *space_entry_new(const char *name, qor_space *space, i32 mau, u32 number);

// The graph of the whole description, resolved.
memory_graph *memory_graph_build(const amode_set *amodes);
// The private graph of a nested block: an amode node for each of the given
// entries, a space "virtual" of start's MAU and a "virtual chip" of kind 0
// as large as [start, end), every level mapped onto the next over [0, size).
memory_graph *memory_graph_build_virtual(amode_entry *const *amodes, u32 count, bitaddr start, bitaddr end);
// Frees the space and chip sets, nodes, windows and range records; the amode set stays.
void memory_graph_free(memory_graph *g);

// Building by hand (what memory_graph_build does from the description).
memory_graph *memory_graph_new();
memory_graph_node *memory_graph_add_amode(memory_graph *g, amode_entry *e);
memory_graph_node *memory_graph_add_space(memory_graph *g, space_entry *e);  // the graph takes e
memory_graph_node *memory_graph_add_chip(memory_graph *g,
                                         chip_entry *e);  // the graph takes e; window [0, size)
// A window [low, high) of node onto target at offset: an equal window gets one
// more target, a range above every window becomes a new window. Any other
// range is refused by a consistency check.
void memory_graph_add_mapping(memory_graph_node *node, u64 low, u64 high, memory_graph_node *target,
                              u64 offset);
// Follows every amode node's windows down to chip windows.
void memory_graph_resolve(memory_graph *g);

memory_graph_node *memory_graph_amode_node(const memory_graph *g, const amode_entry *e);
memory_graph_node *memory_graph_space_node(const memory_graph *g, const space_entry *e);
memory_graph_node *memory_graph_find_chip(const memory_graph *g, const chip_entry *e);
u32 memory_graph_amode_count(const memory_graph *g);
amode_entry *memory_graph_amode(const memory_graph *g, u32 i);
u32 memory_graph_space_count(const memory_graph *g);
space_entry *memory_graph_space(const memory_graph *g, u32 i);

// a carried one level down through the node's own window that holds it, to
// that window's first target (a window without targets maps onto itself):
// 1, or 0 with *out = a when no window holds it.
int memory_graph_map_address(const memory_graph_node *node, bitaddr a, bitaddr *out);
// A bound v, given in the targets' addresses, carried back into the node's:
// direction 0 for a low bound (the first window whose image reaches v, a
// bound in a hole moving up to the next window), 1 for a high bound (the last
// window whose image starts below v, cut at its high, else the first window's
// low). v itself when the node has no window.
bitaddr memory_graph_window_bounds(const memory_graph_node *node, int direction, bitaddr v,
                                   bitaddr *out = nullptr);
