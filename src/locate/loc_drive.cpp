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
#include "locate/blk.h"
#include "locate/fmap.h"
#include "locate/loc_place.h"
#include "locate/loc_wb.h"
#include "locate/mgraph.h"
#include "locate/ordg.h"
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
  mgraph *graph;        // the memory graph the map was made of
  fmap *map;
  ordg *blocks;         // the block graph being placed
  // Hand-overs done per node: bit 1 downward failures, bit 2 upward ones.
  std::vector<u8> handed;
  u32 failed_node;
  int direction;
};

mgraph_node *mode_node(const pass_state &p, const place *r) {
  return mgraph_amode_node(p.graph, place_amode_entry(r));
}

fmap_entry *map_entry(const pass_state &p, const place *r) {
  const amode_entry *e = place_amode_entry(r);
  return e ? fmap_entry_by_amode(p.map, e) : nullptr;
}

// Calls visit(node id) depth first from the start node, successors in
// order, once for every path that reaches a node; a loop, not recursion.
template <class Visit>
void depth_first(ordg *g, Visit visit) {
  std::vector<u32> stack{ordg_start_id()};
  while (!stack.empty()) {
    u32 id = stack.back();
    stack.pop_back();
    visit(id);
    for (u32 i = ordg_succ_count(g, id); i-- > 0;) {
      u32 next = ordg_succ_id(g, id, i);
      if (next != id) stack.push_back(next);
    }
  }
}

void pass_without_memory(pass_state &p) {
  depth_first(p.blocks, [&](u32 id) {
    u32 n = ordg_node_rec_count(p.blocks, id);
    bool all = n > 0;
    for (u32 i = 0; i < n; i++) {
      interrupt_poll();  // a safe point per record
      place *r = ordg_node_rec(p.blocks, id, i);
      if (place_needs_memory(r)) {
        all = false;
        continue;
      }
      place_set_located(r, mode_node(p, r), place_address(r));
    }
    if (all) ordg_node_set_placed(p.blocks, id);
  });
}

// An address with no memory behind it: translated forward it would move up
// to the next mapped one.
bool in_hole(const mgraph_node *node, bitaddr requested, bitaddr translated) {
  if (!node || node->windows.empty()) return false;
  bitaddr back;
  if (!mgraph_map_address(node, translated, &back)) return true;
  return !addr_equal(addr_convert_mau(back, requested.mau), requested);
}

// Places a fixed record at its address upward in [low, low + size), or in
// [low, high) when its size comes from the description; an address without
// memory is reported as a search that met no free range.
void place_fixed_record(pass_state &p, place *r, bitaddr requested, bitaddr high_bound) {
  fmap_entry *entry = map_entry(p, r);
  if (!entry || place_located(r) || place_reported(r)) return;
  mgraph_node *node = mode_node(p, r);
  bitaddr low = mgraph_window_bounds(node, 0, requested);
  if (in_hole(node, requested, low)) {
    locate_report_failure(nullptr, r);
    return;
  }
  bitaddr high = place_size_from_description(r) ? mgraph_window_bounds(node, 1, high_bound)
                                                : addr_add_count(low, place_size(r));
  locate_one(p.map, entry, r, low, high, LOC_UPWARD);
}

void absolute_pass(pass_state &p) {
  depth_first(p.blocks, [&](u32 id) {
    u32 n = ordg_node_rec_count(p.blocks, id);
    if (ordg_node_is_fixed(p.blocks, id)) {
      for (u32 i = 0; i < n; i++)
        place_fixed_record(p, ordg_node_rec(p.blocks, id, i), ordg_node_low(p.blocks, id), ordg_node_high(p.blocks, id));
      ordg_node_update_bounds(p.blocks, id);
      return;
    }
    for (u32 i = 0; i < n; i++) {
      interrupt_poll();  // a safe point per record
      place *r = ordg_node_rec(p.blocks, id, i);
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
  ordg_node *node = ordg_node_at(p->blocks, p->failed_node);
  if (flag == 0 && (!node || node->kind != ORDG_UPWARD)) return false;
  return true;
}

// The node's records in order; the first blocker handed back ends the loop.
place *place_node_records(pass_state &p, u32 id, place **failed) {
  ordg_node_sort_records(p.blocks, id);
  bitaddr low = ordg_node_low(p.blocks, id), high = ordg_node_high(p.blocks, id);
  for (u32 i = 0; i < ordg_node_rec_count(p.blocks, id); i++) {
    place *r = ordg_node_rec(p.blocks, id, i);
    fmap_entry *entry = map_entry(p, r);
    if (place_located(r) || place_reported(r) || !entry) continue;
    mgraph_node *node = mode_node(p, r);
    bitaddr wl = mgraph_window_bounds(node, 0, low), wh = mgraph_window_bounds(node, 1, high);
    if (place *blocker = locate_one(p.map, entry, r, wl, wh, p.direction, blocker_acceptable, &p)) {
      *failed = r;
      return blocker;
    }
  }
  return nullptr;
}

void ordered_pass(pass_state &p) {
  ordg_walk *walk = ordg_walk_new(p.blocks);
  p.handed.assign(ordg_node_count(p.blocks), 0);
  p.direction = LOC_UPWARD;
  u32 id = 0;
  while (ordg_walk_next(walk, &p.direction, &id)) {
    p.failed_node = id;
    place *failed = nullptr;
    place *blocker = place_node_records(p, id, &failed);
    if (!blocker) {
      ordg_node_update_bounds(p.blocks, id);
      ordg_walk_pop(walk, p.direction);
      continue;
    }
    int flag = p.direction == LOC_UPWARD ? 0 : 1;
    p.handed[id] |= flag ? 1 : 2;
    place_release(blocker);
    ordg_walk_hand_over(p.blocks, walk, id, flag);
    u32 holder = place_ordg_id(blocker);
    if (place_fixed(blocker)) {
      bitaddr high = ordg_node_high(p.blocks, holder);
      ordg_node_limit_high(p.blocks, holder, addr_sub(high, addr_make(place_size(failed), high.mau)));
    }
    ordg_walk_push(p.blocks, walk, p.direction, holder);
  }
  ordg_walk_free(walk);
}

void run_passes(pass_state &p, const std::vector<ordg *> &graphs) {
  for (ordg *g : graphs) {
    p.blocks = g;
    pass_without_memory(p);
  }
  for (ordg *g : graphs) {
    p.blocks = g;
    absolute_pass(p);
  }
  for (ordg *g : graphs) {
    p.blocks = g;
    ordered_pass(p);
  }
}

// Each record learns its block's graph, for telling whether a blocker is in
// the block being placed.
void note_owners(const blk *b) {
  ordg *g = blk_graph(b);
  if (g)
    for (u32 id = 0; id < ordg_node_count(g); id++)
      for (u32 i = 0; i < ordg_node_rec_count(g, id); i++) ordg_node_rec(g, id, i)->owner = g;
  for (u32 i = 0; i < blk_child_count(b); i++) note_owners(blk_child(b, i));
}

// A nested block: its children first, then its records in a private graph
// as large as its bounds, summarised into its record in the parent graph.
void place_nested(blk *b) {
  for (u32 i = 0; i < blk_child_count(b); i++) place_nested(blk_child(b, i));
  ordg *g = blk_graph(b);
  std::vector<amode_entry *> modes;
  for (u32 id = 0; id < ordg_node_count(g); id++)
    for (u32 i = 0; i < ordg_node_rec_count(g, id); i++)
      if (amode_entry *e = place_amode_entry(ordg_node_rec(g, id, i))) modes.push_back(e);
  mgraph *graph = mgraph_build_virtual(modes.data(), u32(modes.size()), ordg_node_low(g, ORDG_START),
                                       ordg_node_high(g, ORDG_END));
  pass_state p{graph, fmap_create(graph), g, {}, 0, LOC_UPWARD};
  run_passes(p, {g});
  blk_fill_parent_record(b);
  fmap_destroy(p.map);
  mgraph_free(graph);
}

void place_all_blocks(blk *root, mgraph *graph) {
  note_owners(root);
  std::vector<ordg *> tops;
  for (u32 i = 0; i < blk_child_count(root); i++) {
    blk *top = blk_child(root, i);
    tops.push_back(blk_graph(top));
    for (u32 j = 0; j < blk_child_count(top); j++) place_nested(blk_child(top, j));
  }
  pass_state p{graph, fmap_create(graph), nullptr, {}, 0, LOC_UPWARD};
  run_passes(p, tops);
  fmap_destroy(p.map);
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
  mgraph *graph = mgraph_build(modes);
  blk *root = blk_tree_build(list);
  place_all_blocks(root, graph);
  report_left_over(list);
  place_apply_addresses(list, graph);
  blk_tree_free(root);
  placelist_free(list);
  mgraph_free(graph);
  amode_set_free(modes);
}
