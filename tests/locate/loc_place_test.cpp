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

#include "driver/file_rec.h"
#include "support/alloc.h"

namespace {

// The message texts of captured output, one each: the layout's breaks
// joined, the prefix up to "): " and the padding dropped.
std::vector<std::string> texts(const std::string &out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.rfind("       ", 0) == 0 && !lines.empty()) {  // the rest of a broken line
      lines.back() += " " + line.substr(line.find_first_not_of(' '));
      continue;
    }
    size_t colon = line.find("): ");
    lines.push_back(colon == std::string::npos ? line : line.substr(colon + 3));
  }
  return lines;
}

struct Placing : ::testing::Test {
  void TearDown() override {
    for (place *r : records) {
      place_release(r);
      place_free(r);
    }
    fmap_destroy(map);
    mgraph_free(g);
    delete mode;
    for (sect *s : sections) {
      std::free(s->name);
      sect_free(s);
    }
  }
  // Mode a over chips laid out from 0, each [its base, + size).
  fmap_entry *build(std::vector<std::pair<u64, int>> chips) {
    mode = amode_entry_new("a", 8, nullptr, 0, 0, 8);
    node = mgraph_add_amode(g, mode);
    u64 base = 0;
    for (auto [size, kind] : chips) {
      mgraph_node *c = mgraph_add_chip(g, chip_entry_new("c", 8, size, kind, nullptr, u32(g->chips.size())));
      mgraph_add_mapping(node, base, base + size, c, 0);
      base += size;
    }
    mgraph_resolve(g);
    map = fmap_create(g);
    return fmap_entry_by_amode(map, mode);
  }
  place *record(const char *name, u32 size, u16 align = 0, u32 odd = 0, u32 page = 0, u16 type = SECT_TYPE_W,
                u32 flags = 0, u64 address = 0) {
    sect *s = sect_new(1);
    s->name = alloc_text(name);
    s->mau = 8;
    s->size = size;
    s->align = align;
    s->odd = odd;
    s->page = page;
    s->type = type;
    s->flags |= flags;
    if (flags & SECT_ABSOLUTE) i3e_num_set_ulong(u32(address), &s->addr[0]);
    sections.push_back(s);
    place *r = place_new(s, mode);
    records.push_back(r);
    return r;
  }
  // [low, high) of chip i taken by an occupant of class cls.
  place *occupy(u32 chip, u64 low, u64 high, int cls = PLACE_CLASS_FREE, u32 flags = 0) {
    place *r = record("occupant", u32(high - low), 0, 0, 0, SECT_TYPE_W, flags);
    chip_entry *c = g->chips[chip];
    place_add_reserve(r, c, addr_make(low, 8), addr_make(high, 8));
    chip_range_reserve(c, addr_make(low, 8), addr_make(high, 8), r, cls);
    place_set_located_flag(r, 1);
    return r;
  }
  mgraph *g = mgraph_new();
  fmap *map = nullptr;
  amode_entry *mode = nullptr;
  mgraph_node *node = nullptr;
  std::vector<sect *> sections;
  std::vector<place *> records;
};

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

TEST_F(Placing, FitsAndFailures) {
  const place_case cases[] = {
      {"aligned upward", 0x20, 4, 0, 0, {{0, 0x1008}}, 0, 0x4000, LOC_UPWARD, 0x1010, {}},
      {"odd with exponent 0 takes alignment 2", 0x20, 0, 1, 0, {{0, 0x1008}}, 0, 0x4000, LOC_UPWARD, 0x1009, {}},
      {"odd with exponent 4", 0x20, 4, 1, 0, {{0, 0x1008}}, 0, 0x4000, LOC_UPWARD, 0x1011, {}},
      {"moved past a page end", 0x30, 0, 0, 0x100, {{0, 0x10F0}}, 0, 0x4000, LOC_UPWARD, 0x1100, {}},
      {"downward from the top of the window", 0x20, 0, 0, 0, {}, 0x1000, 0x1020, LOC_DOWNWARD, 0x1000, {}},
      {"downward aligned", 0x20, 4, 0, 0, {{0x1F00, 0x4000}}, 0, 0x4000, LOC_DOWNWARD, 0x1EE0, {}},
      {"downward odd keeps its offset", 0x20, 4, 1, 0, {{0x1F00, 0x4000}}, 0, 0x4000, LOC_DOWNWARD, 0x1ED1, {}},
      {"downward without a page", 0x10, 0, 0, 1, {}, 0, 0x100, LOC_DOWNWARD, 0xF0, {}},
      {"larger than its page upward: no message of its own", 0x200, 0, 0, 0x100, {}, 0, 0x4000, LOC_UPWARD, -1,
       {"Available space within a exceeded by 512 bytes for section s"}},
      {"larger than its page downward", 0x200, 0, 0, 0x100, {}, 0, 0x4000, LOC_DOWNWARD, -1,
       {"Size limit for the section group containing section s exceeded by 0x100 bytes",
        "Available space within a exceeded by 512 bytes for section s"}},
      {"the smallest shortfall", 0x40, 0, 0, 0, {{0, 0x100}, {0x110, 0x200}, {0x230, 0x4000}}, 0, 0x4000,
       LOC_UPWARD, -1, {"Available space within a exceeded by 16 bytes for section s"}},
      {"zero size at the window's low over a taken range beginning there", 0, 0, 0, 0, {{0x1000, 0x4000}}, 0x1000, 0x2000, LOC_UPWARD,
       0x1000, {}},
      {"two free sections never share", 0x10, 0, 0, 0, {{0, 0x4000}}, 0, 0x4000, LOC_UPWARD, -1,
       {"Available space within a exceeded by 16 bytes for section s"}},
  };
  for (const place_case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    g = mgraph_new();
    sections.clear();
    records.clear();
    fmap_entry *entry = build({{0x4000, MEM_KIND_WRITABLE}});
    for (auto [low, high] : c.taken) occupy(0, low, high);
    place *r = record("s", c.size, c.align, c.odd, c.page);
    testing::internal::CaptureStdout();
    place *blocker = locate_one(map, entry, r, addr_make(c.low, 8), addr_make(c.high, 8), c.direction);
    std::vector<std::string> said = texts(testing::internal::GetCapturedStdout());
    EXPECT_EQ(blocker, nullptr);
    EXPECT_EQ(said, c.messages);
    EXPECT_EQ(place_located(r), c.expected >= 0);
    if (c.expected >= 0) EXPECT_EQ(place_address(r).count, u64(c.expected));
    if (c.expected >= 0 && c.size) {
      ASSERT_EQ(r->reserves.size(), 1u);
      EXPECT_EQ(r->reserves[0].low.count, u64(c.expected));
      EXPECT_EQ(r->reserves[0].high.count, u64(c.expected) + c.size);
    }
  }
}

TEST_F(Placing, ReadOnlyFallsBackToWritable) {
  fmap_entry *entry = build({{0x100, MEM_KIND_READ_ONLY}, {0x100, MEM_KIND_WRITABLE}});
  occupy(0, 0, 0x100);
  place *r = record("ro", 0x20, 0, 0, 0, SECT_TYPE_R);
  testing::internal::CaptureStdout();
  EXPECT_EQ(locate_one(map, entry, r, addr_make(0, 8), addr_make(0x200, 8), LOC_UPWARD), nullptr);
  EXPECT_EQ(texts(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"No room for ro in read-only memory, trying writable memory ..."});
  EXPECT_TRUE(place_located(r));
  EXPECT_EQ(place_address(r).count, 0x100u);
}

TEST_F(Placing, AbsoluteSections) {
  // An absolute section may lie over a reserved area; over a free section
  // its address is occupied.
  fmap_entry *entry = build({{0x4000, MEM_KIND_WRITABLE}});
  occupy(0, 0x1000, 0x1100, PLACE_CLASS_RESERVED);
  occupy(0, 0x2000, 0x2100, PLACE_CLASS_FREE);
  place *over_reserved = record("abs1", 0x10, 0, 0, 0, SECT_TYPE_W, SECT_ABSOLUTE, 0x1000);
  place *over_free = record("abs2", 0x10, 0, 0, 0, SECT_TYPE_W, SECT_ABSOLUTE, 0x2000);
  testing::internal::CaptureStdout();
  locate_one(map, entry, over_reserved, addr_make(0x1000, 8), addr_make(0x1010, 8), LOC_UPWARD);
  locate_one(map, entry, over_free, addr_make(0x2000, 8), addr_make(0x2010, 8), LOC_UPWARD);
  EXPECT_EQ(texts(testing::internal::GetCapturedStdout()), std::vector<std::string>{"Absolute address 0x2000 occupied"});
  EXPECT_TRUE(place_located(over_reserved));
  EXPECT_EQ(place_address(over_reserved).count, 0x1000u);
  EXPECT_FALSE(place_located(over_free));
  EXPECT_TRUE(place_reported(over_free));
  // Reported once only.
  testing::internal::CaptureStdout();
  locate_report_failure(nullptr, over_free);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

bool accept_all(place *, void *) { return true; }

TEST_F(Placing, GrowingBlockerIsHandedBack) {
  // The free section finds the chip taken by a record whose size comes from
  // the description: that record is the answer, nothing is reported, and
  // its size is reset only when the failing record grows too.
  fmap_entry *entry = build({{0x1000, MEM_KIND_WRITABLE}});
  place *stack = occupy(0, 0, 0x1000, PLACE_CLASS_FREE, SECT_SIZE_OPEN);
  place *r = record("s", 0x20);
  testing::internal::CaptureStdout();
  EXPECT_EQ(locate_one(map, entry, r, addr_make(0, 8), addr_make(0x1000, 8), LOC_UPWARD, accept_all), stack);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(place_size_from_description(stack));
  EXPECT_FALSE(place_reported(r));
  // Refused, it is reported as if none was noted.
  testing::internal::CaptureStdout();
  EXPECT_EQ(locate_one(map, entry, r, addr_make(0, 8), addr_make(0x1000, 8), LOC_UPWARD), nullptr);
  EXPECT_EQ(texts(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"Available space within a exceeded by 32 bytes for section s"});
}

}  // namespace
