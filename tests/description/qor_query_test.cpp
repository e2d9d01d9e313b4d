// Test plan of the query interface (one loaded description):
//   query-1.*: name results: bounded buffers, shared buffers, fallbacks
//   query-2.*: null and empty rules of modes, spaces, chips and clusters
//   query-3.*: addresses carried down chains: chip at, chip range, compare
//   query-4.*: load modules: named iteration, lookup by file name, added modules
//   query-5.*: section records
//   query-6.*: the unit a cluster counts in and a fitted section's contexts, on buses of other widths
#include <cstdlib>

#include "description/qor_locsec.h"
#include "qor_model_util.h"

namespace {

using strings = std::vector<std::string>;

// An 80-character chip name, one longer than the 79 characters the name queries are expected to
// return, so the tests can see where the name is cut.
const std::string long_chip(80, 'c');

// Builds the description every fixture test loads: modes a (0x200, label front), b (0x100) and e
// (no map) over space s, which maps 0x200 onto bus m at 0x1000, where chips a1 and b1 (0x100 each)
// form one row; the long-named chip sits in a second row at 0x3000. It also declares two named and
// two unnamed load modules. In the layout, space t's block zz has no mapping, which is why the
// fixture expects exactly one warning.
std::string query_dsc() {
  return R"(
cpu {
  amode a { attr Y1; map src=0 size=0x200 dst=0 space=s label=front; }
  amode b { attr Y2; map src=0 size=0x100 dst=0 space=s; }
  amode e { attr Y3; }
  space s { map src=0 size=0x200 dst=0x1000 bus=m; }
  space t { mau 16; }
}
memory {
  chips a1, b1 size=0x100 attr=w;
  chips ")" + long_chip + R"(" size=0x10 attr=r;
  bus m { mem addr=0x1000 chips=a1, b1; mem addr=0x3000 chips=")" + long_chip + R"("; }
}
software {
  load_mod application process = 3;
  load_mod app process = 1, 2;
  load_mod start = S1;
  load_mod start = S2;
  layout {
    space s { block a1 { cluster k1 { amode a, b { section x; table group = g; } } gap; } }
    space t { block zz { cluster kz; } }
  }
}
)";
}

// Wraps qor_num_store so that table entries can be written as plain integers and passed where a
// number is needed.
I3E_NUMBER num(i64 v) {
  I3E_NUMBER n;
  qor_num_store(&n, v);
  return n;
}

class qor_query_test : public testing::Test {
protected:
  // Each test starts from a fresh load of query_dsc. A fatal assertion here skips the test body if
  // the load fails or the messages differ from the single warning about zz.
  void SetUp() override {
    modeltest::load_run r = modeltest::load(query_dsc());
    ASSERT_EQ(r.result, QOR_LOAD_OK);
    ASSERT_EQ(modeltest::texts(r.msgs), strings{modeltest::W("Cannot find mapping 'zz' in cluster definition for space 't'")});
  }
};

TEST_F(qor_query_test, names) {
  const qor_chip *c = qor_find_chip(long_chip.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(qor_chip_name(c)), long_chip.substr(0, 79)) << "query-1.1 cut to 79";
  const char *first = qor_chip_name(qor_find_chip("a1"));
  const char *second = qor_chip_name(qor_find_chip("b1"));
  // Both calls return the same pointer, so names of one family share one buffer and each call
  // overwrites the last; that is why first reads "b1" once second has been fetched.
  EXPECT_EQ(first, second) << "query-1.2 one buffer per family";
  EXPECT_STREQ(first, "b1");
  const qor_loadmod *app = qor_find_loadmod("app");
  EXPECT_EQ(qor_loadmod_name(app), qor_loadmod_start(app)) << "query-1.3 module name and start share one";
  EXPECT_STREQ(qor_space_name(nullptr), "") << "query-1.4";
  const qor_mapping *front = qor_find_amode("a")->mappings;
  EXPECT_STREQ(qor_mapping_name(front), "front") << "query-1.5 the item's own label";
  EXPECT_STREQ(qor_mapping_name(qor_find_space("s")->mappings), "a1") << "query-1.6 else the chip's name";
  // Bus m's second chip row is the long-named chip, so the copying variant is expected to cut it
  // to 79 characters just as qor_chip_name does.
  EXPECT_STREQ(qor_mapping_name_copy(qor_find_bus("m")->chips->next), long_chip.substr(0, 79).c_str());
}

// Checks what each query returns for null, empty or out-of-range input, and a few derived sizes.
TEST_F(qor_query_test, null_and_empty_rules) {
  const qor_amode *e = qor_find_amode("e");
  // n starts at 99 so that the next check shows qor_amode_end wrote 0 for a mode with no mapping,
  // rather than leaving n as it was.
  I3E_NUMBER n = num(99);
  EXPECT_EQ(qor_amode_start(e), nullptr) << "query-2.1";
  qor_amode_end(e, &n);
  EXPECT_EQ(qor_num_value(&n), 0) << "query-2.2";
  qor_amode_size(qor_find_amode("a"), &n);
  EXPECT_EQ(qor_num_value(&n), 0x200);
  EXPECT_EQ(qor_amode_space_mau(qor_find_amode("a")), 8);
  EXPECT_EQ(qor_amode_space_mau(e), 0);
  EXPECT_EQ(qor_amode_by_index(3), e);
  EXPECT_EQ(qor_amode_by_index(9), nullptr);

  // A null name is expected to find the first declared space, s; a null space reads a unit of 8
  // and index 0.
  EXPECT_EQ(qor_find_space(nullptr), qor_find_space("s")) << "query-2.3";
  EXPECT_EQ(qor_space_mau(nullptr), 8);
  EXPECT_EQ(qor_space_index(nullptr), 0);
  EXPECT_EQ(qor_space_by_index(0), qor_find_space("s")) << "query-2.4 nothing cached at start";
  EXPECT_EQ(qor_space_by_index(1), qor_find_space("t"));
  // Index 7 is asked twice so that a lookup made after a first miss is checked as well.
  EXPECT_EQ(qor_space_by_index(7), nullptr);
  EXPECT_EQ(qor_space_by_index(7), nullptr);
  // Space s maps src 0 with size 0x200, so its top is 0x200. Space t maps nothing, so its top is 0
  // and it has no first source.
  qor_space_top(&n, qor_find_space("s"));
  EXPECT_EQ(qor_num_value(&n), 0x200);
  qor_space_top(&n, qor_find_space("t"));
  EXPECT_EQ(qor_num_value(&n), 0);
  EXPECT_EQ(qor_space_first_src(qor_find_space("t")), nullptr);

  EXPECT_EQ(qor_chip_mau(nullptr), 0) << "query-2.5";
  EXPECT_EQ(qor_chip_attr(nullptr), 0);
  EXPECT_EQ(qor_chip_size(nullptr), 0u);
  EXPECT_EQ(qor_chip_next_serial(nullptr), nullptr);
  EXPECT_EQ(qor_chip_addr_copy(nullptr), nullptr);
  // a1 and b1 are 0x100 each in one row, so the total walked from a1 is 0x100 + 0x100 = 0x200.
  EXPECT_EQ(qor_chips_total_size(qor_find_chip("a1")), 0x200u) << "query-2.6 along the serial chain";
  // The long-named chip is the only one declared with attr r.
  EXPECT_EQ(qor_find_chip_by_attr(QOR_ATTR_R), qor_find_chip(long_chip.c_str()));

  qor_cluster *k1 = qor_find_cluster("k1"), *kz = qor_find_cluster("kz");
  ASSERT_NE(k1, nullptr);
  ASSERT_NE(kz, nullptr);
  EXPECT_EQ(qor_find_cluster(nullptr), nullptr) << "query-2.7";
  EXPECT_EQ(qor_cluster_mau(kz), 0) << "query-2.7 a cluster without items";
  EXPECT_EQ(qor_cluster_mau(k1), 8);
  EXPECT_EQ(qor_cluster_smallest_amode(k1), qor_find_amode("b"));
  EXPECT_EQ(qor_cluster_smallest_amode(kz), nullptr);
  // In block a1, a gap follows k1. The next-cluster walk passes over it and reaches kz in space
  // t's block.
  EXPECT_EQ(qor_next_cluster(k1), kz) << "query-2.8 the gap record is passed over";
  EXPECT_EQ(qor_next_group_cluster(k1), kz);
  EXPECT_EQ(qor_find_cluster_by_attr(QOR_ATTR_W), k1);
  EXPECT_EQ(qor_cluster_mappings(k1->next), k1->mappings) << "query-2.9 a member reads its group's items";
  EXPECT_EQ(qor_cluster_align(k1), 0) << "query-2.10 no aligned section joined it";
  // A zeroed cluster on the stack, so that only its align field affects the result.
  qor_cluster aligned{};
  const struct {
    u16 exponent;
    u8 want;
  } aligns[] = {{3, 3}, {0x00FF, 0xFF}, {0x0102, 2}, {0xFF00, 0}};
  for (const auto &a : aligns) {
    aligned.align = a.exponent;
    EXPECT_EQ(qor_cluster_align(&aligned), a.want) << "query-2.10 the exponent's low byte of " << a.exponent;
  }
}

TEST_F(qor_query_test, addresses_down_the_chain) {
  // Space s's item maps addresses 0 to 0x1FF onto bus m from 0x1000, where a1 covers 0x1000 to
  // 0x10FF and b1 covers 0x1100 to 0x11FF.
  const qor_mapping *space_item = qor_find_space("s")->mappings;
  struct chip_case {
    i64 address;
    const char *chip;      // null: beyond the row
    i64 offset;
  };
  // qor_chip_at rewrites its address to the offset inside the chip it finds. For example, 0x150
  // lands in b1 at 0x150 - 0x100 = 0x50. 0x200 is past the 0x200 bytes mapped, so no chip is
  // found.
  const chip_case cases[] = {{0x0, "a1", 0}, {0xFF, "a1", 0xFF}, {0x150, "b1", 0x50}, {0x1FF, "b1", 0xFF},
                             {0x200, nullptr, 0}};
  for (const chip_case &c : cases) {
    I3E_NUMBER a = num(c.address);
    qor_chip *chip = qor_chip_at(&a, space_item);
    EXPECT_STREQ(chip ? chip->name : nullptr, c.chip) << "query-3.1 " << std::hex << c.address;
    if (chip) {
      EXPECT_EQ(qor_num_value(&a), c.offset) << "query-3.1 " << std::hex << c.address;
    }
  }
  I3E_NUMBER address, size, offset;
  // Mode a's item reaches a1's row through space s; the call returns the row's first chip and
  // fills all three numbers.
  EXPECT_EQ(qor_mapping_chip_range(qor_find_amode("a")->mappings, &address, &size, &offset), qor_find_chip("a1"))
      << "query-3.2";
  EXPECT_EQ(qor_num_value(&address), 0);
  EXPECT_EQ(qor_num_value(&size), 0x200);
  EXPECT_EQ(qor_num_value(&offset), 0x200);
  EXPECT_EQ(qor_mapping_chip_offset(space_item), 0x200u);
  // A zeroed space-kind item with nothing mapped below it. The OR check holds only if all three
  // outputs were set to 0.
  qor_mapping lone{};
  lone.kind = QOR_KIND_SPACE;
  EXPECT_EQ(qor_mapping_chip_range(&lone, &address, &size, &offset), nullptr) << "query-3.2 no chips below";
  EXPECT_EQ(qor_num_value(&address) | qor_num_value(&size) | qor_num_value(&offset), 0);

  // The row starts at 0x1000 and spans a1 plus b1. The comparison is -1 below it, 0 inside it and
  // 1 from 0x1200 on; a null address compares as 1.
  const qor_mapping *row = qor_find_bus("m")->chips;
  struct compare_case {
    i64 address;
    int want;
  };
  const compare_case compares[] = {{0xFFF, -1}, {0x1000, 0}, {0x11FF, 0}, {0x1200, 1}};
  for (const compare_case &c : compares) {
    I3E_NUMBER a = num(c.address);
    EXPECT_EQ(qor_mapping_compare(row, &a), c.want) << "query-3.3 " << std::hex << c.address;
  }
  EXPECT_EQ(qor_mapping_compare(row, nullptr), 1);

  // Address 0x10 in space s is carried down to the bus level through the item's dst 0x1000, giving
  // 0x1010. The item that did the mapping is returned.
  I3E_NUMBER a = num(0x10);
  EXPECT_EQ(qor_mapping_find_addr(&a, space_item, QOR_KIND_BUS), space_item) << "query-3.4";
  EXPECT_EQ(qor_num_value(&a), 0x1010);
}

// Buses and mapping items: the bus's own texts and numbers, the owner mode
// of a mode's item only, and the size copy kept apart from the size.
TEST_F(qor_query_test, buses_and_mapping_items) {
  const qor_bus *m = qor_find_bus("m");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(qor_bus_name(m), "m");
  EXPECT_EQ(qor_bus_mappings(m), nullptr) << "m maps no items of its own, only chip rows";
  ASSERT_NE(qor_bus_start(m), nullptr);
  EXPECT_EQ(qor_num_value(qor_bus_start(m)), 0x1000) << "the first chip row's address";
  // A zeroed bus has no chip rows, so it has no start address to return.
  qor_bus rowless{};
  EXPECT_EQ(qor_bus_start(&rowless), nullptr);

  const qor_mapping *front = qor_find_amode("a")->mappings, *space_item = qor_find_space("s")->mappings;
  EXPECT_EQ(qor_mapping_owner_amode(front), qor_find_amode("a"));
  EXPECT_EQ(qor_mapping_owner_amode(space_item), nullptr) << "a space's item";
  EXPECT_EQ(qor_mapping_mau(space_item), 8);
  // b's size is read in place; front's size comes through the copying call, which is expected to
  // keep a buffer apart from the first.
  const I3E_NUMBER *size = qor_mapping_size(qor_find_amode("b")->mappings);
  const I3E_NUMBER *size_copy = qor_mapping_size_copy(front);
  EXPECT_EQ(qor_num_value(size), 0x100);
  EXPECT_EQ(qor_num_value(size_copy), 0x200) << "a buffer of its own";
  // align starts at 5, so the checks show that a null mapping clears it and that the call returns
  // its first argument.
  I3E_NUMBER align = num(5);
  EXPECT_EQ(qor_mapping_align(&align, nullptr), &align);
  EXPECT_EQ(qor_num_value(&align), 0);
  // every record begins with its next: the generic walk reads it
  EXPECT_EQ(qor_next_in_list(front), front->next);
  EXPECT_EQ(qor_next_in_list(qor_find_bus("m")->chips), qor_find_bus("m")->chips->next);
}

TEST_F(qor_query_test, load_modules) {
  strings named;
  // The walk yields the named modules in declaration order. The two unnamed modules, which carry
  // only start labels, are not listed.
  for (const qor_loadmod *l = qor_first_loadmod(); l; l = qor_next_loadmod(l)) named.push_back(l->name);
  EXPECT_EQ(named, (strings{"application", "app"})) << "query-4.1";
  // application has one process id (3) and app has two (1, 2). The total is 3 ids, not their sum
  // of 6.
  EXPECT_EQ(qor_pid_total(), 3u) << "query-4.1 counts, not values";
  struct find_case {
    const char *name, *want;
  };
  const find_case cases[] = {
      {"app", "app"},                 // exactly
      {"app.out", "application"},     // the part before the last "." begins the first named module
      {"application.out", "application"},
      {"application.x.out", nullptr},  // up to the last "."
      {".out", nullptr},              // a leading "." counts the whole name
      {"zz.out", nullptr},
  };
  for (const find_case &c : cases) {
    const qor_loadmod *l = qor_find_loadmod(c.name);
    EXPECT_STREQ(l ? l->name : nullptr, c.want) << "query-4.2 " << c.name;
  }
  EXPECT_STREQ(qor_loadmod_start(nullptr), "S1") << "query-4.3 the first unnamed module";
  // The module is added after the lookups above. It is expected to take S2, to be flagged as added
  // and to be chained after app, so that later lookups by full name or by the stem "f" reach it.
  qor_loadmod *added = qor_add_loadmod("f.out", 2);
  ASSERT_NE(added, nullptr);
  EXPECT_STREQ(added->start, "S2") << "query-4.4 the last unnamed module's start label";
  EXPECT_EQ(added->flags, QOR_LM_ADDED);
  // Both slots start at 7 so that the zeros show the call wrote each one.
  u32 pids[2] = {7, 7};
  qor_loadmod_pids(added, pids);
  EXPECT_EQ(pids[0], 0u);
  EXPECT_EQ(pids[1], 0u);
  EXPECT_EQ(qor_next_loadmod(qor_find_loadmod("app")), added);
  EXPECT_EQ(qor_find_loadmod("f.out"), added) << "query-4.5 a module added after a lookup is found";
  EXPECT_EQ(qor_find_loadmod("f.x"), added) << "query-4.5 and found by the part before the last \".\"";
  EXPECT_EQ(qor_add_loadmod(nullptr, 1), nullptr);
}

TEST_F(qor_query_test, sections) {
  // x and table are taken in declaration order from cluster k1.
  const qor_section *x = qor_first_section(), *table = qor_next_section(x);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(qor_section_name(x), "x");
  EXPECT_EQ(qor_section_index(nullptr), QOR_NO_INDEX) << "query-5.1";
  EXPECT_EQ(qor_section_pattern(nullptr), nullptr);
  EXPECT_EQ(qor_section_overlaid(nullptr), 0);
  EXPECT_EQ(qor_section_odd(nullptr), 0u);
  EXPECT_EQ(qor_section_group(x), nullptr) << "query-5.2";
  // The group comes back as a fresh heap copy that the caller must free. A null return ends the
  // test before std::free is reached.
  char *group = qor_section_group(table);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group, "g");
  EXPECT_NE(group, table->group) << "query-5.2 a copy";
  std::free(group);
  // out starts at 7. Neither query finds anything to report, and the page query is expected to
  // leave out untouched.
  u32 out = 7;
  EXPECT_EQ(qor_section_length(table, &out), 0) << "query-5.3 no stack, heap or reserved bit";
  EXPECT_EQ(qor_section_page(table, &out), 0);
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(qor_section_amode(x), qor_find_amode("a")) << "query-5.4 the first listed mode";
  EXPECT_EQ(qor_section_amode_mau(x), 0) << "query-5.4 nothing fitted yet";
  EXPECT_EQ(qor_section_space_index(x), 0);
  EXPECT_EQ(qor_section_group_head(x), 1);
  EXPECT_EQ(qor_section_group_head(table), 0);
}

// A cluster counts in the unit of its space, the level its mappings are
// written at, whatever the width of the bus they map onto.
TEST(qor_query_units, cluster_counts_in_its_spaces_unit) {
  struct unit_case {
    const char *id;
    int space_unit, bus_width;
    const char *row;
  };
  // Each row lists one chip per 8 bits of bus width. Case 6.4 pairs a 16-bit space unit with a
  // byte bus and a single chip.
  const unit_case cases[] = {
      {"query-6.1 bytes on a byte bus", 8, 8, "c0"},
      {"query-6.2 bytes on a 16-bit bus", 8, 16, "c0 | c1"},
      {"query-6.3 bytes on a 32-bit bus", 8, 32, "c0 | c1 | c2 | c3"},
      {"query-6.4 16-bit units on a byte bus", 16, 8, "c0"},
  };
  for (const unit_case &c : cases) {
    std::string unit = std::to_string(c.space_unit);
    // Mode a maps 0x100 units from 0x1000 to space s at 0x1000, and s maps 0x1000 onto bus b at
    // 0x80, where the chip row starts. Each case reloads this text with no messages expected.
    std::string text = "cpu { amode a { mau " + unit + "; map src=0x1000 size=0x100 dst=0x1000 space=s; }\n"
                       "  space s { mau " + unit + "; map src=0x1000 size=0x100 dst=0x80 bus=b label=r; } }\n"
                       "memory { chips c0, c1, c2, c3 size=0x400 attr=w;\n"
                       "  bus b { mau " + std::to_string(c.bus_width) + "; mem addr=0x80 chips=" + c.row + "; } }\n"
                       "software { layout { space s { block r { cluster k { amode a { section x; } } } } } }\n";
    modeltest::load_run r = modeltest::load(text);
    ASSERT_EQ(r.result, QOR_LOAD_OK) << c.id;
    EXPECT_EQ(r.msgs, strings{}) << c.id;
    qor_cluster *k = qor_find_cluster("k");
    ASSERT_NE(k, nullptr) << c.id;
    EXPECT_EQ(qor_cluster_mau(k), c.space_unit) << c.id;
    // x fitted (any mode, no attribute asked): mode a's item starts it at 0x1000 in the
    // space, which the space's item maps to 0x80 on the bus
    qor_section *x = qor_locate_section("x", 0, 0, nullptr);
    ASSERT_NE(x, nullptr) << c.id;
    EXPECT_EQ(qor_section_amode_mapping(x), qor_find_amode("a")->mappings) << c.id;
    // Across all four cases, the space unit and bus width are reported from their own
    // declarations. The cluster's unit above always follows the space, never the bus.
    EXPECT_EQ(qor_section_space_mau(x), c.space_unit) << c.id;
    EXPECT_EQ(qor_section_bus_mau(x), c.bus_width) << c.id;
    EXPECT_EQ(qor_num_value(qor_section_mode_start(x)), 0x1000) << c.id;
    EXPECT_EQ(qor_num_value(qor_section_space_start(x)), 0x1000) << c.id;
    EXPECT_EQ(qor_num_value(qor_section_bus_start(x)), 0x80) << c.id;
  }
}

} // namespace
