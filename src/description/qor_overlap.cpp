/*
 * Overlaps in mapping lists. The merge compares the destinations of items
 * that share a target, the check compares sources; both are defined as walks
 * over every pair, in list order, with items cut or moved as they go. A list
 * with nothing to cut or report is settled by sorting and one sweep: the
 * merge then changes nothing, and the check's walk would have ended in the
 * stable order by source (sizes breaking ties). The other lists describe
 * errors or aliased memory: the merge walks them, the check replays its
 * walk in order (below), both with values read once per item.
 */
#include "description/qor_overlap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "description/qor_query.h"
#include "description/qor_report.h"
#include "description/qor_xlat.h"

constexpr int OVERLAP_REPORT_LIMIT = 32;    // errors counted before reports stop
constexpr size_t OVERLAP_TEXT_SIZE = 164;
constexpr size_t CHIP_CLUSTER_COUNT = 18;   // what each chip-cluster piece counts for

namespace {

struct span {                 // one item of a list being settled
  qor_mapping *item;
  const void *target;         // merge: the target record
  i64 lo, hi;                 // the range compared, [lo, hi)
};

} // namespace

static i64 val(const I3E_NUMBER &n) { return qor_num_value(&n); }

static i64 src_end(const qor_mapping *i) { return qor_wrap_add(val(i->src), val(i->size)); }

// ---- merge ----

static const void *target_of(const qor_mapping *i) {
  switch (i->kind) {
  case QOR_KIND_SPACE:
  case QOR_KIND_SPACE4: return i->target_space;
  case QOR_KIND_BUS: return i->target_bus;
  case QOR_KIND_CHIPS: return i->target_chip;
  default: return i->target_amode;          // kinds 0, 1 and 2
  }
}

// The unit of the item's destination addresses, in bits.
static u16 target_unit(const qor_mapping *i) {
  switch (i->kind) {
  case QOR_KIND_AMODE: return i->target_amode->mau;
  case QOR_KIND_SPACE: return i->target_space->mau;
  case QOR_KIND_BUS: return i->target_bus->width;
  default: return 8;
  }
}

static i64 dst_end(const qor_mapping *i, u16 u) {
  return qor_wrap_add(val(i->dst), qor_scale_value(val(i->size), target_unit(i), u));
}

// A copy of i holding its part from keep (owner units) on; i keeps the head.
static qor_mapping *cut_tail(qor_mapping *i, i64 keep, i64 tail_dst) {
  qor_mapping *tail = qor_new_mapping();
  *tail = *i;
  tail->src = qor_num_of(qor_wrap_add(val(i->src), keep));
  tail->size = qor_num_of(qor_wrap_sub(val(i->size), keep));
  tail->dst = qor_num_of(tail_dst);
  i->size = qor_num_of(keep);
  return tail;
}

static void insert_after(qor_mapping *at, qor_mapping *i) {
  i->next = at->next;
  at->next = i;
}

static void merge_pair(qor_mapping *a, qor_mapping *b, u16 u) {
  bool chips = a->kind == QOR_KIND_CHIPS;
  if (chips || val(a->dst) == val(b->dst)) {   // a chip row's destination is its chip
    i64 sa = val(a->size), sb = val(b->size);
    // nothing to cut at a size of 0: the cut would leave the longer item whole
    if (!chips && sa != sb && std::min(sa, sb) > 0) {
      qor_mapping *larger = sa > sb ? a : b;
      i64 keep = std::min(sa, sb);
      i64 tail_dst = qor_wrap_add(val(larger->dst), qor_scale_value(keep, target_unit(larger), u));
      insert_after(b, cut_tail(larger, keep, tail_dst));
    }
    a->chip_attr |= QOR_MAP_OVERLAPPED;
    b->chip_attr |= QOR_MAP_OVERLAPPED;
    return;
  }
  bool a_lower = val(a->dst) < val(b->dst);
  qor_mapping *lo = a_lower ? a : b, *hi = a_lower ? b : a;
  if (val(hi->dst) >= dst_end(lo, u)) return;
  i64 head = qor_scale_value(qor_wrap_sub(val(hi->dst), val(lo->dst)), u, target_unit(lo));
  insert_after(b, cut_tail(lo, head, val(hi->dst)));
}

void qor_merge_overlaps_walk(qor_mapping **list, u16 u) {
  for (qor_mapping *a = *list; a; a = a->next)
    for (qor_mapping *b = a->next; b; b = b->next) {
      const void *t = target_of(a);
      if (t && t == target_of(b)) merge_pair(a, b, u);
    }
}

// True when some pair of items with one target has equal or overlapping
// destinations, or a range wraps: the walk would change something.
static bool merge_needed(qor_mapping *list, u16 u) {
  std::vector<span> spans;
  for (qor_mapping *i = list; i; i = i->next) {
    const void *t = target_of(i);
    if (!t) continue;
    span s{i, t, val(i->dst), i->kind == QOR_KIND_CHIPS ? val(i->dst) : dst_end(i, u)};
    if (s.hi < s.lo) return true;
    spans.push_back(s);
  }
  std::sort(spans.begin(), spans.end(), [](const span &a, const span &b) {
    if (a.target != b.target) return std::less<const void *>()(a.target, b.target);
    return a.lo < b.lo;
  });
  for (size_t k = 1; k < spans.size(); k++) {
    const span &p = spans[k - 1], &n = spans[k];
    if (p.target != n.target) continue;
    if (n.item->kind == QOR_KIND_CHIPS || n.lo == p.lo) return true;
  }
  i64 reach = 0;
  for (size_t k = 0; k < spans.size(); k++) {
    bool first = k == 0 || spans[k].target != spans[k - 1].target;
    if (!first && spans[k].lo < reach) return true;
    reach = first ? spans[k].hi : std::max(reach, spans[k].hi);
  }
  return false;
}

void qor_merge_overlaps(qor_mapping **list, u16 u) {
  if (merge_needed(*list, u)) qor_merge_overlaps_walk(list, u);
}

// ---- check ----

namespace {

constexpr u32 NONE = ~u32(0);

struct check_item {           // one item of a list being checked
  qor_mapping *item;
  i64 lo, hi;                 // the source range [lo, hi)
  bool parallel;
  size_t pos;                 // the ordered form: its position
};

std::vector<check_item> check_items(qor_mapping *list) {
  size_t n = 0;
  for (qor_mapping *i = list; i; i = i->next) n++;
  std::vector<check_item> v;
  v.reserve(n);
  for (qor_mapping *i = list; i; i = i->next)
    v.push_back({i, val(i->src), src_end(i), (i->flags & QOR_MAP_PARALLEL) != 0, 0});
  return v;
}

bool same_range_parallel(const check_item &a, const check_item &b) {
  return a.parallel && b.parallel && a.lo == b.lo && a.hi == b.hi;
}

// What the check does with item j met after the current item.
enum check_step { STAYS, MOVES_IN_FRONT, DROPPED };

check_step step_for(const check_item &j, const check_item &cur) {
  if (same_range_parallel(cur, j)) return STAYS;
  if (j.hi <= cur.lo) return MOVES_IN_FRONT;          // wholly below
  if (j.lo >= cur.hi) return STAYS;                   // wholly above
  return DROPPED;
}

// The list made of the items in that order.
void relink(qor_mapping **list, const std::vector<check_item> &items, const std::vector<u32> &order) {
  qor_mapping **tail = list;
  for (u32 k : order) {
    *tail = items[k].item;
    tail = &items[k].item->next;
  }
  *tail = nullptr;
}

} // namespace

// The values are read once; the walk itself goes over item numbers.
void qor_check_overlaps_walk(qor_mapping **list, const char *name) {
  std::vector<check_item> items = check_items(*list);
  std::vector<u32> link(items.size());
  for (u32 k = 0; k < link.size(); k++) link[k] = k + 1 < link.size() ? k + 1 : NONE;
  u32 head = items.empty() ? NONE : 0;
  for (u32 *pc = &head; *pc != NONE; pc = &link[*pc]) {
    u32 cur = *pc;
    for (u32 *pj = &link[cur]; *pj != NONE;) {
      u32 j = *pj;
      switch (step_for(items[j], items[cur])) {
      case STAYS: pj = &link[j]; break;
      case MOVES_IN_FRONT:
        *pj = link[j];
        link[j] = cur;
        *pc = j;
        cur = j;
        break;
      case DROPPED:
        qor_report_overlap(items[j].item, items[cur].item, name);
        *pj = link[j];
        qor_free_mapping(items[j].item);
        break;
      }
    }
  }
  std::vector<u32> order;
  for (u32 k = head; k != NONE; k = link[k]) order.push_back(k);
  relink(list, items, order);
}

/*
 * The walk, replayed without comparing every pair. It keeps the items still
 * to be placed in their order; each pass takes the first of them as current
 * and goes along the rest, where an item wholly below the current one moves
 * to the front and becomes current, an item that meets it is dropped, and
 * the others (above it, or parallel with the same range) stay. The current
 * item is placed when the rest holds nothing more to do. Only the items that
 * do something are visited: a tree over the positions finds the first one
 * after a position from the smallest starts and ends below each node.
 * Positions grow downwards for the items moved to the front.
 */
namespace {

class check_order {
public:
  explicit check_order(std::vector<check_item> &all) : items(all), room(all.size() / 8 + 16) { lay_out(); }

  bool empty() const { return !holds(1); }
  u32 first() const {
    return at_pos[find(1, 0, leaves, 0, [&](size_t x) { return holds(x); })];
  }
  size_t pos(u32 k) const { return items[k].pos; }

  // The first item after position from that cur does not leave where it
  // is, or NONE.
  u32 next_step(size_t from, u32 cur) const {
    const check_item &c = items[cur];
    auto acts = [&](size_t x) {
      const qor_overlap_serial &n = tree[x];
      if (n.serial && (n.lo < c.hi || n.hi <= c.lo)) return true;
      if (par.empty()) return false;
      u32 lo = least_other(par[x].by_lo, c), hi = least_other(par[x].by_hi, c);
      return (lo != NONE && items[lo].lo < c.hi) || (hi != NONE && items[hi].hi <= c.lo);
    };
    size_t p = find(1, 0, leaves, from + 1, acts);
    return p == NO_POS ? NONE : at_pos[p];
  }

  void remove(u32 k) { put(items[k].pos, NONE); }
  // Moves item k in front of every other and returns the position it left;
  // the positions of all items may change.
  size_t to_front(u32 k) {
    if (front == 0) {
      room *= 2;
      lay_out();
    }
    size_t left = items[k].pos;
    put(left, NONE);
    put(--front, k);
    return left;
  }

private:
  static constexpr size_t NO_POS = ~size_t(0);
  std::vector<check_item> &items;
  std::vector<u32> &at_pos = qor_overlap.at_pos;
  std::vector<qor_overlap_serial> &tree = qor_overlap.tree;
  std::vector<qor_overlap_parallel> &par = qor_overlap.par;
  bool laid_out = false;
  size_t room;                  // positions made in front at each lay-out
  size_t leaves = 1, front = 0; // front: the positions left in front

  bool holds(size_t x) const { return tree[x].serial || (!par.empty() && par[x].by_lo.at[0] != NONE); }

  bool alike(u32 a, u32 b) const { return items[a].lo == items[b].lo && items[a].hi == items[b].hi; }
  bool lo_less(u32 a, u32 b) const {
    const check_item &x = items[a], &y = items[b];
    return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
  }
  bool hi_less(u32 a, u32 b) const {
    const check_item &x = items[a], &y = items[b];
    return x.hi != y.hi ? x.hi < y.hi : x.lo < y.lo;
  }

  u32 least_other(const qor_overlap_pair &t, const check_item &cur) const {
    u32 k = t.at[0];
    return k != NONE && same_range_parallel(items[k], cur) ? t.at[1] : k;
  }

  qor_overlap_pair join(const qor_overlap_pair &a, const qor_overlap_pair &b, bool (check_order::*less)(u32, u32) const) const {
    qor_overlap_pair r = a;
    for (u32 k : b.at) {
      if (k == NONE) break;
      if (r.at[0] == NONE) {
        r.at[0] = k;
      } else if (alike(k, r.at[0]) || (r.at[1] != NONE && alike(k, r.at[1]))) {
        continue;
      } else if ((this->*less)(k, r.at[0])) {
        r.at[1] = r.at[0];
        r.at[0] = k;
      } else if (r.at[1] == NONE || (this->*less)(k, r.at[1])) {
        r.at[1] = k;
      }
    }
    return r;
  }

  void pull(size_t x) {
    const qor_overlap_serial &l = tree[2 * x], &r = tree[2 * x + 1];
    qor_overlap_serial n;
    n.serial = l.serial || r.serial;
    n.lo = !l.serial ? r.lo : !r.serial ? l.lo : std::min(l.lo, r.lo);
    n.hi = !l.serial ? r.hi : !r.serial ? l.hi : std::min(l.hi, r.hi);
    tree[x] = n;
    if (par.empty()) return;
    const qor_overlap_parallel &pl = par[2 * x], &pr = par[2 * x + 1];
    par[x] = {join(pl.by_lo, pr.by_lo, &check_order::lo_less), join(pl.by_hi, pr.by_hi, &check_order::hi_less)};
  }

  void leaf(size_t p, u32 k) {
    at_pos[p] = k;
    qor_overlap_serial &n = tree[leaves + p];
    n = qor_overlap_serial{};
    if (!par.empty()) par[leaves + p] = qor_overlap_parallel{};
    if (k == NONE) return;
    items[k].pos = p;
    if (items[k].parallel) {
      par[leaves + p].by_lo.at[0] = par[leaves + p].by_hi.at[0] = k;
    } else {
      n = {items[k].lo, items[k].hi, true};
    }
  }

  void put(size_t p, u32 k) {
    leaf(p, k);
    for (size_t x = (leaves + p) / 2; x >= 1; x /= 2) pull(x);
  }

  // The room in front, then the items still in the order, in that order.
  void lay_out() {
    std::vector<u32> order;
    if (!laid_out) {
      for (u32 k = 0; k < items.size(); k++) order.push_back(k);
    } else {
      for (u32 k : at_pos)
        if (k != NONE) order.push_back(k);
    }
    laid_out = true;
    front = room;
    leaves = 1;
    while (leaves < front + order.size()) leaves *= 2;
    at_pos.assign(leaves, NONE);
    tree.assign(2 * leaves, qor_overlap_serial{});
    bool any_parallel = std::any_of(order.begin(), order.end(), [&](u32 k) { return items[k].parallel; });
    par.assign(any_parallel ? 2 * leaves : 0, qor_overlap_parallel{});
    for (size_t p = 0; p < order.size(); p++) leaf(front + p, order[p]);
    for (size_t x = leaves; x-- > 1;) pull(x);
  }

  // The first position from p_from on, below node x that covers [lo, hi),
  // whose leaf passes the test; a node passes when one of its leaves does.
  template <class test> size_t find(size_t x, size_t lo, size_t hi, size_t p_from, const test &t) const {
    if (hi <= p_from || !t(x)) return NO_POS;
    if (hi - lo == 1) return lo;
    size_t mid = (lo + hi) / 2;
    size_t p = find(2 * x, lo, mid, p_from, t);
    return p != NO_POS ? p : find(2 * x + 1, mid, hi, p_from, t);
  }
};

// Moves the replay may make before it hands the list to the walk. Empty or
// wrapping ranges can each lie below the other, and the walk then turns
// them round pass after pass; each of those moves costs the replay a tree
// update, the walk a step.
constexpr size_t MOVES_PER_ITEM = 2;

// The walk's order and drops, or false (with nothing changed) once the
// moves run past their limit.
bool check_in_order(qor_mapping **list, std::vector<check_item> &items, const char *name) {
  check_order order(items);
  std::vector<u32> placed;
  std::vector<std::pair<u32, u32>> dropped;      // each with the item it met
  size_t moves_left = MOVES_PER_ITEM * items.size() + 16;
  while (!order.empty()) {
    u32 cur = order.first();
    size_t from = order.pos(cur);
    for (u32 j; (j = order.next_step(from, cur)) != NONE;) {
      if (step_for(items[j], items[cur]) == MOVES_IN_FRONT) {
        if (moves_left-- == 0) return false;
        from = order.to_front(j);
        cur = j;
      } else {
        from = order.pos(j);
        dropped.push_back({j, cur});
        order.remove(j);
      }
    }
    order.remove(cur);
    placed.push_back(cur);
  }
  for (auto [j, met] : dropped) {
    qor_report_overlap(items[j].item, items[met].item, name);
    qor_free_mapping(items[j].item);
  }
  relink(list, items, placed);
  return true;
}

bool meet(const check_item &a, const check_item &b) { return std::max(a.lo, b.lo) < std::min(a.hi, b.hi); }

// The stable order by start (ends breaking ties) when no two items meet, no
// range wraps and equal ranges are parallel; the walk then ends in it. Two
// neighbours in the list that meet show at once that it does not apply.
bool check_sorted(qor_mapping **list, const std::vector<check_item> &items) {
  std::vector<u32> order;
  for (u32 k = 0; k < items.size(); k++) {
    if (items[k].hi < items[k].lo) return false;
    if (k > 0 && meet(items[k - 1], items[k]) && !same_range_parallel(items[k - 1], items[k])) return false;
    order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) {
    return items[a].lo != items[b].lo ? items[a].lo < items[b].lo : items[a].hi < items[b].hi;
  });
  for (size_t k = 1; k < order.size(); k++) {
    const check_item &p = items[order[k - 1]], &n = items[order[k]];
    bool equal = p.lo == n.lo && p.hi == n.hi;
    if (equal ? !same_range_parallel(p, n) : p.hi > n.lo) return false;
  }
  relink(list, items, order);
  return true;
}

} // namespace

void qor_check_overlaps(qor_mapping **list, const char *name) {
  std::vector<check_item> items = check_items(*list);
  if (!check_sorted(list, items) && !check_in_order(list, items, name)) qor_check_overlaps_walk(list, name);
}

qor_overlap_state qor_overlap;

void qor_overlap_reset() { qor_overlap = {}; }

// ---- report ----

const char *qor_mapping_chip_label(const qor_mapping *item) {
  const qor_chip *c = qor_mapping_chip(item);
  return c && c->name ? c->name : "Unknown";
}

static const char *owner_word(u32 kind) {
  switch (kind) {
  case QOR_KIND_AMODE: return "addressing mode";
  case QOR_KIND_AMODE_ALIGN:
  case QOR_KIND_SPACE:
  case QOR_KIND_SPACE4: return "logical space";
  case QOR_KIND_BUS: return "physical bus";
  case QOR_KIND_CHIPS: return "chips";
  default: return "";
  }
}

namespace {

// Text built from pieces; from the first piece that does not fit on,
// nothing more is added.
struct piece_text {
  char text[OVERLAP_TEXT_SIZE] = {};
  size_t length = 0;          // bytes in text
  size_t counted = 0;         // what the pieces added so far count for
  bool full = false;

  void add(const char *piece, size_t counts) {
    if (full || counted + counts >= OVERLAP_TEXT_SIZE) {
      full = true;
      return;
    }
    size_t n = std::strlen(piece);
    std::memcpy(text + length, piece, n);
    length += n;
    counted += counts;
  }
  void add(const char *piece) { add(piece, std::strlen(piece)); }
};

} // namespace

void qor_report_overlap(const qor_mapping *dropped, const qor_mapping *kept, const char *owner) {
  if (reporter.qor_error_count >= OVERLAP_REPORT_LIMIT) return;
  char hex[2][32];
  std::snprintf(hex[0], sizeof hex[0], " (0x%lx) ", (unsigned long)i3e_num_get_ulong(&dropped->src));
  std::snprintf(hex[1], sizeof hex[1], " (0x%lx)", (unsigned long)i3e_num_get_ulong(&kept->src));
  piece_text t;
  t.add("Overlap in ");
  t.add(owner_word(dropped->owner_kind));
  t.add(" ");
  t.add(owner ? owner : "");
  t.add(" for chip-cluster ", CHIP_CLUSTER_COUNT);
  t.add(qor_mapping_chip_label(dropped));
  t.add(hex[0]);
  t.add("and chip-cluster ", CHIP_CLUSTER_COUNT);
  t.add(qor_mapping_chip_label(kept));
  t.add(hex[1]);
  qor_error_unnamed(t.text);
}
