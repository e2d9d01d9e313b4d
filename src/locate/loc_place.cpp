/*
 * Placing one record. The free ranges of the record's addressing mode that
 * meet the window are tried in the direction of the search; inside a range
 * the groups of parallel chips are walked for a span that every chip of a
 * group can take (its range records free, or shared by classes that may
 * share), spans of neighbouring groups joined; the record is fitted into a
 * span with its alignment, odd offset and page, reserved in every chip and
 * given its address. A failure either hands back a blocker whose size comes
 * from the description, or is reported once.
 */
#include "locate/loc_place.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "locate/loc_pgroup.h"
#include "locate/loc_search.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "support/interrupt.h"

place_ctx place_ctx_new(place *record) { return place_ctx{nullptr, nullptr, 0, nullptr, record, false}; }

static void note_shortfall(place_ctx *ctx, u64 shortfall) {
  if (ctx->shortfall == 0 || shortfall < ctx->shortfall) ctx->shortfall = shortfall;
}

static void note_blocker(place_ctx *ctx, place *occupant) {
  if (!ctx->blocker && occupant && occupant != ctx->record && place_size_from_description(occupant))
    ctx->blocker = occupant;
}

int locate_kind_compatible(int group_kind, int record_kind) {
  return group_kind == 0 || record_kind == 0 || group_kind == record_kind;
}

// The record's size in MAUs of mau bits, a bit rest counting as one more.
static u64 size_in(const place *r, i32 mau) {
  const sect *s = place_section(r);
  bitaddr n = addr_convert_mau(bitaddr{place_size(r), 0, s ? s->mau : mau}, mau);
  return n.count + (n.bits ? 1 : 0);
}

static bitaddr round_up(bitaddr a) {
  if (a.bits) {
    a.count++;
    a.bits = 0;
  }
  return a;
}

/* ---- Fitting into a span ---- */

int locate_fit_up(place *r, bitaddr *start, bitaddr *end) {
  u64 a = place_alignment(r), o = place_alignment_offset(r), p = place_page_size(r);
  u64 n = size_in(r, start->mau);
  if (p != 0 && n > p) return 0;
  bitaddr x = *start;
  addr_align_up(&x, o, a);
  if (addr_page_up(&x, n, p)) {
    // From a page start the aligned start has the same offset in every page
    // (alignment and page are powers of two): crossing again, it fits in none.
    addr_align_up(&x, o, a);
    if (addr_page_up(&x, n, p)) return 0;
  }
  // A step that ran past the top of 64 bits came round below the start; a
  // record that ends past the top fits nowhere.
  if (addr_less(x, *start) || n > ~u64(0) - x.count) return 0;
  bitaddr top = addr_add_count(x, n);
  if (addr_less(*end, top)) return 0;  // past the window
  *start = x;
  if (place_size_from_description(r)) {
    // A growing record takes up to its page, else the rest of the window.
    bitaddr page_end = addr_add_count(x, p);
    if (p != 0 && addr_less(page_end, *end)) *end = page_end;
  } else {
    *end = top;
  }
  return 1;
}

// The largest address at or below x congruent to o modulo a (a power of
// two); 0 when there is none.
static int align_down_odd(bitaddr *x, u64 o, u64 a) {
  if (a < 2) {
    x->bits = 0;
    return 1;
  }
  if (x->count < o) return 0;
  x->count = ((x->count - o) & ~(a - 1)) + o;
  x->bits = 0;
  return 1;
}

int locate_fit_down(place *r, bitaddr *start, bitaddr *end) {
  if (place_size_from_description(r)) return locate_fit_up(r, start, end);
  u64 a = place_alignment(r), o = place_alignment_offset(r), p = place_page_size(r);
  u64 n = size_in(r, end->mau);
  if (p != 0 && n > p) {
    msg_print(MSG_E206, place_name(r), u32(n - p));
    return 0;
  }
  if (end->count < n || end->count - n < start->count) return 0;
  bitaddr x = addr_sub(*end, addr_make(n, end->mau));
  do
    if (!align_down_odd(&x, o, a)) return 0;
  while (addr_page_down(&x, n, p));
  if (addr_less(x, *start)) return 0;
  *start = x;
  *end = addr_add_count(x, n);
  return 1;
}

/* ---- Spans in the chips ---- */

// The first run of range records in [low, high) of one chip span that admit
// the record's class, walked in direction d, cut to the window. An indexed
// search finds it in the free stretches when only free records admit the
// class (with a hint, passing over runs too small).
static int chip_span(const free_map_span &span, bitaddr low, bitaddr high, place *r, int d, bitaddr *out_low,
                     bitaddr *out_high, place_ctx *ctx, const run_hint *hint) {
  bitaddr wl, wh;
  if (!addr_clip(low, high, span.low, span.high, &wl, &wh)) return 0;
  if (ctx->indexed && search_takes_free_only(place_class(r)))
    return search_free_run(span.chip, wl, wh, d, place_size(r) == 0, hint, out_low, out_high);
  range_iter it = range_iter_open(span.chip, d, wl, wh);
  int cls = place_class(r);
  bool zero = place_size(r) == 0;
  chip_range *run = nullptr;
  bitaddr rl{}, rh{};
  for (chip_range *c = range_iter_next(&it); c; c = range_iter_next(&it)) {
    note_blocker(ctx, chip_range_first_section(c));
    bool admits = chip_range_accepts(c, cls) || (zero && addr_equal(c->low, wl));
    if (!run) {
      if (!admits) continue;
      run = c;
      rl = c->low;
      rh = c->high;
      continue;
    }
    bool continues = d == LOC_UPWARD ? addr_equal(c->low, rh) : addr_equal(c->high, rl);
    if (!continues || !chip_range_accepts(c, cls)) break;
    if (d == LOC_UPWARD)
      rh = c->high;
    else
      rl = c->low;
  }
  if (!run) return 0;
  return addr_clip(rl, rh, wl, wh, out_low, out_high);
}

// A span of group offsets in [low, high) that every parallel chip of the
// group can take. A hint is used only in a group of one chip: across
// parallel chips the walk stops at the first run of the first chip.
static int parallel_span(const free_map_group &g, place *r, bitaddr low, bitaddr high, int d,
                         bitaddr *out_low, bitaddr *out_high, place_ctx *ctx,
                         const run_hint *hint = nullptr) {
  if (g.spans.size() != 1) hint = nullptr;
  if (addr_less(high, g.start)) return 0;
  if (addr_less(low, g.start)) low = g.start;
  const bitaddr l0 = low, h0 = high;
  for (;;) {
    bitaddr il = low, ih = high;
    bool holds = true;
    for (u32 i = 0; i < g.spans.size(); i++) {
      bitaddr cl, ch;
      bitaddr wl = free_map_to_parallel_chip(&g, i, il), wh = free_map_to_parallel_chip(&g, i, ih);
      if (!chip_span(g.spans[i], wl, wh, r, d, &cl, &ch, ctx, hint)) return 0;
      bitaddr rl = free_map_from_parallel_chip(&g, i, cl), rh = free_map_from_parallel_chip(&g, i, ch);
      *out_low = rl;
      *out_high = rh;
      holds = addr_clip(il, ih, rl, rh, &il, &ih) == 1;
      if (!holds) break;
    }
    if (holds) {
      *out_low = il;
      *out_high = ih;
      return 1;
    }
    // The chips disagree: try again beyond the run just tried; every retry
    // narrows the window.
    if (d == LOC_UPWARD) {
      if (!addr_less(low, *out_high) || !addr_less(*out_high, h0)) return 0;
      low = *out_high;
    } else {
      if (!addr_less(*out_low, high) || !addr_less(l0, *out_low)) return 0;
      high = *out_low;
    }
  }
}

static int log2_of(u64 a) {
  int k = 0;
  while (a > 1) {
    a >>= 1;
    k++;
  }
  return k;
}

// What a span of group g must offer the record for the fit to have a chance:
// its size, and the alignment that a start in g's chip keeps in the range's
// addresses. Only for an indexed search in a group of one chip whose units
// are those of the range's addresses; else none (nothing is passed over).
static const run_hint *group_hint(const free_map_range *range, const free_map_group &g, place *r,
                                  const place_ctx *ctx, run_hint *out) {
  if (!ctx->indexed || g.spans.size() != 1 || !search_takes_free_only(place_class(r))) return nullptr;
  const free_map_span &span = g.spans[0];
  i32 mau = range->mau;
  if (span.chip->mau != mau || g.width != mau || range->total_width != mau || range->low.bits ||
      g.start.bits || span.low.bits)
    return nullptr;
  // A range address is its chip address plus delta.
  u64 delta = range->low.count + g.start.count - span.low.count;
  int k = place_alignment_offset(r) ? 0 : log2_of(place_alignment(r));
  while (k > 0 && (delta & ((u64(1) << k) - 1))) k--;
  *out = run_hint{size_in(r, mau), k};
  return out;
}

// A record whose indexed search takes free memory only (and has a size: one
// of size 0 may also start at an occupied low).
static bool takes_free_memory(place *r, const place_ctx *ctx) {
  return ctx->indexed && search_takes_free_only(place_class(r)) && place_size(r) != 0;
}

// The first span in [wl, wh) over the groups from the iterator's current
// one, joined with the spans of the following groups that continue it; its
// length less the seams' overlaps.
static int common_span(place *r, free_map_group_iter *groups, bitaddr wl, bitaddr wh, int d, bitaddr *out_low,
                       bitaddr *out_high, bitaddr *out_span, place_ctx *ctx, u64 joins = ~u64(0),
                       bool *cut = nullptr) {
  int kind = place_memory_kind(r);
  // An indexed search for free memory passes over the groups without room:
  // no span can start in them.
  bool by_room = takes_free_memory(r, ctx);
  free_map_group *g =
      by_room ? free_map_group_iter_seek_room(groups, kind) : free_map_group_iter_current(groups);
  for (; g; g = by_room ? (free_map_group_iter_next(groups), free_map_group_iter_seek_room(groups, kind))
                        : free_map_group_iter_next(groups)) {
    bitaddr low = addr_less(wl, g->start) ? g->start : wl;
    run_hint hint;
    const run_hint *h = group_hint(groups->range, *g, r, ctx, &hint);
    if (locate_kind_compatible(g->kind, kind) && parallel_span(*g, r, low, wh, d, out_low, out_high, ctx, h))
      break;
  }
  if (!g) return 0;
  bitaddr correction = addr_make(0, out_low->mau);
  if (cut) *cut = false;
  while (d == LOC_UPWARD ? addr_less(*out_high, wh) : addr_less(wl, *out_low)) {
    if (joins-- == 0) {  // the caller asked for no more
      *cut = true;
      free_map_group_iter_next(groups);
      break;
    }
    free_map_group *left = g;
    g = free_map_group_iter_next(groups);
    bitaddr nl, nh;
    if (!g || !locate_kind_compatible(g->kind, kind)) break;
    bitaddr low = addr_less(wl, g->start) ? g->start : wl;
    if (!parallel_span(*g, r, low, wh, d, &nl, &nh, ctx)) break;
    if (d == LOC_UPWARD ? !addr_equal(nl, *out_high) : !addr_equal(nh, *out_low)) break;
    // The seam between the two groups joined.
    correction = addr_add(correction, d == LOC_UPWARD ? left->seam_overlap : g->seam_overlap);
    if (d == LOC_UPWARD)
      *out_high = nh;
    else
      *out_low = nl;
  }
  free_map_group_iter_back(groups);
  *out_span = addr_sub(addr_sub(*out_high, *out_low), correction);
  return 1;
}

/* ---- Reserving ---- */

// [l, h) of range offsets reserved in every chip behind the range, from the
// last group that starts at or below l (the groups before it end there).
static void reserve_chips(free_map_range *range, place *r, bitaddr l, bitaddr h) {
  auto starts_at_or_below = [&](const free_map_group &g) { return !addr_less(l, g.start); };
  u32 from = u32(std::partition_point(range->groups.begin(), range->groups.end(), starts_at_or_below) -
                 range->groups.begin());
  for (u32 i = from > 0 ? from - 1 : 0; i < range->groups.size(); i++) {
    free_map_group &g = range->groups[i];
    if (!addr_less(g.start, h)) break;
    bitaddr part_low = addr_less(l, g.start) ? g.start : l;
    bitaddr part_high = i + 1 < range->groups.size() && addr_less(range->groups[i + 1].start, h)
                            ? range->groups[i + 1].start
                            : h;
    if (!addr_less(part_low, part_high)) continue;
    for (u32 j = 0; j < g.spans.size(); j++) {
      bitaddr cl = free_map_to_parallel_chip(&g, j, part_low),
              ch = free_map_to_parallel_chip(&g, j, part_high);
      if (addr_less(g.spans[j].high, ch)) ch = g.spans[j].high;
      if (!addr_less(cl, ch)) continue;
      place_add_reserve(r, g.spans[j].chip, cl, ch);
      chip_range_reserve(g.spans[j].chip, cl, ch, r, place_class(r));
    }
  }
}

/* ---- Searching ---- */

static int try_range(memory_graph_node *node, free_map_range *range, bitaddr low, bitaddr high, place *r,
                     int d, place_ctx *ctx) {
  ctx->range = range;
  // Larger than its page: no fit can succeed; the walk gives the messages.
  u64 p = place_page_size(r);
  if (ctx->indexed && p != 0 && size_in(r, range->mau) > p) return 0;
  bitaddr wl = free_map_to_chip(range, low), wh = free_map_to_chip(range, high);
  free_map_group_iter groups = free_map_group_iter_open(range, d);
  free_map_group_iter_seek(&groups, wl, wh);
  // An indexed search for a record of a fixed size joins only a few groups
  // to a span at first, more when the fit fails for want of them: a fit in
  // a span is a fit at the same address in any longer one from the same
  // start (downward: to the same end) when no seams overlap.
  u64 joins = ctx->indexed && !place_size_from_description(r) && range->seamless ? 1 : ~u64(0);
  bool cut = false;
  bitaddr sl, sh, span;
  for (free_map_group_iter from = groups;
       common_span(r, &groups, wl, wh, d, &sl, &sh, &span, ctx, joins, &cut); from = groups) {
    bitaddr a = round_up(free_map_from_chip(range, sl)), b = round_up(free_map_from_chip(range, sh));
    bitaddr s = addr_convert_mau(span, a.mau);
    u64 n = size_in(r, a.mau);
    bitaddr start = a, end = b;
    if (n <= s.count &&
        (d == LOC_UPWARD ? locate_fit_up(r, &start, &end) : locate_fit_down(r, &start, &end))) {
      if (place_size_from_description(r)) {
        u64 got = end.count - start.count;
        place_set_size(r, got < s.count ? got : s.count);
      } else {
        place_set_size(r, n);
      }
      bitaddr top = addr_add_count(start, place_size(r));
      reserve_chips(range, r, free_map_to_chip(range, start), free_map_to_chip(range, top));
      place_set_located(r, node, start);
      return 1;
    }
    if (cut) {  // the same span again, joined further
      groups = from;
      joins = joins > ~u64(0) / 4 ? ~u64(0) : 4 * joins;
      continue;
    }
    if (n > s.count) note_shortfall(ctx, n - s.count);
    // On beyond the span. An empty span at the window's end (its group has
    // nothing more there) would be found again and again: the search goes
    // on with the next group instead.
    if (d == LOC_UPWARD) {
      if (!addr_less(sh, wh)) break;
      if (!addr_less(wl, sh)) free_map_group_iter_next(&groups);
      wl = sh;
    } else {
      if (!addr_less(wl, sl)) break;
      if (!addr_less(sl, wh)) free_map_group_iter_next(&groups);
      wh = sl;
    }
  }
  return 0;
}

static int search_ranges(free_map_entry *entry, bitaddr low, bitaddr high, place *r, int d, place_ctx *ctx) {
  ctx->entry = entry;
  if (!entry || addr_less(high, low)) return 0;
  free_map_iter it = free_map_iter_open(entry, d, low, high);
  // An indexed search for free memory passes over the ranges without room.
  bool by_room = takes_free_memory(r, ctx);
  int kind = place_memory_kind(r);
  auto next = [&] { return by_room ? free_map_iter_next_room(&it, kind) : free_map_iter_next(&it); };
  for (free_map_range *range = next(); range; range = next()) {
    bitaddr cl, ch;
    if (addr_clip(range->low, range->high, low, high, &cl, &ch) != 1) continue;
    if (try_range(entry->node, range, cl, ch, r, d, ctx)) return 1;
  }
  return 0;
}

int locate_walk(free_map_entry *entry, bitaddr low, bitaddr high, place *r, int d, place_ctx *ctx) {
  return search_ranges(entry, low, high, r, d, ctx);
}

int locate_search(free_map_entry *entry, bitaddr low, bitaddr high, place *r, int d, place_ctx *ctx) {
  place_ctx quick = place_ctx_new(r);
  quick.indexed = true;
  if (search_ranges(entry, low, high, r, d, &quick)) {
    ctx->entry = quick.entry;
    ctx->range = quick.range;
    return 1;
  }
  return locate_walk(entry, low, high, r, d, ctx);
}

/* ---- Failure ---- */

void locate_report_failure(const place_ctx *ctx, place *r) {
  if (place_reported(r)) return;
  place_set_reported(r, 1);
  if (!place_fixed(r)) {
    u64 shortfall = ctx && ctx->shortfall ? ctx->shortfall : place_size(r);
    std::string text =
        std::string(place_init_data(r) ? "initialization data of section " : "section ") + place_name(r);
    const amode_entry *mode = place_amode_entry(r);
    // The figure is a 32-bit long: a larger one shows as the largest it holds.
    msg_print(MSG_E215, mode ? mode->name : "-", i32(std::min<u64>(shortfall, INT32_MAX)), text.c_str());
    return;
  }
  if (locate_report_group_conflict(r)) return;
  u32 address = u32(place_address(r).count);
  if (!ctx || !ctx->range)
    msg_print(MSG_E201, place_name(r), address);
  else
    msg_print(MSG_E200, address);
}

// A page-group member is placed in its group, always upward; any other
// record by a search in direction d.
static int place_record(free_map *map, free_map_entry *entry, place *r, bitaddr low, bitaddr high, int d,
                        place_ctx *ctx) {
  if (place_page_group(r)) return locate_in_page_group(map, entry, low, high, r, LOC_UPWARD, ctx);
  return locate_search(entry, low, high, r, d, ctx);
}

place *locate_one(free_map *map, free_map_entry *entry, place *r, bitaddr low, bitaddr high, int d,
                  place_blocker_fn accept, void *accept_context) {
  interrupt_poll();  // a safe point per search
  place_ctx ctx = place_ctx_new(r);
  if (place_record(map, entry, r, low, high, d, &ctx)) return nullptr;
  if (place_located(r)) {  // placed outside its group's page: it keeps that place and fails
    locate_report_failure(&ctx, r);
    return nullptr;
  }
  if (place *blocker = ctx.blocker; blocker && accept && accept(blocker, accept_context)) {
    if (place_size_from_description(r)) place_reset_size(blocker);
    return blocker;
  }
  if (place_memory_kind(r) == MEM_KIND_READ_ONLY) {
    msg_print(MSG_W142, place_name(r));
    place_set_memory_kind(r, MEM_KIND_WRITABLE);
    if (place_record(map, entry, r, low, high, d, &ctx)) return nullptr;
  }
  locate_report_failure(&ctx, r);
  return nullptr;
}
