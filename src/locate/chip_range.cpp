/*
 * Range records of a chip: a doubly linked list in address order that always
 * covers [0, size) without gaps or overlaps. Reserving splits the records at
 * the window's ends, so a window that was reserved is a whole number of
 * records. Beside the list: an AVL index by low bound through the records
 * themselves (no node of its own), through which every
 * search finds its first record in O(log R), and the free stretches (runs of
 * adjacent records of usage 0), kept in step with every reserve and release.
 */
#include "locate/chip_range.h"

#include <algorithm>
#include <cstring>

#include "support/avl_links.h"
#include "support/interrupt.h"

/* ---- The index: an AVL tree through the records themselves ---- */

// An AVL tree of height h holds at least fib(h + 2) - 1 records: 2^64 of
// them stay below 93.
constexpr int INDEX_MAX_HEIGHT = 96;

static void set_height(chip_range *r) {
  r->height = u8(1 + std::max(avl_links_height(r->left), avl_links_height(r->right)));
}

// Records never share a low bound: a fresh one goes below or above each it
// meets. The links followed down are kept; on the way back up each subtree
// is balanced, until one keeps its height (those above it stay as they are).
static void index_add(chip_entry *chip, chip_range *fresh) {
  fresh->left = fresh->right = nullptr;
  fresh->height = 1;
  chip_range **path[INDEX_MAX_HEIGHT];
  int depth = 0;
  chip_range **link = &chip->by_low;
  while (*link) {
    path[depth++] = link;
    link = addr_less(fresh->low, (*link)->low) ? &(*link)->left : &(*link)->right;
  }
  *link = fresh;
  while (depth-- > 0) {
    chip_range **at = path[depth];
    int before = (*at)->height;
    *at = avl_links_balance(*at, set_height);
    if ((*at)->height == before) break;
  }
}

// The record of the highest low at or below bound (below it when strictly), or none.
static chip_range *index_floor(const chip_entry *chip, bitaddr bound, bool strictly) {
  chip_range *best = nullptr;
  for (chip_range *r = chip->by_low; r;) {
    int c = addr_compare(r->low, bound);
    if (c < 0 || (c == 0 && !strictly)) {
      best = r;
      r = r->right;
    } else {
      r = r->left;
    }
  }
  return best;
}

// The first record whose high lies above bound.
static chip_range *first_after(const chip_entry *chip, bitaddr bound) {
  chip_range *r = index_floor(chip, bound, false);
  if (!r) r = chip->first;
  return r && !addr_less(bound, r->high) ? r->next : r;
}

// The last record whose low lies below bound.
static chip_range *last_before(const chip_entry *chip, bitaddr bound) { return index_floor(chip, bound, true); }

// The last record from first on whose low lies below bound, at least first.
static chip_range *last_from(const chip_entry *chip, chip_range *first, bitaddr bound) {
  chip_range *r = last_before(chip, bound);
  return !r || addr_less(r->low, first->low) ? first : r;
}

// Splits r at an address strictly inside it; the new upper record [at, high)
// takes r's usage, MAU and a copy of its occupants and is returned.
static chip_range *split(chip_entry *chip, chip_range *r, bitaddr at) {
  chip_range *upper = chip->store.make(chip_range{at, r->high, r->usage, 0, r->mau, r->occupants, r, r->next, nullptr, nullptr});
  r->high = at;
  if (r->next)
    r->next->prev = upper;
  else
    chip->last = upper;
  r->next = upper;
  index_add(chip, upper);
  return upper;
}

static int combine_usage(int usage, int cls) {
  return usage == PLACE_CLASS_ABSOLUTE && cls == PLACE_CLASS_RESERVED ? usage : cls;
}

// After the records first .. last changed, the stretches over them and their
// neighbours are made again: the stretches that meet or touch the records'
// span are taken out, their parts outside the span kept, and the runs of free
// records inside the span joined to those parts where they touch.
static void refresh_stretches(chip_entry *chip, chip_range *first, chip_range *last) {
  bitaddr span_low = first->low, span_high = last->high;
  free_stretch left{}, right{}, s;
  bool have_left = false, have_right = false;
  bool have = stretch_first_reaching(&chip->free, span_low, &s);
  while (have && !addr_less(span_high, s.low)) {
    free_stretch next;
    bool have_next = stretch_next(&chip->free, s.low, &next);
    stretch_remove(&chip->free, s.low);
    if (addr_less(s.low, span_low)) {
      left = {s.low, span_low};
      have_left = true;
    }
    if (addr_less(span_high, s.high)) {
      right = {span_high, s.high};
      have_right = true;
    }
    s = next;
    have = have_next;
  }
  auto emit = [&](bitaddr low, bitaddr high) {
    if (have_left && addr_equal(low, span_low)) {
      low = left.low;
      have_left = false;
    }
    if (have_right && addr_equal(high, span_high)) {
      high = right.high;
      have_right = false;
    }
    if (addr_less(low, high)) stretch_insert(&chip->free, low, high);
  };
  bool in_run = false;
  bitaddr run_low{};
  for (chip_range *r = first;; r = r->next) {
    if (r->usage == RANGE_USAGE_FREE && !in_run) {
      run_low = r->low;
      in_run = true;
    } else if (r->usage != RANGE_USAGE_FREE && in_run) {
      emit(run_low, r->low);
      in_run = false;
    }
    if (r == last) break;
  }
  if (in_run) emit(run_low, span_high);
  if (have_left) stretch_insert(&chip->free, left.low, left.high);
  if (have_right) stretch_insert(&chip->free, right.low, right.high);
}

// After a reserve, when every record of first .. last is held and one
// stretch covers them all: the stretch loses their span, cut where it lies
// (the stretches come out as refresh_stretches would make them).
static void take_span(chip_entry *chip, chip_range *first, chip_range *last, int cls) {
  bitaddr low = first->low, high = last->high;
  free_stretch s;
  if (cls == RANGE_USAGE_FREE || !stretch_first_reaching(&chip->free, low, &s) || addr_less(low, s.low) ||
      addr_less(s.high, high)) {
    refresh_stretches(chip, first, last);
    return;
  }
  bool left = addr_less(s.low, low), right = addr_less(high, s.high);
  if (left) {
    stretch_narrow(&chip->free, s.low, s.low, low);
    if (right) stretch_insert(&chip->free, high, s.high);
  } else if (right) {
    stretch_narrow(&chip->free, s.low, high, s.high);
  } else {
    stretch_remove(&chip->free, s.low);
  }
}

chip_entry *chip_entry_new(const char *name, i32 mau, u64 size, int kind, qor_chip *chip, u32 number) {
  chip_entry *c = new chip_entry{};
  std::strncpy(c->name, name ? name : "", sizeof c->name - 1);
  c->mau = mau;
  c->size = size;
  c->kind = kind;
  c->chip = chip;
  c->number = number;
  c->first = c->last = c->store.make(
      chip_range{addr_make(0, mau), addr_make(size, mau), RANGE_USAGE_FREE, 0, mau, {}, nullptr, nullptr, nullptr, nullptr});
  index_add(c, c->first);
  if (size > 0) stretch_insert(&c->free, c->first->low, c->first->high);
  return c;
}

// A chip's records may be a million: a safe point per block of records.
void chip_entry_free(chip_entry *chip) {
  if (!chip) return;
  stretch_free_all(&chip->free);
  chip->store.release(interrupt_poll);
  delete chip;
}

void chip_range_reserve(chip_entry *chip, bitaddr low, bitaddr high, place *record, int cls) {
  if (!addr_less(low, high)) return;
  chip_range *r = first_after(chip, low);
  if (!r) return;
  if (addr_less(r->low, low)) r = split(chip, r, low);
  chip_range *first = r, *last = r;
  for (; r && addr_less(r->low, high); r = r->next) {
    if (addr_less(high, r->high)) split(chip, r, high);
    r->occupants.push_back({record, cls});
    r->usage = u8(combine_usage(r->usage, cls));
    last = r;
  }
  take_span(chip, first, last, cls);
  if (chip->changed) chip->changed(chip->changed_context, chip, low, high);
}

void chip_range_release(chip_entry *chip, bitaddr low, bitaddr high, place *record) {
  if (!addr_less(low, high)) return;
  chip_range *first = first_after(chip, low), *last = first;
  for (chip_range *r = first; r && (r == first || addr_less(r->low, high)); r = r->next) {
    last = r;
    for (auto o = r->occupants.begin(); o != r->occupants.end(); ++o) {
      if (o->record != record) continue;
      r->occupants.erase(o);
      r->usage = RANGE_USAGE_FREE;
      for (const chip_occupant &left : r->occupants) r->usage = u8(combine_usage(r->usage, left.cls));
      break;
    }
  }
  if (first) refresh_stretches(chip, first, last);
  if (chip->changed) chip->changed(chip->changed_context, chip, low, high);
}

int chip_range_accepts(const chip_range *range, int cls) {
  switch (range->usage) {
    case RANGE_USAGE_FREE: return 1;
    case PLACE_CLASS_ABSOLUTE: return cls == PLACE_CLASS_RESERVED;
    case PLACE_CLASS_OVERLAY: return cls == PLACE_CLASS_OVERLAY;
    case PLACE_CLASS_RESERVED: return cls == PLACE_CLASS_ABSOLUTE || cls == PLACE_CLASS_RESERVED;
    default: return 0;  // free sections and sections without memory share with nothing
  }
}

place *chip_range_first_section(const chip_range *range) {
  return range->occupants.empty() ? nullptr : range->occupants.front().record;
}

range_iter range_iter_open(chip_entry *chip, int direction, bitaddr low, bitaddr high) {
  range_iter it{nullptr, nullptr, nullptr, direction};
  it.first = first_after(chip, low);
  if (!it.first) return it;
  it.last = last_from(chip, it.first, high);
  it.cur = direction == LOC_UPWARD ? it.first : it.last;
  return it;
}

chip_range *range_iter_next(range_iter *it) {
  chip_range *r = it->cur;
  if (!r) return nullptr;
  bool upward = it->direction == LOC_UPWARD;
  it->cur = r == (upward ? it->last : it->first) ? nullptr : upward ? r->next : r->prev;
  return r;
}

chip_range *chip_free_first(const chip_entry *chip, int direction, bitaddr bound) {
  free_stretch s;
  if (direction == LOC_UPWARD) {
    if (!stretch_first_after(&chip->free, bound, &s)) return nullptr;
    return first_after(chip, addr_less(bound, s.low) ? s.low : bound);
  }
  if (!stretch_last_before(&chip->free, bound, &s)) return nullptr;
  return last_before(chip, addr_less(s.high, bound) ? s.high : bound);
}

int chip_free_stretch(const chip_entry *chip, int direction, bitaddr bound, u64 n, free_stretch *out) {
  return direction == LOC_UPWARD ? stretch_fit_up(&chip->free, bound, n, out)
                                 : stretch_fit_down(&chip->free, bound, n, out);
}
