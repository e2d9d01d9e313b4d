/*
 * Free-space map, over graphs built by hand.
 *   FreeMapBuild.*     ranges and groups: adjacent windows coalesce into groups,
 *                   a hole keeps two ranges, a parallel pair is one group of
 *                   width 16, group kinds, seam overlaps of aliased windows
 *   FreeMapConvert.*   offsets in a range and addresses in its chips, both ways,
 *                   across groups of another width
 *   FreeMapIter.*      range and group iterators: bounds, directions, the binary
 *                   searches against the plain walks on generated paged maps
 */
#include "locate/free_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "locate/chip_range_walk.h"

namespace {

class Map : public ::testing::Test {
 protected:
  void TearDown() override {
    free_map_destroy(map);
    memory_graph_free(g);
    for (amode_entry *e : amodes) delete e;
  }
  memory_graph_node *amode(i32 mau = 8) {
    amodes.push_back(amode_entry_new("a", mau, nullptr, u32(amodes.size()), 0, 0));
    return memory_graph_add_amode(g, amodes.back());
  }
  memory_graph_node *space(i32 mau = 8) {
    return memory_graph_add_space(g, space_entry_new("s", nullptr, mau, memory_graph_space_count(g)));
  }
  memory_graph_node *chip(const char *name, u64 size, i32 mau = 8, int kind = MEM_KIND_WRITABLE) {
    return memory_graph_add_chip(g, chip_entry_new(name, mau, size, kind, nullptr, u32(g->chips.size())));
  }
  free_map_entry *build(memory_graph_node *node) {
    memory_graph_resolve(g);
    map = free_map_create(g);
    return free_map_entry_by_node(map, node);
  }
  memory_graph *g = memory_graph_new();
  free_map *map = nullptr;
  std::vector<amode_entry *> amodes;
};

using FreeMapBuild = Map;
using FreeMapConvert = Map;
using FreeMapIter = Map;

struct span_view {
  std::string chip;
  u64 low, high;
  bool operator==(const span_view &) const = default;
};
void PrintTo(const span_view &s, std::ostream *os) {
  *os << s.chip << std::hex << " [" << s.low << ", " << s.high << ")";
}

std::vector<span_view> spans(const free_map_group &gr) {
  std::vector<span_view> v;
  for (const free_map_span &s : gr.spans) v.push_back({s.chip->name, s.low.count, s.high.count});
  return v;
}

TEST_F(FreeMapBuild, AdjacentWindowsCoalesceIntoGroups) {
  memory_graph_node *a = amode(), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100, 8, MEM_KIND_READ_ONLY);
  memory_graph_add_mapping(a, 0, 0x100, c1, 0);
  memory_graph_add_mapping(a, 0x100, 0x200, c2, 0);
  free_map_entry *e = build(a);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->amode, amodes[0]);
  EXPECT_EQ(free_map_entry_by_amode(map, amodes[0]), e);
  ASSERT_EQ(e->ranges.size(), 1u);
  const free_map_range *r = e->ranges[0];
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

TEST_F(FreeMapBuild, AHoleKeepsTwoRanges) {
  memory_graph_node *a = amode(), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100);
  memory_graph_add_mapping(a, 0, 0x100, c1, 0);
  memory_graph_add_mapping(a, 0x200, 0x300, c2, 0);
  free_map_entry *e = build(a);
  ASSERT_EQ(e->ranges.size(), 2u);
  EXPECT_EQ(e->ranges[1]->low.count, 0x200u);
  EXPECT_EQ(e->ranges[1]->groups.size(), 1u);
}

TEST_F(FreeMapBuild, ParallelPairIsOneGroupOfWidth16) {
  memory_graph_node *a = amode(), *s = space(), *c1 = chip("c1", 0x100),
                    *c2 = chip("c2", 0x100, 8, MEM_KIND_READ_ONLY);
  memory_graph_add_mapping(s, 0, 0x200, c1, 0);
  memory_graph_add_mapping(s, 0, 0x200, c2, 0);
  memory_graph_add_mapping(a, 0, 0x200, s, 0);
  build(a);
  for (free_map_entry *e :
       {free_map_entry_by_amode(map, amodes[0]), free_map_entry_by_space(map, memory_graph_space(g, 0))}) {
    ASSERT_TRUE(e);
    ASSERT_EQ(e->ranges.size(), 1u);
    const free_map_range *r = e->ranges[0];
    EXPECT_EQ(r->high.count, 0x200u);
    ASSERT_EQ(r->groups.size(), 1u);
    EXPECT_EQ(r->groups[0].width, 16);
    EXPECT_EQ(r->groups[0].kind, MEM_KIND_WRITABLE);  // its first chip's
    EXPECT_EQ(spans(r->groups[0]), (std::vector<span_view>{{"c1", 0, 0x100}, {"c2", 0, 0x100}}));
  }
  EXPECT_EQ(map->entries.size(), 2u);  // the amode's, then the space's
  EXPECT_EQ(map->entries[1]->space, memory_graph_space(g, 0));
}

TEST_F(FreeMapBuild, SeamOverlapOfAliasedWindows) {
  // The second window maps onto the upper half of the first's chip and on.
  memory_graph_node *a = amode(), *b = amode(), *c = chip("c", 0x300);
  memory_graph_add_mapping(a, 0, 0x100, c, 0);
  memory_graph_add_mapping(a, 0x100, 0x200, c, 0x80);
  memory_graph_add_mapping(b, 0, 0x100, c, 0);
  memory_graph_add_mapping(b, 0x100, 0x200, c, 0x100);  // touching on the chip: overlap 0
  build(a);
  const free_map_range *ra = free_map_entry_by_node(map, a)->ranges[0];
  const free_map_range *rb = free_map_entry_by_node(map, b)->ranges[0];
  ASSERT_EQ(ra->groups.size(), 2u);
  EXPECT_EQ(ra->groups[0].seam_overlap.count, 0x80u);
  EXPECT_EQ(ra->groups[1].seam_overlap.count, 0u);
  ASSERT_EQ(rb->groups.size(), 2u);
  EXPECT_EQ(rb->groups[0].seam_overlap.count, 0u);
}

TEST_F(FreeMapBuild, NoEntryWithoutMapOrRecord) {
  EXPECT_EQ(free_map_entry_by_amode(nullptr, nullptr), nullptr);
  memory_graph_node *a = amode();
  free_map_entry *e = build(a);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->ranges.empty());
  EXPECT_EQ(free_map_entry_by_amode(map, nullptr), nullptr);
  free_map_iter it = free_map_iter_open(e, LOC_UPWARD, addr_make(0, 8), addr_make(0x100, 8));
  EXPECT_EQ(free_map_iter_next(&it), nullptr);
}

TEST_F(FreeMapConvert, OffsetsAndChipAddresses) {
  // Bytes of the amode onto a chip of 16-bit words.
  memory_graph_node *a = amode(8), *w = chip("w", 0x200, 16);
  memory_graph_add_mapping(a, 0x1000, 0x1200, w, 0x10);
  const free_map_range *r = build(a)->ranges[0];
  EXPECT_EQ(r->total_width, 16);
  EXPECT_EQ(spans(r->groups[0]), (std::vector<span_view>{{"w", 0x10, 0x110}}));
  bitaddr off = free_map_to_chip(r, bitaddr{0x1013, 0, 8});  // 0x13 bytes: 9 words and 8 bits
  EXPECT_EQ(off.count, 9u);
  EXPECT_EQ(off.bits, 8);
  EXPECT_EQ(off.mau, 16);
  bitaddr back = free_map_from_chip(r, off);
  EXPECT_EQ(back.count, 0x1013u);
  EXPECT_EQ(back.bits, 0);
  bitaddr chip_addr = free_map_to_parallel_chip(&r->groups[0], 0, off);
  EXPECT_EQ(chip_addr.count, 0x19u);
  EXPECT_EQ(chip_addr.bits, 8);
  bitaddr again = free_map_from_parallel_chip(&r->groups[0], 0, chip_addr);
  EXPECT_EQ(again.count, 9u);
  EXPECT_EQ(again.bits, 8);
}

TEST_F(FreeMapConvert, ParallelGroupBehindASingleChip) {
  // [0, 0x100) on one 8-bit chip, then [0x100, 0x300) on two 8-bit chips side
  // by side: byte 0x180 of the range is row 0x40 of the pair.
  memory_graph_node *a = amode(), *s = space(), *c0 = chip("c0", 0x100), *c1 = chip("c1", 0x100),
                    *c2 = chip("c2", 0x100);
  memory_graph_add_mapping(s, 0, 0x100, c0, 0);
  memory_graph_add_mapping(s, 0x100, 0x300, c1, 0);
  memory_graph_add_mapping(s, 0x100, 0x300, c2, 0);
  memory_graph_add_mapping(a, 0, 0x300, s, 0);
  const free_map_range *r = build(a)->ranges[0];
  ASSERT_EQ(r->groups.size(), 2u);
  const free_map_group &pair = r->groups[1];
  EXPECT_EQ(r->total_width, 8);
  EXPECT_EQ(pair.width, 16);  // it keeps its own width
  EXPECT_EQ(pair.start.count, 0x100u);
  EXPECT_EQ(spans(pair), (std::vector<span_view>{{"c1", 0, 0x100}, {"c2", 0, 0x100}}));
  bitaddr off = free_map_to_chip(r, addr_make(0x180, 8));
  EXPECT_EQ(off.count, 0x180u);
  for (u32 i = 0; i < 2; i++) {
    bitaddr c = free_map_to_parallel_chip(&pair, i, off);
    EXPECT_EQ(c.count, 0x40u);
    EXPECT_EQ(c.mau, 8);
    bitaddr back = free_map_from_parallel_chip(&pair, i, addr_make(0x40, 8));
    EXPECT_EQ(back.count, 0x180u);
    EXPECT_EQ(back.mau, 8);
  }
  // The end of the range is the pair's last row.
  EXPECT_EQ(free_map_group_end(r, 1).count, 0x300u);
  EXPECT_EQ(free_map_to_parallel_chip(&pair, 1, free_map_group_end(r, 1)).count, 0x100u);
}

using free_map_iter_open_fn = free_map_iter (*)(const free_map_entry *, int, bitaddr, bitaddr);

std::vector<u64> range_lows(const free_map_entry *e, int direction, u64 low, u64 high,
                            free_map_iter_open_fn open) {
  std::vector<u64> v;
  free_map_iter it = open(e, direction, addr_make(low, 8), addr_make(high, 8));
  while (free_map_range *r = free_map_iter_next(&it)) v.push_back(r->low.count);
  return v;
}

TEST_F(FreeMapIter, RangesMeetingAWindow) {
  memory_graph_node *a = amode(), *c = chip("c", 0x1000);
  for (u64 low : {0x000, 0x200, 0x400}) memory_graph_add_mapping(a, low, low + 0x100, c, low);
  free_map_entry *e = build(a);
  using L = std::vector<u64>;
  for (free_map_iter_open_fn open : {free_map_iter_open, walk::free_map_iter_open}) {
    SCOPED_TRACE(open == free_map_iter_open ? "binary searches" : "plain walks");
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x80, 0x300, open), (L{0x000, 0x200}));
    EXPECT_EQ(range_lows(e, LOC_DOWNWARD, 0x80, 0x300, open), (L{0x200, 0x000}));
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x100, 0x200, open), (L{0x200}));  // at least the first
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x150, 0x500, open), (L{0x200, 0x400}));
    EXPECT_EQ(range_lows(e, 5, 0, 0x1000, open), (L{0x400, 0x200, 0x000}));  // not 1: downward
    EXPECT_EQ(range_lows(e, LOC_UPWARD, 0x500, 0x600, open), (L{}));  // above the last range
  }
}

TEST_F(FreeMapIter, GroupIterator) {
  memory_graph_node *a = amode(), *c = chip("c", 0x400);
  for (u64 low : {0x000, 0x100, 0x200, 0x300}) memory_graph_add_mapping(a, low, low + 0x100, c, low);
  free_map_range *r = build(a)->ranges[0];
  ASSERT_EQ(r->groups.size(), 4u);
  free_map_group_iter up = free_map_group_iter_open(r, LOC_UPWARD);
  EXPECT_EQ(free_map_group_iter_current(&up), &r->groups[0]);
  EXPECT_EQ(free_map_group_iter_next(&up), &r->groups[1]);
  free_map_group_iter_back(&up);
  EXPECT_EQ(free_map_group_iter_current(&up), &r->groups[0]);
  free_map_group_iter_seek(&up, addr_make(0x200, 8), addr_make(0x280, 8));
  EXPECT_EQ(free_map_group_iter_current(&up), &r->groups[1]);  // it ends at 0x200: a window there can meet it
  free_map_group_iter_seek(&up, addr_make(0x201, 8), addr_make(0x280, 8));
  EXPECT_EQ(free_map_group_iter_current(&up), &r->groups[2]);
  free_map_group_iter down = free_map_group_iter_open(r, LOC_DOWNWARD);
  EXPECT_EQ(free_map_group_iter_current(&down), &r->groups[3]);
  EXPECT_EQ(free_map_group_iter_next(&down), &r->groups[2]);
  free_map_group_iter_seek(&down, addr_make(0, 8), addr_make(0x100, 8));
  EXPECT_EQ(free_map_group_iter_current(&down), &r->groups[1]);  // it starts at 0x100
  EXPECT_EQ(free_map_group_iter_next(&down), &r->groups[0]);
  EXPECT_EQ(free_map_group_iter_next(&down), nullptr);
}

// Generated paged maps: windows of one page each, touching or with holes,
// onto serial and parallel chips.
TEST_F(FreeMapIter, SearchesAgreeWithPlainWalks) {
  std::mt19937_64 rng(0xF4A9);
  auto pick = [&](u64 n) { return rng() % n; };
  memory_graph_node *a = amode(), *s = space(), *c0 = chip("c0", 0x10000), *c1 = chip("c1", 0x10000);
  const u64 page = 0x40;
  u64 at = 0;
  for (int i = 0; i < 600; i++) {
    at += pick(4) == 0 ? page * (1 + pick(3)) : 0;  // now and then a hole
    u64 chip_at = at / 2;
    memory_graph_add_mapping(s, at, at + page, c0, chip_at);
    if (pick(2)) memory_graph_add_mapping(s, at, at + page, c1, chip_at);  // a parallel page
    at += page;
  }
  memory_graph_add_mapping(a, 0, at, s, 0);
  free_map_entry *e = build(a);
  ASSERT_GT(e->ranges.size(), 10u);
  for (int probe = 0; probe < 3000; probe++) {
    bitaddr low = addr_make(pick(at + 0x100), 8), high = addr_make(low.count + pick(0x400), 8);
    if (pick(8) == 0) high = addr_make(pick(at), 8);  // reversed windows too
    int direction = int(pick(2));
    free_map_iter fast = free_map_iter_open(e, direction, low, high);
    free_map_iter plain = walk::free_map_iter_open(e, direction, low, high);
    ASSERT_EQ(fast.done, plain.done);
    if (fast.done) continue;
    ASSERT_EQ(fast.first, plain.first);
    ASSERT_EQ(fast.last, plain.last);
    // The group seek passes over exactly the groups the window cannot meet:
    // upward those whose first chip's span ends below the window's low
    // carried into that chip, downward those that start above its high.
    free_map_range *r = e->ranges[fast.next];
    bitaddr wl = free_map_to_chip(r, addr_less(low, r->low) ? r->low : low);
    bitaddr wh = free_map_to_chip(r, addr_less(r->high, high) ? r->high : high);
    free_map_group_iter it = free_map_group_iter_open(r, direction);
    free_map_group_iter_seek(&it, wl, wh);
    i64 want = direction == LOC_UPWARD ? i64(r->groups.size()) : -1;
    for (size_t k = 0; k < r->groups.size(); k++) {
      size_t i = direction == LOC_UPWARD ? k : r->groups.size() - 1 - k;
      const free_map_group &gr = r->groups[i];
      bool can_meet = direction == LOC_UPWARD
                          ? !addr_less(gr.spans[0].high, free_map_to_parallel_chip(&gr, 0, wl))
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
