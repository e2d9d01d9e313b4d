// Test plan of the queries that answer from what they found once of the
// complete model, against the walks they replace:
//   query-6.*: generated models (modes of repeated numbers over several
//              spaces, items that alias and touch, chips in serial rows of
//              several chips): modes and spaces by number, a mode's size,
//              end and chip span, a space's top, the chip at an address, the
//              mode item holding an address, and addresses carried from mode
//              to mode give the walks' answers, addresses changed alike
#include <random>

#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;

i64 val(const I3E_NUMBER &n) { return qor_num_value(&n); }

std::string hex(i64 v) { return "0x" + modeltest::hex(v); }

// ---- the walks ----

qor_amode *amode_by_index(u16 index) {
  for (qor_amode *m = qor_model.qor_amode_list; m; m = m->next)
    if (m->index == index) return m;
  return nullptr;
}

qor_space *space_by_index(u16 index) {
  for (qor_space *s = qor_model.qor_space_list; s; s = s->next)
    if (s->index == index) return s;
  return nullptr;
}

i64 amode_size(const qor_amode *m) {
  i64 sum = 0;
  for (const qor_mapping *i = m->mappings; i; i = i->next) sum = i64(u64(sum) + u64(val(i->size)));
  return sum;
}

i64 amode_end(const qor_amode *m) {
  const qor_mapping *last = m->mappings;
  while (last && last->next) last = last->next;
  return last ? i64(u64(val(last->src)) + u64(val(last->size))) : 0;
}

i64 space_top(const qor_space *s) {
  i64 top = 0;
  for (const qor_mapping *i = s->mappings; i; i = i->next) top = std::max(top, i64(u64(val(i->src)) + u64(val(i->size))));
  return top;
}

i64 chip_span(const qor_amode *m) {
  u16 attr = qor_chip_attr(qor_mapping_chip(m->mappings));
  const qor_mapping *last = m->mappings;
  for (const qor_mapping *i = last->next; i && qor_chip_attr(qor_mapping_chip(i)) == attr; i = i->next) last = i;
  return i64(u64(val(last->src)) + u64(val(last->size)));
}

const qor_chip *chip_at(I3E_NUMBER *address, const qor_mapping *item) {
  const qor_mapping *row = qor_mapping_last(item);
  if (!row || row->kind != QOR_KIND_CHIPS) return nullptr;
  qor_xlat ctx;
  qor_xlat_chain(&ctx, item, ~0u);
  qor_xlat_address(&ctx, 0, address);
  i64 a = val(*address) - val(row->src);
  const qor_chip *c = row->target_chip;
  while (c && i64(c->size) <= a) {
    a -= c->size;
    c = c->next_serial;
  }
  qor_num_store(address, a);
  return c;
}

// The first item of the mode whose range carried down to its space (end
// included) holds the address, which becomes a mode address.
const qor_mapping *mapping_at(I3E_NUMBER *address, u16 mode) {
  const qor_amode *m = amode_by_index(mode);
  if (!m) return nullptr;
  i64 a = val(*address);
  for (const qor_mapping *i = m->mappings; i; i = i->next) {
    qor_xlat ctx;
    if (!qor_xlat_chain(&ctx, i, QOR_KIND_SPACE)) continue;
    I3E_NUMBER lo = i->src, hi = qor_num_of(i64(u64(val(i->src)) + u64(val(i->size))));
    qor_xlat_address(&ctx, 0, &lo);
    qor_xlat_address(&ctx, 0, &hi);
    if (a < val(lo) || a > val(hi)) continue;
    I3E_NUMBER distance = qor_num_of(i64(u64(a) - u64(val(lo))));
    qor_scale_size(&distance, ctx.src_mau, &distance, ctx.dst_mau);
    qor_num_store(address, i64(u64(val(i->src)) + u64(val(distance))));
    return i;
  }
  return nullptr;
}

// Carries an address from one mode to another through the first item of
// the first mode whose source range holds it.
int convert_address(I3E_NUMBER *address, u16 *offset, u16 from_mode, u16 to_mode) {
  const qor_amode *from = amode_by_index(from_mode);
  if (!from || !amode_by_index(to_mode)) return 0;
  const qor_mapping *item = from->mappings;
  i64 a = val(*address);
  while (item && !(a >= val(item->src) && a < i64(u64(val(item->src)) + u64(val(item->size))))) item = item->next;
  if (!item) return 0;
  qor_xlat ctx;
  qor_xlat_from_mapping(&ctx, item);
  for (const qor_mapping *cur = item->chain; cur; cur = cur->chain) {
    bool to_space = cur->owner_kind == QOR_KIND_SPACE;
    bool to_target = (cur->owner_kind == QOR_KIND_AMODE || cur->owner_kind == QOR_KIND_AMODE_ALIGN) &&
                     cur->owner_amode && cur->owner_amode->index == to_mode;
    if (to_space || to_target) {
      *offset = qor_xlat_address(&ctx, *offset, address);
      if (to_space) mapping_at(address, to_mode);
      return 1;
    }
    qor_xlat step;
    qor_xlat_from_mapping(&step, cur);
    if (!qor_xlat_compose(&ctx, &ctx, &step)) return 0;
  }
  return 0;
}

// ---- generated models ----

// Modes (numbers 0 to 3, some repeated) of items over three spaces, some of
// them aliases of one space range or touching the next; the spaces over a
// bus of serial chip rows.
std::string generate(std::mt19937 &rng) {
  std::string d = "cpu {\n";
  int modes = 2 + int(rng() % 5);
  for (int m = 0; m < modes; m++) {
    d += "  amode a" + std::to_string(m) + " { attr Y" + std::to_string(rng() % 4);
    if (rng() % 3 == 0) d += "; mau 16";
    d += ";\n";
    i64 src = i64(rng() % 0x100), dst = i64(rng() % 0x400);
    for (int k = 1 + int(rng() % 12); k > 0; k--) {
      i64 size = 1 + i64(rng() % 0x180);
      d += "    map src=" + hex(src) + " size=" + hex(size) + " dst=" + hex(dst) + " space=s" +
           std::to_string(rng() % 3) + ";\n";
      src += size + (rng() % 3 ? 0 : i64(rng() % 0x40));
      u64 step = rng() % 4;  // the next destination: after this one, touching it, over it, or anywhere
      dst = step == 0 ? dst + size : step == 1 ? dst + size - 1 : step == 2 ? dst : i64(rng() % 0x800);
    }
    d += "  }\n";
  }
  for (int s = 0; s < 3; s++) {
    d += "  space s" + std::to_string(s) + " {\n";
    i64 at = 0;
    for (int k = 1 + int(rng() % 4); k > 0; k--) {
      i64 size = 0x40 + i64(rng() % 0x300);
      d += "    map src=" + hex(at) + " size=" + hex(size) + " dst=" + hex(i64(rng() % 0x1000)) + " bus=b;\n";
      at += size + (rng() % 2 ? 0 : i64(rng() % 0x80));
    }
    d += "  }\n";
  }
  d += "}\nmemory {\n";
  std::string mems;
  i64 at = 0;
  for (int c = 0; c < 12; c++) {
    std::string chip = "c" + std::to_string(c);
    d += "  chips " + chip + " size=" + hex(0x40 + i64(rng() % 0x200)) + " attr=" + (rng() % 3 ? "w" : "r") + ";\n";
    mems += (c == 0 || rng() % 3 == 0 ? std::string(c ? ";\n" : "") + "    mem addr=" + hex(at) + " chips=" : ", ") + chip;
    at += 0x300;
  }
  return d + "  bus b {\n" + mems + ";\n  }\n}\n";
}

TEST(qor_query_walk, answers_agree_with_the_walks) {
  std::mt19937 rng(41);
  size_t found = 0;
  for (int round = 0; round < 200; round++) {
    std::string dsc = generate(rng);
    modeltest::load(dsc);
    SCOPED_TRACE("query-6.1 round " + std::to_string(round) + "\n" + dsc);
    for (u16 n = 0; n < 6; n++) {
      ASSERT_EQ(qor_amode_by_index(n), amode_by_index(n)) << "mode " << n;
      ASSERT_EQ(qor_space_by_index(n), space_by_index(n)) << "space " << n;
    }
    for (const qor_amode *m = qor_model.qor_amode_list; m; m = m->next) {
      I3E_NUMBER got;
      qor_amode_size(m, &got);
      ASSERT_EQ(val(got), amode_size(m)) << m->name;
      qor_amode_end(m, &got);
      ASSERT_EQ(val(got), amode_end(m)) << m->name;
      if (!m->mappings) continue;
      qor_section r{};
      r.amode = const_cast<qor_amode *>(m);
      ASSERT_EQ(val(*qor_section_chip_span(&r)), chip_span(m)) << m->name;
    }
    for (const qor_space *s = qor_model.qor_space_list; s; s = s->next) {
      I3E_NUMBER top;
      qor_space_top(&top, s);
      ASSERT_EQ(val(top), space_top(s)) << s->name;
      for (const qor_mapping *i = s->mappings; i; i = i->next)
        for (int k = 0; k < 8; k++) {
          I3E_NUMBER a = qor_num_of(val(i->src) + i64(rng() % 0x400)), b = a;
          ASSERT_EQ(qor_chip_at(&a, i), chip_at(&b, i)) << s->name << " " << hex(val(a));
          ASSERT_EQ(val(a), val(b));
        }
    }
    for (int k = 0; k < 100; k++) {
      u16 mode = u16(rng() % 5), to = u16(rng() % 5), offset = u16(rng() % 4), offset_walked = offset;
      // every other address within a space range of one of the mode's items
      i64 at = i64(rng() % 0x1400);
      const qor_amode *m = amode_by_index(mode);
      if (k % 2 && m && m->mappings) {
        std::vector<const qor_mapping *> items;
        for (const qor_mapping *i = m->mappings; i; i = i->next) items.push_back(i);
        const qor_mapping *i = items[rng() % items.size()];
        at = val(i->dst) + i64(rng() % u64(val(i->size) + 1));
      }
      I3E_NUMBER a = qor_num_of(at), b = a;
      const qor_mapping *item = qor_amode_mapping_at(&a, mode);
      ASSERT_EQ(item, mapping_at(&b, mode)) << "mapping at " << mode;
      ASSERT_EQ(val(a), val(b));
      found += item != nullptr;
      a = b = qor_num_of(i64(rng() % 0x1000));
      ASSERT_EQ(qor_convert_address(&a, &offset, mode, to), convert_address(&b, &offset_walked, mode, to));
      ASSERT_EQ(val(a), val(b));
      ASSERT_EQ(offset, offset_walked);
    }
  }
  EXPECT_GT(found, 2000u) << "the addresses must meet items";
}

} // namespace
