/*
 * Free-space map, over graphs built by hand.
 *   FmapBuild.*     ranges and groups: adjacent windows coalesce into groups,
 *                   a hole keeps two ranges, a parallel pair is one group of
 *                   width 16, group kinds, seam overlaps of aliased windows
 *   FmapConvert.*   offsets in a range and addresses in its chips, both ways,
 *                   across groups of another width
 *   FmapIter.*      range and group iterators: bounds, directions, the binary
 *                   searches against the plain walks on generated paged maps
 */
#include "locate/fmap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "locate/chip_range_walk.h"

namespace {

class Map : public ::testing::Test {
 protected:
  void TearDown() override {
    fmap_destroy(map);
    mgraph_free(g);
    for (amode_entry *e : amodes) delete e;
  }
  mgraph_node *amode(i32 mau = 8) {
    amodes.push_back(amode_entry_new("a", mau, nullptr, u32(amodes.size()), 0, 0));
    return mgraph_add_amode(g, amodes.back());
  }
  mgraph_node *space(i32 mau = 8) {
    return mgraph_add_space(g, space_entry_new("s", nullptr, mau, mgraph_space_count(g)));
  }
  mgraph_node *chip(const char *name, u64 size, i32 mau = 8, int kind = MEM_KIND_WRITABLE) {
    return mgraph_add_chip(g, chip_entry_new(name, mau, size, kind, nullptr, u32(g->chips.size())));
  }
  fmap_entry *build(mgraph_node *node) {
    mgraph_resolve(g);
    map = fmap_create(g);
    return fmap_entry_by_node(map, node);
  }
  mgraph *g = mgraph_new();
  fmap *map = nullptr;
  std::vector<amode_entry *> amodes;
};

using FmapBuild = Map;
using FmapConvert = Map;
using FmapIter = Map;

struct span_view {
  std::string chip;
  u64 low, high;
  bool operator==(const span_view &) const = default;
};
void PrintTo(const span_view &s, std::ostream *os) { *os << s.chip << std::hex << " [" << s.low << ", " << s.high << ")"; }

std::vector<span_view> spans(const fmap_group &gr) {
  std::vector<span_view> v;
  for (const fmap_span &s : gr.spans) v.push_back({s.chip->name, s.low.count, s.high.count});
  return v;
}

TEST_F(FmapBuild, AdjacentWindowsCoalesceIntoGroups) {
  mgraph_node *a = amode(), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100, 8, MEM_KIND_READ_ONLY);
  mgraph_add_mapping(a, 0, 0x100, c1, 0);
  mgraph_add_mapping(a, 0x100, 0x200, c2, 0);
  fmap_entry *e = build(a);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->amode, amodes[0]);
  EXPECT_EQ(fmap_entry_by_amode(map, amodes[0]), e);
  ASSERT_EQ(e->ranges.size(), 1u);
  const fmap_range *r = e->ranges[0];
  EXPECT_EQ(r->low.count, 0u);
  EXPECT_EQ(r->high.count, 0x200u);
  EXPECT_EQ(r->total_width, 8);
  ASSERT_EQ(r->groups.size(), 2u);
  EXPECT_EQ(r->groups[0].start.count, 0u);
  EXPECT_EQ(r->groups[1].start.count, 0x100u);  // in the group width
  EXPECT_EQ(r->groups[0].kind, MEM_KIND_WRITABLE);
  EXPECT_EQ(r->groups[1].kind, MEM_KIND_READ_ONLY);
  EXPECT_EQ(spans(r->groups[1]), (std::vector<span_view>{{"c2", 0, 0x100}}));
  // Touching spans on different chips overlap nothing at the seam.
  EXPECT_EQ(r->groups[0].seam_overlap.count, 0u);
}

TEST_F(FmapBuild, AHoleKeepsTwoRanges) {
  mgraph_node *a = amode(), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100);
  mgraph_add_mapping(a, 0, 0x100, c1, 0);
  mgraph_add_mapping(a, 0x200, 0x300, c2, 0);
  fmap_entry *e = build(a);
  ASSERT_EQ(e->ranges.size(), 2u);
  EXPECT_EQ(e->ranges[1]->low.count, 0x200u);
  EXPECT_EQ(e->ranges[1]->groups.size(), 1u);
}

TEST_F(FmapBuild, ParallelPairIsOneGroupOfWidth16) {
  mgraph_node *a = amode(), *s = space(), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100, 8, MEM_KIND_READ_ONLY);
  mgraph_add_mapping(s, 0, 0x200, c1, 0);
  mgraph_add_mapping(s, 0, 0x200, c2, 0);
  mgraph_add_mapping(a, 0, 0x200, s, 0);
  build(a);
  for (fmap_entry *e : {fmap_entry_by_amode(map, amodes[0]), fmap_entry_by_space(map, mgraph_space(g, 0))}) {
    ASSERT_TRUE(e);
    ASSERT_EQ(e->ranges.size(), 1u);
    const fmap_range *r = e->ranges[0];
    EXPECT_EQ(r->high.count, 0x200u);
    ASSERT_EQ(r->groups.size(), 1u);
    EXPECT_EQ(r->groups[0].width, 16);
    EXPECT_EQ(r->groups[0].kind, MEM_KIND_WRITABLE);  // its first chip's
    EXPECT_EQ(spans(r->groups[0]), (std::vector<span_view>{{"c1", 0, 0x100}, {"c2", 0, 0x100}}));
  }
  EXPECT_EQ(map->entries.size(), 2u);  // the amode's, then the space's
  EXPECT_EQ(map->entries[1]->space, mgraph_space(g, 0));
}

TEST_F(FmapBuild, SeamOverlapOfAliasedWindows) {
  // The second window maps onto the upper half of the first's chip and on.
  mgraph_node *a = amode(), *b = amode(), *c = chip("c", 0x300);
  mgraph_add_mapping(a, 0, 0x100, c, 0);
  mgraph_add_mapping(a, 0x100, 0x200, c, 0x80);
  mgraph_add_mapping(b, 0, 0x100, c, 0);
  mgraph_add_mapping(b, 0x100, 0x200, c, 0x100);  // touching on the chip: overlap 0
  build(a);
  const fmap_range *ra = fmap_entry_by_node(map, a)->ranges[0];
  const fmap_range *rb = fmap_entry_by_node(map, b)->ranges[0];
  ASSERT_EQ(ra->groups.size(), 2u);
  EXPECT_EQ(ra->groups[0].seam_overlap.count, 0x80u);
  EXPECT_EQ(ra->groups[1].seam_overlap.count, 0u);
  ASSERT_EQ(rb->groups.size(), 2u);
  EXPECT_EQ(rb->groups[0].seam_overlap.count, 0u);
}

TEST_F(FmapBuild, NoEntryWithoutMapOrRecord) {
  EXPECT_EQ(fmap_entry_by_amode(nullptr, nullptr), nullptr);
  mgraph_node *a = amode();
  fmap_entry *e = build(a);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->ranges.empty());
  EXPECT_EQ(fmap_entry_by_amode(map, nullptr), nullptr);
  fmap_iter it = fmap_iter_open(e, LOC_UPWARD, addr_make(0, 8), addr_make(0x100, 8));
  EXPECT_EQ(fmap_iter_next(&it), nullptr);
}

TEST_F(FmapConvert, OffsetsAndChipAddresses) {
  // Bytes of the amode onto a chip of 16-bit words.
  mgraph_node *a = amode(8), *w = chip("w", 0x200, 16);
  mgraph_add_mapping(a, 0x1000, 0x1200, w, 0x10);
  const fmap_range *r = build(a)->ranges[0];
  EXPECT_EQ(r->total_width, 16);
  EXPECT_EQ(spans(r->groups[0]), (std::vector<span_view>{{"w", 0x10, 0x110}}));
  bitaddr off = fmap_to_chip(r, bitaddr{0x1013, 0, 8});  // 0x13 bytes: 9 words and 8 bits
  EXPECT_EQ(off.count, 9u);
  EXPECT_EQ(off.bits, 8);
  EXPECT_EQ(off.mau, 16);
  bitaddr back = fmap_from_chip(r, off);
  EXPECT_EQ(back.count, 0x1013u);
  EXPECT_EQ(back.bits, 0);
  bitaddr chip_addr = fmap_to_parallel_chip(&r->groups[0], 0, off);
  EXPECT_EQ(chip_addr.count, 0x19u);
  EXPECT_EQ(chip_addr.bits, 8);
  bitaddr again = fmap_from_parallel_chip(&r->groups[0], 0, chip_addr);
  EXPECT_EQ(again.count, 9u);
  EXPECT_EQ(again.bits, 8);
}

TEST_F(FmapConvert, ParallelGroupBehindASingleChip) {
  // [0, 0x100) on one 8-bit chip, then [0x100, 0x300) on two 8-bit chips side
  // by side: byte 0x180 of the range is row 0x40 of the pair.
  mgraph_node *a = amode(), *s = space(), *c0 = chip("c0", 0x100), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100);
  mgraph_add_mapping(s, 0, 0x100, c0, 0);
  mgraph_add_mapping(s, 0x100, 0x300, c1, 0);
  mgraph_add_mapping(s, 0x100, 0x300, c2, 0);
  mgraph_add_mapping(a, 0, 0x300, s, 0);
  const fmap_range *r = build(a)->ranges[0];
  ASSERT_EQ(r->groups.size(), 2u);
  const fmap_group &pair = r->groups[1];
  EXPECT_EQ(r->total_width, 8);
  EXPECT_EQ(pair.width, 16);  // it keeps its own width
  EXPECT_EQ(pair.start.count, 0x100u);
  EXPECT_EQ(spans(pair), (std::vector<span_view>{{"c1", 0, 0x100}, {"c2", 0, 0x100}}));
  bitaddr off = fmap_to_chip(r, addr_make(0x180, 8));
  EXPECT_EQ(off.count, 0x180u);
  for (u32 i = 0; i < 2; i++) {
    bitaddr c = fmap_to_parallel_chip(&pair, i, off);
    EXPECT_EQ(c.count, 0x40u);
    EXPECT_EQ(c.mau, 8);
    bitaddr back = fmap_from_parallel_chip(&pair, i, addr_make(0x40, 8));
    EXPECT_EQ(back.count, 0x180u);
    EXPECT_EQ(back.mau, 8);
  }
  // The end of the range is the pair's last row.
  EXPECT_EQ(fmap_group_end(r, 1).count, 0x300u);
  EXPECT_EQ(fmap_to_parallel_chip(&pair, 1, fmap_group_end(r, 1)).count, 0x100u);
}

using fmap_iter_open_fn = fmap_iter (*)(const fmap_entry *, int, bitaddr, bitaddr);

std::vector<u64> range_lows(const fmap_entry *e, int direction, u64 low, u64 high, fmap_iter_open_fn open) {
  std::vector<u64> v;
  fmap_iter it = open(e, direction, addr_make(low, 8), addr_make(high, 8));
  while (fmap_range *r = fmap_iter_next(&it)) v.push_back(r->low.count);
  return v;
}

TEST_F(FmapIter, RangesMeetingAWindow) {
  mgraph_node *a = amode(), *c = chip("c", 0x1000);
  for (u64 low : {0x000, 0x200, 0x400}) mgraph_add_mapping(a, low, low + 0x100, c, low);
  fmap_entry *e = build(a);
  using L = std::vector<u64>;
  for (fmap_iter_open_fn open : {fmap_iter_open, walk::fmap_iter_open}) {
    SCOPED_TRACE(open == fmap_iter_open ? "binary searches" : "plain walks");
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x80, 0x300, open), (L{0x000, 0x200}));
    EXPECT_EQ(range_lows(e, LOC_DOWNWARD, 0x80, 0x300, open), (L{0x200, 0x000}));
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x100, 0x200, open), (L{0x200}));  // at least the first
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x150, 0x500, open), (L{0x200, 0x400}));
    EXPECT_EQ(range_lows(e, 5, 0, 0x1000, open), (L{0x400, 0x200, 0x000}));  // not 1: downward
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x500, 0x600, open), (L{}));  // above the last range
  }
}

TEST_F(FmapIter, GroupIterator) {
  mgraph_node *a = amode(), *c = chip("c", 0x400);
  for (u64 low : {0x000, 0x100, 0x200, 0x300}) mgraph_add_mapping(a, low, low + 0x100, c, low);
  fmap_range *r = build(a)->ranges[0];
  ASSERT_EQ(r->groups.size(), 4u);
  fmap_group_iter up = fmap_group_iter_open(r, LOC_UPWARD);
  EXPECT_EQ(fmap_group_iter_current(&up), &r->groups[0]);
  EXPECT_EQ(fmap_group_iter_next(&up), &r->groups[1]);
  fmap_group_iter_back(&up);
  EXPECT_EQ(fmap_group_iter_current(&up), &r->groups[0]);
  fmap_group_iter_seek(&up, addr_make(0x200, 8), addr_make(0x280, 8));
  EXPECT_EQ(fmap_group_iter_current(&up), &r->groups[1]);  // it ends at 0x200: a window there can meet it
  fmap_group_iter_seek(&up, addr_make(0x201, 8), addr_make(0x280, 8));
  EXPECT_EQ(fmap_group_iter_current(&up), &r->groups[2]);
  fmap_group_iter down = fmap_group_iter_open(r, LOC_DOWNWARD);
  EXPECT_EQ(fmap_group_iter_current(&down), &r->groups[3]);
  EXPECT_EQ(fmap_group_iter_next(&down), &r->groups[2]);
  fmap_group_iter_seek(&down, addr_make(0, 8), addr_make(0x100, 8));
  EXPECT_EQ(fmap_group_iter_current(&down), &r->groups[1]);  // it starts at 0x100
  EXPECT_EQ(fmap_group_iter_next(&down), &r->groups[0]);
  EXPECT_EQ(fmap_group_iter_next(&down), nullptr);
}

// Generated paged maps: windows of one page each, touching or with holes,
// onto serial and parallel chips.
TEST_F(FmapIter, SearchesAgreeWithPlainWalks) {
  std::mt19937_64 rng(0xF4A9);
  auto pick = [&](u64 n) { return rng() % n; };
  mgraph_node *a = amode(), *s = space(), *c0 = chip("c0", 0x10000), *c1 = chip("c1", 0x10000);
  const u64 page = 0x40;
  u64 at = 0;
  for (int i = 0; i < 600; i++) {
    at += pick(4) == 0 ? page * (1 + pick(3)) : 0;  // now and then a hole
    u64 chip_at = at / 2;
    mgraph_add_mapping(s, at, at + page, c0, chip_at);
    if (pick(2)) mgraph_add_mapping(s, at, at + page, c1, chip_at);  // a parallel page
    at += page;
  }
  mgraph_add_mapping(a, 0, at, s, 0);
  fmap_entry *e = build(a);
  ASSERT_GT(e->ranges.size(), 10u);
  for (int probe = 0; probe < 3000; probe++) {
    bitaddr low = addr_make(pick(at + 0x100), 8), high = addr_make(low.count + pick(0x400), 8);
    if (pick(8) == 0) high = addr_make(pick(at), 8);  // reversed windows too
    int direction = int(pick(2));
    fmap_iter fast = fmap_iter_open(e, direction, low, high);
    fmap_iter plain = walk::fmap_iter_open(e, direction, low, high);
    ASSERT_EQ(fast.done, plain.done);
    if (fast.done) continue;
    ASSERT_EQ(fast.first, plain.first);
    ASSERT_EQ(fast.last, plain.last);
    // The group seek passes over exactly the groups the window cannot meet:
    // upward those whose first chip's span ends below the window's low
    // carried into that chip, downward those that start above its high.
    fmap_range *r = e->ranges[fast.next];
    bitaddr wl = fmap_to_chip(r, addr_less(low, r->low) ? r->low : low);
    bitaddr wh = fmap_to_chip(r, addr_less(r->high, high) ? r->high : high);
    fmap_group_iter it = fmap_group_iter_open(r, direction);
    fmap_group_iter_seek(&it, wl, wh);
    i64 want = direction == LOC_UPWARD ? i64(r->groups.size()) : -1;
    for (size_t k = 0; k < r->groups.size(); k++) {
      size_t i = direction == LOC_UPWARD ? k : r->groups.size() - 1 - k;
      const fmap_group &gr = r->groups[i];
      bool can_meet = direction == LOC_UPWARD
                          ? !addr_less(gr.spans[0].high, fmap_to_parallel_chip(&gr, 0, wl))
                          : !addr_less(wh, gr.start);
      if (can_meet) {
        want = i64(i);
        break;
      }
    }
    ASSERT_EQ(it.cur, want) << "window " << wl.count << ".." << wh.count;
  }
}

}  // namespace
