// Test plan of the cut of an item against its target's lists:
//   flat-5.*: generated targets of many items (a bus with chip rows and
//             mappings onto another bus, a space over it, a mode over the
//             space, some of its items paged), every list's items in random
//             destination order: the flattened lists are those that the walk
//             from the heads of the target's lists makes, item by item
#include <algorithm>
#include <numeric>
#include <random>

#include "description/qor_flat.h"
#include "description/qor_overlap.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;

struct item_plan {
  i64 src, size, dst, page;
};

// n items of ascending, disjoint sources from base, each with a size and a
// disjoint destination from dst_base, the destinations in random order.
std::vector<item_plan> plan_items(std::mt19937 &rng, int n, i64 base, i64 dst_base, i64 max_size) {
  std::vector<item_plan> items(size_t(n), item_plan{0, 0, 0, 0});
  i64 at = base;
  for (item_plan &i : items) {
    i.size = 1 + i64(rng() % u64(max_size));
    i.src = at;
    at += i.size + i64(rng() % 3 ? 0 : rng() % 0x40);
  }
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  at = dst_base;
  for (size_t k : order) {
    at += i64(rng() % 2 ? 0 : rng() % 0x80);
    items[k].dst = at;
    at += items[k].size;
  }
  return items;
}

std::string hex(i64 v) { return "0x" + modeltest::hex(v); }

std::string maps(const std::vector<item_plan> &items, const std::string &target) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::reverse(order.begin(), order.end());    // the parser puts them in order
  std::string text;
  for (size_t k : order) {
    const item_plan &i = items[k];
    text += "    map src=" + hex(i.src) + " size=" + hex(i.size) + " dst=" + hex(i.dst) + " " + target;
    if (i.page) text += " page=" + hex(i.page);
    text += ";\n";
  }
  return text;
}

struct generated {
  std::string dsc;
  std::vector<item_plan> mode_items, space_items;
};

// Bus b: chip rows and mappings onto bus e, their addresses apart; space s
// over b; mode a over s.
generated generate(std::mt19937 &rng) {
  generated g;
  int rows = 1 + int(rng() % 40), links = int(rng() % 40);
  std::string chips = "  chips big size=0x100000 attr=w;\n", mems;
  i64 at = 0;
  std::vector<item_plan> link_items;
  for (int k = 0; k < rows + links; k++) {
    i64 size = 0x10 + i64(rng() % 0x200);
    bool row = k < rows;
    if (row) {
      std::string chip = "c" + std::to_string(k);
      chips += "  chips " + chip + " size=" + hex(size) + " attr=" + (rng() % 2 ? "w" : "r") + ";\n";
      mems += "    mem addr=" + hex(at) + " chips=" + chip + ";\n";
    } else {
      link_items.push_back({at, size, i64(rng() % 0x80000), 0});
    }
    // now and then a mapping at a chip row's address: the two lists meet
    bool alike = row && k + 1 == rows && links > 0 && rng() % 4 == 0;
    if (!alike) at += size + i64(rng() % 2 ? 0 : rng() % 0x100);
  }
  std::string memory = "memory {\n" + chips + "  bus e { mem addr=0 chips=big; }\n  bus b {\n" + mems +
                       maps(link_items, "bus=e") + "  }\n}\n";
  g.space_items = plan_items(rng, 1 + int(rng() % 60), 0x1000, 0, at / 40 + 0x20);
  g.mode_items = plan_items(rng, 1 + int(rng() % 60), 0x80000000, 0x1000, 0x200);
  for (item_plan &i : g.mode_items)
    if (rng() % 4 == 0) i.page = i64(1) << (4 + rng() % 5);
  g.dsc = "cpu {\n  amode a { attr Y1;\n" + maps(g.mode_items, "space=s") + "  }\n  space s {\n" +
          maps(g.space_items, "bus=b") + "  }\n}\n" + memory;
  return g;
}

// The pieces of the items of one list as the walk from the heads of the
// target's lists makes them, checked for overlaps as the flattening does.
// The first piece of the loaded list gives the fields every piece shares.
strings walked(const std::vector<item_plan> &items, const qor_mapping *loaded, const qor_mapping *l1,
               const qor_mapping *l2, u16 sub_u) {
  qor_mapping *pieces = nullptr, **tail = &pieces;
  const qor_mapping *last_sub = nullptr;
  for (const item_plan &p : items) {
    qor_mapping item = *loaded;
    item.next = nullptr;
    qor_num_store(&item.src, p.src);
    qor_num_store(&item.size, p.size);
    qor_num_store(&item.dst, p.dst);
    qor_num_store(&item.page, p.page);
    if (!p.page) item.page = I3E_NUMBER{};
    const qor_mapping *c1 = l1, *c2 = l2;
    int code = 2;
    while ((c1 || c2) && (code == 1 || code == 2)) {
      bool from_second = !c1 || (c2 && !(qor_num_value(&c1->src) < qor_num_value(&c2->src)));
      const qor_mapping *s = from_second ? c2 : c1;
      last_sub = s;
      I3E_NUMBER cut[3];
      code = qor_intersect_mapping(&cut[0], &cut[1], &cut[2], &item, 8, s, sub_u);
      if (code == 0 || code == 1) {
        qor_mapping *piece = qor_new_mapping();
        *piece = item;
        piece->src = cut[0];
        piece->size = cut[1];
        piece->dst = cut[2];
        piece->chain = const_cast<qor_mapping *>(s);
        piece->chip_attr = s->chip_attr;
        qor_mapping_page(&item, 8, s, &piece->page);
        qor_split_mapping(piece, 8, sub_u, &tail);
      }
      if (code == 1 || code == 2) (from_second ? c2 : c1) = s->next;
    }
  }
  if (!pieces) {                             // the last item stays with size 0
    qor_mapping *stays = qor_new_mapping();
    *stays = *loaded;
    stays->next = nullptr;
    qor_num_store(&stays->src, items.back().src);
    qor_num_store(&stays->dst, items.back().dst);
    stays->size = qor_num_of(0);
    stays->chain = const_cast<qor_mapping *>(last_sub);
    pieces = stays;
  }
  qor_check_overlaps(&pieces, "walked");
  strings shown = modeltest::items(pieces);
  while (pieces) {
    qor_mapping *next = pieces->next;
    qor_free_mapping(pieces);
    pieces = next;
  }
  return shown;
}

TEST(qor_flat_walk, cuts_agree_with_the_walk_from_the_heads) {
  std::mt19937 rng(29);
  size_t pieces = 0;
  for (int round = 0; round < 200; round++) {
    generated g = generate(rng);
    modeltest::load(g.dsc);  // where two lists meet, pieces that overlap are reported and dropped
    const qor_space *s = qor_find_space("s");
    const qor_amode *a = qor_find_amode("a");
    const qor_bus *b = qor_find_bus("b");
    ASSERT_TRUE(s && a && b && s->mappings && a->mappings);
    std::sort(g.space_items.begin(), g.space_items.end(), [](auto &x, auto &y) { return x.src < y.src; });
    std::sort(g.mode_items.begin(), g.mode_items.end(), [](auto &x, auto &y) { return x.src < y.src; });
    EXPECT_EQ(modeltest::items(s->mappings), walked(g.space_items, s->mappings, b->mappings, b->chips, b->width))
        << "flat-5.1 space, round " << round << "\n" << g.dsc;
    EXPECT_EQ(modeltest::items(a->mappings), walked(g.mode_items, a->mappings, s->mappings, nullptr, s->mau))
        << "flat-5.2 mode, round " << round << "\n" << g.dsc;
    for (const qor_mapping *i = a->mappings; i; i = i->next) pieces++;
  }
  EXPECT_GT(pieces, 2000u) << "the rounds must cut many pieces";
}

} // namespace
