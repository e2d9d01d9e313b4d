/*
 * Page groups while placing, on a hand-built chip of 0x400 bytes seen by
 * mode "a" from 0, with pages of 0x100: members join their group's page,
 * a member in a later page moves the group (the members placed before are
 * placed again), fixed pages and absolute members (E270), members that
 * cannot share a page (E206). Addresses and messages worked out by hand.
 */
#include "locate/loc_pgroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placing_fixture.h"
#include "sections/qd_group.h"
#include "support/strbuf.h"

namespace {

using placingtest::texts;
using strings = std::vector<std::string>;

constexpr u64 PAGE = 0x100;

struct PageGroups : placingtest::Placing {
  void SetUp() override {
    entry = build({{0x400, MEM_KIND_WRITABLE}});
    pagegrp_set_page_size("g", PAGE);
  }
  void TearDown() override {
    Placing::TearDown();
    group_table_free();
  }
  // A member of group g, of the page size, relocatable or at address.
  place *member(const char *name, u32 size, long long address = -1) {
    place *r = address < 0 ? record(name, size, 0, 0, PAGE)
                           : record(name, size, 0, 0, PAGE, SECT_TYPE_W, SECT_ABSOLUTE, u64(address));
    r->section->type |= SECT_TYPE_J;
    r->section->group = strbuf_from_text("g");
    return r;
  }
  // Places r as the passes do: relocatable ones over the whole chip, upward;
  // absolute ones in [address, + size). The messages it printed.
  strings put(place *r) {
    u64 low = place_fixed(r) ? place_address(r).count : 0;
    u64 high = place_fixed(r) ? low + place_size(r) : 0x400;
    testing::internal::CaptureStdout();
    EXPECT_EQ(locate_one(map, entry, r, addr_make(low, 8), addr_make(high, 8), LOC_UPWARD), nullptr);
    return texts(testing::internal::GetCapturedStdout());
  }
  static long long at(const place *r) { return place_located(r) ? (long long)place_address(r).count : -1; }
  free_map_entry *entry = nullptr;
};

TEST_F(PageGroups, MembersShareThePageOfTheFirst) {
  occupy(0, 0, 0x80);
  place *a = member("a", 0x40), *b = member("b", 0x40);
  EXPECT_EQ(put(a), strings{});
  EXPECT_EQ(put(b), strings{});
  EXPECT_EQ(at(a), 0x80);
  EXPECT_EQ(at(b), 0xC0);
  EXPECT_EQ(group_get("g"), 0u);
  EXPECT_EQ(group_take_members("g").size(), 2u);
}

TEST_F(PageGroups, AMemberInALaterPageMovesTheGroup) {
  // a takes 0xE0 in page 0; b does not fit below the page end and lands at
  // 0x100, page 1: the group moves there, a is placed again at its base and
  // b after it.
  occupy(0, 0, 0xE0);
  place *a = member("a", 0x10), *b = member("b", 0x40);
  EXPECT_EQ(put(a), strings{});
  EXPECT_EQ(at(a), 0xE0);
  EXPECT_EQ(put(b), strings{});
  EXPECT_EQ(group_get("g"), 1u);
  EXPECT_EQ(at(a), 0x100);
  EXPECT_EQ(at(b), 0x110);
  ASSERT_EQ(a->reserves.size(), 1u) << "the first placement was given back";
  EXPECT_EQ(a->reserves[0].low_count, 0x100u);
  // The chip below the group's new page is free again where a stood.
  place *c = record("c", 0x10);
  EXPECT_EQ(put(c), strings{});
  EXPECT_EQ(at(c), 0xE0);
}

TEST_F(PageGroups, AMoveThatMeetsATakenPageMovesOnAgain) {
  // b lands in page 1 and moves the group; placed again from 0x100, a takes
  // 0x100 and b finds only 0x30 left below 0x140: it goes to 0x200, page 2,
  // and the group moves once more.
  occupy(0, 0, 0xE0);
  occupy(0, 0x140, 0x200);
  place *a = member("a", 0x10), *b = member("b", 0x40);
  put(a);
  EXPECT_EQ(put(b), strings{});
  EXPECT_EQ(group_get("g"), 2u);
  EXPECT_EQ(at(a), 0x200);
  EXPECT_EQ(at(b), 0x210);
}

TEST_F(PageGroups, MembersThatCannotShareAPageClimbToTheTop) {
  // 0xF0 and 0x20 never share a page of 0x100: each move puts b on the next
  // page, until page 3 where b's page step leaves the chip.
  occupy(0, 0, 0x10);
  place *a = member("a", 0xF0), *b = member("b", 0x20);
  EXPECT_EQ(put(a), strings{});
  EXPECT_EQ(at(a), 0x10);
  EXPECT_EQ(put(b), strings{"Size limit for the section group containing section b exceeded by 0x20 bytes"});
  EXPECT_EQ(group_get("g"), 3u);
  EXPECT_EQ(at(a), 0x300);
  EXPECT_EQ(at(b), -1);
  EXPECT_TRUE(place_reported(b)) << "E206 is its report";
}

TEST_F(PageGroups, AFixedPage) {
  // The page is fixed at 2: members start at its base; one that lands
  // beyond it keeps that place, leaves the group and is reported with its
  // whole size.
  pagegrp_fix_page("g", 2);
  occupy(0, 0x220, 0x300);
  place *a = member("a", 0x20), *b = member("b", 0x10);
  EXPECT_EQ(put(a), strings{});
  EXPECT_EQ(at(a), 0x200);
  EXPECT_EQ(put(b), strings{"Available space within a exceeded by 16 bytes for section b"});
  EXPECT_EQ(at(b), 0x300) << "the placement the search gave it stays";
  EXPECT_TRUE(place_reported(b));
  EXPECT_EQ(b->reserves.size(), 1u);
  std::vector<pagegrp_member> members = group_take_members("g");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(group_member_data(members[0]), a);
}

TEST_F(PageGroups, AbsoluteMembers) {
  struct absolute_case {
    const char *what;
    long long fixed_page;  // -1: not fixed
    u64 address;
    long long expected;    // the address, or -1: not placed
    strings messages;
  };
  const absolute_case cases[] = {
      {"in the fixed page", 2, 0x210, 0x210, {}},
      {"below the fixed page",
       2,
       0x180,
       -1,
       {"Address 0x180 of absolute section, conflicts with absolute group g with base address 0x200."}},
      {"beyond the fixed page: placed, then refused",
       2,
       0x310,
       0x310,
       {"Address 0x310 of absolute section, conflicts with absolute group g with base address 0x200."}},
      {"a page not fixed moves to it", -1, 0x250, 0x250, {}},
  };
  for (const absolute_case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    renew();
    SetUp();
    if (c.fixed_page >= 0) pagegrp_fix_page("g", u64(c.fixed_page));
    place *r = member("abs", 0x10, (long long)c.address);
    EXPECT_EQ(put(r), c.messages);
    EXPECT_EQ(at(r), c.expected);
  }
}

TEST_F(PageGroups, AnAbsoluteMemberFixesThePage) {
  place *abs = member("abs", 0x10, 0x250), *b = member("b", 0x200), *c = member("c", 0x10);
  EXPECT_EQ(put(abs), strings{});
  EXPECT_EQ(group_get("g"), 2u);
  EXPECT_EQ(group_page_fixed("g"), 1);
  EXPECT_EQ(put(c), strings{});
  EXPECT_EQ(at(c), 0x200) << "from the group's base";
  EXPECT_EQ(put(b), strings{"Available space within a exceeded by 96 bytes for section b"})
      << "0x200 against the gaps above the base, 0x40 and 0x1A0: the smallest shortfall";
}

}  // namespace
