/*
 * Flattening of the target part. After the resolution passes every mapping
 * item names its target record; flattening then cuts each item of a mode or
 * space against the flattened items of its target, level by level, so that
 * every resulting piece covers one contiguous range, ends on one chip row and
 * is chained to the piece below it. A record is marked while its list is
 * being flattened: an item that leads back to such a record is dropped, so
 * flattening always ends. Overlap checks sort by address and sweep; only a
 * list that really overlaps is walked pair by pair (qor_overlap).
 */
#include "description/qor_flat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "description/qor_overlap.h"
#include "description/qor_query.h"
#include "description/qor_report.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_cnv.h"
#include "support/interrupt.h"

namespace {

struct target_lists {         // what an item is cut against
  const qor_mapping *first;   // the target's flattened list
  const qor_mapping *second;  // a bus's chip rows
  u16 mau;                    // the target's unit size
  bool cycle;                 // the target is being flattened
};

} // namespace

static i64 val(const I3E_NUMBER &n) { return qor_num_value(&n); }

static const char *or_dash(const char *name) { return name ? name : "-"; }

static const char *kind_word(u32 kind) {
  switch (kind) {
  case QOR_KIND_AMODE:
  case QOR_KIND_AMODE_ALIGN: return "amode";
  case QOR_KIND_SPACE:
  case QOR_KIND_SPACE4: return "space";
  case QOR_KIND_BUS: return "bus";
  case QOR_KIND_CHIPS: return "chip";
  default: return "amode";
  }
}

static const char *target_name(const qor_mapping *i) {
  if (i->kind == QOR_KIND_BUS || i->kind == QOR_KIND_CHIPS)
    return i->target_rows ? i->target_rows->name : nullptr;
  return i->target_name;
}

static qor_mapping *copy_item(const qor_mapping *i) {
  qor_mapping *c = qor_new_mapping();
  *c = *i;
  c->next = nullptr;
  return c;
}

static void free_list(qor_mapping *list) {
  while (list) {
    qor_mapping *next = list->next;
    qor_free_mapping(list);
    list = next;
  }
}

static void set_owner(qor_mapping *i, const qor_owner *o) {
  i->owner_kind = o->kind;
  i->owner_amode = o->amode;
  i->owner_space = o->space;
  i->owner_bus = o->bus;
}

static i64 item_end(const qor_mapping *i) { return qor_wrap_add(val(i->src), val(i->size)); }

// ---- resolution ----

// Walks *list; each item the visitor returns false for is unlinked and freed.
template <class F> static void filter_items(qor_mapping **list, F keep) {
  for (qor_mapping **at = list; *at;) {
    qor_mapping *i = *at;
    if (keep(i)) {
      at = &i->next;
    } else {
      *at = i->next;
      qor_free_mapping(i);
    }
  }
}

static bool resolve_amode_item(qor_mapping *i, const qor_amode *m) {
  const char *name = target_name(i);
  switch (i->kind) {
  case QOR_KIND_AMODE:
  case QOR_KIND_AMODE_ALIGN:
    i->target_amode = qor_find_amode(name);
    if (!i->target_amode) {
      qor_message(QOR_E18, "amode", or_dash(name), m->name);
      i->target_amode = qor_model.qor_amode_list;
      i->flags |= QOR_MAP_FALLBACK;
    }
    return true;
  case QOR_KIND_SPACE:
  case QOR_KIND_SPACE4:
    i->target_space = name ? qor_find_space(name) : nullptr;
    if (!i->target_space) {
      qor_message(QOR_E18, "space", or_dash(name), m->name);
      i->target_space = qor_model.qor_space_list;
      i->flags |= QOR_MAP_FALLBACK;
    }
    return i->target_space != nullptr;      // no space to fall back on: dropped
  case QOR_KIND_NONE:
    qor_message(QOR_E18, "amode", "-", m->name);
    i->target_amode = qor_model.qor_amode_list;
    i->flags |= QOR_MAP_FALLBACK;
    return true;
  default:                                  // a mode mapped onto a bus or chips
    qor_message(QOR_E18, kind_word(i->kind), or_dash(name), m->name);
    return false;
  }
}

void qor_resolve_amode_refs() {
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next)
    filter_items(&m->mappings, [m](qor_mapping *i) {
      if (i->flags & QOR_MAP_RESOLVED) return true;
      i->flags |= QOR_MAP_RESOLVED;
      return resolve_amode_item(i, m);
    });
}

static bool resolve_space_item(qor_mapping *i, const qor_space *s) {
  const char *name = target_name(i);
  switch (i->kind) {
  case QOR_KIND_BUS:
    if (i->flags & QOR_MAP_PARALLEL) {
      i->target_bus = qor_parallel_bus(i);
      if (!i->target_bus) return false;     // E21 already reported
      i->flags &= u16(~QOR_MAP_PARALLEL);
    } else {
      i->target_bus = name ? qor_find_bus(name) : nullptr;
      if (!i->target_bus) {
        qor_message(QOR_E17, "bus", or_dash(name), s->name);
        return false;
      }
    }
    i->target_mau = i->target_bus->width;
    i->owner_mau = s->mau;
    return true;
  case QOR_KIND_SPACE:
  case QOR_KIND_SPACE4:
    i->target_space = name ? qor_find_space(name) : nullptr;
    if (!i->target_space) qor_message(QOR_E17, "space", or_dash(name), s->name);
    return i->target_space != nullptr;
  case QOR_KIND_NONE: return true;          // no target: flattens to nothing
  default:
    qor_message(QOR_E17, kind_word(i->kind), or_dash(name), s->name);
    return false;
  }
}

void qor_resolve_space_refs() {
  u16 index = 0;
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next) {
    s->index = index++;
    filter_items(&s->mappings, [s](qor_mapping *i) {
      if (i->flags & QOR_MAP_RESOLVED) return true;
      i->flags |= QOR_MAP_RESOLVED;
      return resolve_space_item(i, s);
    });
  }
}

static bool resolve_bus_item(qor_mapping *i, const qor_bus *b) {
  const char *name = target_name(i);
  if (i->kind == QOR_KIND_NONE) return true;
  if (i->kind != QOR_KIND_BUS) {
    qor_message(QOR_E19, kind_word(i->kind), or_dash(name), b->name);
    return false;
  }
  i->target_bus = name ? qor_find_bus(name) : nullptr;
  if (!i->target_bus) {
    qor_message(QOR_E19, "bus", or_dash(name), b->name);
    i->target_bus = qor_model.qor_bus_list;
    i->flags |= QOR_MAP_FALLBACK;
  }
  i->target_mau = i->target_bus->width;
  i->owner_mau = b->width;
  return true;
}

// True when linking c after prev in a parallel row would close a loop.
static bool parallel_loop(const qor_chip *prev, const qor_chip *c) {
  for (const qor_chip *p = c; p; p = p->next_parallel)
    if (p == prev) return true;
  return false;
}

// Fills a chip item from one row of names; false when it has no chip at all.
static bool fill_chip_row(qor_mapping *i, const qor_name_node *row, const qor_bus *b) {
  qor_chip *first = nullptr, *prev = nullptr;
  for (const qor_name_node *n = row; n; n = n->next_parallel) {
    qor_chip *c = n->name ? qor_find_chip(n->name) : nullptr;
    bool found = c != nullptr;
    if (!found) {
      qor_message(QOR_E19, "chip", or_dash(n->name), b->name);
      c = qor_model.qor_chip_list;
    }
    if (c && !first) {
      first = c;
    } else if (c && prev && !parallel_loop(prev, c)) {
      prev->next_parallel = c;
    }
    prev = c;
    if (!found) break;                      // a missing chip ends its row
  }
  if (!first) return false;
  i->target_chip = first;
  i->dst_chip = first;
  i3e_num_set_ulong(first->size, &i->size);
  return true;
}

// A chip item with rows r1, r2, ...: r1 fills it, each further row fills a
// copy inserted after the previous part at the address where that part ends.
static void resolve_chip_list(qor_bus *b) {
  for (qor_mapping **at = &b->chips; *at;) {
    qor_mapping *i = *at;
    if (i->flags & QOR_MAP_RESOLVED) {
      at = &i->next;
      continue;
    }
    i->flags |= QOR_MAP_RESOLVED;
    if (i->kind != QOR_KIND_CHIPS) {        // a mem entry without chips
      qor_message(QOR_E19, "chip", "-", b->name);
      *at = i->next;
      qor_free_mapping(i);
      continue;
    }
    qor_mapping *cur = i;
    for (const qor_name_node *row = i->target_rows; row; row = row->next) {
      if (!fill_chip_row(cur, row, b)) break;
      if (!row->next) break;
      qor_mapping *part = copy_item(cur);
      part->src = qor_num_of(item_end(cur));
      part->next = cur->next;
      cur->next = part;
      cur = part;
    }
    if (!cur->target_chip) {                // no chip in the model to stand in
      qor_mapping **drop = at;
      while (*drop != cur) drop = &(*drop)->next;
      *drop = cur->next;
      qor_free_mapping(cur);
      continue;
    }
    at = &cur->next;
  }
}

void qor_resolve_bus_refs() {
  for (qor_bus *b = qor_model.qor_bus_list; b; b = b->next) {
    filter_items(&b->mappings, [b](qor_mapping *i) {
      if (i->flags & QOR_MAP_RESOLVED) return true;
      i->flags |= QOR_MAP_RESOLVED;
      return resolve_bus_item(i, b);
    });
    resolve_chip_list(b);
  }
}

qor_bus *qor_parallel_bus(qor_mapping *item) {
  std::string joined;
  bool missing = false;
  u32 width = 0;
  for (const qor_name_node *n = item->target_rows; n; n = n->next_parallel) {
    if (n != item->target_rows) joined += '|';
    joined += n->name ? n->name : "";
    if (const qor_bus *b = n->name ? qor_find_bus(n->name) : nullptr) width += b->width;
  }
  if (qor_bus *b = qor_find_bus(joined.c_str())) return b;
  for (const qor_name_node *n = item->target_rows; n; n = n->next_parallel) {
    if (n->name && qor_find_bus(n->name)) continue;
    qor_message(QOR_E21, "bus", or_dash(n->name), or_dash(item->name));
    missing = true;
  }
  if (missing) return nullptr;
  qor_bus *combined = qor_new_bus();
  combined->name = qor_alloc_text(joined.c_str());
  combined->width = u16(width);
  qor_append_bus(combined);
  qor_mapping **tail = &combined->mappings;
  for (const qor_name_node *n = item->target_rows; n; n = n->next_parallel) {
    qor_mapping *part = copy_item(item);
    part->kind = QOR_KIND_BUS;
    part->name = nullptr;
    part->flags &= u16(~QOR_MAP_RESOLVED);
    qor_name_node *one = qor_new_name_node();
    one->name = n->name;
    part->target_rows = one;
    *tail = part;
    tail = &part->next;
  }
  return combined;
}

// ---- flattening ----

static bool busy(u16 flags) { return flags & QOR_FLATTENING; }

// The lists an item is cut against. A target not yet flattened (and not
// being flattened: that is a cycle) is not read: it goes to *pending, and the
// item waits until it is flattened.
static target_lists target_mappings(qor_mapping *item, qor_owner *pending) {
  target_lists t{nullptr, nullptr, item->target_mau, false};
  switch (item->kind) {
  case QOR_KIND_AMODE:
  case QOR_KIND_AMODE_ALIGN: {
    qor_amode *m = item->target_amode;
    if (!m) break;
    if (busy(m->flags)) return t.cycle = true, t;
    if (!(m->flags & QOR_FLATTENED)) return *pending = {QOR_KIND_AMODE, m, nullptr, nullptr, m->name}, t;
    t.first = m->mappings;
    t.mau = m->mau;
    if (item->kind == QOR_KIND_AMODE_ALIGN && !qor_number_present(&item->dst) && m->mappings)
      item->dst = m->mappings->src;
    break;
  }
  case QOR_KIND_SPACE: {
    qor_space *s = item->target_space;
    if (!s) break;
    if (busy(s->flags)) return t.cycle = true, t;
    if (!(s->flags & QOR_FLATTENED)) return *pending = {QOR_KIND_SPACE, nullptr, s, nullptr, s->name}, t;
    t.first = s->mappings;
    t.mau = s->mau;
    break;
  }
  case QOR_KIND_BUS: {
    qor_bus *b = item->target_bus;
    if (!b) break;
    if (busy(b->flags)) return t.cycle = true, t;
    if (!(b->flags & QOR_FLATTENED)) return *pending = {QOR_KIND_BUS, nullptr, nullptr, b, b->name}, t;
    t.first = b->mappings;
    t.second = b->chips;
    t.mau = b->width;
    break;
  }
  default: break;
  }
  return t;
}

int qor_mapping_page(const qor_mapping *item, u16 u, const qor_mapping *sub, I3E_NUMBER *page) {
  if (qor_number_present(&item->page) && val(item->page) > 0) {
    *page = item->page;
    return 1;
  }
  if (sub && qor_number_present(&sub->page) && val(sub->page) > 0) {
    *page = qor_num_of(qor_scale_value(val(sub->page), u, sub->owner_mau));
    return 1;
  }
  *page = qor_num_of(0);
  return 0;
}

int qor_intersect_mapping(I3E_NUMBER *src, I3E_NUMBER *size, I3E_NUMBER *dst,
                          const qor_mapping *item, u16 u, const qor_mapping *s, u16 sub_u) {
  if (!src || !size || !dst) return 1;
  i64 d = val(item->dst);
  i64 len = qor_scale_value(val(item->size), sub_u, u);
  i64 lo = val(s->src), hi = item_end(s);
  if (d >= hi) return 2;
  if (qor_wrap_add(d, len) <= lo) return -1;
  i64 out_dst = d, out_src = val(item->src), rest = len;
  if (d < lo) {
    i64 cut = qor_wrap_sub(lo, d);
    out_dst = lo;
    rest = qor_wrap_sub(len, cut);
    out_src = qor_wrap_add(out_src, qor_scale_value(cut, u, sub_u));
  }
  int code = 0;
  if (qor_wrap_add(out_dst, rest) >= hi) {
    rest = qor_wrap_sub(hi, out_dst);
    code = 1;
  }
  *src = qor_num_of(out_src);
  *dst = qor_num_of(out_dst);
  *size = qor_num_of(qor_scale_value(rest, u, sub_u));
  return code;
}

void qor_split_mapping(qor_mapping *piece, u16 u, u16 sub_u, qor_mapping ***tail) {
  i64 page = val(piece->page), left = val(piece->size);
  const i64 src = val(piece->src), dst = val(piece->dst);
  i64 at = 0;                               // offset of the part still to cut from the piece's source
  while (page > 0 && left > 0 && !qor_load_stopped()) {
    interrupt_poll();  // a safe point per page
    i64 room = i64(u64(page) - u64(qor_wrap_add(src, at)) % u64(page));
    if (room >= left) break;
    if (qor_mapping_count() >= qor_model.mapping_record_limit) {
      qor_load_stop(QOR_LOAD_NO_MEMORY, nullptr);
      break;
    }
    qor_mapping *rest = copy_item(piece);
    rest->src = qor_num_of(qor_wrap_add(src, at + room));
    rest->dst = qor_num_of(qor_wrap_add(dst, qor_scale_value(at + room, sub_u, u)));
    rest->size = qor_num_of(left - room);
    piece->size = qor_num_of(room);
    **tail = piece;
    *tail = &piece->next;
    piece = rest;
    at += room;
    left -= room;
  }
  **tail = piece;
  *tail = &piece->next;
}

// Moves cur past one item, or past a set of parallel pieces that together
// are as wide as the owner's unit.
static const qor_mapping *advance(const qor_mapping *cur, u16 u) {
  if (!(cur->flags & QOR_MAP_PARALLEL)) return cur->next;
  u32 width = 0;
  while (cur && width < u) {
    width += cur->owner_mau;
    cur = cur->next;
  }
  return cur;
}

namespace {

struct flattening {                       // the state of one list's flattening
  u16 u;
  const qor_owner *owner;
  const qor_mapping *last_sub = nullptr;  // the sub item taken last
};

// The items of a sub list where a walk over it can stand (its head and each
// item advance() reaches from there), with the starts and ends it compares.
struct walk_stops {
  std::vector<const qor_mapping *> at;
  std::vector<i64> src, end;
  bool sorted = true;                     // starts and ends both ascend
};

// What one flattening run keeps: the stops of each sub list, made once. The
// lists cut against are final while the run lasts.
struct flatten_run {
  std::map<std::pair<const qor_mapping *, u16>, walk_stops> stops;

  const walk_stops &stops_of(const qor_mapping *list, u16 u) {
    auto [at, made] = stops.try_emplace({list, u});
    walk_stops &w = at->second;
    if (!made) return w;
    for (const qor_mapping *i = list; i; i = advance(i, u)) {
      interrupt_poll();
      i64 src = val(i->src), end = item_end(i);
      if (!w.at.empty() && (src < w.src.back() || end < w.end.back())) w.sorted = false;
      w.at.push_back(i);
      w.src.push_back(src);
      w.end.push_back(end);
    }
    return w;
  }
};

// One record's list being flattened: its items are taken one at a time, from
// the front; the pieces of each are inserted where it stood.
struct flat_frame {
  qor_mapping **list;
  flattening f;
  qor_owner owner;
  u16 *flags;                             // the record's, or null for a bare list
  qor_bus *bus;                           // the record when it is a bus
  qor_mapping *input, *main = nullptr, **main_tail = &main;
  std::vector<qor_mapping *> parallel_lists;
  bool stayed = false;

  flat_frame(qor_mapping **l, u16 u, const qor_owner &o, u16 *record_flags, qor_bus *b)
      : list(l), f{u, nullptr}, owner(o), flags(record_flags), bus(b), input(*l) {
    f.owner = &owner;
  }
  flat_frame(const flat_frame &) = delete;
  flat_frame &operator=(const flat_frame &) = delete;
};

} // namespace

static qor_mapping *make_piece(const flattening &f, const qor_mapping *item, const target_lists &t,
                               const qor_mapping *s, const I3E_NUMBER cut[3], bool parallel) {
  qor_mapping *p = copy_item(item);
  p->src = cut[0];
  p->size = cut[1];
  p->dst = cut[2];
  set_owner(p, f.owner);
  p->target_mau = t.mau;
  p->owner_mau = parallel ? t.mau : f.u;
  p->chain = const_cast<qor_mapping *>(s);
  p->chip_attr = u16((item->chip_attr & QOR_MAP_OVERLAPPED) | s->chip_attr);
  return p;
}

// The walk over two sub lists takes the stop with the lower start (the
// second list's on a tie) and passes over each that ends at or before the
// item's destination d. With both lists sorted, the stops it passes over
// before the first one it keeps are found by search: *i and *j become the
// stops it stands at then, *last the last one it passed (when any).
static void pass_over(const walk_stops &a, const walk_stops &b, i64 d, size_t *i, size_t *j,
                      const qor_mapping **last) {
  size_t na = a.at.size(), nb = b.at.size();
  size_t ka = size_t(std::upper_bound(a.end.begin(), a.end.end(), d) - a.end.begin());
  size_t kb = size_t(std::upper_bound(b.end.begin(), b.end.end(), d) - b.end.begin());
  if (ka < na && (kb == nb || a.src[ka] < b.src[kb])) {
    *i = ka;
    *j = size_t(std::upper_bound(b.src.begin(), b.src.begin() + std::ptrdiff_t(kb), a.src[ka]) - b.src.begin());
  } else if (kb < nb) {
    *j = kb;
    *i = size_t(std::lower_bound(a.src.begin(), a.src.begin() + std::ptrdiff_t(ka), b.src[kb]) - a.src.begin());
  } else {
    *i = na;
    *j = nb;
  }
  if (*i == 0 && *j == 0) return;
  if (*j == 0 || (*i > 0 && a.src[*i - 1] >= b.src[*j - 1])) *last = a.at[*i - 1];
  else *last = b.at[*j - 1];
}

// Cuts item against the target's lists; the pieces go to *tail in the order
// made, a piece with a page size cut at its page boundaries.
static void cut_item(flatten_run &run, flattening &f, const qor_mapping *item, const target_lists &t,
                     qor_mapping ***tail) {
  bool parallel = item->flags & QOR_MAP_PARALLEL;
  u16 sub_u = parallel ? f.u : t.mau;
  const walk_stops &a = run.stops_of(t.first, f.u), &b = run.stops_of(t.second, f.u);
  size_t i = 0, j = 0;
  if (a.sorted && b.sorted) pass_over(a, b, val(item->dst), &i, &j, &f.last_sub);
  int code = 2;
  while ((i < a.at.size() || j < b.at.size()) && (code == 1 || code == 2)) {
    bool from_second = i == a.at.size() || (j < b.at.size() && !(a.src[i] < b.src[j]));
    const qor_mapping *s = from_second ? b.at[j] : a.at[i];
    f.last_sub = s;
    I3E_NUMBER cut[3];
    code = qor_intersect_mapping(&cut[0], &cut[1], &cut[2], item, f.u, s, sub_u);
    if (code == 0 || code == 1) {
      qor_mapping *p = make_piece(f, item, t, s, cut, parallel);
      qor_mapping_page(item, f.u, s, &p->page);
      qor_split_mapping(p, f.u, sub_u, tail);
    }
    if (code == 1 || code == 2) ++(from_second ? j : i);
  }
}

static void report_cycle(const qor_mapping *item, const qor_owner *o) {
  if (item->flags & QOR_MAP_FALLBACK) return;  // the missing name was reported
  const char *word = o->kind == QOR_KIND_AMODE ? "amode" : o->kind == QOR_KIND_SPACE ? "space" : "bus";
  qor_message(QOR_E28, word, or_dash(o->name));
}

// Takes the frame's items until one waits for its target (*pending set,
// false) or none is left (true).
static bool take_items(flatten_run &run, flat_frame &fr, qor_owner *pending) {
  flattening &f = fr.f;
  while (fr.input) {
    interrupt_poll();  // a safe point per item
    qor_mapping *item = fr.input;
    target_lists t = target_mappings(item, pending);
    if (pending->kind) return false;
    fr.input = item->next;
    item->next = nullptr;
    if (t.cycle) {
      report_cycle(item, &fr.owner);
      qor_free_mapping(item);
      continue;
    }
    bool parallel = item->flags & QOR_MAP_PARALLEL;
    qor_mapping *pieces = nullptr, **piece_tail = parallel ? &pieces : fr.main_tail;
    if (t.first || t.second) cut_item(run, f, item, t, &piece_tail);
    if (!parallel) fr.main_tail = piece_tail;
    if (!fr.main && !fr.input) {            // the list's only item: kept with size 0
      set_owner(item, &fr.owner);
      item->owner_mau = f.u;
      item->chain = const_cast<qor_mapping *>(f.last_sub);
      item->target_mau = t.mau;
      item->size = qor_num_of(0);
      *fr.main_tail = item;
      fr.main_tail = &item->next;
      fr.stayed = true;
    } else {
      qor_free_mapping(item);
    }
    if (parallel) {
      fr.parallel_lists.push_back(pieces);
      size_t n = fr.parallel_lists.size();
      if (n >= 2) qor_intersect_lists(&fr.parallel_lists[n - 2], &fr.parallel_lists[n - 1]);
    }
  }
  return true;
}

// The frame's list made of its pieces, checked; the record marked flattened.
static void finish(flat_frame &fr) {
  // Parallel pieces: the last list first, then each one before it.
  qor_mapping *joined = nullptr, **joined_tail = &joined;
  for (size_t k = fr.parallel_lists.size(); k-- > 0;) {
    *joined_tail = fr.parallel_lists[k];
    while (*joined_tail) joined_tail = &(*joined_tail)->next;
  }
  qor_mapping *main = fr.main;
  if (joined) {
    if (fr.stayed) {
      free_list(main);
      main = nullptr;
    }
    *joined_tail = main;
    main = joined;
  }
  *fr.list = main;
  qor_overlap.qor_overlap_used.check(fr.list, fr.owner.name);
  qor_bus *b = fr.bus;
  if (b && b->chips && b->mappings && !b->mappings->next && val(b->mappings->size) == 0) {
    free_list(b->mappings);
    b->mappings = nullptr;
  }
  if (fr.flags) *fr.flags = u16((*fr.flags & ~QOR_FLATTENING) | QOR_FLATTENED);
}

// A frame for a mode, space or bus: marked as being flattened, a bus's chip
// rows built, the list's overlapping destinations merged.
static std::unique_ptr<flat_frame> begin(const qor_owner &o) {
  qor_mapping **list = nullptr;
  u16 u = 8, *flags = nullptr;
  if (o.kind == QOR_KIND_AMODE) list = &o.amode->mappings, u = o.amode->mau, flags = &o.amode->flags;
  if (o.kind == QOR_KIND_SPACE) list = &o.space->mappings, u = o.space->mau, flags = &o.space->flags;
  if (o.kind == QOR_KIND_BUS) list = &o.bus->mappings, u = o.bus->width, flags = &o.bus->flags;
  *flags |= QOR_FLATTENING;
  if (o.kind == QOR_KIND_BUS) qor_bus_chip_rows(o.bus, o.bus->width, o.bus->name);
  qor_overlap.qor_overlap_used.merge(list, u);
  return std::make_unique<flat_frame>(list, u, o, flags, o.kind == QOR_KIND_BUS ? o.bus : nullptr);
}

// Flattens from the first frame on; each target an item waits for gets a
// frame of its own above it, so that a chain of any length needs no deeper
// calls.
static void run_frames(flatten_run &run, std::unique_ptr<flat_frame> first) {
  std::vector<std::unique_ptr<flat_frame>> frames;
  frames.push_back(std::move(first));
  while (!frames.empty()) {
    qor_owner pending{};
    if (take_items(run, *frames.back(), &pending)) {
      finish(*frames.back());
      frames.pop_back();
    } else {
      frames.push_back(begin(pending));
    }
  }
}

static void flatten_record(flatten_run &run, const qor_owner &o, u16 flags) {
  if (!(flags & QOR_FLATTENED)) run_frames(run, begin(o));
}

void qor_flatten_mappings(qor_mapping **list, u16 u, const qor_owner *owner) {
  qor_overlap.qor_overlap_used.merge(list, u);
  flatten_run run;
  run_frames(run, std::make_unique<flat_frame>(list, u, *owner, nullptr, nullptr));
}

static qor_owner owner_of(qor_space *s) { return {QOR_KIND_SPACE, nullptr, s, nullptr, s->name}; }
static qor_owner owner_of(qor_amode *m) { return {QOR_KIND_AMODE, m, nullptr, nullptr, m->name}; }
static qor_owner owner_of(qor_bus *b) { return {QOR_KIND_BUS, nullptr, nullptr, b, b->name}; }

void qor_flatten_space(qor_space *s) {
  flatten_run run;
  flatten_record(run, owner_of(s), s->flags);
}

void qor_flatten_amode(qor_amode *m) {
  flatten_run run;
  flatten_record(run, owner_of(m), m->flags);
}

void qor_flatten_bus(qor_bus *b) {
  flatten_run run;
  flatten_record(run, owner_of(b), b->flags);
}

void qor_flatten_all_spaces() {
  flatten_run run;
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next) flatten_record(run, owner_of(s), s->flags);
}

void qor_flatten_all_amodes() {
  flatten_run run;
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next) flatten_record(run, owner_of(m), m->flags);
}

// ---- parallel lists ----

static qor_mapping *split_after(qor_mapping *i, i64 keep) {
  qor_mapping *rest = copy_item(i);
  rest->src = qor_num_of(qor_wrap_add(val(i->src), keep));
  rest->size = qor_num_of(qor_wrap_sub(val(i->size), keep));
  rest->dst = qor_num_of(qor_wrap_add(val(i->dst), qor_scale_value(keep, i->target_mau, i->owner_mau)));
  rest->next = i->next;
  i->next = rest;
  i->size = qor_num_of(keep);
  return rest;
}

static void trim_front(qor_mapping *i, i64 start) {
  i64 cut = qor_wrap_sub(start, val(i->src));
  i->src = qor_num_of(start);
  i->size = qor_num_of(qor_wrap_sub(val(i->size), cut));
  i->dst = qor_num_of(qor_wrap_add(val(i->dst), qor_scale_value(cut, i->target_mau, i->owner_mau)));
}

static const qor_chip *reached_chip(const qor_mapping *i) { return qor_mapping_chip(i); }

void qor_intersect_lists(qor_mapping **first, qor_mapping **second) {
  qor_mapping **pa = first, **pb = second;
  while (*pa && *pb) {
    qor_mapping *a = *pa, *b = *pb;
    bool a_lower = val(a->src) <= val(b->src);
    qor_mapping *lo = a_lower ? a : b, *hi = a_lower ? b : a;
    qor_mapping **plo = a_lower ? pa : pb;
    if (item_end(lo) <= val(hi->src)) {     // no partner: dropped
      *plo = lo->next;
      qor_free_mapping(lo);
      continue;
    }
    if (a->chip_attr == b->chip_attr && reached_chip(a) != reached_chip(b)) {
      trim_front(lo, val(hi->src));
      i64 end = std::min(item_end(a), item_end(b));
      for (qor_mapping *i : {a, b})
        if (item_end(i) > end) split_after(i, qor_wrap_sub(end, val(i->src)));
      pa = &a->next;
      pb = &b->next;
      continue;
    }
    bool a_first = item_end(a) <= item_end(b);
    qor_mapping **pend = a_first ? pa : pb;
    qor_mapping *gone = *pend;
    *pend = gone->next;
    qor_free_mapping(gone);
  }
  free_list(*pa);
  *pa = nullptr;
  free_list(*pb);
  *pb = nullptr;
}

// ---- chip rows ----

static u16 row_unit(const qor_mapping *row) {
  return (row->flags & QOR_MAP_PARALLEL) ? qor_chips_total_mau(row->target_chip) : row->target_chip->mau;
}

// Walks the row's serial chain from its first chip: marks each chip placed,
// cuts the row where a chip's attributes change, and sets the sizes. Returns
// the last part; *end becomes the address after it, *last its last chip.
static qor_mapping *lay_row(qor_mapping *row, u16 width, qor_bus *b, i64 *end, qor_chip **last) {
  *end = val(row->src);
  u16 attr = row->target_chip->attr;
  row->target_mau = row_unit(row);
  row->owner_mau = width;
  row->owner_kind = QOR_KIND_BUS;
  row->owner_bus = b;
  row->chip_attr = u16((row->chip_attr & QOR_MAP_OVERLAPPED) | attr);
  for (qor_chip *c = row->target_chip, *prev = nullptr; c; prev = c, c = c->next_serial) {
    c->flags |= QOR_CHIP_PLACED;
    if (prev && c->attr != attr) {
      qor_mapping *part = copy_item(row);
      part->src = qor_num_of(*end);
      part->target_chip = part->dst_chip = c;
      part->target_mau = row_unit(part);
      part->chip_attr = u16((row->chip_attr & QOR_MAP_OVERLAPPED) | c->attr);
      part->next = row->next;
      row->next = part;
      prev->next_serial = nullptr;
      row = part;
      attr = c->attr;
    }
    *end = qor_wrap_add(*end, i64(c->size));
    row->size = qor_num_of(qor_wrap_sub(*end, val(row->src)));
    *last = c;
  }
  return row;
}

void qor_bus_chip_rows(qor_bus *b, u16 width, const char *name) {
  qor_overlap.qor_overlap_used.merge(&b->chips, 8);
  qor_overlap.qor_overlap_used.check(&b->chips, name);
  qor_mapping *row = nullptr;
  qor_chip *last = nullptr;                // the last chip of the row's chain
  i64 end = 0;
  for (qor_mapping **at = &b->chips; *at;) {
    interrupt_poll();
    qor_mapping *i = *at;
    qor_chip *c = i->target_chip;
    if (row && val(i->src) == end && c->attr == row->chip_attr && !(c->flags & QOR_CHIP_PLACED)) {
      last->next_serial = c;               // joins the row before it
      last = c;
      c->flags |= QOR_CHIP_PLACED;
      end = qor_wrap_add(end, i64(c->size));
      row->size = qor_num_of(qor_wrap_sub(end, val(row->src)));
      *at = i->next;
      qor_free_mapping(i);
      continue;
    }
    row = lay_row(i, width, b, &end, &last);
    at = &row->next;
  }
}
