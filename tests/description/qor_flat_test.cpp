// Test plan of the target passes (through the real preprocessor and parser):
//   flat-1.*: flattened lists worked by hand: serial and parallel chips, chip
//             rows, pages, items that stay or vanish, modes onto modes
//   flat-2.*: resolution: every not-found message, its fallback, cycles
//   flat-3.*: overlaps: the report text and its limits, the merge's cuts
// The sorted forms of the merge and the check are held against the walks
// in qor_overlap_test.cpp.
#include "description/qor_flat.h"
#include "description/qor_overlap.h"
#include "e2e/harness.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;

// The list a case looks at: "space s", "amode a", "bus b" (its mappings) or
// "chips b" (the bus's chip rows).
strings list_of(const std::string &which) {
  // The kind is everything before the first blank and the name everything after it, so a combined
  // bus is asked for as "bus x|y". Without a blank, find gives npos, both parts become the whole
  // string, no kind matches, and the list stays null.
  size_t blank = which.find(' ');
  std::string kind = which.substr(0, blank), name = which.substr(blank + 1);
  const qor_mapping *list = nullptr;
  // Each lookup runs twice: first to test that the record exists, so a missing name leaves the
  // list null, then to read its list. "chips" reads the bus's chip rows rather than its mappings.
  if (kind == "space" && qor_find_space(name.c_str())) list = qor_find_space(name.c_str())->mappings;
  if (kind == "amode" && qor_find_amode(name.c_str())) list = qor_find_amode(name.c_str())->mappings;
  if (kind == "bus" && qor_find_bus(name.c_str())) list = qor_find_bus(name.c_str())->mappings;
  if (kind == "chips" && qor_find_bus(name.c_str())) list = qor_find_bus(name.c_str())->chips;
  return modeltest::items(list);
}

// id labels each failure, dsc is the source that gets loaded, which picks the list through
// list_of, and want holds that list's item strings in order.
struct list_case {
  const char *id;
  const char *dsc;
  const char *which;
  strings want;
};

// Lin's 0..0x2000 lands on bus b at 0x8000..0xA000, where rom fills 0x8000..0x9000 and ram
// 0x9000..0xA000. Mode far covers lin 0x100..0x1100, which crosses lin's cut at 0x1000. So far is
// split at its own src 0xf00 into 0+f00>100 and f00+100>1000.
const char *const serial_dsc = R"(
cpu {
  amode far { attr Y1; map src=0 size=0x1000 dst=0x100 space=lin; }
  space lin { map src=0 size=0x2000 dst=0x8000 bus=b; }
}
memory {
  chips rom size=0x1000 attr=r;
  chips ram size=0x1000 attr=w;
  bus b { mem addr=0x8000 chips=rom, ram; }
}
)";

// a and b have equal attributes and sit back to back at 0..0x200, so they join as one row "a,b". c
// differs and starts its own row at 0x200. a2|b2 is one parallel row at 0x1000, so its target
// width shows as 16.
const char *const rows_dsc = R"(
cpu { space s { map src=0 size=0x2000 dst=0 bus=m; } }
memory {
  chips a, b size=0x100 attr=w;
  chips c size=0x80 attr=r;
  chips a2, b2 size=0x100 attr=w;
  bus m { mem addr=0 chips=a, b, c; mem addr=0x1000 chips=a2|b2; }
}
)";

// A 0x400 mode item with page=0x100 is cut into four pieces, each with the same chain of levels
// below it.
const char *const pages_dsc = R"(
cpu {
  amode p { map src=0 size=0x400 dst=0 space=s page=0x100; }
  space s { map src=0 size=0x400 dst=0 bus=m; }
}
memory { chips r size=0x400 attr=w; bus m { mem addr=0 chips=r; } }
)";

// The mode's 0..0x1000 lands on s at 0x800..0x1800, but s has memory only at 0x800..0x900 and
// 0x1000..0x1100. Only the two pages lying over those ranges are kept: mode 0 goes to 0x800 and
// mode 0x800 goes to 0x1000.
const char *const page_skip_dsc = R"(
cpu {
  amode p { map src=0 size=0x1000 dst=0x800 space=s page=0x100; }
  space s { map src=0x800 size=0x100 dst=0x800 bus=m; map src=0x1000 size=0x100 dst=0x1000 bus=m; }
}
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
)";

// An item that starts inside a page; a mode at other addresses over a paged
// space item takes the space's page size.
const char *const page_parts_dsc = R"(
cpu {
  amode p { map src=0x80 size=0x200 dst=0x80 space=s page=0x100; }
  amode q { map src=0x8000 size=0x200 dst=0x100 space=t; }
  space s { map src=0 size=0x400 dst=0 bus=m; }
  space t { map src=0 size=0x400 dst=0 bus=m page=0x100; }
}
memory { chips r size=0x400 attr=w; bus m { mem addr=0 chips=r; } }
)";

// Bus e has neither chips nor mappings. Space s's item onto e vanishes because another item
// follows it, while t's only item onto e stays with size 0.
const char *const empty_target_dsc = R"(
cpu {
  space s { map src=0 size=0x100 dst=0 bus=e; map src=0x100 size=0x100 dst=0 bus=m; }
  space t { map src=0 size=0x10 dst=0 bus=e; }
}
memory { chips r size=0x100 attr=w; bus e { mau 8; } bus m { mem addr=0 chips=r; } }
)";

// Bus m has chips as well as a mapping onto the empty bus e. That mapping is dropped, so the bus's
// mapping list comes out empty while space s still reaches chip r.
const char *const dropped_bus_list_dsc = R"(
cpu { space s { map src=0 size=0x100 dst=0 bus=m; } }
memory {
  chips r size=0x100 attr=w;
  bus e { mau 8; }
  bus m { mem addr=0 chips=r; map src=0 size=0x10 dst=0 bus=e; }
}
)";

// Mode a gives align but no dst, so its item lands at 0x100, where mode b's first item starts.
const char *const align_dsc = R"(
cpu {
  amode a { map src=0 size=0x10 align=4 amode=b; }
  amode b { map src=0x100 size=0x100 dst=0 space=s; }
  space s { map src=0 size=0x100 dst=0 bus=m; }
}
memory { chips r size=0x100 attr=w; bus m { mem addr=0 chips=r; } }
)";

// Both spaces name x|y. The model makes one combined bus whose width is the sum of its parts,
// 16+16=32, and both spaces share it.
const char *const parallel_dsc = R"(
cpu {
  space s { map src=0 size=0x100 dst=0 bus=x|y; }
  space t { map src=0 size=0x100 dst=0 bus=x|y; }
}
memory {
  chips a size=0x100 attr=w;
  chips b size=0x100 attr=w;
  bus x { mau 16; mem addr=0 chips=a; }
  bus y { mau 16; mem addr=0 chips=b; }
}
)";

// Two aliases of one bus range: equal starts, then overlapping ones.
const char *const merge_equal_dsc = R"(
cpu { space s { map src=0 size=0x100 dst=0 bus=m; map src=0x1000 size=0x40 dst=0 bus=m; } }
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
)";

const char *const merge_shifted_dsc = R"(
cpu { space s { map src=0 size=0x100 dst=0 bus=m; map src=0x1000 size=0x100 dst=0x80 bus=m; } }
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
)";

// An alias of size 0 at another item's start: nothing to cut.
const char *const merge_empty_dsc = R"(
cpu { space s { map src=0 size=0 dst=0 bus=m; map src=0x100 size=0x10 dst=0 bus=m; } }
memory { chips r size=0x100 attr=w; bus m { mem addr=0 chips=r; } }
)";

// The bottom level for descriptions whose single chip r spans 0x2000.
const std::string row_r = "0+2000 r 8:8 a1";

// Each want string is one flattened item followed by the levels it resolves through, joined by " /
// ", down to a chip row. Each level reads "src+size>dst target owner:target units" plus further
// fields.
TEST(qor_flat, flattened_lists) {
  // Ids are grouped by the description they load, not by number, so the merge cases (flat-3.4 to
  // 3.6) run here with the lists.
  const list_case cases[] = {
      {"flat-1.1 a space across two chip rows", serial_dsc, "space lin",
       {"0+1000>8000 b 8:8 a2 / 8000+1000 rom 8:8 a2", "1000+1000>9000 b 8:8 a1 / 9000+1000 ram 8:8 a1"}},
      {"flat-1.2 a mode cut at the space item's end", serial_dsc, "amode far",
       {"0+f00>100 lin 8:8 a2 / 0+1000>8000 b 8:8 a2 / 8000+1000 rom 8:8 a2",
        "f00+100>1000 lin 8:8 a1 / 1000+1000>9000 b 8:8 a1 / 9000+1000 ram 8:8 a1"}},
      {"flat-1.3 chip rows: equal attributes join, others start a row", rows_dsc, "chips m",
       {"0+200 a,b 8:8 a1", "200+80 c 8:8 a2", "1000+100 a2|b2 8:16 a1"}},
      {"flat-1.4 a space over chip rows", rows_dsc, "space s",
       {"0+200>0 m 8:8 a1 / 0+200 a,b 8:8 a1", "200+80>200 m 8:8 a2 / 200+80 c 8:8 a2",
        "1000+100>1000 m 8:8 a1 / 1000+100 a2|b2 8:16 a1"}},
      {"flat-1.5 a paged item is cut at its page boundaries", pages_dsc, "amode p",
       {"0+100>0 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1",
        "100+100>100 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1",
        "200+100>200 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1",
        "300+100>300 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1"}},
      {"flat-1.6 pages only where the space has memory", page_skip_dsc, "amode p",
       {"0+100>800 s 8:8 a1 p100 / 800+100>800 m 8:8 a1 / " + row_r,
        "800+100>1000 s 8:8 a1 p100 / 1000+100>1000 m 8:8 a1 / " + row_r}},
      {"flat-1.14 a page cut where the item starts inside a page", page_parts_dsc, "amode p",
       {"80+80>80 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1",
        "100+100>100 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1",
        "200+80>200 s 8:8 a1 p100 / 0+400>0 m 8:8 a1 / 0+400 r 8:8 a1"}},
      {"flat-1.15 a paged space item in pages", page_parts_dsc, "space t",
       {"0+100>0 m 8:8 a1 p100 / 0+400 r 8:8 a1", "100+100>100 m 8:8 a1 p100 / 0+400 r 8:8 a1",
        "200+100>200 m 8:8 a1 p100 / 0+400 r 8:8 a1", "300+100>300 m 8:8 a1 p100 / 0+400 r 8:8 a1"}},
      {"flat-1.16 a mode over the paged space takes its pages", page_parts_dsc, "amode q",
       {"8000+100>100 t 8:8 a1 p100 / 100+100>100 m 8:8 a1 p100 / 0+400 r 8:8 a1",
        "8100+100>200 t 8:8 a1 p100 / 200+100>200 m 8:8 a1 p100 / 0+400 r 8:8 a1"}},
      {"flat-1.7 an unmapped item that is not last vanishes", empty_target_dsc, "space s",
       {"100+100>0 m 8:8 a1 / 0+100 r 8:8 a1"}},
      {"flat-1.8 the last unmapped item stays with size 0", empty_target_dsc, "space t", {"0+0>0 e 8:8"}},
      {"flat-1.9 a bus with chips drops a size-0 mapping list", dropped_bus_list_dsc, "bus m", {}},
      {"flat-1.10 ... and the space reaches its chips", dropped_bus_list_dsc, "space s",
       {"0+100>0 m 8:8 a1 / 0+100 r 8:8 a1"}},
      {"flat-1.11 align without dst starts at the mode's first item", align_dsc, "amode a",
       {"0+10>100 b 8:8 a1 / 100+100>0 s 8:8 a1 / 0+100>0 m 8:8 a1 / 0+100 r 8:8 a1"}},
      {"flat-1.12 a combined bus: the last part's pieces first", parallel_dsc, "bus x|y",
       {"0+100>0 y 16:16 a1 / 0+100 b 16:8 a1", "0+100>0 x 16:16 a1 / 0+100 a 16:8 a1"}},
      {"flat-1.13 a space onto the combined bus", parallel_dsc, "space s",
       {"0+100>0 x|y 8:32 a1 / 0+100>0 y 16:16 a1 / 0+100 b 16:8 a1"}},
      {"flat-3.4 equal starts: the longer alias is cut", merge_equal_dsc, "space s",
       {"0+40>0 m 8:8 a101 / " + row_r, "40+c0>40 m 8:8 a1 / " + row_r, "1000+40>0 m 8:8 a101 / " + row_r}},
      {"flat-3.5 overlapping starts: cut where the other begins", merge_shifted_dsc, "space s",
       {"0+80>0 m 8:8 a1 / " + row_r, "80+80>80 m 8:8 a101 / " + row_r, "1000+80>80 m 8:8 a101 / " + row_r,
        "1080+80>100 m 8:8 a1 / " + row_r}},
      {"flat-3.6 an empty alias", merge_empty_dsc, "space s", {"100+10>0 m 8:8 a101 / 0+100 r 8:8 a1"}},
  };
  // Each case loads its description afresh. Each check streams the case id so that a failure names
  // its case.
  for (const list_case &c : cases) {
    modeltest::load_run r = modeltest::load(c.dsc);
    EXPECT_EQ(r.result, QOR_LOAD_OK) << c.id;
    EXPECT_EQ(r.msgs, strings{}) << c.id;
    EXPECT_EQ(list_of(c.which), c.want) << c.id;
  }
}

// The combined bus is appended once after x and y. Because space t reuses the record made for
// space s, the two flattened lists are equal.
TEST(qor_flat, a_combined_bus_is_made_once) {
  modeltest::load(parallel_dsc);
  strings buses;
  // Walks the model's bus list from its head in link order, writing each bus as "name:width".
  for (const qor_bus *b = qor_model.qor_bus_list; b; b = b->next) buses.push_back(b->name + std::string(":") + std::to_string(b->width));
  EXPECT_EQ(buses, (strings{"x:16", "y:16", "x|y:32"}));
  EXPECT_EQ(list_of("space t"), list_of("space s"));
}

// Records made by hand over the loaded serial_dsc model, flattened one at a
// time: rom lies at 0x8000 and ram at 0x9000 on bus b, and space lin maps
// 0..0x2000 onto them.
qor_mapping *hand_item(u32 kind, i64 src, i64 size, i64 dst, u16 owner_mau, u16 target_mau) {
  // The record is built directly rather than parsed. The caller sets the target pointer that kind
  // selects (target_bus or target_space) after this returns.
  qor_mapping *i = qor_new_mapping();
  i->kind = kind;
  i->src = qor_num_of(src);
  i->size = qor_num_of(size);
  i->dst = qor_num_of(dst);
  i->owner_mau = owner_mau;
  i->target_mau = target_mau;
  return i;
}

// Each record is flattened straight from its qor_flatten_* call, over the model that serial_dsc
// loads, without going through the parser's passes.
TEST(qor_flat, one_record_at_a_time) {
  modeltest::load(serial_dsc);
  qor_bus *b = qor_find_bus("b");
  qor_space *lin = qor_find_space("lin");
  ASSERT_TRUE(b && lin);
  const std::string rom = "8000+1000 rom 8:8 a2", ram = "9000+1000 ram 8:8 a1";

  // flat-1.17 a space across the rom/ram boundary; its flag is set
  char space_name[] = "two";
  // The fifth initializer holds the flags (marked passes QOR_FLATTENED there). With 0 the space
  // gets flattened. Bus 0x8800..0x9800 crosses the rom/ram edge at 0x9000, so the item splits at
  // src 0x800.
  qor_space two{space_name, nullptr, hand_item(QOR_KIND_BUS, 0, 0x1000, 0x8800, 8, 8), 8, 0, 0};
  two.mappings->target_bus = b;
  qor_flatten_space(&two);
  EXPECT_EQ(modeltest::items(two.mappings),
            (strings{"0+800>8800 b 8:8 a2 / " + rom, "800+800>9000 b 8:8 a1 / " + ram}));
  EXPECT_EQ(two.flags & QOR_FLATTENED, QOR_FLATTENED);
  // Every piece produced by the split records the space as its owner, not just the first one.
  for (const qor_mapping *i = two.mappings; i; i = i->next) {
    EXPECT_EQ(i->owner_kind, QOR_KIND_SPACE);
    EXPECT_EQ(i->owner_space, &two);
  }

  // flat-1.18 a flattened record is left alone
  const qor_mapping *first = two.mappings;
  // A second call on a flattened space keeps the same head record, so the list is not rebuilt.
  qor_flatten_space(&two);
  EXPECT_EQ(two.mappings, first);
  // A space that arrives already marked is never worked on. Its item keeps its bare form, with no
  // chip level below it and no attribute field.
  qor_space marked{space_name, nullptr, hand_item(QOR_KIND_BUS, 0, 0x10, 0x8000, 8, 8), 8, QOR_FLATTENED, 0};
  marked.mappings->target_bus = b;
  qor_flatten_space(&marked);
  EXPECT_EQ(modeltest::items(marked.mappings), strings{"0+10>8000 b 8:8"});

  // flat-1.19 a mode over both pieces of lin
  char mode_name[] = "m2";
  // The mode covers lin 0xff8..0x1008, which crosses lin's piece boundary at 0x1000. The cut falls
  // 8 units in, at src 0x18, giving 10+8>ff8 and 18+8>1000.
  qor_amode m2{mode_name, nullptr, hand_item(QOR_KIND_SPACE, 0x10, 0x10, 0xff8, 8, 8), 7, 8, 0};
  m2.mappings->target_space = lin;
  qor_flatten_amode(&m2);
  EXPECT_EQ(modeltest::items(m2.mappings),
            (strings{"10+8>ff8 lin 8:8 a2 / 0+1000>8000 b 8:8 a2 / " + rom,
                     "18+8>1000 lin 8:8 a1 / 1000+1000>9000 b 8:8 a1 / " + ram}));
  EXPECT_EQ(m2.flags & QOR_FLATTENED, QOR_FLATTENED);
  EXPECT_EQ(m2.mappings->owner_kind, QOR_KIND_AMODE);
  EXPECT_EQ(m2.mappings->owner_amode, &m2);

  // flat-1.20 a bus without chips onto bus b keeps its list
  char bus_name[] = "n";
  // Bus n has no chips of its own, so its mapping list is flattened and kept rather than dropped.
  // Bus 0x9000..0x9100 lies wholly inside ram.
  qor_bus n{bus_name, nullptr, hand_item(QOR_KIND_BUS, 0, 0x100, 0x9000, 8, 8), nullptr, 8, 0};
  n.mappings->target_bus = b;
  qor_flatten_bus(&n);
  EXPECT_EQ(modeltest::items(n.mappings), strings{"0+100>9000 b 8:8 a1 / " + ram});
  EXPECT_EQ(n.flags & QOR_FLATTENED, QOR_FLATTENED);
  EXPECT_EQ(n.mappings->owner_kind, QOR_KIND_BUS);
  EXPECT_EQ(n.mappings->owner_bus, &n);

  // flat-1.21 the core on a list of 16-bit units: a bus range of 0x200
  // bytes is 0x100 units, cut at ram's start
  qor_mapping *list = hand_item(QOR_KIND_BUS, 0, 0x100, 0x8f00, 16, 8);
  list->target_bus = b;
  qor_space wide{space_name, nullptr, nullptr, 16, 0, 0};
  // The owner given here is what the pieces record, so the list comes back tied to wide even
  // though wide's own mappings stay null.
  const qor_owner owner{QOR_KIND_SPACE, nullptr, &wide, nullptr, space_name};
  qor_flatten_mappings(&list, 16, &owner);
  EXPECT_EQ(modeltest::items(list),
            (strings{"0+80>8f00 b 16:8 a2 / " + rom, "80+80>9000 b 16:8 a1 / " + ram}));
  EXPECT_EQ(list->owner_space, &wide);
  EXPECT_EQ(reporter.qor_error_count, 0);
}

// E builds the expected string from the text, in the form the comment on want describes.
struct message_case {
  const char *id;
  const char *dsc;
  strings want;          // "<severity>: <text>"
};

// A one-chip memory block, appended to cpu sources that need a bus to map onto.
const char *const one_chip = " memory { chips r size=0x100 attr=w; bus m { mem addr=0 chips=r; } }";

TEST(qor_flat, resolution_messages) {
  using modeltest::E;
  // An item with no target or chip name is reported with '-'. A labelled mapping inside a combined
  // bus is named by its label; an unlabelled one is named '-' as well. Each cycle is reported
  // once, against the record that closes it.
  const message_case cases[] = {
      {"flat-2.1 a mode onto a missing space",
       "cpu { amode a { map src=0 size=0x10 dst=0 space=zz; } space s { map src=0 size=0x10 dst=0 bus=m; } }"
       " memory { chips r size=0x100 attr=w; bus m { mem addr=0 chips=r; } }",
       {E("Cannot find space 'zz' in definition for amode 'a'")}},
      {"flat-2.2 a mode onto a missing mode falls back on itself", "cpu { amode a { map src=0 size=0x100 amode=zz; } }",
       {E("Cannot find amode 'zz' in definition for amode 'a'")}},
      {"flat-2.3 a mode onto a bus", "cpu { amode a { map src=0 size=0x10 bus=b; } } memory { bus b { mau 8; } }",
       {E("Cannot find bus 'b' in definition for amode 'a'")}},
      {"flat-2.4 a mode item without target", "cpu { amode a { map src=0 size=0x10; } }",
       {E("Cannot find amode '-' in definition for amode 'a'")}},
      {"flat-2.5 a space onto a missing bus", "cpu { space s { map src=0 size=0x10 dst=0 bus=zz; } }",
       {E("Cannot find bus 'zz' in definition for space 's'")}},
      {"flat-2.6 a space onto a missing space", "cpu { space s { map src=0 size=0x10 dst=0 space=t; } }",
       {E("Cannot find space 't' in definition for space 's'")}},
      {"flat-2.7 a space onto a mode",
       "cpu { amode a { map src=0 size=0x10 dst=0 space=s; } space s { map src=0 size=0x10 dst=0 amode=a; } }",
       {E("Cannot find amode 'a' in definition for space 's'")}},
      {"flat-2.8 a bus onto a missing bus falls back on itself",
       "cpu { space data { map src=0 size=0x100 dst=0 bus=b; } } memory { bus b { map src=0 size=0x100 dst=0 bus=zz; } }",
       {E("Cannot find bus 'zz' in definition for bus 'b'")}},
      {"flat-2.9 a missing chip", "cpu { space s { map src=0 size=0x10 dst=0 bus=m; } } memory { chips r size=0x10 attr=w; bus m { mem addr=0 chips=q; } }",
       {E("Cannot find chip 'q' in definition for bus 'm'")}},
      {"flat-2.10 a missing chip and no chip to stand in", "cpu { space s { map src=0 size=0x10 dst=0 bus=m; } } memory { bus m { mem addr=0 chips=q; } }",
       {E("Cannot find chip 'q' in definition for bus 'm'")}},
      {"flat-2.11 a mem entry without chips", "cpu { space s { map src=0 size=0x10 dst=0 bus=m; } } memory { bus m { mem addr=0; } }",
       {E("Cannot find chip '-' in definition for bus 'm'")}},
      {"flat-2.12 a missing part of a combined bus",
       "cpu { space s { map src=0 size=0x10 dst=0 bus=x|zz label=L; map src=0x10 size=0x10 dst=0 bus=zz|x; } }"
       " memory { bus x { mau 8; } }",
       {E("Cannot find bus 'zz' in definition for mapping 'L'"), E("Cannot find bus 'zz' in definition for mapping '-'")}},
      {"flat-2.13 modes mapped onto each other",
       "cpu { amode a { map src=0 size=0x10 dst=0 amode=b; } amode b { map src=0 size=0x10 dst=0 amode=a; } }",
       {E("Mapping cycle in definition for amode 'b'")}},
      {"flat-2.14 a space mapped onto itself", "cpu { space s { map src=0 size=0x10 dst=0 space=s; } }",
       {E("Mapping cycle in definition for space 's'")}},
      {"flat-2.15 buses mapped onto each other",
       "cpu { space s { map src=0 size=0x10 dst=0 bus=b; } }"
       " memory { bus b { map src=0 size=0x10 dst=0 bus=c; } bus c { map src=0 size=0x10 dst=0 bus=b; } }",
       {E("Mapping cycle in definition for bus 'c'")}},
  };
  // Every case must end in QOR_LOAD_ERRORS with exactly the listed messages, in that order.
  for (const message_case &c : cases) {
    modeltest::load_run r = modeltest::load(c.dsc);
    EXPECT_EQ(modeltest::texts(r.msgs), c.want) << c.id;
    EXPECT_EQ(r.result, QOR_LOAD_ERRORS) << c.id;
  }
}

TEST(qor_flat, fallbacks_keep_a_record_to_map_onto) {
  modeltest::load(std::string("cpu { amode a { map src=0 size=0x10 dst=0 space=zz; }"
                              " space s { map src=0 size=0x10 dst=0 bus=m; } }") + one_chip);
  EXPECT_EQ(list_of("amode a"), strings{"0+10>0 s 8:8 a1 / 0+10>0 m 8:8 a1 / 0+100 r 8:8 a1"}) << "flat-2.1";
  modeltest::load("cpu { space s { map src=0 size=0x10 dst=0 bus=m; } }"
                  " memory { chips r size=0x10 attr=w; bus m { mem addr=0 chips=q; } }");
  EXPECT_EQ(list_of("space s"), strings{"0+10>0 m 8:8 a1 / 0+10 r 8:8 a1"}) << "flat-2.9";
  modeltest::load("cpu { amode a { map src=0 size=0x10 dst=0 amode=b; } amode b { map src=0 size=0x10 dst=0 amode=a; } }");
  EXPECT_EQ(list_of("amode b"), strings{}) << "flat-2.13: the item that closes the cycle is dropped";
  EXPECT_EQ(list_of("amode a"), strings{"0+0>0 b 8:8"}) << "flat-2.13";
}

// Units 0, 12, 3 and 0x10000 are rejected and 16 is accepted. Each message gives the line of its
// entry in the text, which is split by "\n".
TEST(qor_flat, unit_sizes_are_powers_of_two) {
  modeltest::load_run r = modeltest::load("cpu {\n"
                                          "  amode a { mau 0; }\n"
                                          "  space s { mau 12; }\n"
                                          "}\n"
                                          "memory {\n"
                                          "  bus b { mau 0x10000; }\n"
                                          "  chips c mau = 3 size = 1;\n"
                                          "  chips d mau = 16 size = 1;\n"
                                          "}\n");
  using modeltest::E;
  EXPECT_EQ(modeltest::texts(r.msgs), (strings{E("Unit size must be a power of 2 at line 2"),
                                               E("Unit size must be a power of 2 at line 3"),
                                               E("Unit size must be a power of 2 at line 6"),
                                               E("Unit size must be a power of 2 at line 7")}))
      << "flat-2.16";
  EXPECT_EQ(r.result, QOR_LOAD_ERRORS);
  // After the error each rejected record holds 8, so later passes still get a usable unit size.
  EXPECT_EQ(qor_find_amode("a")->mau, 8) << "flat-2.16 the record keeps 8";
  EXPECT_EQ(qor_find_space("s")->mau, 8);
  EXPECT_EQ(qor_find_bus("b")->width, 8);
  EXPECT_EQ(qor_find_chip("c")->mau, 8);
  EXPECT_EQ(qor_find_chip("d")->mau, 16);
}

// A board's small-data mode over 4 KB of its data RAM in pages of 0x100
// (the sixteen pieces, each within its page, cover the mode's 4 KB once),
// next to the whole RAM and flash seen through mode a.
TEST(qor_flat, a_paged_mode_of_a_board) {
  // The fixture is read from disk and loaded under the name paged.dsc.
  std::string dir = std::string(QAVEN_FIXTURES) + "/locate/";
  modeltest::load_run r = modeltest::load_files({{"paged.dsc", e2e::read_file(dir + "paged.dsc")}});
  EXPECT_EQ(r.result, QOR_LOAD_OK);
  EXPECT_EQ(r.msgs, strings{});
  const std::string dspr = " s 8:8 a1 p100 / d0000000+8000>d0000000 b 8:8 a1 / d0000000+8000 dspr 8:8 a1";
  strings pages;
  // Builds the 16 pages 0xD0000000 + 0x100*k for k = 0..15. Each page maps onto itself and shares
  // the same space, bus and dspr levels below it.
  for (int k = 0; k < 16; k++) {
    std::string at = modeltest::hex(0xD0000000 + 0x100 * k);
    pages.push_back(at + "+100>" + at + dspr);
  }
  EXPECT_EQ(list_of("amode sda"), pages);
  EXPECT_EQ(list_of("amode a"),
            (strings{"80000000+20000>80000000 s 8:8 a2 / 80000000+20000>80000000 b 8:8 a2 / 80000000+20000 pflash 8:8 a2",
                     "d0000000+8000>d0000000 s 8:8 a1 / d0000000+8000>d0000000 b 8:8 a1 / d0000000+8000 dspr 8:8 a1"}));
}

// Cutting at pages makes one record per page. A board's 16 MB of flash in
// pages of 0x100 loads whole (65536 pieces, each its page); a page of 1
// over 1 MB asks for 2^20 records, beyond the model's 2^18: the load stops
// as out of memory with no more records made than that. So does the fuzz
// finding whose 50 nested copies of itself each include a space cut in 512
// pages, and redefine it many times over. A bound set lower (as the fuzz
// targets set it) stops the flash's load in the same way.
TEST(qor_flat, page_cuts_stop_at_the_model_bound) {
  // 0x1000000 bytes in pages of 0x100 give 0x10000 pieces, which is below the default bound of
  // 2^18 but far above 0x1000.
  const char *const flash = R"(
cpu { space s { mau 8; map src=0x80000000 size=0x1000000 dst=0 bus=b page=0x100; }
      bus b { mau 8; mem addr=0 chips=pflash; }
      chips pflash attr=r size=0x1000000; }
)";
  // own is the slack for the few records the description itself makes besides the cut pieces.
  const u32 bound = u32(1) << 18, own = 8;  // the model's records, a few of the description's own
  // The hook lowers the record limit before the load starts, so the 65536 pages exceed it. The
  // load stops as out of memory and reports no message.
  modeltest::load_run r = modeltest::load_files({{"t.dsc", flash}}, [] { qor_set_mapping_record_limit(0x1000); });
  EXPECT_EQ(r.result, QOR_LOAD_NO_MEMORY) << "flat-1.20";
  EXPECT_EQ(r.msgs, strings{});
  EXPECT_LE(qor_mapping_count(), 0x1000 + own);

  // With the default limit the same flash loads fully. The pieces come out in ascending order,
  // with piece k at src 0x80000000+0x100k, dst 0x100k and size 0x100.
  r = modeltest::load(flash);
  EXPECT_EQ(r.result, QOR_LOAD_OK) << "flat-1.17";
  EXPECT_EQ(r.msgs, strings{});
  i64 k = 0;
  for (const qor_mapping *i = qor_find_space("s")->mappings; i; i = i->next, k++) {
    ASSERT_EQ(qor_num_value(&i->src), 0x80000000 + 0x100 * k) << "flat-1.17 piece " << k;
    ASSERT_EQ(qor_num_value(&i->dst), 0x100 * k);
    ASSERT_EQ(qor_num_value(&i->size), 0x100);
  }
  EXPECT_EQ(k, 0x10000);

  // A page of 1 over 0x100000 bytes asks for 2^20 pieces, four times the bound of 2^18.
  r = modeltest::load(R"(
cpu { amode a { attr Y1; mau 8; map src=0 size=0x100000 dst=0x80000000 space=s page=1; }
      space s { mau 8; map src=0x80000000 size=0x100000 dst=0x10000000 bus=b; }
      bus b { mau 8; mem addr=0x10000000 chips=ram; }
      chips ram attr=w size=0x100000; }
)");
  EXPECT_EQ(r.result, QOR_LOAD_NO_MEMORY) << "flat-1.18";
  EXPECT_EQ(r.msgs, strings{});
  EXPECT_LE(qor_mapping_count(), bound + own);

  // The fuzz description is loaded together with the clean.cpu file it includes.
  std::string dir = std::string(QAVEN_FIXTURES) + "/hostile/";
  r = modeltest::load_files({{"t.dsc", e2e::read_file(dir + "overlap-slow.dsc")},
                             {"clean.cpu", e2e::read_file(dir + "clean.cpu")}});
  EXPECT_EQ(r.result, QOR_LOAD_NO_MEMORY) << "flat-1.19";
  EXPECT_LE(qor_mapping_count(), bound + own);
}

// ---- overlaps ----

const char *const overlap_dsc = R"(
cpu { space s { map src=0 size=0x100 dst=0 bus=m; map src=0x80 size=0x100 dst=0x1000 bus=m; } }
memory { chips r1 size=0x2000 attr=w; bus m { mem addr=0 chips=r1; } }
)";

// The second item's src range 0x80..0x180 overlaps the first item's 0..0x100 in space s, even
// though their bus ranges differ. The message names both chip clusters with their addresses, and
// the later item is removed from the list.
TEST(qor_flat, overlap_report) {
  modeltest::load_run r = modeltest::load(overlap_dsc);
  EXPECT_EQ(r.msgs, strings{"2 -: Overlap in logical space s for chip-cluster r1 (0x80) and chip-cluster r1 (0x0)"})
      << "flat-3.1";
  EXPECT_EQ(r.result, QOR_LOAD_ERRORS);
  EXPECT_EQ(list_of("space s"), strings{"0+100>0 m 8:8 a1 / 0+2000 r1 8:8 a1"}) << "flat-3.1 the later item is dropped";

  // 11 + 13 + 1 + 15 + 18 + 80 + 8 = 146: the last chip-cluster piece counts
  // 18 and no longer fits below 164, though its 17 characters would.
  const std::string owner(15, 's'), chip(80, 'c');
  // The space name and chip name are stretched so the report reaches its length limit. The report
  // ends after "(0x80) ", and the second cluster entry is left out entirely rather than cut short.
  r = modeltest::load("cpu { space " + owner + " { map src=0 size=0x100 dst=0 bus=m; map src=0x80 size=0x100 dst=0x1000 bus=m; } }"
                      " memory { chips \"" + chip + "\" size=0x2000 attr=w; bus m { mem addr=0 chips=\"" + chip + "\"; } }");
  EXPECT_EQ(r.msgs, strings{"2 -: Overlap in logical space " + owner + " for chip-cluster " + chip + " (0x80) "})
      << "flat-3.2";
}

// The 32 not-found errors use up the error count, so the overlap found afterwards produces no
// message. The later overlapping item is still dropped.
TEST(qor_flat, overlaps_after_32_errors_are_dropped_silently) {
  std::string dsc = "cpu { space s {";
  // Each zz item sits at its own src 0x1000+k with size 1, so these items never overlap one
  // another.
  for (int k = 0; k < 32; k++) dsc += " map src=" + std::to_string(0x1000 + k) + " size=1 dst=0 bus=zz;";
  dsc += " map src=0 size=0x100 dst=0 bus=m; map src=0x80 size=0x100 dst=0x1000 bus=m; } }"
         " memory { chips r1 size=0x2000 attr=w; bus m { mem addr=0 chips=r1; } }";
  modeltest::load_run r = modeltest::load(dsc);
  EXPECT_EQ(r.msgs.size(), 32u) << "flat-3.3";
  EXPECT_EQ(r.msgs.back(), "2 t.dsc: Cannot find bus 'zz' in definition for space 's'");
  EXPECT_EQ(reporter.qor_error_count, 32);
  EXPECT_EQ(list_of("space s"), strings{"0+100>0 m 8:8 a1 / 0+2000 r1 8:8 a1"});
}

} // namespace
