// Page groups.
//   group-1.*: page sizes offered to a group
//   group-2.*: members and the group's page
//   group-3.*: pages fixed by the description's section groups

#include <gtest/gtest.h>

#include "../description/qor_model_util.h"
#include "sections/qd_group.h"

namespace {

// An offer gives 1 when it is the first or equals the size held, and 0 otherwise. A smaller offer
// still replaces the size (0x100 becomes 0x80), and a larger one leaves it. The size is 64-bit, so
// 2^32 fits. Each test frees the table so groups do not carry over.
TEST(PageGroups, TheSmallestPageSizeStays) {
  EXPECT_EQ(pagegrp_set_page_size("g", 0x100), 1) << "group-1.1";
  EXPECT_EQ(pagegrp_set_page_size("g", 0x80), 0) << "group-1.2";
  EXPECT_EQ(pagegrp_page_size("g"), 0x80u);
  EXPECT_EQ(pagegrp_set_page_size("g", 0x80), 1) << "group-1.3";
  EXPECT_EQ(pagegrp_set_page_size("g", 0x200), 0) << "group-1.4 a larger offer is refused";
  EXPECT_EQ(pagegrp_page_size("g"), 0x80u);
  EXPECT_EQ(pagegrp_set_page_size("h", uint64_t{1} << 32), 1) << "group-1.5 a page of 2^32";
  EXPECT_EQ(pagegrp_page_size("h"), uint64_t{1} << 32);
  group_table_free();
}

// A member's page is its address divided by the page size: 0x250 / 0x100 = 2. The result is 1 when
// the group moves up, 0 on the same page and 2 when refused. A refused member (0x150, page 1) is
// still listed, as taken[2] shows. Once fixed, a later page (0x300, page 3) is refused and the
// page stays 2. Removing gives 1 once, then 0.
TEST(PageGroups, MembersMoveTheGroupUpwards) {
  int a, b, c, d;
  pagegrp_set_page_size("g", 0x100);
  EXPECT_EQ(group_add_member("g", "a", &a, 0x250, 0), 1) << "group-2.1 to page 2";
  EXPECT_EQ(group_get("g"), 2u);
  EXPECT_EQ(group_total_size("g"), 0x200u);
  EXPECT_EQ(group_add_member("g", "b", &b, 0x210, 0), 0) << "group-2.2 the same page";
  EXPECT_EQ(group_add_member("g", "c", &c, 0x150, 0), 2) << "group-2.3 an earlier page";
  std::vector<pagegrp_member> taken = group_take_members("g");
  ASSERT_EQ(taken.size(), 3u) << "group-2.4 every member added, in order";
  EXPECT_EQ(taken[0].name, "a");
  EXPECT_EQ(group_member_data(taken[2]), &c);
  EXPECT_TRUE(group_take_members("g").empty()) << "an empty list in its place";
  EXPECT_EQ(group_add_member("g", "d", &d, 0x2FF, 1), 0) << "group-2.5 fixing";
  EXPECT_EQ(group_page_fixed("g"), 1);
  EXPECT_EQ(group_add_member("g", "a", &a, 0x300, 0), 2) << "group-2.6 a later page once fixed";
  EXPECT_EQ(group_get("g"), 2u);
  EXPECT_EQ(group_remove_member("g", &d), 1) << "group-2.7";
  EXPECT_EQ(group_remove_member("g", &d), 0);
  EXPECT_EQ(group_take_members("g").size(), 1u);
  EXPECT_EQ(group_add_member(nullptr, "a", &a, 0, 0), 2) << "group-2.8 no group name";
  EXPECT_EQ(group_add_member("g", nullptr, &a, 0, 0), 2) << "no member name";
  EXPECT_EQ(group_total_size("absent"), 0u);
  group_table_free();
}

// With page size 0 no address maps to a page, so both add and fix by address fail; only a fix by
// page number sets and fixes the page.
TEST(PageGroups, WithoutAPageSizeNothingHasAPage) {
  int a;
  EXPECT_EQ(group_page_fixed("z"), 0);
  EXPECT_EQ(group_add_member("z", "a", &a, 0x250, 0), 2) << "group-2.9 page size 0";
  EXPECT_EQ(pagegrp_fix_page_at("z", 0x250), 0) << "group-2.10 no fix by address";
  EXPECT_EQ(group_page_fixed("z"), 0);
  EXPECT_EQ(pagegrp_fix_page("z", 3), 1);
  EXPECT_EQ(group_get("z"), 3u);
  EXPECT_EQ(group_page_fixed("z"), 1);
  group_table_free();
}

// The sizes must be offered before labels apply. ga: 0x345 / 0x100 = 3. gb's address would give
// 0x100 / 0x10 = 0x10, but its page 7 wins. gz, which the description does not name, stays
// unfixed.
TEST(PageGroups, TheDescriptionFixesPages) {
  modeltest::load(R"(
cpu { amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; } space s { map src=0 size=0x10000 dst=0 bus=m; } }
memory { chips r size=0x10000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block r {
  cluster c { amode far { section selection = w; } }
  group ga addr = 0x345;
  group gp page = 5;
  group gb addr = 0x100;
  group gb page = 7;
} } } }
)");
  pagegrp_set_page_size("ga", 0x100);
  pagegrp_set_page_size("gp", 0x100);
  pagegrp_set_page_size("gb", 0x10);
  pagegrp_page_size("gz");  // a group the description does not name
  pagegrp_set_page_size("gx", 0);
  pagegrp_apply_labels();
  EXPECT_EQ(group_get("ga"), 3u) << "group-3.1 by address";
  EXPECT_EQ(group_page_fixed("ga"), 1);
  EXPECT_EQ(group_get("gp"), 5u) << "group-3.2 by page";
  EXPECT_EQ(group_get("gb"), 7u) << "group-3.3 both: the page wins";
  EXPECT_EQ(group_page_fixed("gz"), 0) << "group-3.4";
  group_table_free();
}

}  // namespace
