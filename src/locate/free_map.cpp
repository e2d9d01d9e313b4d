/*
 * Free-space map: for every amode and space of one memory graph, the ranges
 * of its addresses that lead to memory, each with its groups of parallel
 * chips and the chip addresses they cover. Ranges ascend and, after
 * coalescing, none ends where the next begins. Offsets inside a range count
 * in units of its total width (the first group's); a group's start is such
 * an offset. Each group keeps its own width, through which offsets become
 * chip addresses. The map never changes once built: occupation lives in the
 * chips' range records.
 */
#include "locate/free_map.h"

#include <algorithm>

// n units of from_mau bits counted in units of to_mau bits (rounded down).
static u64 scale(u64 n, i32 from_mau, i32 to_mau) {
  return addr_convert_mau(addr_make(n, from_mau), to_mau).count;
}

// ---- building ----

static free_map_range *range_of_window(const memory_graph_window *w, i32 node_mau) {
  i32 width = 0;
  for (const memory_graph_target &t : w->targets) width += t.mau;
  free_map_group g{addr_make(0, width), width, MEM_KIND_ANY, {}, {}};
  for (const memory_graph_target &t : w->targets) {
    if (!t.node->chip) continue;
    u64 length = scale(w->high - w->low, node_mau, width);  // alike in every parallel chip
    g.spans.push_back(
        {addr_make(t.offset, t.mau), addr_make(addr_end(t.offset, length), t.mau), t.node->chip});
  }
  if (g.spans.empty()) return nullptr;
  g.kind = g.spans.front().chip->kind;
  g.seam_overlap = addr_make(0, g.spans.front().chip->mau);
  return new free_map_range{
      addr_make(w->low, node_mau), addr_make(w->high, node_mau), node_mau, width, {g}, {}, true};
}

// The longest stretch that a span of a and a span of b cover on one chip.
static void note_seam(free_map_group *a, const free_map_group *b) {
  for (const free_map_span &sa : a->spans)
    for (const free_map_span &sb : b->spans) {
      bitaddr lo, hi;
      if (sa.chip != sb.chip || !addr_clip(sa.low, sa.high, sb.low, sb.high, &lo, &hi)) continue;
      bitaddr length = addr_sub(hi, lo);
      if (addr_less(a->seam_overlap, length)) a->seam_overlap = length;
    }
}

// Appends b's groups to a, whose high becomes b's.
static void merge_range(free_map_range *a, const free_map_range *b) {
  bitaddr a_length = addr_convert_mau(addr_sub(a->high, a->low), a->total_width);
  size_t seam = a->groups.size() - 1;
  a->high = b->high;
  for (free_map_group g : b->groups) {
    g.start = addr_add(a_length, addr_convert_mau(g.start, a->total_width));
    a->groups.push_back(g);
  }
  note_seam(&a->groups[seam], &a->groups[seam + 1]);
  const bitaddr &overlap = a->groups[seam].seam_overlap;
  if (overlap.count || overlap.bits) a->seamless = false;
}

static void coalesce(free_map_entry *e) {
  std::vector<free_map_range *> kept;
  for (free_map_range *r : e->ranges) {
    if (!kept.empty() && addr_equal(kept.back()->high, r->low)) {
      merge_range(kept.back(), r);
      delete r;
    } else {
      kept.push_back(r);
    }
  }
  e->ranges.swap(kept);
}

static int cmp_u32(u32 a, u32 b) { return a < b ? -1 : a > b ? 1 : 0; }
static int cmp_amode(const void *key, const void *item) {
  return cmp_u32(*static_cast<const u32 *>(key), static_cast<const free_map_entry *>(item)->amode->number);
}
static int cmp_space(const void *key, const void *item) {
  return cmp_u32(*static_cast<const u32 *>(key), static_cast<const free_map_entry *>(item)->space->number);
}
static int cmp_node(const void *key, const void *item) {
  return cmp_u32(*static_cast<const u32 *>(key), static_cast<const free_map_entry *>(item)->node->number);
}

// Inserting compares two entries by the key that the lookup passes alone.
template <int (*C)(const void *, const void *), u32 (*K)(const free_map_entry *)>
static int cmp_entries(const void *a, const void *b) {
  u32 k = K(static_cast<const free_map_entry *>(a));
  return C(&k, b);
}
static u32 amode_key(const free_map_entry *e) { return e->amode->number; }
static u32 space_key(const free_map_entry *e) { return e->space->number; }
static u32 node_key(const free_map_entry *e) { return e->node->number; }

static void add_entry(free_map *map, memory_graph_node *node,
                      const std::vector<memory_graph_window *> &windows, amode_entry *amode,
                      space_entry *space) {
  free_map_entry *e = new free_map_entry{amode, space, node, {}, {}};
  for (const memory_graph_window *w : windows)
    if (free_map_range *r = range_of_window(w, node->mau)) e->ranges.push_back(r);
  coalesce(e);
  map->entries.push_back(e);
  if (amode) map->by_amode = avl_insert(map->by_amode, e, cmp_entries<cmp_amode, amode_key>);
  if (space) map->by_space = avl_insert(map->by_space, e, cmp_entries<cmp_space, space_key>);
  map->by_node = avl_insert(map->by_node, e, cmp_entries<cmp_node, node_key>);
}

// ---- room index ----

static void room_make(free_map_room *t, size_t n) {
  size_t leaves = 1;
  while (leaves < n) leaves *= 2;
  t->assign(2 * leaves, 0);
}

static void room_set(free_map_room *t, size_t i, u8 bits) {
  size_t x = t->size() / 2 + i;
  (*t)[x] = bits;
  for (x /= 2; x >= 1; x /= 2) (*t)[x] = u8((*t)[2 * x] | (*t)[2 * x + 1]);
}

static u8 room_root(const free_map_room &t) { return t.size() > 1 ? t[1] : 0; }

// The first leaf at or after i (upward) or at or before i (downward) that
// holds one of the wanted bits; -1 when none.
static i64 room_find(const free_map_room &t, i64 i, bool up, u8 wanted) {
  size_t leaves = t.size() / 2;
  if (i < 0 || u64(i) >= leaves) return -1;
  size_t x = leaves + size_t(i);
  if (!(t[x] & wanted)) {
    for (;; x /= 2) {  // up to the first node whose sibling on that side has one
      if (x == 1) return -1;
      size_t sibling = up ? x + 1 : x - 1;
      if ((up ? x % 2 == 0 : x % 2 == 1) && (t[sibling] & wanted)) {
        x = sibling;
        break;
      }
    }
    while (x < leaves) {
      size_t first = up ? 2 * x : 2 * x + 1, second = up ? 2 * x + 1 : 2 * x;
      x = (t[first] & wanted) ? first : second;
    }
  }
  return i64(x - leaves);
}

static u8 wanted_kinds(int kind) {
  return kind == MEM_KIND_ANY ? u8(0xFF) : u8(1u << MEM_KIND_ANY | 1u << (kind & 7));
}

// The group's kind as a bit when its first chip has a free record in its span.
static u8 group_room(const free_map_group &g) {
  const free_map_span &span = g.spans.front();
  free_stretch s;
  bool room = stretch_first_reaching(&span.chip->free, span.low, &s) && !addr_less(span.high, s.low);
  return room ? u8(1u << (g.kind & 7)) : u8(0);
}

// A change of [low, high) in a chip: the groups whose first span meets it
// are looked at again.
static void chip_changed(void *context, chip_entry *, bitaddr low, bitaddr high) {
  const free_map_chip_watch &w = *static_cast<const free_map_chip_watch *>(context);
  auto after =
      std::upper_bound(w.by_low.begin(), w.by_low.end(), high,
                       [](const bitaddr &h, const free_map_watch &x) { return addr_less(h, x.low); });
  for (size_t k = size_t(after - w.by_low.begin()); k-- > 0 && !addr_less(w.reach[k], low);) {
    const free_map_watch &x = w.by_low[k];
    if (addr_less(x.high, low)) continue;
    free_map_range *r = x.entry->ranges[x.range];
    u8 bits = group_room(r->groups[x.group]);
    if (r->room[r->room.size() / 2 + x.group] == bits) continue;
    room_set(&r->room, x.group, bits);
    room_set(&x.entry->room, x.range, room_root(r->room));
  }
}

// An entry of a few groups has no room index: a search tries each of them,
// which costs less than keeping the index on every change of their chips.
static bool room_pays(const free_map_entry *e) {
  size_t groups = 0;
  for (const free_map_range *r : e->ranges) groups += r->groups.size();
  return groups > 8;
}

static void make_room_index(free_map *map) {
  for (free_map_entry *e : map->entries) {
    if (!room_pays(e)) continue;
    room_make(&e->room, e->ranges.size());
    for (u32 ri = 0; ri < e->ranges.size(); ri++) {
      free_map_range *r = e->ranges[ri];
      room_make(&r->room, r->groups.size());
      for (u32 gi = 0; gi < r->groups.size(); gi++) {
        const free_map_group &g = r->groups[gi];
        room_set(&r->room, gi, group_room(g));
        const free_map_span &span = g.spans.front();
        map->watched[span.chip].by_low.push_back({e, ri, gi, span.low, span.high});
      }
      room_set(&e->room, ri, room_root(r->room));
    }
  }
  for (auto &[chip, w] : map->watched) {
    std::stable_sort(w.by_low.begin(), w.by_low.end(), [](const free_map_watch &a, const free_map_watch &b) {
      return addr_less(a.low, b.low);
    });
    for (const free_map_watch &x : w.by_low)
      w.reach.push_back(w.reach.empty() || addr_less(w.reach.back(), x.high) ? x.high : w.reach.back());
    chip->changed = chip_changed;
    chip->changed_context = &w;
  }
}

free_map *free_map_create(memory_graph *graph) {
  free_map *map = new free_map{graph, {}, nullptr, nullptr, nullptr, {}};
  for (u32 i = 0; i < memory_graph_amode_count(graph); i++) {
    amode_entry *a = memory_graph_amode(graph, i);
    add_entry(map, memory_graph_amode_node(graph, a), memory_graph_amode_node(graph, a)->resolved, a,
              nullptr);
  }
  for (u32 i = 0; i < memory_graph_space_count(graph); i++) {
    space_entry *s = memory_graph_space(graph, i);
    add_entry(map, memory_graph_space_node(graph, s), memory_graph_space_node(graph, s)->windows, nullptr, s);
  }
  make_room_index(map);
  return map;
}

void free_map_destroy(free_map *map) {
  if (!map) return;
  for (auto &[chip, w] : map->watched)
    if (chip->changed_context == &w) {
      chip->changed = nullptr;
      chip->changed_context = nullptr;
    }
  map->by_amode = avl_free(map->by_amode, nullptr);
  map->by_space = avl_free(map->by_space, nullptr);
  map->by_node = avl_free(map->by_node, nullptr);
  for (free_map_entry *e : map->entries) {
    for (free_map_range *r : e->ranges) delete r;
    delete e;
  }
  delete map;
}

free_map_entry *free_map_entry_by_amode(const free_map *map, const amode_entry *e) {
  return map && e ? static_cast<free_map_entry *>(avl_find(map->by_amode, &e->number, cmp_amode)) : nullptr;
}
free_map_entry *free_map_entry_by_space(const free_map *map, const space_entry *e) {
  return map && e ? static_cast<free_map_entry *>(avl_find(map->by_space, &e->number, cmp_space)) : nullptr;
}
free_map_entry *free_map_entry_by_node(const free_map *map, const memory_graph_node *n) {
  return map && n ? static_cast<free_map_entry *>(avl_find(map->by_node, &n->number, cmp_node)) : nullptr;
}

// ---- iterators ----

free_map_iter free_map_iter_open(const free_map_entry *entry, int direction, bitaddr low, bitaddr high) {
  free_map_iter it{entry, 0, 0, 0, true, direction};
  const std::vector<free_map_range *> &v = entry->ranges;
  u32 n = static_cast<u32>(v.size());
  auto ends_above = [&](const free_map_range *r) { return !addr_less(low, r->high); };
  u32 first = static_cast<u32>(std::partition_point(v.begin(), v.end(), ends_above) - v.begin());
  if (first == n) return it;
  auto starts_below = [&](const free_map_range *r) { return addr_less(r->low, high); };
  u32 last = static_cast<u32>(std::partition_point(v.begin(), v.end(), starts_below) - v.begin());
  last = last > first ? last - 1 : first;
  it.first = first;
  it.last = last;
  it.next = direction == LOC_UPWARD ? first : last;
  it.done = false;
  return it;
}

free_map_range *free_map_iter_next(free_map_iter *it) {
  if (it->done) return nullptr;
  free_map_range *r = it->entry->ranges[it->next];
  bool upward = it->direction == LOC_UPWARD;
  if (it->next == (upward ? it->last : it->first))
    it->done = true;
  else
    it->next += upward ? 1 : -1;
  return r;
}

free_map_range *free_map_iter_next_room(free_map_iter *it, int kind) {
  if (it->entry->room.empty()) return free_map_iter_next(it);
  if (it->done) return nullptr;
  bool upward = it->direction == LOC_UPWARD;
  i64 at = room_find(it->entry->room, it->next, upward, wanted_kinds(kind));
  if (at < 0 || (upward ? at > i64(it->last) : at < i64(it->first))) {
    it->done = true;
    return nullptr;
  }
  it->next = u32(at);
  return free_map_iter_next(it);
}

free_map_group_iter free_map_group_iter_open(free_map_range *range, int direction) {
  i64 last = static_cast<i64>(range->groups.size()) - 1;
  return free_map_group_iter{range, direction, direction == LOC_UPWARD ? 0 : last};
}

bitaddr free_map_group_end(const free_map_range *range, u32 i) {
  if (i + 1 < range->groups.size()) return range->groups[i + 1].start;
  return addr_convert_mau(addr_sub(range->high, range->low), range->total_width);
}

void free_map_group_iter_seek(free_map_group_iter *it, bitaddr low, bitaddr high) {
  const free_map_range *r = it->range;
  u32 n = static_cast<u32>(r->groups.size());
  if (it->direction == LOC_UPWARD) {
    u32 lo = 0, hi = n;  // the first group whose end reaches low
    while (lo < hi) {
      u32 mid = lo + (hi - lo) / 2;
      if (addr_less(free_map_group_end(r, mid), low))
        lo = mid + 1;
      else
        hi = mid;
    }
    it->cur = lo;
  } else {
    auto starts_at_or_below = [&](const free_map_group &g) { return !addr_less(high, g.start); };
    it->cur =
        (std::partition_point(r->groups.begin(), r->groups.end(), starts_at_or_below) - r->groups.begin()) -
        1;
  }
}

free_map_group *free_map_group_iter_current(const free_map_group_iter *it) {
  if (it->cur < 0 || it->cur >= static_cast<i64>(it->range->groups.size())) return nullptr;
  return &it->range->groups[static_cast<size_t>(it->cur)];
}

free_map_group *free_map_group_iter_next(free_map_group_iter *it) {
  it->cur += it->direction == LOC_UPWARD ? 1 : -1;
  return free_map_group_iter_current(it);
}

void free_map_group_iter_back(free_map_group_iter *it) { it->cur -= it->direction == LOC_UPWARD ? 1 : -1; }

free_map_group *free_map_group_iter_seek_room(free_map_group_iter *it, int kind) {
  if (!free_map_group_iter_current(it) || it->range->room.empty()) return free_map_group_iter_current(it);
  bool upward = it->direction == LOC_UPWARD;
  i64 at = room_find(it->range->room, it->cur, upward, wanted_kinds(kind));
  it->cur = at >= 0 ? at : upward ? i64(it->range->groups.size()) : -1;
  return free_map_group_iter_current(it);
}

// ---- conversions ----

bitaddr free_map_to_chip(const free_map_range *range, bitaddr address) {
  return addr_convert_mau(addr_sub(address, range->low), range->total_width);
}

bitaddr free_map_from_chip(const free_map_range *range, bitaddr offset) {
  return addr_add(addr_convert_mau(offset, range->mau), range->low);
}

// A position in units of the group's width as the same position in one of
// its chips: converted for a single chip; parallel chips address alike, so
// only a bit rest is scaled to the chip's MAU.
static bitaddr group_to_chip(const free_map_group *g, bitaddr d, i32 chip_mau) {
  if (g->spans.size() == 1) return addr_convert_mau(d, chip_mau);
  return bitaddr{d.count, static_cast<i32>(static_cast<i64>(d.bits) * chip_mau / addr_mau(g->width)),
                 chip_mau};
}

static bitaddr chip_to_group(const free_map_group *g, bitaddr d) {
  if (g->spans.size() == 1) return addr_convert_mau(d, g->width);
  return bitaddr{d.count, static_cast<i32>(static_cast<i64>(d.bits) * g->width / addr_mau(d.mau)), g->width};
}

bitaddr free_map_to_parallel_chip(const free_map_group *group, u32 i, bitaddr offset) {
  const free_map_span &span = group->spans[i];
  bitaddr d = addr_convert_mau(addr_sub(offset, group->start), group->width);
  return addr_add(group_to_chip(group, d, span.low.mau), span.low);
}

bitaddr free_map_from_parallel_chip(const free_map_group *group, u32 i, bitaddr chip_address) {
  const free_map_span &span = group->spans[i];
  bitaddr d = chip_to_group(group, addr_sub(chip_address, span.low));
  return addr_add(addr_convert_mau(d, group->start.mau), group->start);
}
