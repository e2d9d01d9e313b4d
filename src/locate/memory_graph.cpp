/*
 * Memory graph. Nodes are addressing modes, spaces and chips; a window maps
 * [low, high) of its owning node onto one target node at an offset, or onto
 * several parallel chips at once. A node's own windows ascend without
 * overlapping. Resolution follows every amode window down to chip windows,
 * so that a search in amode addresses knows the chips behind each part.
 *
 * Parallel chips: a window with several targets covers the sum of their
 * capacities, and one offset reaches the same address in each, so a length
 * of the window scales into each target by the sum of the targets' MAUs.
 */
#include "locate/memory_graph.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "description/qor_flat.h"
#include "description/qor_model.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "support/check.h"

#define QD_FILE "memory_graph"
#define MEMORY_GRAPH_CHECK(c) CHECK_IN(c, QD_FILE)

static void copy_name(char (&dst)[80], const char *src) {
  std::strncpy(dst, src ? src : "", sizeof dst - 1);
  dst[sizeof dst - 1] = 0;
}

// ---- sets ----

amode_entry *amode_entry_new(const char *name, i32 mau, qor_amode *amode, u32 number, i64 total,
                             i32 space_mau) {
  amode_entry *e = new amode_entry{};
  copy_name(e->name, name);
  e->mau = addr_mau(mau);
  e->amode = amode;
  e->number = number;
  e->total = total;
  e->space_mau = space_mau ? space_mau : 8;
  return e;
}

void amode_set_free(amode_set *set) {
  if (!set) return;
  for (amode_entry *e : set->entries) delete e;
  delete set;
}

// Entries ordered by name, then creation number: the description finds its
// modes and chips by name, so the record looked for is among the entries of
// its name (the first of them, but for a mode of a repeated name).
template <class E> static void sort_by_name(std::vector<E *> &v) {
  std::sort(v.begin(), v.end(), [](const E *a, const E *b) {
    int c = std::strcmp(a->name, b->name);
    return c != 0 ? c < 0 : a->number < b->number;
  });
}

template <class E, class R>
static E *find_by_name(const std::vector<E *> &v, const char *name, R *E::*field, const R *record) {
  auto it = std::lower_bound(v.begin(), v.end(), name,
                             [](const E *e, const char *n) { return std::strcmp(e->name, n) < 0; });
  for (; it != v.end() && std::strcmp((*it)->name, name) == 0; ++it)
    if ((*it)->*field == record) return *it;
  return nullptr;
}

amode_set *amode_set_create() {
  amode_set *set = new amode_set{};
  for (qor_amode *m = qor_first_amode(); m; m = qor_next_amode(m)) {
    I3E_NUMBER total;
    qor_amode_size(m, &total);
    set->entries.push_back(amode_entry_new(qor_amode_name(m), qor_amode_mau(m), m, u32(set->entries.size()),
                                           qor_num_value(&total), qor_amode_space_mau(m)));
  }
  set->by_name = set->entries;
  sort_by_name(set->by_name);
  // a mode is found among the entries of its name (none for a name longer
  // than an entry holds); each section asks, so the answers are kept by mode
  for (const amode_entry *e : set->entries)
    if (amode_entry *found =
            find_by_name(set->by_name, qor_amode_name(e->amode), &amode_entry::amode, e->amode))
      set->by_mode.emplace(e->amode, found);
  return set;
}

amode_entry *amode_set_find(const amode_set *set, const qor_amode *amode) {
  if (!set || !amode) return nullptr;
  auto at = set->by_mode.find(amode);
  return at == set->by_mode.end() ? nullptr : at->second;
}

i32 amode_entry_space_mau(const amode_entry *e) { return e->space_mau; }

int amode_entry_compare(const amode_entry *a, const amode_entry *b) {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  return a->total < b->total ? -1 : a->total > b->total ? 1 : 0;
}

space_entry *space_entry_new(const char *name, qor_space *space, i32 mau, u32 number) {
  space_entry *e = new space_entry{};
  copy_name(e->name, name);
  e->space = space;
  e->mau = addr_mau(mau);
  e->number = number;
  return e;
}

// ---- nodes and windows ----

static u32 node_key(const memory_graph_node *n) {
  return n->kind == MEMORY_GRAPH_AMODE   ? n->amode->number
         : n->kind == MEMORY_GRAPH_SPACE ? n->space->number
                                         : n->chip->number;
}
static int cmp_node(const void *key, const void *item) {
  u32 k = *static_cast<const u32 *>(key), n = node_key(static_cast<const memory_graph_node *>(item));
  return k < n ? -1 : k > n ? 1 : 0;
}

static int cmp_nodes(const void *a, const void *b) {
  u32 k = node_key(static_cast<const memory_graph_node *>(a));
  return cmp_node(&k, b);
}

static memory_graph_node *add_node(const memory_graph *g, int kind, i32 mau) {
  memory_graph_node *n = new memory_graph_node{};
  n->kind = kind;
  n->mau = addr_mau(mau);
  n->number = static_cast<u32>(g->nodes.size());
  return n;
}

static memory_graph_node *index_node(memory_graph *g, AVL_NODE **index, memory_graph_node *n) {
  g->nodes.push_back(n);
  *index = avl_insert(*index, n, cmp_nodes);
  return n;
}

memory_graph *memory_graph_new() { return new memory_graph{}; }

memory_graph_node *memory_graph_add_amode(memory_graph *g, amode_entry *e) {
  if (memory_graph_amode_node(g, e)) return memory_graph_amode_node(g, e);
  g->amodes.push_back(e);
  memory_graph_node *n = add_node(g, MEMORY_GRAPH_AMODE, e->mau);
  n->amode = e;
  return index_node(g, &g->amode_nodes, n);
}

memory_graph_node *memory_graph_add_space(memory_graph *g, space_entry *e) {
  g->spaces.push_back(e);
  memory_graph_node *n = add_node(g, MEMORY_GRAPH_SPACE, e->mau);
  n->space = e;
  return index_node(g, &g->space_nodes, n);
}

memory_graph_node *memory_graph_add_chip(memory_graph *g, chip_entry *e) {
  g->chips.push_back(e);
  memory_graph_node *n = add_node(g, MEMORY_GRAPH_CHIP, e->mau);
  n->chip = e;
  index_node(g, &g->chip_nodes, n);
  memory_graph_add_mapping(n, 0, e->size, nullptr, 0);  // the chip onto itself
  return n;
}

static void add_target(memory_graph_window *w, memory_graph_node *target, u64 offset) {
  w->targets.push_back({target, target->mau, offset});
  target->incoming.push_back(w);
}

void memory_graph_add_mapping(memory_graph_node *node, u64 low, u64 high, memory_graph_node *target,
                              u64 offset) {
  u64 cursor = low;
  // The windows ascend without overlapping: one of them at most starts at low.
  auto at = std::lower_bound(node->windows.begin(), node->windows.end(), low,
                             [](const memory_graph_window *w, u64 l) { return w->low < l; });
  if (at != node->windows.end() && (*at)->low == low &&
      (*at)->high == high) {  // a parallel target of that window
    if (target) add_target(*at, target, offset);
    cursor = high;
  }
  if (cursor >= high) return;
  // Ranges come in ascending order: a new window lies above every window.
  MEMORY_GRAPH_CHECK(node->windows.empty() || node->windows.back()->high <= cursor);
  memory_graph_window *w = new memory_graph_window{node, cursor, high, {}};
  node->windows.push_back(w);
  if (target) add_target(w, target, offset);
}

memory_graph_node *memory_graph_amode_node(const memory_graph *g, const amode_entry *e) {
  return e ? static_cast<memory_graph_node *>(avl_find(g->amode_nodes, &e->number, cmp_node)) : nullptr;
}
memory_graph_node *memory_graph_space_node(const memory_graph *g, const space_entry *e) {
  return e ? static_cast<memory_graph_node *>(avl_find(g->space_nodes, &e->number, cmp_node)) : nullptr;
}
memory_graph_node *memory_graph_find_chip(const memory_graph *g, const chip_entry *e) {
  return e ? static_cast<memory_graph_node *>(avl_find(g->chip_nodes, &e->number, cmp_node)) : nullptr;
}

u32 memory_graph_amode_count(const memory_graph *g) { return static_cast<u32>(g->amodes.size()); }
amode_entry *memory_graph_amode(const memory_graph *g, u32 i) {
  return i < g->amodes.size() ? g->amodes[i] : nullptr;
}
u32 memory_graph_space_count(const memory_graph *g) { return static_cast<u32>(g->spaces.size()); }
space_entry *memory_graph_space(const memory_graph *g, u32 i) {
  return i < g->spaces.size() ? g->spaces[i] : nullptr;
}

// ---- resolution ----

// Bits per address of a window's targets together: what one step of the
// shared offset holds.
static i32 targets_width(const std::vector<memory_graph_target> &targets) {
  i32 width = 0;
  for (const memory_graph_target &t : targets) width += t.mau;
  return width;
}

// n units of from_mau bits counted in units of to_mau bits (rounded down).
static u64 scale(u64 n, i32 from_mau, i32 to_mau) {
  return addr_convert_mau(addr_make(n, from_mau), to_mau).count;
}

// How a window x of a target lies against the image [il, ih) of a window in it.
enum image_class { BELOW = 0, STARTS_BELOW = 1, INSIDE = 2, AROUND = 3, ENDS_ABOVE = 4, ABOVE = 5 };
static image_class classify(const memory_graph_window *x, u64 il, u64 ih) {
  if (x->high <= il) return BELOW;
  if (x->low >= ih) return ABOVE;
  if (x->low < il) return x->high <= ih ? STARTS_BELOW : AROUND;
  return x->high <= ih ? INSIDE : ENDS_ABOVE;
}

// What each window of a mode or space resolves to, made once: the windows of
// a node are resolved after those of the nodes they lead into, so no
// resolution goes deeper than one level however long the chain of modes.
using resolved_windows = std::unordered_map<const memory_graph_window *, std::vector<memory_graph_window *>>;

static void resolve_window(const memory_graph_window *w, std::vector<memory_graph_window *> &out,
                           resolved_windows &done);

// The resolved windows of target t's node that meet w's image there, carried
// back into w's owner's addresses.
static void resolve_through(const memory_graph_window *w, const memory_graph_target &t, i32 width,
                            std::vector<memory_graph_window *> &out, resolved_windows &done) {
  memory_graph_node *owner = w->owner;
  u64 length = scale(w->high - w->low, owner->mau, width);
  u64 il = t.offset, ih = addr_end(t.offset, length);
  std::vector<memory_graph_window *> below;
  const std::vector<memory_graph_window *> &xs = t.node->windows;
  auto first =
      std::partition_point(xs.begin(), xs.end(), [&](const memory_graph_window *x) { return x->high <= il; });
  for (auto it = first; it != xs.end(); ++it) {
    const memory_graph_window *x = *it;
    image_class c = classify(x, il, ih);
    if (c == BELOW) continue;
    if (c == ABOVE) break;
    resolve_window(x, below, done);
    if (c == AROUND || c == ENDS_ABOVE) break;
  }
  for (memory_graph_window *y : below) {
    if (y->high > il && y->low < ih) {
      memory_graph_window *n = new memory_graph_window{owner, w->low, w->high, y->targets};
      if (y->low > il) n->low = w->low + scale(y->low - il, width, owner->mau);
      if (y->low < il) {
        i32 y_width = targets_width(y->targets);
        for (memory_graph_target &deep : n->targets) deep.offset += scale(il - y->low, t.node->mau, y_width);
      }
      if (y->high < ih) n->high = w->high - scale(ih - y->high, width, owner->mau);
      out.push_back(n);
    }
    delete y;
  }
}

// What window w of a mode or space resolves to, made on first asking.
static const std::vector<memory_graph_window *> &resolved_of(const memory_graph_window *w,
                                                             resolved_windows &done) {
  auto [at, made] = done.try_emplace(w);
  std::vector<memory_graph_window *> &out = at->second;
  if (!made) return out;
  i32 width = targets_width(w->targets);
  for (size_t i = 0; i < w->targets.size(); i++) {
    if (i == 0) {
      resolve_through(w, w->targets[i], width, out, done);
      continue;
    }
    // Parallel targets join the last window made from the first target.
    std::vector<memory_graph_window *> more;
    resolve_through(w, w->targets[i], width, more, done);
    for (memory_graph_window *n : more) {
      if (!out.empty()) {
        std::vector<memory_graph_target> &joined = out.back()->targets;
        joined.insert(joined.end(), n->targets.begin(), n->targets.end());
      }
      delete n;
    }
  }
  return done.at(w);
}

static void resolve_window(const memory_graph_window *w, std::vector<memory_graph_window *> &out,
                           resolved_windows &done) {
  if (w->owner->kind == MEMORY_GRAPH_CHIP) {
    memory_graph_window *n = new memory_graph_window{w->owner, w->low, w->high, {}};
    n->targets.push_back({w->owner, w->owner->mau, w->low});
    out.push_back(n);
    return;
  }
  for (const memory_graph_window *n : resolved_of(w, done)) out.push_back(new memory_graph_window(*n));
}

// The offset of the window's first target; a window without targets maps onto itself.
static u64 image_start(const memory_graph_window *w) {
  return w->targets.empty() ? w->low : w->targets[0].offset;
}

// The smallest bound, in MAUs of mau bits, that a forward walk carries past
// w: its translation lies beyond w's high.
static bitaddr first_bound_past(const memory_graph_window *w, i32 node_mau, i32 mau) {
  bitaddr past = addr_convert_mau(addr_make(w->high - w->low + 1, node_mau), mau);
  return addr_add(past, addr_make(image_start(w), mau));
}

static void index_bounds(memory_graph_node *node) {
  const std::vector<memory_graph_window *> &ws = node->windows;
  if (ws.empty()) return;
  node->bounds_mau = ws[0]->targets.empty() ? node->mau : ws[0]->targets[0].mau;
  node->passed_below.resize(ws.size());
  node->start_from.resize(ws.size());
  for (size_t i = 0; i < ws.size(); i++) {
    bitaddr past = first_bound_past(ws[i], node->mau, node->bounds_mau);
    node->passed_below[i] =
        i > 0 && addr_less(past, node->passed_below[i - 1]) ? node->passed_below[i - 1] : past;
  }
  for (size_t i = ws.size(); i-- > 0;) {
    bitaddr start = addr_make(image_start(ws[i]), node->bounds_mau);
    node->start_from[i] =
        i + 1 < ws.size() && addr_less(node->start_from[i + 1], start) ? node->start_from[i + 1] : start;
  }
}

// The nodes each after every node its windows lead into (depth first, on a
// stack of its own).
static std::vector<memory_graph_node *> targets_first(const memory_graph *g) {
  struct step {
    memory_graph_node *node;
    size_t window, target;  // the next target to go into
  };
  std::vector<memory_graph_node *> order;
  std::unordered_set<const memory_graph_node *> seen;
  for (memory_graph_node *start : g->nodes) {
    if (!seen.insert(start).second) continue;
    std::vector<step> stack{{start, 0, 0}};
    while (!stack.empty()) {
      step &s = stack.back();
      if (s.window == s.node->windows.size()) {
        order.push_back(s.node);
        stack.pop_back();
        continue;
      }
      const std::vector<memory_graph_target> &targets = s.node->windows[s.window]->targets;
      if (s.target == targets.size()) {
        s.window++;
        s.target = 0;
        continue;
      }
      memory_graph_node *t = targets[s.target++].node;
      if (seen.insert(t).second) stack.push_back({t, 0, 0});
    }
  }
  return order;
}

void memory_graph_resolve(memory_graph *g) {
  resolved_windows done;
  for (const memory_graph_node *n : targets_first(g))
    if (n->kind != MEMORY_GRAPH_CHIP)
      for (const memory_graph_window *w : n->windows) resolved_of(w, done);
  for (memory_graph_node *n : g->nodes) {
    index_bounds(n);
    if (n->kind != MEMORY_GRAPH_AMODE) continue;
    for (const memory_graph_window *w : n->windows) resolve_window(w, n->resolved, done);
  }
  for (auto &[w, made] : done)
    for (memory_graph_window *x : made) delete x;
}

// ---- translations ----

static const memory_graph_window *window_holding(const memory_graph_node *node, u64 a) {
  auto it = std::upper_bound(node->windows.begin(), node->windows.end(), a,
                             [](u64 v, const memory_graph_window *w) { return v < w->low; });
  if (it == node->windows.begin()) return nullptr;
  const memory_graph_window *w = *(it - 1);
  return a < w->high ? w : nullptr;
}

int memory_graph_map_address(const memory_graph_node *node, bitaddr a, bitaddr *out) {
  *out = a;
  const memory_graph_window *w = window_holding(node, a.count);
  if (!w) return 0;
  if (!w->targets.empty()) *out = addr_range_size(w->low, a, w->targets[0].offset, w->targets[0].mau);
  return 1;
}

// Forward from window first: the first window whose image reaches v (a
// bound in a hole moving up to the next window's image) gives v's place.
static bitaddr bound_forward(const memory_graph_node *node, size_t first, bitaddr v) {
  bitaddr r = v;
  for (size_t i = first; i < node->windows.size(); i++) {
    const memory_graph_window *w = node->windows[i];
    u64 start = image_start(w);
    if (start > v.count) v.count = start;
    r = addr_range_size(start, v, w->low, node->mau);
    if (r.count <= w->high) break;
  }
  return r;
}

// Backward: the last window whose image starts below v gives v's place,
// cut at its high; else the first window's low.
static bitaddr bound_backward(const memory_graph_node *node, size_t count, bitaddr v) {
  for (size_t i = count; i-- > 0;) {
    const memory_graph_window *w = node->windows[i];
    u64 start = image_start(w);
    if (!addr_less(addr_make(start, v.mau), v)) continue;
    bitaddr r = addr_range_size(start, v, w->low, node->mau);
    return addr_less(addr_make(w->high, node->mau), r) ? addr_make(w->high, node->mau) : r;
  }
  return addr_make(node->windows.front()->low, node->mau);
}

bitaddr memory_graph_window_bounds(const memory_graph_node *node, int direction, bitaddr v, bitaddr *out) {
  const std::vector<bitaddr> &passed = node->passed_below, &starts = node->start_from;
  bool indexed = !passed.empty();
  bitaddr r = v;
  if (direction == 0) {
    // Every window up to the first whose key lies above v is passed by the walk.
    size_t first = indexed && v.mau == node->bounds_mau
                       ? std::partition_point(passed.begin(), passed.end(),
                                              [&](bitaddr k) { return !addr_less(v, k); }) -
                             passed.begin()
                       : 0;
    if (first == node->windows.size() && first > 0) first--;
    r = bound_forward(node, first, v);
  } else if (!node->windows.empty()) {
    // The last window whose image starts below v is the last whose key does.
    size_t count = indexed ? std::partition_point(starts.begin(), starts.end(),
                                                  [&](bitaddr k) { return addr_less(k, v); }) -
                                 starts.begin()
                           : node->windows.size();
    r = bound_backward(node, count, v);
  }
  if (out) *out = r;
  return r;
}

// ---- the graph of the description ----

static u64 value(const I3E_NUMBER &n) { return static_cast<u64>(qor_num_value(&n)); }

// The chip's memory kind from its attribute value, taken whole.
static int chip_kind(u16 attr) {
  return attr == QOR_ATTR_W ? MEM_KIND_WRITABLE : attr == QOR_ATTR_R ? MEM_KIND_READ_ONLY : MEM_KIND_OTHER;
}

namespace {
struct description_graph {
  memory_graph *g;
  std::vector<chip_entry *> chips_by_name;  // ordered by name, then creation number
  std::unordered_map<const qor_bus *, int> rows;  // bus_rows of each bus asked
};
}  // namespace

static memory_graph_node *chip_node(const description_graph &d, const qor_chip *c) {
  return memory_graph_find_chip(d.g, find_by_name(d.chips_by_name, qor_chip_name(c), &chip_entry::chip, c));
}

static memory_graph_node *space_node_of(const memory_graph *g, const qor_space *s) {
  u16 i = qor_space_index(s);
  return s && i < g->spaces.size() && g->spaces[i]->space == s ? memory_graph_space_node(g, g->spaces[i])
                                                               : nullptr;
}

// A mode's windows: each mapping onto a mode or a space.
static void amode_windows(const description_graph &d, memory_graph_node *node) {
  for (const qor_mapping *i = qor_amode_mappings(node->amode->amode); i; i = qor_next_mapping(i)) {
    u32 kind = qor_mapping_kind(i);
    memory_graph_node *target = nullptr;
    if (kind == QOR_KIND_AMODE || kind == QOR_KIND_AMODE_ALIGN)
      target = memory_graph_amode_node(d.g, amode_set_find(d.g->set, qor_mapping_amode(i)));
    else if (kind == QOR_KIND_SPACE)
      target = space_node_of(d.g, qor_mapping_space(i));
    if (!target) continue;
    u64 src = value(*qor_mapping_src(i)), size = value(*qor_mapping_size(i)),
        dst = value(*qor_mapping_dst(i));
    memory_graph_add_mapping(node, src, addr_end(src, size), target, dst);
  }
}

// Lays a serial chain of chips out over [low, high) of a space from chip
// address start in the first chip: each chip's remaining units, width bits
// each across its parallel chips, become one window onto the chip and its
// parallel chips at the same address.
static void lay_chain(const description_graph &d, memory_graph_node *space, u64 low, u64 high,
                      const qor_chip *chip, u64 start, i32 width) {
  for (u64 current = low; chip && current < high; chip = qor_chip_next_serial(chip), start = 0) {
    u64 size = qor_chip_size(chip), remaining = size > start ? size - start : 0;
    u64 length = scale(remaining, width ? width : addr_mau(qor_chips_total_mau(chip)), space->mau);
    u64 end = high - current > length ? current + length : high;
    for (const qor_chip *c = chip; c; c = qor_chip_next_parallel(c))
      if (memory_graph_node *n = chip_node(d, c)) memory_graph_add_mapping(space, current, end, n, start);
    current = end;
  }
}

// Rows of parallel chip mappings on a bus: each mapping narrower than the
// bus starts a row that takes the next ones until they fill its width.
static int bus_rows(const qor_bus *bus) {
  int rows = 1;
  u16 width = qor_bus_width(bus);
  for (const qor_mapping *m = qor_bus_chips(bus); m;) {
    if (m->target_mau == width) {
      m = qor_next_mapping(m);
      continue;
    }
    u32 sum = m->target_mau;
    for (m = qor_next_mapping(m); m && sum < width; m = qor_next_mapping(m)) sum += m->target_mau;
    rows++;
  }
  return rows;
}

// A space item whose bus holds parallel rows: each chip mapping the item
// meets lays out, with the mappings side by side with it, over the part of
// the item they share.
static void lay_parallel_rows(const description_graph &d, memory_graph_node *space, const qor_mapping *item,
                              const qor_bus *bus) {
  u16 width = qor_bus_width(bus);
  for (const qor_mapping *m = qor_bus_chips(bus); m;) {
    I3E_NUMBER src, size, dst;
    int code = qor_intersect_mapping(&src, &size, &dst, item, u16(space->mau), m, m->owner_mau);
    if (code == 2) {
      m = qor_next_mapping(m);
      continue;
    }
    if (code != 0 && code != 1) break;
    const qor_mapping *row_end = m;
    u32 sum = 0;
    for (; row_end && sum < width; row_end = qor_next_mapping(row_end)) sum += row_end->target_mau;
    for (; m != row_end; m = qor_next_mapping(m)) {
      const qor_chip *chip = qor_mapping_chip(m);
      u64 start = value(dst) - value(*qor_mapping_src(m));
      while (chip && start >= qor_chip_size(chip)) {
        start -= qor_chip_size(chip);
        chip = qor_chip_next_serial(chip);
      }
      lay_chain(d, space, value(src), addr_end(value(src), value(size)), chip, start, i32(sum));
    }
  }
}

static int rows_of(description_graph &d, const qor_bus *bus) {
  auto [at, made] = d.rows.try_emplace(bus, 0);
  if (made) at->second = bus_rows(bus);
  return at->second;
}

// A space's windows: each mapping laid out on the chips behind its bus.
static void space_windows(description_graph &d, memory_graph_node *node) {
  for (const qor_mapping *i = qor_space_mappings(node->space->space); i; i = qor_next_mapping(i)) {
    const qor_mapping *row = qor_mapping_last(i);
    if (!row || row->kind != QOR_KIND_CHIPS) continue;
    if (row->owner_bus && rows_of(d, row->owner_bus) >= 2) {
      lay_parallel_rows(d, node, i, row->owner_bus);
      continue;
    }
    u64 src = value(*qor_mapping_src(i)), size = value(*qor_mapping_size(i));
    I3E_NUMBER start = *qor_mapping_src(i);
    const qor_chip *chip = qor_chip_at(&start, i);
    lay_chain(d, node, src, addr_end(src, size), chip, value(start), 0);
  }
}

memory_graph *memory_graph_build(const amode_set *amodes) {
  description_graph d{memory_graph_new(), {}, {}};
  d.g->set = amodes;
  for (amode_entry *e : amodes->entries) memory_graph_add_amode(d.g, e);
  u32 n = 0;
  for (qor_space *s = qor_first_space(); s; s = qor_next_space(s))
    memory_graph_add_space(d.g, space_entry_new(qor_space_name(s), s, qor_space_mau(s), n++));
  n = 0;
  for (qor_chip *c = qor_first_chip(); c; c = qor_next_chip(c)) {
    chip_entry *e = chip_entry_new(qor_chip_name(c), addr_mau(qor_chip_mau(c)), qor_chip_size(c),
                                   chip_kind(qor_chip_attr(c)), c, n++);
    memory_graph_add_chip(d.g, e);
    d.chips_by_name.push_back(e);
  }
  sort_by_name(d.chips_by_name);
  for (memory_graph_node *node : d.g->nodes) {
    if (node->kind == MEMORY_GRAPH_AMODE) amode_windows(d, node);
    if (node->kind == MEMORY_GRAPH_SPACE) space_windows(d, node);
  }
  memory_graph_resolve(d.g);
  return d.g;
}

// ---- private graphs ----

memory_graph *memory_graph_build_virtual(amode_entry *const *amodes, u32 count, bitaddr start, bitaddr end) {
  memory_graph *g = memory_graph_new();
  bitaddr span = addr_sub(end, start);
  for (u32 i = 0; i < count; i++) memory_graph_add_amode(g, amodes[i]);
  memory_graph_node *space = memory_graph_add_space(g, space_entry_new("virtual", nullptr, start.mau, 0));
  memory_graph_node *chip = memory_graph_add_chip(
      g, chip_entry_new("virtual chip", addr_mau(span.mau), span.count, MEM_KIND_ANY, nullptr, 0));
  memory_graph_add_mapping(space, 0, span.count, chip, 0);
  for (u32 i = 0; i < memory_graph_amode_count(g); i++)
    memory_graph_add_mapping(memory_graph_amode_node(g, g->amodes[i]), 0, span.count, space, 0);
  memory_graph_resolve(g);
  return g;
}

void memory_graph_free(memory_graph *g) {
  if (!g) return;
  g->amode_nodes = avl_free(g->amode_nodes, nullptr);
  g->space_nodes = avl_free(g->space_nodes, nullptr);
  g->chip_nodes = avl_free(g->chip_nodes, nullptr);
  for (memory_graph_node *n : g->nodes) {
    for (memory_graph_window *w : n->windows) delete w;
    for (memory_graph_window *w : n->resolved) delete w;
    delete n;
  }
  for (space_entry *e : g->spaces) delete e;
  for (chip_entry *e : g->chips) chip_entry_free(e);
  delete g;
}
