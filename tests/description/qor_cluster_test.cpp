// Test plan of the software passes (through the real preprocessor and parser):
//   cluster-1.*: clusters of blocks: memory ranges by name (the chips of a
//                row among them), W100, groups and members, attributes from
//                chips, modes
//   cluster-2.*: default clusters and the default load module
//   cluster-3.*: section order, added fixed and gap records, binding, numbering
//   cluster-4.*: the order of mode runs against the move-in-front rule
#include <random>
#include <sstream>

#include "description/qor_cluster.h"
#include "fixtures/boards.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;
using modeltest::E;
using modeltest::W;

// Two modes over space lin, whose ranges iram (RAM, w) and flash (ROM, r) sit on bus m; the layout
// opens iram's block with a gap and names a third block, nothere, which no item of lin carries as
// a label.
const char *const blocks_dsc = R"(
cpu {
  amode near { attr Y1; map src=0 size=0x1000 dst=0 space=lin; }
  amode far { attr Y2; map src=0 size=0x10000 dst=0 space=lin; }
  space lin {
    map src=0 size=0x1000 dst=0 bus=m label=iram;
    map src=0x8000 size=0x8000 dst=0x8000 bus=m label=flash;
  }
}
memory {
  chips ram size=0x1000 attr=w;
  chips rom size=0x8000 attr=r;
  bus m { mem addr=0 chips=ram; mem addr=0x8000 chips=rom; }
}
software {
  layout {
    space lin {
      block flash { cluster code { amode far { section .text; } } }
      block iram { gap; cluster data { amode near { section .data; } attr x; } cluster bss; }
      block nothere { cluster x; }
    }
  }
}
)";

// Loads blocks_dsc and checks the warning, the cluster list in the order the layout writes it, the
// items each cluster gets, and how its two statements are numbered.
TEST(qor_cluster, clusters_of_blocks) {
  modeltest::load_run r = modeltest::load(blocks_dsc);
  // Only nothere gives a message, and only a warning: its cluster x is still made, as the cluster
  // list below shows.
  EXPECT_EQ(modeltest::texts(r.msgs), strings{W("Cannot find mapping 'nothere' in cluster definition for space 'lin'")})
      << "cluster-1.1 a range the space lacks";
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_EQ(modeltest::clusters(), (strings{
                                       "code k0 a2 [2] group",                 // R from the flash chip
                                       "<null> k1 a1 [] group -> data",         // a block opening with a gap
                                       "data k0 a10 [1] in <null> -> bss",      // x set: no letters from the chip
                                       "bss k0 a1 [] in <null>",
                                       "x k0 a1 [] group",                      // the space's first item stands in
                                   }))
      << "cluster-1.2";
  // data is a member of iram's group, so its items are read through qor_cluster_mappings and come
  // from the group, not from data itself.
  const qor_cluster *data = qor_find_cluster("data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(modeltest::items(qor_cluster_mappings(data)),
            strings{"0+1000>0 m 8:8 a1 / 0+1000 ram 8:8 a1"})
      << "cluster-1.3 members use their group's items";
  // code's block is flash, so its one item is lin's second item, 0x8000 long, over the rom chip.
  EXPECT_EQ(modeltest::items(qor_find_cluster("code")->mappings),
            strings{"8000+8000>8000 m 8:8 a2 / 8000+8000 rom 8:8 a2"});
  // x has no range of its own name, so it takes the same items as data's group, whose block iram
  // is lin's first item (0+1000 over ram).
  EXPECT_EQ(modeltest::items(qor_find_cluster("x")->mappings), modeltest::items(qor_find_cluster("data")->group->mappings));
  // .text and .data take indexes 1 and 2 in the order they are written, each bound to its cluster
  // in space lin.
  EXPECT_EQ(modeltest::sections(), (strings{"1 .text a0 f2 [2] code lin -", "2 .data a0 f2 [1] data lin -"}))
      << "cluster-1.4";
}

// Two blocks each define a cluster called data; the statements x and y must stay with the cluster
// they were written in, not with the first cluster of that name.
TEST(qor_cluster, clusters_of_one_name_keep_their_statements) {
  modeltest::load_run r = modeltest::load(R"(
cpu {
  amode a { attr Y1; map src=0 size=0x200 dst=0 space=s; }
  space s { map src=0 size=0x100 dst=0 bus=m label=one; map src=0x100 size=0x100 dst=0x100 bus=m label=two; }
}
memory { chips r size=0x200 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s {
  block one { cluster data { amode a { section x; } } }
  block two { cluster data { amode a { section y; } } }
} } }
)");
  ASSERT_EQ(r.msgs, strings{});
  // The cluster list keeps the order of writing: first is block one's data, second is block two's.
  qor_cluster *first = qor_model.qor_cluster_list, *second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(qor_model.qor_section_list->sec_segm, first) << "cluster-1.6";
  EXPECT_EQ(qor_model.qor_section_list->next->sec_segm, second) << "cluster-1.6 not the first of that name";
  // A lookup by name gives the first cluster of that name, which is why the binding checked above
  // cannot rest on a name lookup.
  EXPECT_EQ(qor_find_cluster("data"), first);
}

// Two layout spaces, s and t, each with its own block; every statement must take the space of the
// layout space it was written under.
TEST(qor_cluster, statements_of_each_layout_space_take_that_space) {
  modeltest::load_run r = modeltest::load(R"(
cpu {
  amode a { attr Y1; map src=0 size=0x100 dst=0 space=s; }
  amode b { attr Y2; map src=0 size=0x100 dst=0 space=t; }
  space s { map src=0 size=0x100 dst=0 bus=m label=one; }
  space t { map src=0 size=0x100 dst=0x100 bus=m label=two; }
}
memory {
  chips r size=0x200 attr=w;
  bus m { mem addr=0 chips=r; }
}
software { layout {
  space s {
    block one {
      cluster c1 { amode a { section x; section y; } }
    }
  }
  space t {
    block two {
      cluster c2 { amode b { section z; section w; } }
    }
  }
} }
)");
  ASSERT_EQ(r.msgs, strings{});
  std::string spaces;
  // Only records with a pattern are listed, so any record without one (such as an added gap or
  // fixed record) is skipped.
  for (const qor_section *q = qor_model.qor_section_list; q; q = q->next)
    if (q->pattern) spaces += std::string(q->pattern) + ":" + (q->space ? q->space->name : "-") + " ";
  EXPECT_EQ(spaces, "x:s y:s z:t w:t ") << "cluster-1.7";
}

// The layout names a space zz and a mode q that the cpu part does not define; the error for zz is
// expected twice, around the one for q.
TEST(qor_cluster, layout_names_that_match_nothing) {
  const std::string dsc = "\n" + boards::small_cpu() + "\n" + boards::small_memory() + R"(
software { layout {
  space zz { block r { cluster c { amode a, q { section x; } } } }
} }
)";
  modeltest::load_run r = modeltest::load(dsc);
  EXPECT_EQ(modeltest::texts(r.msgs), (strings{E("Cannot find space 'zz' in layout definition for cluster 'c'"),
                                               E("Cannot find amode 'q' in layout definition for cluster 'c'"),
                                               E("Cannot find space 'zz' in layout definition for cluster 'c'")}))
      << "cluster-1.5";
  EXPECT_EQ(r.result, QOR_LOAD_ERRORS);
  // Despite the errors, cluster c is still made, on the first space, with the modes listed as
  // [1,0].
  EXPECT_EQ(modeltest::clusters(), strings{"c k0 a1 [1,0] group"}) << "cluster-1.5 the first space stands in";
  // Statement x is kept but stays unnumbered ("-") and has no space.
  EXPECT_EQ(modeltest::sections(), strings{"- x a0 f2 [] c - -"}) << "cluster-1.5 not numbered";
}

// Two flash banks one after the other at bus address 0 with equal
// attributes make one row of chips; the space sees them at 0x80000000 and
// the second bank in two halves at 0xD0000000.
const std::string banks_space =
    "amode a { attr Y1; map src=0x80000000 size=0x10000 dst=0x80000000 space=s;"
    " map src=0xD0000000 size=0x1000 dst=0xD0000000 space=s; }\n";
const std::string banks_chips = "chips pf0 size=0x10000 attr=R; chips pf1 size=0x1000 attr=R;\n";
// Builds a cpu part with three items of space s on bus b; their destinations are the three words
// of space_dst in order. For example, "0 0x10000 0x10800" maps 0x80000000 to 0, 0xD0000000 to
// 0x10000 and 0xD0000800 to 0x10800. buses and chips are pasted in unchanged.
std::string banks_dsc(const std::string &space_dst, const std::string &buses, const std::string &chips = banks_chips) {
  const char *src[] = {"0x80000000 size=0x10000", "0xD0000000 size=0x800", "0xD0000800 size=0x800"};
  std::istringstream dst(space_dst);
  std::string maps;
  for (const char *from : src) {
    std::string to;
    // Each item takes the next whitespace-separated word, so space_dst must hold at least three of
    // them.
    dst >> to;
    maps += std::string(" map src=") + from + " dst=" + to + " bus=b;";
  }
  return "cpu {\n" + banks_space + "space s {" + maps + " }\n" + buses + "\n" + chips + "}\n";
}

// A block names a chip of a row: the items whose first address lies in that
// chip. A parallel row goes by its first chip, and an item by the chip it
// starts in.
TEST(qor_cluster, blocks_named_after_chips_along_a_row) {
  struct row_case {
    const char *id;
    std::string target;
    std::string blocks;                                   // of layout space s, each of a cluster "in_" + name
    strings msgs;
    std::vector<std::pair<std::string, strings>> ranges;  // a cluster's items
  };
  // With banks_chips, pf0 (0x10000) and pf1 (0x1000) form one row of 0x11000 bytes. The item at
  // bus address 0 starts in pf0, so it belongs to in_pf0.
  const strings pf0 = {"80000000+10000>0 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2"};
  // Both halves of the second bank start at or beyond 0x10000, inside pf1, so in_pf1 gets both of
  // them.
  const strings pf1 = {"d0000000+800>10000 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2",
                       "d0000800+800>10800 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2"};
  const std::string both = "block pf0 { cluster in_pf0; } block pf1 { cluster in_pf1; }";
  // When bus b maps [0, 0x20000) to 0x100000 on bus c, each item gains one more level: through c,
  // down to the row at 0x100000.
  const std::string via_c = " / 0+11000>100000 c 8:8 a2 / 100000+11000 pf0,pf1 8:8 a2";
  // Each case gives a cpu and memory part, the layout blocks, the expected messages, and the
  // expected items of each listed cluster.
  const row_case cases[] = {
      {"cluster-1.7 two mem entries", banks_dsc("0 0x10000 0x10800", "bus b { mem addr=0 chips=pf0; mem addr=0x10000 chips=pf1; }"),
       both, {}, {{"in_pf0", pf0}, {"in_pf1", pf1}}},
      {"cluster-1.7 one serial chip list", banks_dsc("0 0x10000 0x10800", "bus b { mem addr=0 chips=pf0, pf1; }"), both, {},
       {{"in_pf0", pf0}, {"in_pf1", pf1}}},
      {"cluster-1.7 the row on a bus behind the space's bus",
       banks_dsc("0 0x10000 0x10800",
                 "bus b { map src=0 size=0x20000 dst=0x100000 bus=c; } bus c { mem addr=0x100000 chips=pf0, pf1; }"),
       both, {},
       {{"in_pf0", {"80000000+10000>0 b 8:8 a2" + via_c}},
        {"in_pf1", {"d0000000+800>10000 b 8:8 a2" + via_c, "d0000800+800>10800 b 8:8 a2" + via_c}}}},
      {"cluster-1.7 a 16-bit bus of 16-bit chips",
       banks_dsc("0 0x8000 0x8400", "bus b { mau 16; mem addr=0 chips=pf0, pf1; }",
                 "chips pf0 size=0x8000 mau=16 attr=R; chips pf1 size=0x800 mau=16 attr=R;"),
       both, {},
       {{"in_pf0", {"80000000+10000>0 b 8:16 a2 / 0+8800 pf0,pf1 16:16 a2"}},
        {"in_pf1", {"d0000000+800>8000 b 8:16 a2 / 0+8800 pf0,pf1 16:16 a2",
                    "d0000800+800>8400 b 8:16 a2 / 0+8800 pf0,pf1 16:16 a2"}}}},
      {"cluster-1.8 the second chip of a parallel row",
       "cpu {\n" + banks_space +
           "space s { map src=0x80000000 size=0x10000 dst=0 bus=b; }\n"
           "bus b { mau 16; mem addr=0 chips=lo|hi; } chips lo, hi size=0x8000 attr=R; }\n",
       "block lo { cluster in_lo; } block hi { cluster in_hi; }",
       {W("Cannot find mapping 'hi' in cluster definition for space 's'")},
       {{"in_lo", {"80000000+10000>0 b 8:16 a2 / 0+8000 lo|hi 16:16 a2"}},
        {"in_hi", {"80000000+10000>0 b 8:16 a2 / 0+8000 lo|hi 16:16 a2"}}}},
      {"cluster-1.8 one item over both chips",
       "cpu {\n" + banks_space + "space s { map src=0x80000000 size=0x11000 dst=0 bus=b; }\n" +
           "bus b { mem addr=0 chips=pf0, pf1; }\n" + banks_chips + "}\n",
       both, {W("Cannot find mapping 'pf1' in cluster definition for space 's'")},
       {{"in_pf0", {"80000000+11000>0 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2"}},
        {"in_pf1", {"80000000+11000>0 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2"}}}},
      {"cluster-1.8 an item beyond the row keeps the row's first chip",
       "cpu {\n" + banks_space + "space s { map src=0x80000000 size=0x1000 dst=0x50000 bus=b; }\n" +
           "bus b { mem addr=0 chips=pf0, pf1; }\n" + banks_chips + "}\n",
       "block pf0 { cluster in_pf0; }", {}, {{"in_pf0", {"80000000+0>50000 b 8:8 / 0+11000 pf0,pf1 8:8 a2"}}}},
  };
  for (const row_case &c : cases) {
    SCOPED_TRACE(c.id);
    // The layout space s with the case's blocks is appended to the case's cpu text to make one
    // description.
    modeltest::load_run r = modeltest::load(c.target + "software { layout { space s { " + c.blocks + " } } }\n");
    EXPECT_EQ(modeltest::texts(r.msgs), c.msgs);
    EXPECT_EQ(r.result, QOR_LOAD_OK);
    for (const auto &[cluster, want] : c.ranges) {
      const qor_cluster *k = qor_find_cluster(cluster.c_str());
      ASSERT_NE(k, nullptr) << cluster;
      // Items are compared as text, one line per item with its whole chain down to the chips.
      EXPECT_EQ(modeltest::items(k->mappings), want) << cluster;
    }
  }
}

// Has no software part, so every cluster comes from defaults. Space s1 labels its items lo, hi,
// lo; s2's one item has no label and lies on chip c2 at bus address 0x1000.
const char *const defaults_dsc = R"(
cpu {
  amode a { attr Y1; map src=0 size=0x300 dst=0 space=s1; }
  amode b { attr Y2; map src=0 size=0x100 dst=0 space=s2; }
  space s1 {
    map src=0 size=0x100 dst=0 bus=m label=lo;
    map src=0x100 size=0x100 dst=0x100 bus=m label=hi;
    map src=0x200 size=0x100 dst=0x200 bus=m label=lo;
  }
  space s2 { map src=0 size=0x100 dst=0x1000 bus=m; }
}
memory {
  chips c1 size=0x300 attr=w;
  chips c2 size=0x100 attr=r;
  bus m { mem addr=0 chips=c1; mem addr=0x1000 chips=c2; }
}
)";

// Checks the default clusters and the default load module, then checks that a named load module
// leaves no default beside it.
TEST(qor_cluster, default_clusters_and_load_module) {
  modeltest::load_run r = modeltest::load(defaults_dsc);
  EXPECT_EQ(r.msgs, strings{});
  EXPECT_EQ(modeltest::clusters(), (strings{"lo k0 a1 [1] group", "hi k0 a1 [1] group", "c2 k0 a2 [2] group"}))
      << "cluster-2.1 one per range name, named by label or chip";
  // The first and third items of s1 are both labelled lo, so they share cluster lo, in the order
  // they are written.
  EXPECT_EQ(modeltest::items(qor_find_cluster("lo")->mappings),
            (strings{"0+100>0 m 8:8 a1 / 0+300 c1 8:8 a1", "200+100>200 m 8:8 a1 / 0+300 c1 8:8 a1"}))
      << "cluster-2.2 items of one name share a cluster";
  EXPECT_EQ(qor_first_loadmod(), nullptr) << "cluster-2.3 the default module is unnamed";
  ASSERT_NE(qor_model.qor_loadmod_list, nullptr);
  EXPECT_EQ(qor_model.qor_loadmod_list->next, nullptr);
  // The unnamed default module's start symbol is "__START", and it lists the single process 1.
  EXPECT_STREQ(qor_loadmod_start(nullptr), "__START");
  ASSERT_EQ(qor_model.qor_loadmod_list->pid_count, 1u);
  EXPECT_EQ(qor_model.qor_loadmod_list->pids[0], 1u);

  // The same description with one named load module app; the reload starts from a fresh model.
  r = modeltest::load(std::string(defaults_dsc) + "software { load_mod app process = 1; }");
  EXPECT_EQ(r.msgs, strings{});
  EXPECT_EQ(qor_model.qor_loadmod_list->next, nullptr) << "cluster-2.4 none is added beside a named one";
  EXPECT_STREQ(qor_model.qor_loadmod_list->name, "app");
}

// Modes reach a space directly, through another mode, or with several items.
const char *const reaching_dsc = R"(
cpu {
  amode a { attr Y5; map src=0 size=0x100 dst=0 space=s1; }
  amode b { attr Y2; map src=0 size=0x100 dst=0 space=s2; }
  amode c { attr Y7; map src=0x1000 size=0x10 dst=0 amode=a; }
  amode d {
    attr Y4;
    map src=0 size=0x10 dst=0x200 space=s1;
    map src=0x10 size=0x10 dst=0x300 space=s1;
    map src=0x20 size=0x10 dst=0 space=s2;
  }
  space s1 { map src=0 size=0x800 dst=0 bus=m; }
  space s2 { map src=0 size=0x800 dst=0x800 bus=m; }
  space s3 { map src=0 size=0x100 dst=0x1000 bus=m; }
}
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
)";

// For each space, a zeroed cluster is filled with the modes that reach it, written by index (the
// number after Y).
TEST(qor_cluster, modes_reaching_a_space) {
  modeltest::load_run r = modeltest::load(reaching_dsc);
  EXPECT_EQ(r.msgs, strings{});
  const struct {
    const char *space;
    const char *want;
  } cases[] = {
      {"s1", "[5,7,4]"},  // cluster-2.6 in list order, d once for its two items
      {"s2", "[2,4]"},
      {"s3", "[]"},
  };
  for (const auto &c : cases) {
    // A fresh zeroed cluster on each pass, so one space's modes never carry over into the next.
    qor_cluster k{};
    qor_cluster_fill_amodes(&k, qor_find_space(c.space));
    EXPECT_EQ(modeltest::modes(k.amodes, k.amode_count), c.want) << c.space;
  }
}

// With no layout, each chip of the serial row pf0, pf1 gets its own default cluster, named after
// the chip.
TEST(qor_cluster, default_clusters_of_the_chips_of_a_row) {
  modeltest::load_run r = modeltest::load(banks_dsc("0 0x10000 0x10800", "bus b { mem addr=0 chips=pf0, pf1; }"));
  EXPECT_EQ(r.msgs, strings{});
  EXPECT_EQ(modeltest::clusters(), (strings{"pf0 k0 a2 [1] group", "pf1 k0 a2 [1] group"})) << "cluster-2.5";
  EXPECT_EQ(modeltest::items(qor_find_cluster("pf1")->mappings),
            (strings{"d0000000+800>10000 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2",
                     "d0000800+800>10800 b 8:8 a2 / 0+11000 pf0,pf1 8:8 a2"}))
      << "cluster-2.5 both halves of the second chip";
}

// Mode big covers 64 KB and small 4 KB of one space. Cluster c holds two statements in big (b2
// fixed at 0x100), a statement and a stack in small, and one statement with no mode.
const char *const order_dsc = R"(
cpu {
  amode big { attr Y1; map src=0 size=0x10000 dst=0 space=s; }
  amode small { attr Y2; map src=0 size=0x1000 dst=0 space=s; }
  space s { map src=0 size=0x10000 dst=0 bus=m; }
}
memory { chips r size=0x10000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block r { cluster c {
  amode big { section b1; section b2 addr=0x100; }
  amode small { section s1; stack; }
  section plain;
} } } } }
)";

TEST(qor_cluster, section_order) {
  modeltest::load_run r = modeltest::load(order_dsc);
  EXPECT_EQ(r.msgs, strings{});
  // small's run comes first because its weight, 0x1000*8, is below big's 0x10000*8. big's run gets
  // a gap at its front and a fixed record after b2 at 0x100. plain, with no mode, takes the null
  // weight 2e21 and goes last.
  EXPECT_EQ(modeltest::sections(), (strings{
                                       "1 s1 a0 f2 [2] c s -",           // 4 KB of 8 bits before 64 KB
                                       "2 <null> a1081 f8 [2] c s -",
                                       "3 <null> a1 f2e [1] c s big",    // the run's gap, w from its cluster
                                       "4 b1 a0 f0 [1] c s -",
                                       "5 b2 a0 f0 [1] c s - @100",
                                       "6 <null> a81 f14 [1] c s big @100",  // fixed after the address
                                       "7 plain a0 f2 [] c s -",         // no mode weighs most
                                   }))
      << "cluster-3.1";
}

// One amode group per case inside block r of small_cpu and small_memory("R"); the whole section
// list is written as pattern, attr and flags, plus the address when one is set.
TEST(qor_cluster, fixed_and_gap_records) {
  struct run_case {
    const char *id;
    const char *body;        // the statements of one amode group
    strings want;            // "pattern attr flags" of the records in order
  };
  const run_case cases[] = {
      {"cluster-3.2 a fixed statement: a gap in front", "section x; fixed addr=0x40; section y;",
       {"<null> a2 f2e", "x a0 f0", "<null> a81 f14 @40", "y a0 f0"}},  // R from its cluster
      {"cluster-3.3 no gap after a record without length", "stack; section x addr=0x10;",
       {"<null> a1081 fa", "x a0 f0 @10", "<null> a81 f14 @10"}},
      {"cluster-3.4 one gap per run", "section x addr=0x10; section y addr=0x20;",
       {"<null> a2 f2e", "x a0 f0 @10", "<null> a81 f14 @10", "y a0 f0 @20", "<null> a81 f14 @20"}},
  };
  for (const run_case &c : cases) {
    std::string dsc = boards::small_cpu() + " " + boards::small_memory("R") +
                      " software { layout { space s { block r { cluster c { amode a { " +
                      std::string(c.body) + " } } } } } }";
    modeltest::load(dsc);
    strings got;
    for (const qor_section *s = qor_model.qor_section_list; s; s = s->next) {
      std::string line = std::string(s->pattern ? s->pattern : "<null>") + " a" + modeltest::hex(s->attr) + " f" +
                         modeltest::hex(s->flags);
      // Only records with an address set get the "@" part, so gaps and statements without an
      // address show none.
      if (qor_number_present(&s->addr)) line += " @" + modeltest::hex(s->addr);
      got.push_back(line);
    }
    EXPECT_EQ(got, c.want) << c.id;
  }
}

TEST(qor_cluster, a_reset_starts_the_numbering_again) {
  modeltest::load(order_dsc);
  modeltest::load(order_dsc);                // the load helper resets first
  EXPECT_EQ(qor_model.qor_section_list->index, 1u) << "cluster-3.7";
  EXPECT_EQ(qor_desc_name(), nullptr) << "cluster-3.7 no description name after parsing";
}

// qor_load_description is called by hand here because modeltest::load resets first, and the reset
// would clear the counter set just before.
TEST(qor_cluster, numbering_passes_by_the_none_index) {
  modeltest::fresh();
  // The counter starts at 0x7FFD, so x gets 0x7FFE (32766). The next index, 0x7FFF, means none and
  // is passed over, so y gets 32768 and z gets 32769.
  clustering.qor_section_counter = 0x7FFD;
  modeltest::load_run r{0, {}};
  {
    cpptest::scratch s;
    s.write("t.dsc", boards::small_cpu() + " " + boards::small_memory() +
                     " software { layout { space s { block r { cluster c { amode a { section x; section y; section z; } } } } } }");
    // The description is named relative to the scratch directory, so the load runs there and the
    // working directory is restored afterwards.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(s.dir.c_str()), 0);
    r.result = qor_load_description("t.dsc", cpptest::capture_message, nullptr);
    ASSERT_EQ(chdir(here), 0);
  }
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  strings got;
  for (const qor_section *s = qor_model.qor_section_list; s; s = s->next) got.push_back(std::to_string(s->index));
  EXPECT_EQ(got, (strings{"32766", "32768", "32769"})) << "cluster-3.5 0x7FFF means none";
}

// The text ends inside cluster c's braces, which must give errors and leave x with no cluster.
TEST(qor_cluster, a_cluster_that_never_joined_the_list) {
  // Cut off inside the layout: the cluster's body reached the section list,
  // its chain never reached the cluster list.
  modeltest::load_run r = modeltest::load(
      boards::small_cpu() + " " + boards::small_memory() +
      " software { layout { space s { block r { cluster c { amode a { section x; } }");
  EXPECT_EQ(r.result, QOR_LOAD_ERRORS) << "cluster-3.6";
  strings t = modeltest::texts(r.msgs);
  EXPECT_NE(std::find(t.begin(), t.end(), E("Cannot find cluster 'c' in layout definition for cluster 'c'")), t.end());
  ASSERT_NE(qor_model.qor_section_list, nullptr);
  EXPECT_EQ(qor_model.qor_section_list->sec_segm, nullptr) << "cluster-3.6 left unbound";
}

// Compares qor_order_runs with qor_order_runs_walk on 2000 random sets of 1 to 14 runs. The fixed
// seed makes every round repeatable.
TEST(qor_cluster, runs_order_as_the_move_in_front_rule) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; round++) {
    u32 n = 1 + rng() % 14;
    std::vector<double> weights(n);
    // About a third of the weights are 2e21 (the weight of a null mode) and the rest are 0 to 4
    // times 4096, so many weights are equal and the order of ties is tested too.
    for (double &w : weights) w = rng() % 3 == 0 ? 2e21 : double(rng() % 5) * 4096;
    std::vector<u32> sorted(n), walked(n);
    for (u32 k = 0; k < n; k++) sorted[k] = walked[k] = k;
    qor_order_runs(sorted.data(), weights.data(), n);
    qor_order_runs_walk(walked.data(), weights.data(), n);
    ASSERT_EQ(sorted, walked) << "cluster-4.1 round " << round;
  }
}

TEST(qor_cluster, weights) {
  modeltest::load(order_dsc);
  // Mode small spans 0x1000, giving 4096 * 8.
  EXPECT_EQ(qor_amode_weight(qor_find_amode("small")), 4096.0 * 8) << "cluster-4.2";
  EXPECT_EQ(qor_amode_weight(nullptr), 2e21);
  // a size's low 32 bits read as a signed number
  modeltest::load("cpu { amode a { map src=0 size=0x80000000 dst=0 space=s; } space s { map src=0 size=0x80000000 dst=0 bus=m; } }"
                  " memory { chips r size=0x80000000 attr=w; bus m { mem addr=0 chips=r; } }");
  // A size of 0x80000000 has low 32 bits that read as -2147483648 when signed, so the weight comes
  // out negative: -2^31 * 8.
  EXPECT_EQ(qor_amode_weight(qor_find_amode("a")), -2147483648.0 * 8) << "cluster-4.3";
}

} // namespace
