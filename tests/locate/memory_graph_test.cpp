/*
 * Memory graph, built by hand.
 *   MemoryGraphWindows.*   windows of a node: parallel targets, ranges above, a
 *                     range that overlaps one only in part is refused
 *   MemoryGraphResolve.*   amode windows resolved down to chips: one chip, serial
 *                     chips, a hole, an image that starts inside a chip, another
 *                     MAU, a parallel pair
 *   MemoryGraphTranslate.* memory_graph_map_address and memory_graph_window_bounds both ways,
 *                     its searches against the plain walks on generated windows
 *   MemoryGraphVirtual.*   the private graph of a nested block
 */
#include "locate/memory_graph.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "locate/chip_range_walk.h"

namespace {

struct target_view {
  std::string chip;
  u64 offset;
  bool operator==(const target_view &) const = default;
};
struct window_view {
  u64 low, high;
  std::vector<target_view> targets;
  bool operator==(const window_view &) const = default;
};

std::vector<window_view> view(const std::vector<memory_graph_window *> &windows) {
  std::vector<window_view> v;
  for (const memory_graph_window *w : windows) {
    window_view x{w->low, w->high, {}};
    for (const memory_graph_target &t : w->targets)
      x.targets.push_back({t.node->chip ? t.node->chip->name : "?", t.offset});
    v.push_back(x);
  }
  return v;
}

void PrintTo(const window_view &w, std::ostream *os) {
  *os << "[" << std::hex << w.low << ", " << w.high << ")";
  for (const target_view &t : w.targets) *os << " " << t.chip << "@" << t.offset;
}

// A graph of amode entries (numbered in order), one space and chips made by hand.
class Graph : public ::testing::Test {
 protected:
  void TearDown() override {
    memory_graph_free(g);
    for (amode_entry *e : amodes) delete e;
  }
  memory_graph_node *amode(i32 mau = 8) {
    amodes.push_back(amode_entry_new(("a" + std::to_string(amodes.size())).c_str(), mau, nullptr,
                                     u32(amodes.size()), 0, 0));
    return memory_graph_add_amode(g, amodes.back());
  }
  memory_graph_node *space(i32 mau = 8) {
    return memory_graph_add_space(g, space_entry_new("s", nullptr, mau, u32(memory_graph_space_count(g))));
  }
  memory_graph_node *chip(const char *name, u64 size, i32 mau = 8, int kind = MEM_KIND_WRITABLE) {
    return memory_graph_add_chip(g, chip_entry_new(name, mau, size, kind, nullptr, u32(g->chips.size())));
  }
  memory_graph *g = memory_graph_new();
  std::vector<amode_entry *> amodes;
};

using MemoryGraphWindows = Graph;
using MemoryGraphResolve = Graph;
using MemoryGraphTranslate = Graph;

TEST_F(MemoryGraphWindows, ParallelTargetsAndRangesAbove) {
  memory_graph_node *s = space(), *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100), *c3 = chip("c3", 0x100);
  memory_graph_add_mapping(s, 0, 0x100, c1, 0);
  memory_graph_add_mapping(s, 0, 0x100, c2, 0);     // equal range: one more target
  memory_graph_add_mapping(s, 0x200, 0x300, c3, 0);  // above: a new window
  EXPECT_EQ(view(s->windows), (std::vector<window_view>{{0, 0x100, {{"c1", 0}, {"c2", 0}}},
                                                         {0x200, 0x300, {{"c3", 0}}}}));
  EXPECT_EQ(c2->incoming.size(), 1u);
  EXPECT_EQ(c2->incoming[0], s->windows[0]);
  // A chip maps onto itself over [0, size), without target.
  EXPECT_EQ(view(c1->windows), (std::vector<window_view>{{0, 0x100, {}}}));
  EXPECT_EQ(memory_graph_find_chip(g, c2->chip), c2);
  EXPECT_EQ(memory_graph_space_node(g, s->space), s);
}

TEST_F(MemoryGraphWindows, PartialOverlapIsAConsistencyCheck) {
  memory_graph_node *s = space(), *c1 = chip("c1", 0x100);
  memory_graph_add_mapping(s, 0, 0x100, c1, 0);
  EXPECT_EXIT(memory_graph_add_mapping(s, 0x80, 0x180, c1, 0), ::testing::ExitedWithCode(3),
              "Assertion failed: .*, file memory_graph, line [0-9]+");
  EXPECT_EXIT(memory_graph_add_mapping(s, 0, 0x200, c1, 0), ::testing::ExitedWithCode(3), "Assertion failed");
}

TEST_F(MemoryGraphResolve, OneChip) {
  memory_graph_node *a = amode(), *s = space(), *c = chip("c", 0x1000);
  memory_graph_add_mapping(s, 0, 0x1000, c, 0);
  memory_graph_add_mapping(a, 0, 0x1000, s, 0);
  memory_graph_resolve(g);
  EXPECT_EQ(view(a->resolved), (std::vector<window_view>{{0, 0x1000, {{"c", 0}}}}));
  EXPECT_TRUE(s->resolved.empty());  // only amode nodes are resolved
}

TEST_F(MemoryGraphResolve, SerialChipsAndAHole) {
  memory_graph_node *a = amode(), *b = amode(), *s = space();
  memory_graph_node *c1 = chip("c1", 0x100), *c2 = chip("c2", 0x100), *c3 = chip("c3", 0x100);
  memory_graph_add_mapping(s, 0, 0x100, c1, 0);
  memory_graph_add_mapping(s, 0x100, 0x200, c2, 0);
  memory_graph_add_mapping(s, 0x300, 0x400, c3, 0);
  memory_graph_add_mapping(a, 0, 0x400, s, 0);
  // b starts in the middle of c1: [0x1000, 0x1080) lands at c1's 0x80.
  memory_graph_add_mapping(b, 0x1000, 0x1100, s, 0x80);
  memory_graph_resolve(g);
  EXPECT_EQ(view(a->resolved),
            (std::vector<window_view>{
                {0, 0x100, {{"c1", 0}}}, {0x100, 0x200, {{"c2", 0}}}, {0x300, 0x400, {{"c3", 0}}}}));
  EXPECT_EQ(view(b->resolved),
            (std::vector<window_view>{{0x1000, 0x1080, {{"c1", 0x80}}}, {0x1080, 0x1100, {{"c2", 0}}}}));
}

TEST_F(MemoryGraphResolve, AnotherMauScalesTheLength) {
  // Bytes of the amode onto a space and chip of 16-bit words.
  memory_graph_node *a = amode(8), *b = amode(8), *s = space(16), *c = chip("w", 0x100, 16);
  memory_graph_add_mapping(s, 0, 0x100, c, 0);
  memory_graph_add_mapping(a, 0, 0x200, s, 0);     // 0x200 bytes are the chip's 0x100 words
  memory_graph_add_mapping(b, 0, 0x100, s, 0x40);  // 0x100 bytes from word 0x40
  memory_graph_resolve(g);
  EXPECT_EQ(view(a->resolved), (std::vector<window_view>{{0, 0x200, {{"w", 0}}}}));
  EXPECT_EQ(view(b->resolved), (std::vector<window_view>{{0, 0x100, {{"w", 0x40}}}}));
}

TEST_F(MemoryGraphResolve, ImageBeyondTheChipStopsAtItsEnd) {
  memory_graph_node *a = amode(8), *s = space(16), *c = chip("w", 0x100, 16);
  memory_graph_add_mapping(s, 0, 0x100, c, 0);
  memory_graph_add_mapping(a, 0x1000, 0x1400, s, 0x80);  // 0x200 words wanted from word 0x80
  memory_graph_resolve(g);
  EXPECT_EQ(view(a->resolved), (std::vector<window_view>{{0x1000, 0x1100, {{"w", 0x80}}}}));
}

TEST_F(MemoryGraphResolve, ParallelPairIsOneWindowWithBothChips) {
  // Two 8-bit chips of 0x100 side by side: 0x200 bytes of the space, the
  // same offset in each chip.
  memory_graph_node *a = amode(), *b = amode(), *s = space(), *c1 = chip("c1", 0x100),
                    *c2 = chip("c2", 0x100);
  memory_graph_add_mapping(s, 0, 0x200, c1, 0);
  memory_graph_add_mapping(s, 0, 0x200, c2, 0);
  memory_graph_add_mapping(a, 0, 0x200, s, 0);
  memory_graph_add_mapping(b, 0x800, 0x900, s, 0x100);  // the upper half: rows from 0x80
  memory_graph_resolve(g);
  EXPECT_EQ(view(a->resolved), (std::vector<window_view>{{0, 0x200, {{"c1", 0}, {"c2", 0}}}}));
  EXPECT_EQ(view(b->resolved), (std::vector<window_view>{{0x800, 0x900, {{"c1", 0x80}, {"c2", 0x80}}}}));
}

TEST_F(MemoryGraphTranslate, MapAddress) {
  memory_graph_node *a = amode(8), *s = space(8), *w = space(16);
  memory_graph_add_mapping(a, 0x1000, 0x2000, s, 0x100);
  memory_graph_node *b = amode(8);
  memory_graph_add_mapping(b, 0, 0x200, w, 0x40);
  bitaddr out;
  ASSERT_EQ(memory_graph_map_address(a, addr_make(0x1010, 8), &out), 1);
  EXPECT_EQ(out.count, 0x110u);
  ASSERT_EQ(memory_graph_map_address(b, bitaddr{0x11, 0, 8}, &out), 1);  // 0x11 bytes: 8 words and 8 bits
  EXPECT_EQ(out.count, 0x48u);
  EXPECT_EQ(out.bits, 8);
  EXPECT_EQ(out.mau, 16);
  // No window holds it: the address comes back unchanged.
  EXPECT_EQ(memory_graph_map_address(a, bitaddr{0x3000, 3, 8}, &out), 0);
  EXPECT_EQ(out.count, 0x3000u);
  EXPECT_EQ(out.bits, 3);
  EXPECT_EQ(memory_graph_map_address(a, addr_make(0xFFF, 8), &out), 0);
  EXPECT_EQ(out.count, 0xFFFu);
}

struct bounds_case {
  const char *id;
  int direction;
  u64 v, want;
};
// Windows [0x1000, 0x1100) onto 0x000 and [0x2000, 0x2100) onto 0x200:
// images [0, 0x100) and [0x200, 0x300), a hole between them.
const bounds_case bounds_cases[] = {
    {"low inside the first image", 0, 0x50, 0x1050},
    {"low in the hole moves up to the second window", 0, 0x150, 0x2000},
    {"low inside the second image", 0, 0x250, 0x2050},
    {"low above every image runs past the last window", 0, 0x400, 0x2200},
    {"high inside the first image", 1, 0x50, 0x1050},
    {"high in the hole stops at the first window's high", 1, 0x150, 0x1100},
    {"high at the second image's start stops there too", 1, 0x200, 0x1100},
    {"high inside the second image", 1, 0x250, 0x2050},
    {"high above every image is the last window's high", 1, 0x400, 0x2100},
    {"high at the first image's start is the first window's low", 1, 0, 0x1000},
};

TEST_F(MemoryGraphTranslate, WindowBoundsBothWays) {
  memory_graph_node *a = amode(), *s = space();
  memory_graph_add_mapping(a, 0x1000, 0x1100, s, 0);
  memory_graph_add_mapping(a, 0x2000, 0x2100, s, 0x200);
  for (const bounds_case &c : bounds_cases) {
    SCOPED_TRACE(c.id);
    bitaddr out;
    bitaddr r = memory_graph_window_bounds(a, c.direction, addr_make(c.v, 8), &out);
    EXPECT_EQ(r.count, c.want);
    EXPECT_EQ(out.count, c.want);
    EXPECT_EQ(r.mau, 8);
  }
}

TEST_F(MemoryGraphTranslate, WindowBoundsIdentityAndMau) {
  // On an identity mapping a high bound stays where it is.
  memory_graph_node *a = amode(), *s = space();
  memory_graph_add_mapping(a, 0, 0x1000, s, 0);
  EXPECT_EQ(memory_graph_window_bounds(a, 1, addr_make(0x100, 8)).count, 0x100u);
  EXPECT_EQ(memory_graph_window_bounds(a, 0, addr_make(0x100, 8)).count, 0x100u);
  // A low bound below the first image moves up to its window's low.
  memory_graph_node *b = amode();
  memory_graph_add_mapping(b, 0x500, 0x600, s, 0x10);
  EXPECT_EQ(memory_graph_window_bounds(b, 0, addr_make(0, 8)).count, 0x500u);
  // Words of the space back into bytes: 0x40 words above the image start are 0x80 bytes.
  memory_graph_node *c = amode(8), *w = space(16);
  memory_graph_add_mapping(c, 0, 0x200, w, 0x40);
  for (int direction : {0, 1}) {
    bitaddr r = memory_graph_window_bounds(c, direction, addr_make(0x80, 16));
    EXPECT_EQ(r.count, 0x80u);
    EXPECT_EQ(r.mau, 8);
  }
  // A node without windows gives the bound back.
  memory_graph_node *none = amode();
  EXPECT_EQ(memory_graph_window_bounds(none, 1, bitaddr{0x77, 1, 8}).count, 0x77u);
}

// Generated windows (images in any order, other MAUs, bit rests): the
// searches of memory_graph_window_bounds answer what the plain walks answer.
TEST_F(MemoryGraphTranslate, WindowBoundsSearchesAgreeWithPlainWalks) {
  std::mt19937_64 rng(0xB0B);
  auto pick = [&](u64 n) { return rng() % n; };
  for (int round = 0; round < 40; round++) {
    i32 node_mau = pick(2) ? 8 : 16, space_mau = pick(3) ? node_mau : 8 * i32(1 + pick(4));
    memory_graph_node *a = amode(node_mau), *s = space(space_mau);
    u64 low = pick(0x100), image = pick(0x100);
    for (int i = 0, n = int(1 + pick(200)); i < n; i++) {
      u64 length = 1 + pick(pick(4) ? 0x40 : 3);
      image = pick(5) ? image + pick(0x80) : pick(0x4000);  // now and then out of order
      memory_graph_add_mapping(a, low, low + length, s, image);
      low += length + (pick(3) ? 0 : pick(0x40));
    }
    memory_graph_resolve(g);
    for (int probe = 0; probe < 200; probe++) {
      bitaddr v{pick(0x5000), i32(pick(u64(space_mau))), space_mau};
      int direction = int(pick(2));
      bitaddr fast = memory_graph_window_bounds(a, direction, v);
      bitaddr plain = walk::window_bounds(a, direction, v);
      ASSERT_EQ(fast.count, plain.count)
          << "round " << round << " direction " << direction << " v " << v.count;
      ASSERT_EQ(fast.bits, plain.bits);
      ASSERT_EQ(fast.mau, plain.mau);
    }
  }
}

TEST(MemoryGraphVirtual, NestedBlockGraph) {
  amode_entry *a = amode_entry_new("near", 8, nullptr, 0, 0, 0),
              *b = amode_entry_new("far", 8, nullptr, 1, 0, 0);
  amode_entry *list[] = {a, b, a};  // an amode named twice gets one node
  memory_graph *g = memory_graph_build_virtual(list, 3, addr_make(0x100, 8), addr_make(0x180, 8));
  ASSERT_EQ(memory_graph_amode_count(g), 2u);
  ASSERT_EQ(memory_graph_space_count(g), 1u);
  EXPECT_STREQ(memory_graph_space(g, 0)->name, "virtual");
  ASSERT_EQ(g->chips.size(), 1u);
  chip_entry *chip = g->chips[0];
  EXPECT_STREQ(chip->name, "virtual chip");
  EXPECT_EQ(chip->size, 0x80u);
  EXPECT_EQ(chip->kind, MEM_KIND_ANY);
  EXPECT_EQ(view(memory_graph_amode_node(g, b)->resolved),
            (std::vector<window_view>{{0, 0x80, {{"virtual chip", 0}}}}));
  memory_graph_free(g);
  delete a;
  delete b;
}

TEST(MemoryGraphSets, AmodeCompareBySize) {
  amode_entry *small = amode_entry_new("s", 8, nullptr, 0, 0x100, 0);
  amode_entry *large = amode_entry_new("l", 8, nullptr, 1, 0x10000, 16);
  amode_entry *negative = amode_entry_new("n", 8, nullptr, 2, -1, 0);  // a signed compare
  EXPECT_LT(amode_entry_compare(small, large), 0);
  EXPECT_GT(amode_entry_compare(large, small), 0);
  EXPECT_EQ(amode_entry_compare(small, small), 0);
  EXPECT_LT(amode_entry_compare(negative, small), 0);
  EXPECT_LT(amode_entry_compare(nullptr, small), 0);
  EXPECT_GT(amode_entry_compare(small, nullptr), 0);
  EXPECT_EQ(amode_entry_space_mau(small), 8);  // none recorded
  EXPECT_EQ(amode_entry_space_mau(large), 16);
  delete small;
  delete large;
  delete negative;
}

}  // namespace
