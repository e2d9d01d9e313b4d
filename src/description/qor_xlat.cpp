/*
 * Address conversions. A translation context maps [src, src + size) in
 * units of src_mau bits onto addresses from dst in units of dst_mau bits;
 * contexts are made from mapping items, composed down an item's chain and
 * inverted. Values are 64-bit two's complement and wrap like the numbers
 * they are held in; a unit size of 0 converts nothing.
 */
#include "description/qor_xlat.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "description/qor_query.h"
#include "support/byteorder.h"

namespace {

struct xlat_walk {          // a mode's item and the context down to its space
  const qor_mapping *item;
  qor_xlat ctx;
};

// A mode's items that may hold an address, each with its range, in list
// order. When the ranges follow one another (each starting at or above the
// end of the one before, none reversed), the first that holds an address is
// the first whose end reaches it, found by search.
struct item_ranges {
  std::vector<const qor_mapping *> items;
  std::vector<i64> start, end;
  bool ordered = true;

  void add(const qor_mapping *i, i64 lo, i64 hi) {
    if (lo > hi || (!end.empty() && end.back() > lo)) ordered = false;
    items.push_back(i);
    start.push_back(lo);
    end.push_back(hi);
  }
  // The first item holding a: in [start, end] when closed, else [start, end).
  const qor_mapping *holding(i64 a, bool closed) const {
    size_t k = size_t((closed ? std::lower_bound(end.begin(), end.end(), a) : std::upper_bound(end.begin(), end.end(), a)) -
                      end.begin());
    return k < items.size() && start[k] <= a ? items[k] : nullptr;
  }
};

// Made once the model is complete.
struct address_indexes {
  bool ready = false;
  std::unordered_map<const qor_amode *, item_ranges> in_space;   // qor_amode_mapping_at
  std::unordered_map<const qor_amode *, item_ranges> in_source;  // qor_convert_address
};

struct qor_xlat_state {
  address_indexes indexes;
  qor_xlat inverse_result = {};
};

} // namespace

static qor_xlat_state st;

// All eight bytes are read as one big-endian word, then the insignificant
// ones are masked off.
i64 qor_num_value(const I3E_NUMBER *n) {
  u32 len = n->kind == I3E_NUM_SHORT ? 1 : std::min<u32>(n->kind & 15u, 8);
  if (n->kind < I3E_NUM_KIND || len == 0) return 0;
  u64 v = byteorder_load_be64(n->value);
  return i64(len == 8 ? v : v & ((u64(1) << (8 * len)) - 1));
}

void qor_num_store(I3E_NUMBER *n, i64 v) {
  byteorder_store_be64(n->value, u64(v));
  int lead = 0;
  while (lead < 8 && n->value[lead] == 0) lead++;
  n->kind = u16(0x88 - lead);
  if (n->kind <= 0x81 && n->value[7] < 128) n->kind = I3E_NUM_SHORT;
}

static i64 wrap_mul(i64 a, i64 b) { return i64(u64(a) * u64(b)); }

// The inverse of ctx: its size is ctx's size carried forward and rounded up
// to a whole unit, so it is counted in the inverse's own source units.
static void invert(qor_xlat *out, const qor_xlat *ctx) {
  I3E_NUMBER size = ctx->size;
  if (qor_xlat_scale(ctx, 0, &size) != 0) qor_num_store(&size, qor_wrap_add(qor_num_value(&size), 1));
  *out = qor_xlat{size, ctx->dst, ctx->dst_mau, ctx->src, ctx->src_mau};
}

void qor_xlat_from_mapping(qor_xlat *ctx, const qor_mapping *item) {
  ctx->size = item->size;
  ctx->src = item->src;
  ctx->dst = item->kind == QOR_KIND_CHIPS ? item->src : item->dst;
  ctx->src_mau = item->owner_mau;
  ctx->dst_mau = item->target_mau;
}

u16 qor_xlat_scale(const qor_xlat *ctx, u16 offset, I3E_NUMBER *value) {
  u16 s = ctx->src_mau, d = ctx->dst_mau;
  if (s == 0 || d == 0) return offset;
  i64 v = qor_num_value(value);
  if (s < d) {
    i64 r = d / s;
    offset = u16(u16(v % r) + offset);
    v /= r;
  } else {
    v = wrap_mul(v, s / d);
  }
  v = qor_wrap_add(v, offset / d);
  offset = u16(offset % d);
  qor_num_store(value, v);
  return offset;
}

u16 qor_xlat_address(const qor_xlat *ctx, u16 offset, I3E_NUMBER *address) {
  I3E_NUMBER diff;
  qor_num_store(&diff, qor_wrap_sub(qor_num_value(address), qor_num_value(&ctx->src)));
  offset = qor_xlat_scale(ctx, offset, &diff);
  qor_num_store(address, qor_wrap_add(qor_num_value(&ctx->dst), qor_num_value(&diff)));
  return offset;
}

const qor_xlat *qor_xlat_inverse(const qor_xlat *ctx) {
  invert(&st.inverse_result, ctx);
  return &st.inverse_result;
}

// Works on a private inverse, so an inverse a caller holds survives.
int qor_xlat_compose(qor_xlat *out, const qor_xlat *a, const qor_xlat *b) {
  qor_xlat inv;
  invert(&inv, a);
  i64 a_dst = qor_num_value(&a->dst), b_src = qor_num_value(&b->src);
  i64 image_end = qor_wrap_add(qor_num_value(&inv.src), qor_num_value(&inv.size));
  i64 m = std::min(image_end, qor_wrap_add(b_src, qor_num_value(&b->size)));
  I3E_NUMBER src, dst, size;
  if (a_dst >= b_src) {
    if (m <= a_dst) return 0;
    src = a->src;
    dst = a->dst;
    qor_xlat_address(b, 0, &dst);
    qor_num_store(&size, qor_wrap_sub(m, a_dst));
  } else {
    if (m <= b_src) return 0;
    dst = b->dst;
    src = b->src;
    qor_xlat_address(&inv, 0, &src);
    qor_num_store(&size, qor_wrap_sub(m, b_src));
  }
  qor_xlat_scale(&inv, 0, &size);
  *out = qor_xlat{size, src, a->src_mau, dst, b->dst_mau};
  return 1;
}

int qor_xlat_chain(qor_xlat *out, const qor_mapping *item, u32 kind) {
  qor_xlat_from_mapping(out, item);
  for (const qor_mapping *cur = item;;) {
    qor_xlat step;
    if (cur->alt_chain != nullptr) {          // the next item, widened, is the last
      if (cur->chain == nullptr) return 1;
      qor_xlat_from_mapping(&step, cur->chain);
      qor_num_store(&step.size, qor_wrap_add(qor_num_value(&step.size), qor_num_value(&cur->alt_chain->size)));
      return qor_xlat_compose(out, out, &step);
    }
    cur = cur->chain;
    if (cur == nullptr || cur->owner_kind == kind) return 1;
    qor_xlat_from_mapping(&step, cur);
    if (!qor_xlat_compose(out, out, &step)) return 0;
  }
}

void qor_scale_size(I3E_NUMBER *out, u16 to_bits, const I3E_NUMBER *value, u16 from_bits) {
  if (to_bits == 0 || from_bits == 0) {
    *out = *value;
  } else {
    qor_num_store(out, qor_scale_value(qor_num_value(value), to_bits, from_bits));
  }
}

i64 qor_scale_value(i64 value, u16 to_bits, u16 from_bits) {
  if (to_bits == 0 || from_bits == 0) return value;
  if (to_bits < from_bits) return wrap_mul(value, from_bits / to_bits);
  return value / (to_bits / from_bits);
}

static qor_amode *amode_by_index(u16 index) { return qor_amode_by_index(index); }

static bool item_contains(const qor_mapping *item, i64 address) {
  i64 src = qor_num_value(&item->src);
  return address >= src && address < qor_wrap_add(src, qor_num_value(&item->size));
}

// The range of a mode's item carried down to its space, as [start, end]
// with the end included, in space units.
static bool space_range(const qor_mapping *item, xlat_walk *walk, i64 *start, i64 *end) {
  walk->item = item;
  if (!qor_xlat_chain(&walk->ctx, item, QOR_KIND_SPACE)) return false;
  I3E_NUMBER lo = item->src, hi;
  qor_num_store(&hi, qor_wrap_add(qor_num_value(&item->src), qor_num_value(&item->size)));
  qor_xlat_address(&walk->ctx, 0, &lo);
  qor_xlat_address(&walk->ctx, 0, &hi);
  *start = qor_num_value(&lo);
  *end = qor_num_value(&hi);
  return true;
}

// The mode's first item whose range carried down to its space holds a
// (the end included); its walk and its range's start in *walk and *start.
static const qor_mapping *item_in_space(const qor_amode *m, i64 a, xlat_walk *walk, i64 *start) {
  i64 end;
  if (st.indexes.ready) {
    auto [at, made] = st.indexes.in_space.try_emplace(m);
    item_ranges &r = at->second;
    if (made)
      for (const qor_mapping *item = m->mappings; item != nullptr; item = item->next)
        if (space_range(item, walk, start, &end)) r.add(item, *start, end);
    if (r.ordered) {
      const qor_mapping *item = r.holding(a, true);
      if (item) space_range(item, walk, start, &end);
      return item;
    }
  }
  for (const qor_mapping *item = m->mappings; item != nullptr; item = item->next)
    if (space_range(item, walk, start, &end) && a >= *start && a <= end) return item;
  return nullptr;
}

// The mode's first item whose source range holds a.
static const qor_mapping *item_in_source(const qor_amode *m, i64 a) {
  if (st.indexes.ready) {
    auto [at, made] = st.indexes.in_source.try_emplace(m);
    item_ranges &r = at->second;
    if (made)
      for (const qor_mapping *item = m->mappings; item != nullptr; item = item->next) {
        i64 src = qor_num_value(&item->src);
        r.add(item, src, qor_wrap_add(src, qor_num_value(&item->size)));
      }
    if (r.ordered) return r.holding(a, false);
  }
  const qor_mapping *item = m->mappings;
  while (item != nullptr && !item_contains(item, a)) item = item->next;
  return item;
}

void qor_xlat_model_ready() { st.indexes.ready = true; }

void qor_xlat_reset() { st = {}; }

// The address keeps its distance from the range's start, in the mode's units.
qor_mapping *qor_amode_mapping_at(I3E_NUMBER *address, u16 mode_index) {
  qor_amode *m = amode_by_index(mode_index);
  if (m == nullptr) return nullptr;
  i64 a = qor_num_value(address);
  xlat_walk walk;
  i64 start;
  if (const qor_mapping *found = item_in_space(m, a, &walk, &start)) {
    qor_mapping *item = const_cast<qor_mapping *>(found);
    I3E_NUMBER distance;
    qor_num_store(&distance, qor_wrap_sub(a, start));
    qor_scale_size(&distance, walk.ctx.src_mau, &distance, walk.ctx.dst_mau);
    qor_num_store(address, qor_wrap_add(qor_num_value(&item->src), qor_num_value(&distance)));
    return item;
  }
  return nullptr;
}

int qor_convert_address(I3E_NUMBER *address, u16 *offset, u16 from_mode, u16 to_mode) {
  qor_amode *from = amode_by_index(from_mode);
  if (from == nullptr || amode_by_index(to_mode) == nullptr) return 0;
  const qor_mapping *item = item_in_source(from, qor_num_value(address));
  if (item == nullptr) return 0;
  qor_xlat ctx;
  qor_xlat_from_mapping(&ctx, item);
  for (const qor_mapping *cur = item->chain; cur != nullptr; cur = cur->chain) {
    bool to_space = cur->owner_kind == QOR_KIND_SPACE;
    bool to_target = (cur->owner_kind == QOR_KIND_AMODE || cur->owner_kind == QOR_KIND_AMODE_ALIGN) &&
                     cur->owner_amode != nullptr && cur->owner_amode->index == to_mode;
    if (to_space || to_target) {
      *offset = qor_xlat_address(&ctx, *offset, address);
      if (to_space) qor_amode_mapping_at(address, to_mode);
      return 1;
    }
    qor_xlat step;
    qor_xlat_from_mapping(&step, cur);
    if (!qor_xlat_compose(&ctx, &ctx, &step)) return 0;
  }
  return 0;
}

u16 qor_section_space_to_bus(const qor_section *r, u16 offset, I3E_NUMBER *address) {
  return qor_xlat_address(&qor_section_contexts(r).space_bus, offset, address);
}

u16 qor_section_mode_to_space(const qor_section *r, u16 offset, I3E_NUMBER *address) {
  return qor_xlat_address(&qor_section_contexts(r).mode_space, offset, address);
}

u16 qor_section_space_to_mode(const qor_section *r, u16 offset, I3E_NUMBER *address) {
  qor_xlat inv;
  invert(&inv, &qor_section_contexts(r).mode_space);
  return qor_xlat_address(&inv, offset, address);
}

u16 qor_section_bus_to_space(const qor_section *r, u16 offset, I3E_NUMBER *address) {
  qor_xlat inv;
  invert(&inv, &qor_section_contexts(r).space_bus);
  return qor_xlat_address(&inv, offset, address);
}

u16 qor_section_scale_mode_to_space(const qor_section *r, u16 offset, I3E_NUMBER *size) {
  return qor_xlat_scale(&qor_section_contexts(r).mode_space, offset, size);
}

u16 qor_section_scale_space_to_mode(const qor_section *r, u16 offset, I3E_NUMBER *size) {
  qor_xlat inv;
  invert(&inv, &qor_section_contexts(r).mode_space);
  return qor_xlat_scale(&inv, offset, size);
}

u16 qor_section_scale_space_to_bus(const qor_section *r, u16 offset, I3E_NUMBER *size) {
  return qor_xlat_scale(&qor_section_contexts(r).space_bus, offset, size);
}

u16 qor_section_scale_bus_to_space(const qor_section *r, u16 offset, I3E_NUMBER *size) {
  qor_xlat inv;
  invert(&inv, &qor_section_contexts(r).space_bus);
  return qor_xlat_scale(&inv, offset, size);
}
