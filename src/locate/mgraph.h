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

enum mgraph_kind : int { MGRAPH_AMODE = 0, MGRAPH_SPACE = 1, MGRAPH_CHIP = 2 };

struct mgraph_node;

struct mgraph_target {
  mgraph_node *node;
  i32 mau;      // the target node's MAU
  u64 offset;   // where the window's low lands in the target
};

// [low, high) of the owning node, in its MAUs, carried onto every target;
// several targets are parallel chips, which a single offset reaches alike.
struct mgraph_window {
  mgraph_node *owner;
  u64 low, high;
  std::vector<mgraph_target> targets;
};

struct mgraph_node {
  int kind;            // mgraph_kind
  amode_entry *amode;  // the entry of its kind; the others none
  space_entry *space;
  chip_entry *chip;
  i32 mau;
  u32 number;                              // creation number in the graph
  std::vector<mgraph_window *> incoming;   // windows that lead into it
  std::vector<mgraph_window *> windows;    // its own, ascending, non-overlapping
  std::vector<mgraph_window *> resolved;   // amode nodes: windows straight onto chips
  // Search keys of mgraph_window_bounds over the own windows (mgraph_resolve):
  // up to each window, the highest bound (in MAUs of bounds_mau bits) that
  // still passes a window going forward; from each on, the lowest image start.
  i32 bounds_mau;
  std::vector<bitaddr> passed_below;
  std::vector<bitaddr> start_from;
};

struct mgraph {
  const amode_set *set;               // the description's modes, or none
  std::vector<amode_entry *> amodes;  // the amode set's entries (not owned)
  std::vector<space_entry *> spaces;
  std::vector<chip_entry *> chips;
  std::vector<mgraph_node *> nodes;   // creation order
  AVL_NODE *amode_nodes;              // keyed by entry number
  AVL_NODE *space_nodes;
  AVL_NODE *chip_nodes;
};

// Amode set: an entry for every addressing mode of the description, in list order.
amode_set *amode_set_create();
void amode_set_free(amode_set *set);
// An entry made by hand (the set's entries are made by amode_set_create).
amode_entry *amode_entry_new(const char *name, i32 mau, qor_amode *amode, u32 number, i64 total, i32 space_mau);
// The entry of a description mode; none for a mode not in the set.
amode_entry *amode_set_find(const amode_set *set, const qor_amode *amode);
i32 amode_entry_space_mau(const amode_entry *e);
// Smaller total size of the mode's mappings first; an absent entry first.
int amode_entry_compare(const amode_entry *a, const amode_entry *b);

space_entry *space_entry_new(const char *name, qor_space *space, i32 mau, u32 number);

// The graph of the whole description, resolved.
mgraph *mgraph_build(const amode_set *amodes);
// The private graph of a nested block: an amode node for each of the given
// entries, a space "virtual" of start's MAU and a "virtual chip" of kind 0
// as large as [start, end), every level mapped onto the next over [0, size).
mgraph *mgraph_build_virtual(amode_entry *const *amodes, u32 count, bitaddr start, bitaddr end);
// Frees the space and chip sets, nodes, windows and range records; the amode set stays.
void mgraph_free(mgraph *g);

// Building by hand (what mgraph_build does from the description).
mgraph *mgraph_new();
mgraph_node *mgraph_add_amode(mgraph *g, amode_entry *e);
mgraph_node *mgraph_add_space(mgraph *g, space_entry *e);  // the graph takes e
mgraph_node *mgraph_add_chip(mgraph *g, chip_entry *e);    // the graph takes e; window [0, size)
// A window [low, high) of node onto target at offset: an equal window gets one
// more target, a range above every window becomes a new window. Any other
// range is refused by a consistency check.
void mgraph_add_mapping(mgraph_node *node, u64 low, u64 high, mgraph_node *target, u64 offset);
// Follows every amode node's windows down to chip windows.
void mgraph_resolve(mgraph *g);

mgraph_node *mgraph_amode_node(const mgraph *g, const amode_entry *e);
mgraph_node *mgraph_space_node(const mgraph *g, const space_entry *e);
mgraph_node *mgraph_find_chip(const mgraph *g, const chip_entry *e);
u32 mgraph_amode_count(const mgraph *g);
amode_entry *mgraph_amode(const mgraph *g, u32 i);
u32 mgraph_space_count(const mgraph *g);
space_entry *mgraph_space(const mgraph *g, u32 i);

// a carried one level down through the node's own window that holds it, to
// that window's first target (a window without targets maps onto itself):
// 1, or 0 with *out = a when no window holds it.
int mgraph_map_address(const mgraph_node *node, bitaddr a, bitaddr *out);
// A bound v, given in the targets' addresses, carried back into the node's:
// direction 0 for a low bound (the first window whose image reaches v, a
// bound in a hole moving up to the next window), 1 for a high bound (the last
// window whose image starts below v, cut at its high, else the first window's
// low). v itself when the node has no window.
bitaddr mgraph_window_bounds(const mgraph_node *node, int direction, bitaddr v, bitaddr *out = nullptr);
