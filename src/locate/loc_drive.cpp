/*
 * The locating driver: the one entry point of the engine, run once in
 * pass 1 after every module is read and its sections are bound. It builds
 * the placement records, the memory graph and the block tree, places every
 * block's records in three passes (records that need no memory, absolute
 * records, then the rest in the order the block's graph gives), writes the
 * results back and frees everything again.
 */
#include "locate/loc_drive.h"

#include <vector>

#include "description/qor_query.h"
#include "locate/block_tree.h"
#include "locate/free_map.h"
#include "locate/loc_place.h"
#include "locate/write_back.h"
#include "locate/memory_graph.h"
#include "locate/order_graph.h"
#include "locate/place.h"
#include "sections/qd_group.h"
#include "sections/qd_sect.h"
#include "support/interrupt.h"

int section_desc_log2(const sect *section) {
  if (!section->descr) return -1;
  uint16_t unit = static_cast<uint16_t>(qor_section_space_mau(section->descr));
  if (unit == 0) return -1;
  int bit = 15;
  while (!(unit & (1u << bit))) bit--;
  return bit;
}

namespace {

// What the passes over one graph share.
struct pass_state {
  memory_graph *graph;        // the memory graph the map was made of
  free_map *map;
  order_graph *blocks;         // the block graph being placed
  // Hand-overs done per node: bit 1 downward failures, bit 2 upward ones.
  std::vector<u8> handed;
  u32 failed_node;
  int direction;
};

memory_graph_node *mode_node(const pass_state &p, const place *r) {
  return memory_graph_amode_node(p.graph, place_amode_entry(r));
}

free_map_entry *map_entry(const pass_state &p, const place *r) {
  const amode_entry *e = place_amode_entry(r);
  return e ? free_map_entry_by_amode(p.map, e) : nullptr;
}

// Calls visit(node id) depth first from the start node, successors in
// order, once for every path that reaches a node; a loop, not recursion.
template <class Visit>
void depth_first(order_graph *g, Visit visit) {
  std::vector<u32> stack{order_graph_start_id()};
  while (!stack.empty()) {
    u32 id = stack.back();
    stack.pop_back();
    visit(id);
    for (u32 i = order_graph_succ_count(g, id); i-- > 0;) {
      u32 next = order_graph_succ_id(g, id, i);
      if (next != id) stack.push_back(next);
    }
  }
}

void pass_without_memory(pass_state &p) {
  depth_first(p.blocks, [&](u32 id) {
    u32 n = order_graph_node_rec_count(p.blocks, id);
    bool all = n > 0;
    for (u32 i = 0; i < n; i++) {
      interrupt_poll();  // a safe point per record
      place *r = order_graph_node_rec(p.blocks, id, i);
      if (place_needs_memory(r)) {
        all = false;
        continue;
      }
      place_set_located(r, mode_node(p, r), place_address(r));
    }
    if (all) order_graph_node_set_placed(p.blocks, id);
  });
}

// An address with no memory behind it: translated forward it would move up
// to the next mapped one.
bool in_hole(const memory_graph_node *node, bitaddr requested, bitaddr translated) {
  if (!node || node->windows.empty()) return false;
  bitaddr back;
  if (!memory_graph_map_address(node, translated, &back)) return true;
  return !addr_equal(addr_convert_mau(back, requested.mau), requested);
}

// Places a fixed record at its address upward in [low, low + size), or in
// [low, high) when its size comes from the description; an address without
// memory is reported as a search that met no free range.
void place_fixed_record(pass_state &p, place *r, bitaddr requested, bitaddr high_bound) {
  free_map_entry *entry = map_entry(p, r);
  if (!entry || place_located(r) || place_reported(r)) return;
  memory_graph_node *node = mode_node(p, r);
  bitaddr low = memory_graph_window_bounds(node, 0, requested);
  if (in_hole(node, requested, low)) {
    locate_report_failure(nullptr, r);
    return;
  }
  bitaddr high = place_size_from_description(r) ? memory_graph_window_bounds(node, 1, high_bound)
                                                : addr_add_count(low, place_size(r));
  locate_one(p.map, entry, r, low, high, LOC_UPWARD);
}

void absolute_pass(pass_state &p) {
  depth_first(p.blocks, [&](u32 id) {
    u32 n = order_graph_node_rec_count(p.blocks, id);
    if (order_graph_node_is_fixed(p.blocks, id)) {
      for (u32 i = 0; i < n; i++)
        place_fixed_record(p, order_graph_node_rec(p.blocks, id, i), order_graph_node_low(p.blocks, id),
                           order_graph_node_high(p.blocks, id));
      order_graph_node_update_bounds(p.blocks, id);
      return;
    }
    for (u32 i = 0; i < n; i++) {
      interrupt_poll();  // a safe point per record
      place *r = order_graph_node_rec(p.blocks, id, i);
      if (place_fixed(r)) place_fixed_record(p, r, place_address(r), place_address(r));
    }
  });
}

// A blocker is released only when it belongs to the block being placed and
// the failing node may still be handed over in this direction.
bool blocker_acceptable(place *blocker, void *context) {
  auto *p = static_cast<pass_state *>(context);
  if (blocker->owner != p->blocks) return false;
  int flag = p->direction == LOC_UPWARD ? 0 : 1;
  u8 bit = flag ? 1 : 2;
  if (p->handed[p->failed_node] & bit) return false;
  order_graph_node *node = order_graph_node_at(p->blocks, p->failed_node);
  if (flag == 0 && (!node || node->kind != ORDER_GRAPH_UPWARD)) return false;
  return true;
}

// The node's records in order; the first blocker handed back ends the loop.
place *place_node_records(pass_state &p, u32 id, place **failed) {
  order_graph_node_sort_records(p.blocks, id);
  bitaddr low = order_graph_node_low(p.blocks, id), high = order_graph_node_high(p.blocks, id);
  for (u32 i = 0; i < order_graph_node_rec_count(p.blocks, id); i++) {
    place *r = order_graph_node_rec(p.blocks, id, i);
    free_map_entry *entry = map_entry(p, r);
    if (place_located(r) || place_reported(r) || !entry) continue;
    memory_graph_node *node = mode_node(p, r);
    bitaddr wl = memory_graph_window_bounds(node, 0, low), wh = memory_graph_window_bounds(node, 1, high);
    if (place *blocker = locate_one(p.map, entry, r, wl, wh, p.direction, blocker_acceptable, &p)) {
      *failed = r;
      return blocker;
    }
  }
  return nullptr;
}

void ordered_pass(pass_state &p) {
  order_graph_walk *walk = order_graph_walk_new(p.blocks);
  p.handed.assign(order_graph_node_count(p.blocks), 0);
  p.direction = LOC_UPWARD;
  u32 id = 0;
  while (order_graph_walk_next(walk, &p.direction, &id)) {
    p.failed_node = id;
    place *failed = nullptr;
    place *blocker = place_node_records(p, id, &failed);
    if (!blocker) {
      order_graph_node_update_bounds(p.blocks, id);
      order_graph_walk_pop(walk, p.direction);
      continue;
    }
    int flag = p.direction == LOC_UPWARD ? 0 : 1;
    p.handed[id] |= flag ? 1 : 2;
    place_release(blocker);
    order_graph_walk_hand_over(p.blocks, walk, id, flag);
    u32 holder = place_order_id(blocker);
    if (place_fixed(blocker)) {
      bitaddr high = order_graph_node_high(p.blocks, holder);
      order_graph_node_limit_high(p.blocks, holder, addr_sub(high, addr_make(place_size(failed), high.mau)));
    }
    order_graph_walk_push(p.blocks, walk, p.direction, holder);
  }
  order_graph_walk_free(walk);
}

void run_passes(pass_state &p, const std::vector<order_graph *> &graphs) {
  for (order_graph *g : graphs) {
    p.blocks = g;
    pass_without_memory(p);
  }
  for (order_graph *g : graphs) {
    p.blocks = g;
    absolute_pass(p);
  }
  for (order_graph *g : graphs) {
    p.blocks = g;
    ordered_pass(p);
  }
}

// Each record learns its block's graph, for telling whether a blocker is in
// the block being placed.
void note_owners(const layout_block *b) {
  order_graph *g = block_graph(b);
  if (g)
    for (u32 id = 0; id < order_graph_node_count(g); id++)
      for (u32 i = 0; i < order_graph_node_rec_count(g, id); i++) order_graph_node_rec(g, id, i)->owner = g;
  for (u32 i = 0; i < block_child_count(b); i++) note_owners(block_child(b, i));
}

// A nested block: its children first, then its records in a private graph
// as large as its bounds, summarised into its record in the parent graph.
void place_nested(layout_block *b) {
  for (u32 i = 0; i < block_child_count(b); i++) place_nested(block_child(b, i));
  order_graph *g = block_graph(b);
  std::vector<amode_entry *> modes;
  for (u32 id = 0; id < order_graph_node_count(g); id++)
    for (u32 i = 0; i < order_graph_node_rec_count(g, id); i++)
      if (amode_entry *e = place_amode_entry(order_graph_node_rec(g, id, i))) modes.push_back(e);
  memory_graph *graph =
      memory_graph_build_virtual(modes.data(), u32(modes.size()), order_graph_node_low(g, ORDER_GRAPH_START),
                                 order_graph_node_high(g, ORDER_GRAPH_END));
  pass_state p{graph, free_map_create(graph), g, {}, 0, LOC_UPWARD};
  run_passes(p, {g});
  block_fill_parent_record(b);
  free_map_destroy(p.map);
  memory_graph_free(graph);
}

void place_all_blocks(layout_block *root, memory_graph *graph) {
  note_owners(root);
  std::vector<order_graph *> tops;
  for (u32 i = 0; i < block_child_count(root); i++) {
    layout_block *top = block_child(root, i);
    tops.push_back(block_graph(top));
    for (u32 j = 0; j < block_child_count(top); j++) place_nested(block_child(top, j));
  }
  pass_state p{graph, free_map_create(graph), nullptr, {}, 0, LOC_UPWARD};
  run_passes(p, tops);
  free_map_destroy(p.map);
}

// Every record neither located nor reported when the passes end (one
// without an entry in the map too) is reported as a failed search.
void report_left_over(placelist *list) {
  for (place *r : list->records)
    if (!place_located(r) && !place_reported(r)) locate_report_failure(nullptr, r);
}

}  // namespace

void locate_sections() {
  pagegrp_apply_labels();
  amode_set *modes = amode_set_create();
  placelist *list = placelist_build(modes);
  memory_graph *graph = memory_graph_build(modes);
  layout_block *root = block_tree_build(list);
  place_all_blocks(root, graph);
  report_left_over(list);
  place_apply_addresses(list, graph);
  block_tree_free(root);
  placelist_free(list);
  memory_graph_free(graph);
  amode_set_free(modes);
}
