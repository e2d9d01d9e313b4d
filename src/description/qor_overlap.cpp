/*
 * Overlaps in mapping lists. The merge compares the destinations of items
 * that share a target, the check compares sources; both are defined as walks
 * over every pair, in list order, with items cut or moved as they go. A list
 * with nothing to cut or report is settled by sorting and one sweep: the
 * merge then changes nothing, and the check's walk would have ended in the
 * stable order by source (sizes breaking ties). Only the other lists, which
 * describe errors or aliased memory, pay for the walk.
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

static bool same_range_parallel(const qor_mapping *a, const qor_mapping *b) {
  return (a->flags & QOR_MAP_PARALLEL) && (b->flags & QOR_MAP_PARALLEL) &&
         val(a->src) == val(b->src) && val(a->size) == val(b->size);
}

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

void qor_check_overlaps_walk(qor_mapping **list, const char *name) {
  for (qor_mapping **pc = list; *pc; pc = &(*pc)->next) {
    qor_mapping *cur = *pc;
    for (qor_mapping **pj = &cur->next; *pj;) {
      qor_mapping *j = *pj;
      if (same_range_parallel(cur, j)) {
        pj = &j->next;
      } else if (src_end(j) <= val(cur->src)) {   // wholly below: it goes in front
        *pj = j->next;
        j->next = cur;
        *pc = j;
        cur = j;
      } else if (val(j->src) >= src_end(cur)) {   // wholly above
        pj = &j->next;
      } else {
        qor_report_overlap(j, cur, name);
        *pj = j->next;
        qor_free_mapping(j);
      }
    }
  }
}

void qor_check_overlaps(qor_mapping **list, const char *name) {
  std::vector<span> spans;
  for (qor_mapping *i = *list; i; i = i->next) {
    span s{i, nullptr, val(i->src), src_end(i)};
    if (s.hi < s.lo) return qor_check_overlaps_walk(list, name);
    spans.push_back(s);
  }
  std::stable_sort(spans.begin(), spans.end(), [](const span &a, const span &b) {
    return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
  });
  for (size_t k = 1; k < spans.size(); k++) {
    const span &p = spans[k - 1], &n = spans[k];
    bool alike = p.lo == n.lo && p.hi == n.hi;
    if (alike ? !same_range_parallel(p.item, n.item) : p.hi > n.lo)
      return qor_check_overlaps_walk(list, name);
  }
  qor_mapping **at = list;
  for (const span &s : spans) {
    *at = s.item;
    at = &s.item->next;
  }
  *at = nullptr;
}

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

  void qor_wrap_add(const char *piece, size_t counts) {
    if (full || counted + counts >= OVERLAP_TEXT_SIZE) {
      full = true;
      return;
    }
    size_t n = std::strlen(piece);
    std::memcpy(text + length, piece, n);
    length += n;
    counted += counts;
  }
  void qor_wrap_add(const char *piece) { qor_wrap_add(piece, std::strlen(piece)); }
};

} // namespace

void qor_report_overlap(const qor_mapping *dropped, const qor_mapping *kept, const char *owner) {
  if (qor_error_count >= OVERLAP_REPORT_LIMIT) return;
  char hex[2][32];
  std::snprintf(hex[0], sizeof hex[0], " (0x%lx) ", (unsigned long)i3e_num_get_ulong(&dropped->src));
  std::snprintf(hex[1], sizeof hex[1], " (0x%lx)", (unsigned long)i3e_num_get_ulong(&kept->src));
  piece_text t;
  t.qor_wrap_add("Overlap in ");
  t.qor_wrap_add(owner_word(dropped->owner_kind));
  t.qor_wrap_add(" ");
  t.qor_wrap_add(owner ? owner : "");
  t.qor_wrap_add(" for chip-cluster ", CHIP_CLUSTER_COUNT);
  t.qor_wrap_add(qor_mapping_chip_label(dropped));
  t.qor_wrap_add(hex[0]);
  t.qor_wrap_add("and chip-cluster ", CHIP_CLUSTER_COUNT);
  t.qor_wrap_add(qor_mapping_chip_label(kept));
  t.qor_wrap_add(hex[1]);
  qor_error_unnamed(t.text);
}
