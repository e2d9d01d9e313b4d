/*
 * Memory graph and free-space map of loaded descriptions.
 *   MemoryGraphDsc.*   the sets, the windows of spaces and modes, the resolved
 *                 windows and the map's ranges and groups of small
 *                 descriptions: one chip, serial chips, a hole, a parallel
 *                 pair, another MAU, chip kinds, modes onto modes, repeated
 *                 mode names, a paged mode, chips narrower than the bus
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description/qor_model_util.h"
#include "locate/free_map.h"
#include "locate/memory_graph.h"

namespace {

using strings = std::vector<std::string>;

std::string hex(u64 v) { return modeltest::hex(i64(v)); }

// "[low, high) chip@offset chip@offset" for each window.
strings windows(const std::vector<memory_graph_window *> &v) {
  strings out;
  for (const memory_graph_window *w : v) {
    std::string s = "[" + hex(w->low) + ", " + hex(w->high) + ")";
    for (const memory_graph_target &t : w->targets) {
      const char *name = t.node->chip    ? t.node->chip->name
                         : t.node->space ? t.node->space->name
                                         : t.node->amode->name;
      s += " " + std::string(name) + "@" + hex(t.offset);
    }
    out.push_back(s);
  }
  return out;
}

std::string spans(const free_map_group &g) {
  std::string s;
  for (const free_map_span &sp : g.spans)
    s += (s.empty() ? "" : " ") + std::string(sp.chip->name) + "[" + hex(sp.low.count) + ", " +
         hex(sp.high.count) + ")";
  return s;
}

// "[low, high) w<width> | start k<kind> chip[low, high) ... | ..." for each range.
strings range_names(const free_map_entry *e) {
  strings out;
  for (const free_map_range *r : e->ranges) {
    std::string s =
        "[" + hex(r->low.count) + ", " + hex(r->high.count) + ") w" + std::to_string(r->total_width);
    for (const free_map_group &g : r->groups) {
      s += " | " + hex(g.start.count) + " k" + std::to_string(g.kind);
      if (g.width != r->total_width) s += " w" + std::to_string(g.width);
      s += " " + spans(g);
    }
    out.push_back(s);
  }
  return out;
}

class MemoryGraphDsc : public ::testing::Test {
 protected:
  void TearDown() override {
    free_map_destroy(map);
    memory_graph_free(g);
    amode_set_free(set);
    modeltest::fresh();  // the loaded description goes too: the next test's sections bind to none
  }
  void build(const char *dsc) {
    modeltest::load_run r = modeltest::load(dsc);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.msgs, strings{});
    set = amode_set_create();
    g = memory_graph_build(set);
    map = free_map_create(g);
  }
  memory_graph_node *amode(const char *name) {
    return memory_graph_amode_node(g, amode_set_find(set, qor_find_amode(name)));
  }
  memory_graph_node *space(const char *name) {
    for (u32 i = 0; i < memory_graph_space_count(g); i++)
      if (std::string(memory_graph_space(g, i)->name) == name)
        return memory_graph_space_node(g, memory_graph_space(g, i));
    return nullptr;
  }
  strings amode_ranges(const char *name) {
    return range_names(free_map_entry_by_amode(map, amode(name)->amode));
  }
  amode_set *set = nullptr;
  memory_graph *g = nullptr;
  free_map *map = nullptr;
};

TEST_F(MemoryGraphDsc, OneChip) {
  build(R"(
cpu {
  amode near { attr Y1; map src=0 size=0x1000 dst=0 space=lin; }
  space lin { map src=0 size=0x1000 dst=0 bus=b; }
}
memory { chips ram size=0x1000 attr=w; bus b { mem addr=0 chips=ram; } }
)");
  ASSERT_EQ(set->entries.size(), 1u);
  EXPECT_STREQ(set->entries[0]->name, "near");
  EXPECT_EQ(set->entries[0]->total, 0x1000);
  ASSERT_EQ(g->chips.size(), 1u);
  EXPECT_EQ(g->chips[0]->size, 0x1000u);
  EXPECT_EQ(g->chips[0]->kind, MEM_KIND_WRITABLE);
  EXPECT_EQ(windows(space("lin")->windows), (strings{"[0, 1000) ram@0"}));
  EXPECT_EQ(windows(amode("near")->windows), (strings{"[0, 1000) lin@0"}));
  EXPECT_EQ(windows(amode("near")->resolved), (strings{"[0, 1000) ram@0"}));
  EXPECT_EQ(amode_ranges("near"), (strings{"[0, 1000) w8 | 0 k3 ram[0, 1000)"}));
  EXPECT_EQ(range_names(free_map_entry_by_node(map, space("lin"))),
            (strings{"[0, 1000) w8 | 0 k3 ram[0, 1000)"}));
}

TEST_F(MemoryGraphDsc, SerialChipsAreOneRangeOfTwoGroups) {
  // rom and ram differ in their attributes: two chip rows; a and b share
  // theirs: one row whose serial chain gives a window per chip.
  build(R"(
cpu {
  amode far { attr Y1; map src=0 size=0x1000 dst=0x100 space=lin; }
  amode two { attr Y2; map src=0x4000 size=0x200 dst=0 space=ab; }
  space lin { map src=0 size=0x2000 dst=0x8000 bus=b; }
  space ab { map src=0 size=0x200 dst=0 bus=m; }
}
memory {
  chips rom size=0x1000 attr=r;
  chips ram size=0x1000 attr=w;
  chips a, b size=0x100 attr=w;
  bus b { mem addr=0x8000 chips=rom, ram; }
  bus m { mem addr=0 chips=a, b; }
}
)");
  EXPECT_EQ(windows(space("lin")->windows), (strings{"[0, 1000) rom@0", "[1000, 2000) ram@0"}));
  EXPECT_EQ(windows(amode("far")->resolved), (strings{"[0, f00) rom@100", "[f00, 1000) ram@0"}));
  EXPECT_EQ(amode_ranges("far"), (strings{"[0, 1000) w8 | 0 k2 rom[100, 1000) | f00 k3 ram[0, 100)"}));
  EXPECT_EQ(windows(space("ab")->windows), (strings{"[0, 100) a@0", "[100, 200) b@0"}));
  EXPECT_EQ(amode_ranges("two"), (strings{"[4000, 4200) w8 | 0 k3 a[0, 100) | 100 k3 b[0, 100)"}));
}

TEST_F(MemoryGraphDsc, AHoleGivesTwoRanges) {
  build(R"(
cpu {
  amode a { map src=0 size=0x300 dst=0 space=s; }
  space s { map src=0 size=0x100 dst=0 bus=b; map src=0x200 size=0x100 dst=0x100 bus=b; }
}
memory { chips r size=0x200 attr=w; bus b { mem addr=0 chips=r; } }
)");
  EXPECT_EQ(windows(amode("a")->resolved), (strings{"[0, 100) r@0", "[200, 300) r@100"}));
  EXPECT_EQ(amode_ranges("a"), (strings{"[0, 100) w8 | 0 k3 r[0, 100)", "[200, 300) w8 | 0 k3 r[100, 200)"}));
}

TEST_F(MemoryGraphDsc, ParallelPairOnASixteenBitBus) {
  // Two 8-bit chips of 0x100 side by side: 0x200 bytes of the space, one
  // group of width 16, the same 0x100 addresses in each chip.
  build(R"(
cpu {
  amode a { map src=0 size=0x200 dst=0 space=s; }
  space s { map src=0 size=0x200 dst=0 bus=b; }
}
memory { chips c1, c2 size=0x100 attr=w; bus b { mau 16; mem addr=0 chips=c1|c2; } }
)");
  EXPECT_EQ(windows(space("s")->windows), (strings{"[0, 200) c1@0 c2@0"}));
  EXPECT_EQ(windows(amode("a")->resolved), (strings{"[0, 200) c1@0 c2@0"}));
  EXPECT_EQ(amode_ranges("a"), (strings{"[0, 200) w16 | 0 k3 c1[0, 100) c2[0, 100)"}));
  // Byte 0x182 of the space is row 0xC1 of the pair.
  const free_map_range *r = free_map_entry_by_amode(map, amode("a")->amode)->ranges[0];
  bitaddr off = free_map_to_chip(r, addr_make(0x182, 8));
  EXPECT_EQ(off.count, 0xC1u);
  EXPECT_EQ(free_map_to_parallel_chip(&r->groups[0], 1, off).count, 0xC1u);
}

TEST_F(MemoryGraphDsc, ModeOfAnotherMau) {
  // 16-bit words of the mode over a byte space: 0x800 words are 0x1000 bytes.
  build(R"(
cpu {
  amode w16 { mau 16; map src=0 size=0x800 dst=0 space=s; }
  space s { map src=0 size=0x1000 dst=0 bus=b; }
}
memory { chips ram size=0x1000 attr=w; bus b { mem addr=0 chips=ram; } }
)");
  amode_entry *e = amode("w16")->amode;
  EXPECT_EQ(e->mau, 16);
  EXPECT_EQ(amode_entry_space_mau(e), 8);
  EXPECT_EQ(windows(amode("w16")->resolved), (strings{"[0, 800) ram@0"}));
  EXPECT_EQ(amode_ranges("w16"), (strings{"[0, 800) w8 | 0 k3 ram[0, 1000)"}));
  const free_map_range *r = free_map_entry_by_amode(map, e)->ranges[0];
  bitaddr off = free_map_to_chip(r, bitaddr{0x10, 8, 16});  // word 0x10 and a half: byte 0x21
  EXPECT_EQ(off.count, 0x21u);
  EXPECT_EQ(off.bits, 0);
  EXPECT_EQ(free_map_to_parallel_chip(&r->groups[0], 0, off).count, 0x21u);
  bitaddr mapped;
  ASSERT_EQ(memory_graph_map_address(amode("w16"), addr_make(0x10, 16), &mapped), 1);
  EXPECT_EQ(mapped.count, 0x20u);
  EXPECT_EQ(mapped.mau, 8);
}

TEST_F(MemoryGraphDsc, ChipKindsByTheWholeAttribute) {
  build(R"(
cpu {
  amode a { map src=0 size=0x400 dst=0 space=s; }
  space s { map src=0 size=0x400 dst=0 bus=b; }
}
memory {
  chips rom size=0x100 attr=r;
  chips ram size=0x100 attr=w;
  chips plain size=0x100;
  chips ws size=0x100 attr=ws;
  bus b { mem addr=0 chips=rom; mem addr=0x100 chips=ram; mem addr=0x200 chips=plain; mem addr=0x300 chips=ws; }
}
)");
  std::vector<int> kinds;
  for (const chip_entry *c : g->chips) kinds.push_back(c->kind);
  EXPECT_EQ(kinds, (std::vector<int>{MEM_KIND_READ_ONLY, MEM_KIND_WRITABLE, MEM_KIND_OTHER, MEM_KIND_OTHER}));
  EXPECT_EQ(
      amode_ranges("a"),
      (strings{
          "[0, 400) w8 | 0 k2 rom[0, 100) | 100 k3 ram[0, 100) | 200 k1 plain[0, 100) | 300 k1 ws[0, 100)"}));
}

TEST_F(MemoryGraphDsc, ModesOntoModesAndBoundsBack) {
  build(R"(
cpu {
  amode far { attr Y1; map src=0 size=0x1000 dst=0x100 space=lin; }
  amode a { map src=0 size=0x10 align=4 amode=b; }
  amode b { map src=0x100 size=0x100 dst=0 space=lin; }
  space lin { map src=0 size=0x2000 dst=0 bus=m; }
}
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
)");
  // A mapping with an align value leads to its mode like any other.
  EXPECT_EQ(windows(amode("a")->windows), (strings{"[0, 10) b@100"}));
  EXPECT_EQ(windows(amode("a")->resolved), (strings{"[0, 10) r@0"}));
  EXPECT_EQ(windows(amode("far")->resolved), (strings{"[0, 1000) r@100"}));
  // Bounds in the space carried back into far: a high bound stays below the
  // window's image, a low bound below the image moves up to the window's low.
  memory_graph_node *far = amode("far");
  EXPECT_EQ(memory_graph_window_bounds(far, 1, addr_make(0x500, 8)).count, 0x400u);
  EXPECT_EQ(memory_graph_window_bounds(far, 1, addr_make(0x3000, 8)).count, 0x1000u);
  EXPECT_EQ(memory_graph_window_bounds(far, 0, addr_make(0x50, 8)).count, 0u);
  EXPECT_EQ(memory_graph_window_bounds(far, 0, addr_make(0x150, 8)).count, 0x50u);
  EXPECT_EQ(amode_set_find(set, qor_find_amode("b")), amode("b")->amode);
}

TEST_F(MemoryGraphDsc, RepeatedModeNames) {
  // Two modes named x: each finds its own entry. (A unit size of 0 is
  // refused by the description, which keeps 8.)
  build(R"(
cpu {
  amode x { attr Y1; map src=0 size=0x100 dst=0 space=s; }
  amode x { attr Y2; map src=0x100 size=0x100 dst=0x100 space=s; }
  amode z { map src=0 size=0x40 dst=0x80 space=s; }
  space s { map src=0 size=0x200 dst=0 bus=b; }
}
memory { chips ram size=0x200 attr=w; bus b { mem addr=0 chips=ram; } }
)");
  qor_amode *first = qor_find_amode("x"), *second = qor_next_amode(first);
  ASSERT_TRUE(second);
  ASSERT_STREQ(qor_amode_name(second), "x");
  ASSERT_EQ(set->entries.size(), 3u);
  EXPECT_EQ(amode_set_find(set, first), set->entries[0]);
  EXPECT_EQ(amode_set_find(set, second), set->entries[1]);
  EXPECT_EQ(windows(memory_graph_amode_node(g, set->entries[1])->resolved), (strings{"[100, 200) ram@100"}));
  EXPECT_EQ(g->chips[0]->mau, 8);
  EXPECT_EQ(amode("z")->mau, 8);
  EXPECT_EQ(space("s")->mau, 8);
  EXPECT_EQ(amode_ranges("z"), (strings{"[0, 40) w8 | 0 k3 ram[80, c0)"}));
}

TEST_F(MemoryGraphDsc, PagedModeIsOneRangeOfManyGroups) {
  // A paged item over its whole target is cut into pages: 0x100 windows.
  build(R"(
cpu {
  amode p { map src=0 size=0x10000 dst=0 space=s page=0x100; }
  space s { map src=0 size=0x10000 dst=0 bus=b; }
}
memory { chips ram size=0x10000 attr=w; bus b { mem addr=0 chips=ram; } }
)");
  const free_map_entry *e = free_map_entry_by_amode(map, amode("p")->amode);
  ASSERT_EQ(e->ranges.size(), 1u);
  free_map_range *r = e->ranges[0];
  ASSERT_EQ(r->groups.size(), 0x100u);
  EXPECT_EQ(r->groups[0x80].start.count, 0x8000u);
  EXPECT_EQ(spans(r->groups[0x80]), "ram[8000, 8100)");
  // Opened, the iterator stands at the first page upward, the last
  // downward; the seek passes over the pages the window cannot meet.
  free_map_group_iter it = free_map_group_iter_open(r, LOC_UPWARD);
  EXPECT_EQ(free_map_group_iter_current(&it), &r->groups[0]);
  free_map_group_iter_seek(&it, addr_make(0x8010, 8), addr_make(0x9000, 8));
  EXPECT_EQ(free_map_group_iter_current(&it), &r->groups[0x80]);
  it = free_map_group_iter_open(r, LOC_DOWNWARD);
  EXPECT_EQ(free_map_group_iter_current(&it), &r->groups[0xFF]);
  free_map_group_iter_seek(&it, addr_make(0x8010, 8), addr_make(0x9000, 8));
  EXPECT_EQ(free_map_group_iter_current(&it), &r->groups[0x90]);
}

TEST_F(MemoryGraphDsc, ChipsNarrowerThanTheBusAndSpacesInBusWords) {
  // An 8-bit chip alone on a 16-bit bus holds its own 0x100 bytes of the
  // space's 0x200; a space of 16-bit words over a pair on a 16-bit bus
  // counts one word per row.
  build(R"(
cpu {
  amode a { map src=0 size=0x200 dst=0 space=s; }
  amode w { map src=0 size=0x200 dst=0 space=t; }
  space s { map src=0 size=0x200 dst=0 bus=n; }
  space t { mau 16; map src=0 size=0x100 dst=0 bus=p; }
}
memory {
  chips c size=0x100 attr=w;
  chips c1, c2 size=0x100 attr=w;
  bus n { mau 16; mem addr=0 chips=c; }
  bus p { mau 16; mem addr=0 chips=c1|c2; }
}
)");
  EXPECT_EQ(windows(space("s")->windows), (strings{"[0, 100) c@0"}));
  EXPECT_EQ(amode_ranges("a"), (strings{"[0, 100) w8 | 0 k3 c[0, 100)"}));
  EXPECT_EQ(windows(space("t")->windows), (strings{"[0, 100) c1@0 c2@0"}));
  EXPECT_EQ(amode_ranges("w"), (strings{"[0, 200) w16 | 0 k3 c1[0, 100) c2[0, 100)"}));
}

}  // namespace
