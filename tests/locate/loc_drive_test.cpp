/*
 * The locating driver on loaded descriptions: sections bound by hand into
 * their clusters, every pass run by locate_sections, the results read back
 * from the section records and the clusters. Addresses worked out by hand.
 */
#include "locate/loc_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "fixtures/boards.h"
#include "locate/layout_util.h"
#include "msg_texts.h"

namespace {

using strings = std::vector<std::string>;

using placingtest::texts;

std::string one_chip(const std::string &statements, const char *attr = "w") {
  return boards::far_over_lin() +
         "memory {\n"
         "  chips ram size = 0x10000 attr = " +
         attr +
         ";\n"
         "  bus b { mem addr = 0 chips = ram; }\n"
         "}\n"
         "software { layout { space lin { block ram { cluster c { amode far {\n" +
         statements + "} } } } } }\n";
}

class Locating : public ::testing::Test {
 protected:
  void SetUp() override { layouttest::install_cluster_data(); }
  void TearDown() override { layouttest::release(); }
  void load(const std::string &dsc) {
    modeltest::load_run r = modeltest::load(dsc);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.msgs, strings{});
  }
  sect *bind(const char *name, const char *statement, u32 size, u16 type = SECT_TYPE_W) {
    sect *s = layouttest::bind(name, layouttest::statement(statement), size);
    s->type = type;
    return s;
  }
  sect *bind_absolute(const char *name, const char *statement, u32 size, u32 address) {
    sect *s = bind(name, statement, size);
    s->flags |= SECT_ABSOLUTE;
    qor_num_store(&s->addr[0], address);
    return s;
  }
  // Runs the engine; the messages it gave.
  strings locate() {
    testing::internal::CaptureStdout();
    locate_sections();
    return texts(testing::internal::GetCapturedStdout());
  }
  static u64 address(const sect *s) { return u64(qor_num_value(&s->addr[0])); }
  static const cluster_udata *used(const char *cluster) {
    return static_cast<const cluster_udata *>(qor_find_cluster(cluster)->client);
  }
};

TEST_F(Locating, RelocatableSectionsInStatementOrder) {
  load(one_chip("section a; section b; section d;"));
  sect *d = bind("d", "d", 0x30);
  sect *b = bind("b", "b", 0x10);
  sect *a = bind("a", "a", 0x20);
  EXPECT_EQ(locate(), strings{});
  EXPECT_EQ(address(a), 0u);
  EXPECT_EQ(address(b), 0x20u);
  EXPECT_EQ(address(d), 0x30u);
  EXPECT_EQ(d->proc_addr[0].count, 0x30u);
  EXPECT_EQ(used("c")->low_addr, 0u);
  EXPECT_EQ(used("c")->used_size, 0x60u);
  EXPECT_NE(a->bus_map, nullptr);
}

TEST_F(Locating, AbsoluteSectionsFirstAndTheClusterRange) {
  // Written back in list order: 0x40 (0x20) first, then 0x10 (0x10).
  load(one_chip("section x; section y; section r;"));
  sect *hi = bind_absolute("hi", "x", 0x20, 0x40);
  sect *lo = bind_absolute("lo", "y", 0x10, 0x10);
  sect *r = bind("r", "r", 0x10);
  EXPECT_EQ(locate(), strings{});
  EXPECT_EQ(address(hi), 0x40u);
  EXPECT_EQ(address(lo), 0x10u);
  EXPECT_EQ(address(r), 0u);  // below the absolute ones, placed after them
  EXPECT_EQ(used("c")->low_addr, 0u);
  EXPECT_EQ(used("c")->used_size, 0x60u);
}

TEST_F(Locating, TwoSectionsWidenTheirCluster) {
  load(one_chip("section x; section y;"));
  bind_absolute("first", "x", 0x10, 0x10);
  bind_absolute("second", "y", 0x20, 0x40);
  EXPECT_EQ(locate(), strings{});
  EXPECT_EQ(used("c")->low_addr, 0x10u);
  EXPECT_EQ(used("c")->used_size, 0x50u);
}

TEST_F(Locating, FailuresAreReportedAndNotLocated) {
  load(one_chip("section x; section y; section z; section big;"));
  sect *a1 = bind_absolute("a1", "x", 0x10, 0x100);
  sect *a2 = bind_absolute("a2", "y", 0x10, 0x108);
  sect *hole = bind_absolute("hole", "z", 0x10, 0x20000);
  sect *big = bind("big", "big", 0x20000);
  EXPECT_EQ(locate(), (strings{"Absolute address 0x108 occupied",
                               "No physical memory available for section hole at address 0x20000",
                               "Available space within far exceeded by 65808 bytes for section big"}));
  EXPECT_FALSE(a1->flags & SECT_NOT_LOCATED);
  EXPECT_TRUE(a2->flags & SECT_NOT_LOCATED);
  EXPECT_TRUE(hole->flags & SECT_NOT_LOCATED);
  EXPECT_TRUE(big->flags & SECT_NOT_LOCATED);
}

TEST_F(Locating, ReadOnlySectionInWritableMemory) {
  load(one_chip("section ro;"));
  sect *ro = bind("ro", "ro", 0x10, SECT_TYPE_R);
  EXPECT_EQ(locate(), strings{"No room for ro in read-only memory, trying writable memory ..."});
  EXPECT_EQ(address(ro), 0u);
  EXPECT_FALSE(ro->flags & SECT_NOT_LOCATED);
}

TEST_F(Locating, Assertions) {
  load(one_chip("section a; assert (1 < 2, fits); assert (1 > 2, broken);"));
  bind("a", "a", 0x10);
  EXPECT_EQ(locate(), strings{"User assert: broken"});
}

// Sections of a load module of three processes are placed once: every
// process takes process 0's address, in the space and as the offset in the
// cluster, whose first mapping starts at 0x80000000 (on the bus at 0). What
// the absolute one held for the further processes before is overwritten.
TEST_F(Locating, EveryProcessTakesTheAddressOfProcess0) {
  load("cpu {\n"
       "  amode far { attr Y1; map src = 0x80000000 size = 0x10000 dst = 0x80000000 space = lin; }\n"
       "  space lin { map src = 0x80000000 size = 0x10000 dst = 0 bus = b; }\n"
       "}\n"
       "memory { chips ram size = 0x10000 attr = w; bus b { mem addr = 0 chips = ram; } }\n"
       "software { layout { space lin { block ram { cluster c { amode far { section a; section x; } } } } } }\n");
  sect *a = layouttest::bind("a", layouttest::statement("a"), 0x20, 3);
  a->type = SECT_TYPE_W;
  sect *x = layouttest::bind("x", layouttest::statement("x"), 0x10, 3);
  x->type = SECT_TYPE_W;
  x->flags |= SECT_ABSOLUTE;
  qor_num_store(&x->addr[0], 0x80000100);
  for (u32 k = 1; k < 3; k++) {
    qor_num_store(&x->addr[k], 0x1234);
    x->proc_addr[k] = bitaddr{0x1234, 0, 8};
  }
  EXPECT_EQ(locate(), strings{});
  struct want_place {
    const sect *s;
    u64 address, offset;
  };
  for (const want_place &w : {want_place{a, 0x80000000, 0}, want_place{x, 0x80000100, 0x100}})
    for (u32 k = 0; k < 3; k++) {
      EXPECT_EQ(u64(qor_num_value(&w.s->addr[k])), w.address) << w.s->name << " process " << k;
      EXPECT_EQ(w.s->bit_off[k], 0) << w.s->name << " process " << k;
      EXPECT_EQ(w.s->proc_addr[k].count, w.offset) << w.s->name << " process " << k;
      EXPECT_EQ(w.s->proc_addr[k].bits, 0) << w.s->name << " process " << k;
    }
}

// One cluster over the space's one mapping [0, 2^32): hi at 0xFFFFFFF0 is
// 0xFFFFFFF0 above the cluster's start, and with low at 0 the cluster's
// used size is the whole space, 2^32, which no 32-bit figure holds.
TEST_F(Locating, AClusterOverTheWholeSpace) {
  load(boards::whole_space_dsc("1", "section hi; section low;"));
  sect *hi = bind_absolute("hi", "hi", 0x10, 0xFFFFFFF0);
  sect *low = bind("low", "low", 4);
  EXPECT_EQ(locate(), strings{});
  EXPECT_EQ(address(hi), 0xFFFFFFF0u);
  EXPECT_EQ(address(low), 0u);
  EXPECT_EQ(used("c")->low_addr, 0u);
  EXPECT_EQ(used("c")->used_size, u64(1) << 32);
}

TEST(SectionDescLog2, NoStatementGivesNoBit) {
  sect unbound{};
  EXPECT_EQ(section_desc_log2(&unbound), -1);
}

}  // namespace
