/*
 * Placing one record, on memory graphs built by hand: an addressing mode
 * "a" straight onto chips; range records taken beforehand by stand-in
 * occupants. Addresses and messages worked out by hand.
 */
#include "locate/loc_place.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "placing_fixture.h"

namespace {

using placingtest::Placing;
using placingtest::texts;

// One placement case: the record's size, alignment exponent, odd flag and page, the chip ranges
// occupied before it, the window [low, high) it is searched in, the direction, and the address and
// printed messages the case expects.
struct place_case {
  const char *what;
  u32 size;
  u16 align;
  u32 odd, page;
  std::vector<std::pair<u64, u64>> taken;  // ranges of the chip taken beforehand
  u64 low, high;
  int direction;
  long long expected;                      // the address, or -1: not placed
  std::vector<std::string> messages;
};

// Worked rows: taken up to 0x1008 with exponent 4 gives the next multiple of 16, 0x1010, and odd
// adds one, 0x1011; downward below 0x1F00 a 0x20 record ends there at 0x1EE0; in the smallest
// shortfall the gaps are 0x10 and 0x30, so 0x40 misses by 0x10, 16 bytes.
TEST_F(Placing, FitsAndFailures) {
  const place_case cases[] = {
      {"aligned upward", 0x20, 4, 0, 0, {{0, 0x1008}}, 0, 0x4000, LOC_UPWARD, 0x1010, {}},
      {"odd with exponent 0 takes alignment 2",
       0x20,
       0,
       1,
       0,
       {{0, 0x1008}},
       0,
       0x4000,
       LOC_UPWARD,
       0x1009,
       {}},
      {"odd with exponent 4", 0x20, 4, 1, 0, {{0, 0x1008}}, 0, 0x4000, LOC_UPWARD, 0x1011, {}},
      {"moved past a page end", 0x30, 0, 0, 0x100, {{0, 0x10F0}}, 0, 0x4000, LOC_UPWARD, 0x1100, {}},
      {"downward from the top of the window", 0x20, 0, 0, 0, {}, 0x1000, 0x1020, LOC_DOWNWARD, 0x1000, {}},
      {"downward aligned", 0x20, 4, 0, 0, {{0x1F00, 0x4000}}, 0, 0x4000, LOC_DOWNWARD, 0x1EE0, {}},
      {"downward odd keeps its offset",
       0x20,
       4,
       1,
       0,
       {{0x1F00, 0x4000}},
       0,
       0x4000,
       LOC_DOWNWARD,
       0x1ED1,
       {}},
      {"downward without a page", 0x10, 0, 0, 1, {}, 0, 0x100, LOC_DOWNWARD, 0xF0, {}},
      {"an odd offset that carries it over every page end",
       0x100,
       0,
       1,
       0x100,
       {},
       0,
       0x4000,
       LOC_UPWARD,
       -1,
       {"Available space within a exceeded by 256 bytes for section s"}},
      {"larger than its page upward: no message of its own",
       0x200,
       0,
       0,
       0x100,
       {},
       0,
       0x4000,
       LOC_UPWARD,
       -1,
       {"Available space within a exceeded by 512 bytes for section s"}},
      {"larger than its page downward",
       0x200,
       0,
       0,
       0x100,
       {},
       0,
       0x4000,
       LOC_DOWNWARD,
       -1,
       {"Size limit for the section group containing section s exceeded by 0x100 bytes",
        "Available space within a exceeded by 512 bytes for section s"}},
      {"the smallest shortfall",
       0x40,
       0,
       0,
       0,
       {{0, 0x100}, {0x110, 0x200}, {0x230, 0x4000}},
       0,
       0x4000,
       LOC_UPWARD,
       -1,
       {"Available space within a exceeded by 16 bytes for section s"}},
      {"zero size at the window's low over a taken range beginning there",
       0,
       0,
       0,
       0,
       {{0x1000, 0x4000}},
       0x1000,
       0x2000,
       LOC_UPWARD,
       0x1000,
       {}},
      {"two free sections never share",
       0x10,
       0,
       0,
       0,
       {{0, 0x4000}},
       0,
       0x4000,
       LOC_UPWARD,
       -1,
       {"Available space within a exceeded by 16 bytes for section s"}},
  };
  // Each case runs in its own world, so ranges taken by one case never reach the next.
  for (const place_case &c : cases) {
    SCOPED_TRACE(c.what);
    renew();
    free_map_entry *entry = build({{0x4000, MEM_KIND_WRITABLE}});
    // Every occupant goes on chip 0, the one writable chip of 0x4000 seen from 0.
    for (auto [low, high] : c.taken) occupy(0, low, high);
    place *r = record("s", c.size, c.align, c.odd, c.page);
    testing::internal::CaptureStdout();
    // No accept callback is given, so a failure never hands a blocker back and is reported at
    // once.
    place *blocker = locate_one(map, entry, r, addr_make(c.low, 8), addr_make(c.high, 8), c.direction);
    std::vector<std::string> said = texts(testing::internal::GetCapturedStdout());
    EXPECT_EQ(blocker, nullptr);
    EXPECT_EQ(said, c.messages);
    EXPECT_EQ(place_located(r), c.expected >= 0);
    if (c.expected >= 0) {
      EXPECT_EQ(place_address(r).count, u64(c.expected));
    }
    // A zero-size record is not expected to hold a reserve; any other placed record holds exactly
    // one, [address, address + size).
    if (c.expected >= 0 && c.size) {
      ASSERT_EQ(r->reserves.size(), 1u);
      EXPECT_EQ(r->reserves[0].low_count, u64(c.expected));
      EXPECT_EQ(r->reserves[0].high_count, u64(c.expected) + c.size);
    }
  }
}

// The read-only chip [0, 0x100) is taken whole, so the record moves on to the writable chip that
// follows and lands at its start, 0x100, after the fallback message.
TEST_F(Placing, ReadOnlyFallsBackToWritable) {
  free_map_entry *entry = build({{0x100, MEM_KIND_READ_ONLY}, {0x100, MEM_KIND_WRITABLE}});
  occupy(0, 0, 0x100);
  place *r = record("ro", 0x20, 0, 0, 0, SECT_TYPE_R);
  testing::internal::CaptureStdout();
  EXPECT_EQ(locate_one(map, entry, r, addr_make(0, 8), addr_make(0x200, 8), LOC_UPWARD), nullptr);
  EXPECT_EQ(texts(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"No room for ro in read-only memory, trying writable memory ..."});
  EXPECT_TRUE(place_located(r));
  EXPECT_EQ(place_address(r).count, 0x100u);
}

// Each absolute record is searched only in its own window, [address, address + size).
TEST_F(Placing, AbsoluteSections) {
  // An absolute section may lie over a reserved area; over a free section
  // its address is occupied.
  free_map_entry *entry = build({{0x4000, MEM_KIND_WRITABLE}});
  occupy(0, 0x1000, 0x1100, PLACE_CLASS_RESERVED);
  occupy(0, 0x2000, 0x2100, PLACE_CLASS_FREE);
  place *over_reserved = record("abs1", 0x10, 0, 0, 0, SECT_TYPE_W, SECT_ABSOLUTE, 0x1000);
  place *over_free = record("abs2", 0x10, 0, 0, 0, SECT_TYPE_W, SECT_ABSOLUTE, 0x2000);
  testing::internal::CaptureStdout();
  locate_one(map, entry, over_reserved, addr_make(0x1000, 8), addr_make(0x1010, 8), LOC_UPWARD);
  locate_one(map, entry, over_free, addr_make(0x2000, 8), addr_make(0x2010, 8), LOC_UPWARD);
  EXPECT_EQ(texts(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"Absolute address 0x2000 occupied"});
  EXPECT_TRUE(place_located(over_reserved));
  EXPECT_EQ(place_address(over_reserved).count, 0x1000u);
  EXPECT_FALSE(place_located(over_free));
  EXPECT_TRUE(place_reported(over_free));
  // Reported once only.
  testing::internal::CaptureStdout();
  // A record already marked reported prints nothing more, even with no search context.
  locate_report_failure(nullptr, over_free);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Each fit starts from a window at the very top of the 64-bit count, where rounding or adding a
// size would wrap.
TEST_F(Placing, FitsNearTheTopOf64Bits) {
  const u64 top = ~0ull;
  // Aligned up from 2^64 - 8 to 16 it would come round to 0.
  place *aligned = record("a", 0x20, 4);
  // The window is [2^64 - 8, 2^64 - 1), 7 units wide.
  bitaddr start = addr_make(top - 7, 8), end = addr_make(top, 8);
  EXPECT_EQ(locate_fit_up(aligned, &start, &end), 0);
  EXPECT_EQ(start.count, top - 7) << "a failed fit leaves the start";
  // Its end would lie past 2^64.
  place *past = record("p", 0x10);
  start = addr_make(top - 7, 8);
  // A 0x10 record cannot end inside 7 units, so this fit also gives 0.
  EXPECT_EQ(locate_fit_up(past, &start, &end), 0);
  // A growing record whose page would end past 2^64 takes the rest of the window.
  place *growing = record("g", 0x10, 0, 0, 0x100, SECT_TYPE_W, SECT_SIZE_OPEN);
  start = addr_make(top - 0x7F, 8);
  // Started at 2^64 - 0x80, a page of 0x100 would end past the top, so the fit succeeds with the
  // window's own end, which stays 2^64 - 1.
  EXPECT_EQ(locate_fit_up(growing, &start, &end), 1);
  EXPECT_EQ(start.count, top - 0x7F);
  EXPECT_EQ(end.count, top);
}

// Accepts any blocker offered, so locate_one returns it instead of reporting the failure.
bool accept_all(place *, void *) { return true; }

TEST_F(Placing, GrowingBlockerIsHandedBack) {
  // The free section finds the chip taken by a record whose size comes from
  // the description: that record is the answer, nothing is reported, and
  // its size is reset only when the failing record grows too.
  free_map_entry *entry = build({{0x1000, MEM_KIND_WRITABLE}});
  // The whole chip is held by a free-class record of open size, the only thing standing in the
  // way.
  place *stack = occupy(0, 0, 0x1000, PLACE_CLASS_FREE, SECT_SIZE_OPEN);
  place *r = record("s", 0x20);
  testing::internal::CaptureStdout();
  // With accept_all the open-size occupant comes back as the blocker and the captured output stays
  // empty.
  EXPECT_EQ(locate_one(map, entry, r, addr_make(0, 8), addr_make(0x1000, 8), LOC_UPWARD, accept_all), stack);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(place_size_from_description(stack));
  EXPECT_FALSE(place_reported(r));
  // Refused, it is reported as if none was noted.
  testing::internal::CaptureStdout();
  // Searched again without a callback, the same failure is reported: the whole 0x20 is missing, 32
  // bytes.
  EXPECT_EQ(locate_one(map, entry, r, addr_make(0, 8), addr_make(0x1000, 8), LOC_UPWARD), nullptr);
  EXPECT_EQ(texts(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"Available space within a exceeded by 32 bytes for section s"});
}

}  // namespace
