/*
 * Test plan of section groups and hide rules.
 *   group-1.*: group addresses and pages (first value stays, copies, absent values)
 *   group-2.*: hide rules by key kind, criterion order, start index, count
 */
#include "description/qor_group.h"
#include "description/qor_model.h"
#include "driver/run_reset.h"

#include <gtest/gtest.h>

#include "ieee695/i3e_exut.h"

namespace {

// Each call returns a new expression that the caller must free; set() frees it after use.
EXPR *number(u32 v) {
  EXPR *e = i3e_expr_new();
  i3e_num_set_ulong(v, &e->num);
  return e;
}

// The value of a returned copy, which the caller owns; ~0 for none.
u32 take(EXPR *e) {
  if (e == nullptr) return ~0u;
  u32 v = i3e_num_get_ulong(&e->num);
  // The freeing here means each getter must hand out its own copy, or the third read in group-1.1
  // would touch freed memory.
  i3e_expr_free(e);
  return v;
}

// run_reset runs before and after every test, so groups and hide rules left by one test are gone
// before the next starts.
class GroupTest : public ::testing::Test {
protected:
  void SetUp() override { run_reset(); }
  void TearDown() override { run_reset(); }
  // The name buffer and the value are freed right after fn returns, so the group code must keep
  // copies of its own. The later reads of 0x1000 and 3 in group-1.1 depend on that.
  void set(void (*fn)(const STRBUF *, const EXPR *), const char *name, u32 v) {
    STRBUF *b = strbuf_from_text(name);
    EXPR *e = number(v);
    fn(b, e);                              // both stay the caller's
    strbuf_destroy(b);
    i3e_expr_free(e);
  }
};

// Only the first address for a group is kept, so 0x2000 is dropped. Pages are stored apart from
// addresses, so setting pages leaves the address as it was.
TEST_F(GroupTest, FirstValueStaysAndPageIsSeparate) {  // group-1.1
  EXPECT_EQ(take(qor_group_addr("g")), ~0u) << "no dictionary yet";
  set(qor_group_set_addr, "g", 0x1000);
  set(qor_group_set_addr, "g", 0x2000);
  set(qor_group_set_page, "g", 3);
  set(qor_group_set_page, "g", 4);
  EXPECT_EQ(take(qor_group_addr("g")), 0x1000u);
  EXPECT_EQ(take(qor_group_page("g")), 3u);
  EXPECT_EQ(take(qor_group_addr("g")), 0x1000u) << "the copy was the caller's";
}

TEST_F(GroupTest, AbsentGroupsAndValues) {  // group-1.2
  set(qor_group_set_addr, "only_addr", 0x80);
  set(qor_group_set_page, "only_page", 2);
  set(qor_group_set_page, "m", 9);
  EXPECT_EQ(take(qor_group_page("only_addr")), ~0u);
  EXPECT_EQ(take(qor_group_addr("only_page")), ~0u);
  EXPECT_EQ(take(qor_group_addr("nope")), ~0u);
  // A null name must give none, the same as an unknown name.
  EXPECT_EQ(take(qor_group_addr(nullptr)), ~0u);
  EXPECT_EQ(take(qor_group_addr("only_ad")), ~0u) << "names compare whole";
  EXPECT_EQ(take(qor_group_page("m")), 9u);
  EXPECT_EQ(take(qor_group_page("only_page")), 2u);
  // After free_all no group is left, so a group that had a page reads as none.
  qor_group_free_all();
  EXPECT_EQ(take(qor_group_page("m")), ~0u);
}

// A section record in cluster "c1" of a block whose range carries the label
// "ram", fitted in mode "far" (index 2), with a second cluster whose block is
// known only by the chip its range ends on.
class HideTest : public GroupTest {
protected:
  // Mode index 2 is also the one entry in in_c2's list of modes, so both records reach the key
  // "far".
  qor_amode far{};
  qor_chip chip{};
  qor_mapping chip_item{}, block_item{}, chip_block{};
  qor_cluster group{}, c1{}, c2{};
  qor_section in_c1{}, in_c2{};
  void SetUp() override {
    GroupTest::SetUp();
    far.name = const_cast<char *>("far");
    far.index = 2;
    qor_insert_amode(&far);
    chip.name = const_cast<char *>("sram0");
    chip_item.kind = QOR_KIND_CHIPS;
    chip_item.target_chip = &chip;
    block_item.name = const_cast<char *>("ram");
    block_item.chain = &chip_item;
    group.name = const_cast<char *>("blk");
    group.mappings = &block_item;
    c1.name = const_cast<char *>("c1");
    c1.group = &group;
    // Since no label is found along c2's chain, a block key can reach c2 only through the chip at
    // the chain's end, sram0.
    chip_block.chain = &chip_item;         // no label anywhere along the chain
    c2.name = const_cast<char *>("c2");
    c2.mappings = &chip_block;
    in_c1.amode = &far;
    in_c1.sec_segm = &c1;
    static u16 listed[] = {2};
    in_c2.amodes = listed;                 // not fitted: its first listed mode counts
    in_c2.amode_count = 1;
    in_c2.sec_segm = &c2;
  }
  // Criteria are added in list order. Each call appends one rule, so rules are numbered in call
  // order, as the trailing numbers show.
  static void rule(u32 key_kind, const char *key, std::initializer_list<qor_criterion *> criteria) {
    qor_selection *r = nullptr;
    for (qor_criterion *c : criteria) r = qor_selection_criteria_add(r, c);
    qor_selection_add(r, key_kind, key);
  }
};

TEST_F(HideTest, KeysAndCriteria) {  // group-2.1 .. 2.9
  rule(QOR_KEY_SPACE, "far", {qor_criterion_attr(0, 0xFFFF)});                                // 0
  rule(QOR_KEY_AMODE, "near", {qor_criterion_attr(0, 0xFFFF)});                               // 1
  rule(QOR_KEY_AMODE, "far", {qor_criterion_section("x"), qor_criterion_attr(0x1, 0x3)});     // 2
  rule(QOR_KEY_CLUSTER, "c1", {qor_criterion_amode("near"), qor_criterion_amode("far")});     // 3
  rule(QOR_KEY_BLOCK, "ram", {qor_criterion_attr(0x40, 0xFFFF), qor_criterion_section("s")}); // 4
  rule(QOR_KEY_BLOCK, "sram0", {qor_criterion_section("t")});                                  // 5
  EXPECT_EQ(qor_selection_count(), 6u);

  // start is the first rule index tried. When want is 1, rule and criterion are the indices
  // expected back.
  struct match_case {
    const char *id;
    u32 start;
    const char *name;
    u32 attr;
    const qor_section *record;
    int want;
    u32 rule, criterion;
  };
  // In group-2.3, attr 0x5 falls outside rule 2's mask. Rule 0 has a space key and rule 1 names
  // "near", so neither fits. The search goes on to rule 3, where criterion 1, mode "far", fits
  // cluster c1.
  const match_case cases[] = {
      {"group-2.1 mode key, attribute criterion", 0, "y", 0x1, &in_c1, 1, 2, 1},
      {"group-2.2 name criterion before attributes", 0, "x", 0x1, &in_c1, 1, 2, 0},
      {"group-2.3 attribute outside the allowed mask", 0, "y", 0x5, &in_c1, 1, 3, 1},
      {"group-2.4 cluster key, mode criterion", 3, "y", 0, &in_c1, 1, 3, 1},
      {"group-2.5 block key by label", 4, "s", 0x40, &in_c1, 1, 4, 0},
      {"group-2.6 first criterion wins", 4, "s", 0x41, &in_c1, 1, 4, 0},
      {"group-2.7 block key by chip name", 0, "t", 0, &in_c2, 1, 5, 0},
      {"group-2.8 listed mode gives the mode key", 0, "x", 0, &in_c2, 1, 2, 0},
      {"group-2.9 no criterion fits", 5, "u", 0, &in_c1, 0, 0, 0},
      {"group-2.10 no section name", 5, nullptr, 0, &in_c2, 0, 0, 0},
  };
  for (const match_case &c : cases) {
    // The value 77 shows that a failed match leaves both outputs untouched.
    u32 r = 77, k = 77;
    ASSERT_EQ(qor_selection_match(c.start, &r, &k, c.name, c.attr, c.record), c.want) << c.id;
    EXPECT_EQ(r, c.want ? c.rule : 77u) << c.id;
    EXPECT_EQ(k, c.want ? c.criterion : 77u) << c.id;
  }
}

// A space key never matches. With only two rules present, a start of 2 is already past the end.
TEST_F(HideTest, SpaceKeyNeverMatchesAndStartPastTheEnd) {  // group-2.11
  rule(QOR_KEY_SPACE, "", {qor_criterion_attr(0, 0xFFFF)});
  u32 r = 5, k = 6;
  EXPECT_EQ(qor_selection_match(0, &r, &k, "y", 0, &in_c1), 0);
  rule(QOR_KEY_AMODE, "far", {qor_criterion_attr(0, 0xFFFF)});
  EXPECT_EQ(qor_selection_match(2, &r, &k, "y", 0, &in_c1), 0);
  EXPECT_EQ(r, 5u);
  EXPECT_EQ(k, 6u);
  // From 0, rule 0 is skipped and rule 1, the "far" mode rule, matches. The outputs change only on
  // this match.
  EXPECT_EQ(qor_selection_match(0, &r, &k, "y", 0, &in_c1), 1);
  EXPECT_EQ(r, 1u);
  // Freeing removes every rule, which brings the count back to zero.
  qor_selection_free();
  EXPECT_EQ(qor_selection_count(), 0u);
}

} // namespace
