#pragma once
// Reference walks for the locating engine's indexed searches: each walks the
// same records from the head of their list, one after the other, and gives
// what the search must answer.

#include <vector>

#include "locate/chip_range.h"
#include "locate/free_map.h"
#include "locate/memory_graph.h"

namespace walk {

// The first range record whose high lies above bound, or none.
inline chip_range *first_after(const chip_entry *chip, bitaddr bound) {
  chip_range *r = chip->first;
  while (r && !addr_less(bound, r->high)) r = r->next;
  return r;
}

// The chip's index against its list: an in-order walk of the index gives the
// list's records, every record holds the height its children give it, and
// no record's two sides differ in height by more than one.
inline bool index_matches_list(const chip_entry *chip) {
  std::vector<const chip_range *> in_order;
  bool balanced = true;
  auto visit = [&](auto &self, const chip_range *r) -> int {
    if (!r) return 0;
    int left = self(self, r->left);
    in_order.push_back(r);
    int right = self(self, r->right);
    int height = 1 + (left > right ? left : right);
    if (left - right > 1 || right - left > 1 || r->height != height) balanced = false;
    return height;
  };
  visit(visit, chip->by_low);
  const chip_range *listed = chip->first;
  for (const chip_range *r : in_order) {
    if (r != listed) return false;
    listed = listed->next;
  }
  return balanced && !listed;
}

// range_iter_open: from the first record whose high lies above low to the
// last from there on whose low lies below high (at least the first).
inline range_iter range_iter_open(chip_entry *chip, int direction, bitaddr low, bitaddr high) {
  range_iter it{nullptr, nullptr, nullptr, direction};
  it.first = first_after(chip, low);
  if (!it.first) return it;
  it.last = it.first;
  while (it.last->next && addr_less(it.last->next->low, high)) it.last = it.last->next;
  it.cur = direction == LOC_UPWARD ? it.first : it.last;
  return it;
}

// free_map_iter_open over the entry's ranges in address order.
inline free_map_iter free_map_iter_open(const free_map_entry *entry, int direction, bitaddr low,
                                        bitaddr high) {
  free_map_iter it{entry, 0, 0, 0, true, direction};
  const std::vector<free_map_range *> &v = entry->ranges;
  u32 n = static_cast<u32>(v.size()), first = 0;
  while (first < n && !addr_less(low, v[first]->high)) first++;
  if (first == n) return it;
  u32 last = first;
  while (last + 1 < n && addr_less(v[last + 1]->low, high)) last++;
  it.first = first;
  it.last = last;
  it.next = direction == LOC_UPWARD ? first : last;
  it.done = false;
  return it;
}

inline u64 image_start(const memory_graph_window *w) {
  return w->targets.empty() ? w->low : w->targets[0].offset;
}

// memory_graph_window_bounds over every window of the node. Downward (0): forward
// from the first window, the first whose image reaches v (a bound in a hole
// moving up to the next window's image) gives v's place. Upward: the last
// window whose image starts below v gives v's place, cut at its high; else
// the first window's low.
inline bitaddr window_bounds(const memory_graph_node *node, int direction, bitaddr v) {
  bitaddr r = v;
  if (direction == 0) {
    for (const memory_graph_window *w : node->windows) {
      u64 start = image_start(w);
      if (start > v.count) v.count = start;
      r = addr_range_size(start, v, w->low, node->mau);
      if (r.count <= w->high) break;
    }
    return r;
  }
  if (node->windows.empty()) return r;
  for (size_t i = node->windows.size(); i-- > 0;) {
    const memory_graph_window *w = node->windows[i];
    u64 start = image_start(w);
    if (!addr_less(addr_make(start, v.mau), v)) continue;
    r = addr_range_size(start, v, w->low, node->mau);
    return addr_less(addr_make(w->high, node->mau), r) ? addr_make(w->high, node->mau) : r;
  }
  return addr_make(node->windows.front()->low, node->mau);
}

}  // namespace walk
