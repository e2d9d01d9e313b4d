/*
 * The indexed placement search against the walk over every range record.
 *   StretchRoom.*   the room index of the free stretches against a scan, also
 *                   as the alignment levels searched for rise between changes
 *   EmptySpan.*     a span that ends empty at a group's edge: the search
 *                   goes on in the next group (both ways, both searches)
 *   SearchGen.*     generated maps (ranges, groups of one chip and of
 *                   parallel chips, chips of another unit, memory kinds,
 *                   occupied and reserved ranges) and generated records
 *                   (sizes, alignments, odd, pages, absolute, overlay,
 *                   reserved, growing, both directions): the same sequence
 *                   of placements in two copies, one searched indexed and
 *                   one walked, leaves every record, every chip and every
 *                   message alike
 */
#include "locate/loc_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "locate/loc_place.h"
#include "run/file_rec.h"
#include "placing_fixture.h"

namespace {

using rng_type = std::mt19937_64;

u64 pick(rng_type &rng, u64 n) { return n ? rng() % n : 0; }

// The indexed search (locate_search) or the walk alone (locate_walk).
using search_fn = int (*)(free_map_entry *, bitaddr, bitaddr, place *, int, place_ctx *);

/* ---- Room index ---- */

TEST(StretchRoom, RoomOfOneStretch) {
  struct row {
    u64 low, high;
    i32 low_bits, high_bits;
    int k;
    u64 room;
  };
  const row rows[] = {
      {0x1008, 0x1100, 0, 0, 4, 0xF0},  // first multiple of 16 is 0x1010
      {0x1010, 0x1100, 0, 0, 4, 0xF0},
      {0x1000, 0x1100, 0, 0, 8, 0x100},
      {0x1001, 0x1100, 0, 0, 8, 0},     // 0x1100 is the end itself
      {0x1000, 0x1100, 4, 0, 0, 0xFF},  // a bit rest on the low takes its MAU
      {0x1000, 0x1100, 0, 4, 0, 0x101}, // on the high it counts whole, as a fit rounds it
  };
  for (const row &r : rows)
    EXPECT_EQ(stretch_room(bitaddr{r.low, r.low_bits, 8}, bitaddr{r.high, r.high_bits, 8}, r.k), r.room)
        << std::hex << r.low << " " << r.high << " k " << r.k;
}

TEST(StretchRoom, SearchesAgreeWithAScan) {
  rng_type rng(0x9007);
  for (int round = 0; round < 40; round++) {
    free_stretches set{};
    std::vector<free_stretch> all;
    u64 at = pick(rng, 0x40);
    for (int i = 0; i < 200; i++) {
      u64 len = 1 + pick(rng, pick(rng, 4) ? 0x40 : 0x400);
      all.push_back({addr_make(at, 8), addr_make(at + len, 8)});
      at += len + 1 + pick(rng, 0x20);
    }
    for (size_t i = 0; i < all.size(); i++) {  // inserted out of order
      const free_stretch &s = all[(i * 7) % all.size()];
      stretch_insert(&set, s.low, s.high);
    }
    for (int probe = 0; probe < 200; probe++) {
      bitaddr bound = addr_make(pick(rng, at + 0x40), 8);
      u64 n = pick(rng, 0x200);
      int k = int(pick(rng, STRETCH_ALIGN_LEVELS + 3));
      int level = k > STRETCH_ALIGN_LEVELS ? STRETCH_ALIGN_LEVELS : k;
      const free_stretch *up = nullptr, *down = nullptr;
      for (const free_stretch &s : all) {
        if (!up && !addr_less(s.low, bound) && stretch_room(s.low, s.high, level) >= n) up = &s;
        if (!addr_less(bound, s.high) && stretch_room(s.low, s.high, level) >= n) down = &s;
      }
      free_stretch got;
      ASSERT_EQ(stretch_first_room(&set, bound, n, k, &got), up ? 1 : 0);
      if (up) {
        EXPECT_TRUE(addr_equal(got.low, up->low));
      }
      ASSERT_EQ(stretch_last_room(&set, bound, n, k, &got), down ? 1 : 0);
      if (down) {
        EXPECT_TRUE(addr_equal(got.low, down->low));
      }
    }
    stretch_free_all(&set);
  }
}

// The set works out its room figures up to the highest alignment searched
// for so far: stretches inserted, narrowed and removed between searches at
// rising and falling alignments leave every search answering what a scan
// of the stretches answers.
TEST(StretchRoom, SearchesAgreeWithAScanAsTheLevelsRise) {
  rng_type rng(0x1e7e1);
  free_stretches set{};
  std::vector<free_stretch> all;  // in address order
  for (u64 at = 0; all.size() < 300; at += 0x40 + pick(rng, 0x40))
    all.push_back({addr_make(at, 8), addr_make(at + 1 + pick(rng, 0x3F), 8)});
  std::vector<bool> in(all.size(), true);
  for (const free_stretch &s : all) stretch_insert(&set, s.low, s.high);
  for (int step = 0; step < 3000; step++) {
    size_t i = pick(rng, all.size());
    free_stretch &s = all[i];
    if (!in[i]) {
      stretch_insert(&set, s.low, s.high);
      in[i] = true;
    } else if (pick(rng, 2)) {
      stretch_remove(&set, s.low);
      in[i] = false;
    } else if (s.high.count - s.low.count > 1) {
      bitaddr low = addr_make(s.low.count + pick(rng, 2), 8);
      stretch_narrow(&set, s.low, low, s.high);
      s.low = low;
    }
    int k = int(pick(rng, std::min(STRETCH_ALIGN_LEVELS + 1, 1 + step / 200)));  // now and then higher
    u64 n = pick(rng, 0x40);
    bitaddr bound = addr_make(pick(rng, all.back().high.count), 8);
    const free_stretch *up = nullptr;
    for (size_t j = 0; j < all.size() && !up; j++)
      if (in[j] && !addr_less(all[j].low, bound) && stretch_room(all[j].low, all[j].high, k) >= n)
        up = &all[j];
    free_stretch got;
    ASSERT_EQ(stretch_first_room(&set, bound, n, k, &got), up ? 1 : 0) << "step " << step << " k " << k;
    if (up) {
      ASSERT_TRUE(addr_equal(got.low, up->low)) << "step " << step;
    }
  }
  stretch_free_all(&set);
}

/* ---- An empty span at a group's edge ---- */

// Mode a: [0, 0x100) onto chip 0 (of chip0_size), [0x100, 0x200) onto chip 1
// (0x100): one range of two groups. taken: chip, low, high.
struct two_groups : placingtest::placing_world {
  two_groups(u64 chip0_size, std::vector<std::vector<u64>> taken) {
    memory_graph_node *node = memory_graph_add_amode(g, mode);
    memory_graph_add_mapping(node, 0, 0x100,
                             memory_graph_add_chip(g, chip_entry_new("c0", 8, chip0_size, 0, nullptr, 0)), 0);
    memory_graph_add_mapping(node, 0x100, 0x200,
                             memory_graph_add_chip(g, chip_entry_new("c1", 8, 0x100, 0, nullptr, 1)), 0);
    memory_graph_resolve(g);
    map = free_map_create(g);
    for (const std::vector<u64> &t : taken) {
      place *r = record("s", u32(t[2] - t[1]));
      chip_entry *chip = g->chips[t[0]];
      place_add_reserve(r, chip, addr_make(t[1], 8), addr_make(t[2], 8));
      chip_range_reserve(chip, addr_make(t[1], 8), addr_make(t[2], 8), r, PLACE_CLASS_FREE);
    }
  }
};

TEST(EmptySpan, TheSearchGoesOnInTheNextGroup) {
  struct row {
    const char *what;
    u64 chip0_size;
    std::vector<std::vector<u64>> taken;
    int direction;
    u64 expected;
  };
  const row rows[] = {
      // [0xF0, 0x100) too small; chip 0 goes on free past its window, so the
      // next span is empty at 0x100; chip 1 is free from 0x10 (0x110).
      {"upward past a chip mapped in part", 0x200, {{0, 0, 0xF0}, {1, 0, 0x10}}, LOC_UPWARD, 0x110},
      // [0x100, 0x108) too small, chip 0 taken at its top: the next span is
      // empty at 0x100; chip 0 is free below 0xE0, the record ends there.
      {"downward past a group free at its start",
       0x100,
       {{0, 0xE0, 0x100}, {1, 8, 0x100}},
       LOC_DOWNWARD,
       0xC0},
  };
  for (const row &r : rows)
    for (search_fn search : {locate_search, locate_walk}) {
      SCOPED_TRACE(std::string(r.what) + (search == locate_walk ? ", walked" : ", indexed"));
      two_groups m(r.chip0_size, r.taken);
      place *s = m.record("s", 0x20);
      place_ctx ctx = place_ctx_new(s);
      EXPECT_EQ(search(free_map_entry_by_amode(m.map, m.mode), addr_make(0, 8), addr_make(0x200, 8), s,
                       r.direction, &ctx),
                1);
      ASSERT_TRUE(place_located(s));
      EXPECT_EQ(place_address(s).count, r.expected);
    }
}

/* ---- Generated placements ---- */

enum window_kind { ONE_CHIP, PARALLEL_PAIR, WIDE_CHIP };

struct window_plan {
  u64 low, length;
  window_kind kind;
  int chip_kind;
  u64 offset;  // where the window starts in its chips
};

struct occupation {
  u32 chip;
  u64 low, high;
  int cls;
  bool grows;
};

struct record_plan {
  u32 size;
  u16 align, type;
  u32 odd, page, flags;
  u64 address;
  bool reserved;  // an absolute record of the reserved class
  u64 low, high;
  int direction;
  bool accept;    // a blocker it meets may be handed back
};

struct plan {
  std::vector<window_plan> windows;
  std::vector<occupation> taken;
  std::vector<record_plan> records;
  u64 top;
};

plan make_plan(u64 seed) {
  rng_type rng(seed);
  plan p;
  u64 at = pick(rng, 4) * 0x100;
  int windows = 1 + int(pick(rng, 4));
  const int kinds[] = {MEM_KIND_ANY, MEM_KIND_READ_ONLY, MEM_KIND_WRITABLE, MEM_KIND_WRITABLE};
  for (int i = 0; i < windows; i++) {
    window_plan w{at, 0x80 + 0x10 * pick(rng, 0x40), ONE_CHIP, kinds[pick(rng, 4)], 0};
    u64 shape = pick(rng, 6);
    w.kind = shape == 4 ? PARALLEL_PAIR : shape == 5 ? WIDE_CHIP : ONE_CHIP;
    if (pick(rng, 2)) w.offset = pick(rng, 2) ? 0x10 * pick(rng, 8) : pick(rng, 0x40);
    if (w.kind == WIDE_CHIP) w.offset &= ~u64(1);
    p.windows.push_back(w);
    at += w.length + (pick(rng, 2) ? 0 : 0x10 + pick(rng, 0x100));
  }
  p.top = at;
  // One chip per window, two for a pair.
  u32 chips = 0;
  std::vector<u64> chip_size;
  for (const window_plan &w : p.windows)
    for (int c = 0; c < (w.kind == PARALLEL_PAIR ? 2 : 1); c++, chips++)
      chip_size.push_back(w.offset + (w.kind == WIDE_CHIP ? w.length / 2 : w.length) + pick(rng, 0x20));
  const int classes[] = {PLACE_CLASS_FREE, PLACE_CLASS_FREE, PLACE_CLASS_ABSOLUTE, PLACE_CLASS_OVERLAY,
                         PLACE_CLASS_RESERVED};
  for (u32 c = 0; c < chips; c++)
    for (u64 i = pick(rng, 2 + pick(rng, 12)); i > 0; i--) {
      u64 low = pick(rng, chip_size[c]);
      u64 high = low + 1 + pick(rng, pick(rng, 3) ? 0x20 : 0x100);
      if (high > chip_size[c]) high = chip_size[c];
      p.taken.push_back({c, low, high, classes[pick(rng, 5)], pick(rng, 4) == 0});
    }
  const u16 aligns[] = {0, 0, 1, 2, 3, 4, 5, 8, 14};
  const u32 pages[] = {0, 0, 0, 0, 0, 0x40, 0x100, 1};
  const u16 types[] = {SECT_TYPE_W, SECT_TYPE_W, SECT_TYPE_R, 0};
  for (u64 i = 10 + pick(rng, 30); i > 0; i--) {
    record_plan r{};
    u64 size_class = pick(rng, 8);
    r.size = size_class == 0 ? 0 : size_class < 5 ? u32(1 + pick(rng, 0x20)) : u32(1 + pick(rng, 0x200));
    r.align = aligns[pick(rng, 9)];
    r.odd = pick(rng, 10) == 0;
    r.page = pages[pick(rng, 8)];
    r.type = types[pick(rng, 4)];
    u64 flavour = pick(rng, 20);
    if (flavour < 3) r.flags = SECT_SIZE_OPEN;
    if (flavour >= 3 && flavour < 7) r.flags = SECT_ABSOLUTE;
    if (flavour == 7) r.flags = SECT_ABSOLUTE | SECT_INIT_OVERLAY;
    r.reserved = flavour == 8;
    if (r.reserved) r.flags = SECT_ABSOLUTE;
    if (r.flags & SECT_ABSOLUTE) {
      r.address = pick(rng, at + 0x20);
      r.low = r.address;
      r.high = r.address + r.size;
    } else {
      r.low = pick(rng, 3) ? pick(rng, 0x40) : pick(rng, at);
      r.high = pick(rng, 3) ? at + pick(rng, 0x40) : pick(rng, at + 0x40);
    }
    r.direction = int(pick(rng, 2));
    r.accept = pick(rng, 3) != 0;
    p.records.push_back(r);
  }
  return p;
}

// One copy of a generated map with its records.
// Its records: the occupants first, then the planned records.
struct world : placingtest::placing_world {
  free_map_entry *entry = nullptr;

  explicit world(const plan &p) {
    memory_graph_node *node = memory_graph_add_amode(g, mode);
    for (const window_plan &w : p.windows) {
      int count = w.kind == PARALLEL_PAIR ? 2 : 1;
      i32 mau = w.kind == WIDE_CHIP ? 16 : 8;
      for (int c = 0; c < count; c++) {
        u64 size = w.offset + (w.kind == WIDE_CHIP ? w.length / 2 : w.length) + 0x20;
        chip_entry *chip = chip_entry_new("c", mau, size, w.chip_kind, nullptr, u32(g->chips.size()));
        memory_graph_add_mapping(node, w.low, w.low + w.length, memory_graph_add_chip(g, chip), w.offset);
      }
    }
    memory_graph_resolve(g);
    map = free_map_create(g);
    entry = free_map_entry_by_amode(map, mode);
    for (const occupation &o : p.taken) {
      chip_entry *chip = g->chips[o.chip];
      place *r = record("taken", u32(o.high - o.low), 0, 0, 0, SECT_TYPE_W, o.grows ? SECT_SIZE_OPEN : 0, 0);
      bitaddr low = addr_make(o.low, chip->mau), high = addr_make(o.high, chip->mau);
      if (!addr_less(low, chip->first->low) && !addr_less(chip->last->high, high)) {
        place_add_reserve(r, chip, low, high);
        chip_range_reserve(chip, low, high, r, o.cls);
      }
      place_set_located_flag(r, 1);
    }
  }
  // Searches record i of the plan: after a failure what the search noted
  // (the shortfall, the blocker and the range last tried) is printed, a
  // blocker the plan accepts is released and the record searched once
  // more, and a record still not placed is reported. What was printed.
  std::string place_one(const record_plan &p, u32 i, search_fn search) {
    std::string name = "s" + std::to_string(i);
    place *r = record(name.c_str(), p.size, p.align, p.odd, p.page, p.type, p.flags, p.address);
    if (p.reserved) r->cls = PLACE_CLASS_RESERVED;
    testing::internal::CaptureStdout();
    for (int attempt = 0;; attempt++) {
      place_ctx ctx = place_ctx_new(r);
      if (search(entry, addr_make(p.low, 8), addr_make(p.high, 8), r, p.direction, &ctx)) break;
      std::printf("short by %llx, blocker %u, range at %llx\n",
                  static_cast<unsigned long long>(ctx.shortfall), index_of(ctx.blocker),
                  ctx.range ? static_cast<unsigned long long>(ctx.range->low.count) : ~0ull);
      if (attempt == 1 || !ctx.blocker || !p.accept) {
        locate_report_failure(&ctx, r);
        break;
      }
      place_release(ctx.blocker);
      place_set_located_flag(ctx.blocker, 0);
    }
    return testing::internal::GetCapturedStdout();
  }
  u32 index_of(const place *r) const {
    for (u32 i = 0; i < records.size(); i++)
      if (records[i] == r) return i;
    return ~0u;
  }
  // Every record and every chip's range records as text.
  std::string state() const {
    std::ostringstream out;
    for (const place *r : records) {
      out << place_name(r) << " " << int(r->located) << int(r->reported) << " k" << r->kind << " @"
          << std::hex << r->address.count << "." << r->address.bits << " n" << r->size << " m"
          << r->mapped.count;
      for (const place_range &w : r->reserves)
        out << " [" << w.chip->number << " " << w.low_count << "." << w.low_bits << " " << w.high_count << "."
            << w.high_bits << ")";
      out << std::dec << "\n";
    }
    for (const chip_entry *c : g->chips) {
      out << "chip " << c->number << ":";
      for (const chip_range *r = c->first; r; r = r->next)
        out << " " << std::hex << r->low.count << "-" << r->high.count << "/" << r->usage << "x"
            << r->occupants.size() << std::dec;
      out << "\n";
    }
    return out.str();
  }
};

class SearchGen : public ::testing::TestWithParam<int> {};

TEST_P(SearchGen, IndexedSearchPlacesAsTheWalk) {
  for (u64 seed = u64(GetParam()) * 50; seed < u64(GetParam() + 1) * 50; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    plan p = make_plan(seed);
    world indexed(p), walked(p);
    ASSERT_EQ(indexed.state(), walked.state());
    for (u32 i = 0; i < p.records.size(); i++) {
      SCOPED_TRACE("record " + std::to_string(i));
      std::string said = indexed.place_one(p.records[i], i, locate_search);
      std::string said_walking = walked.place_one(p.records[i], i, locate_walk);
      ASSERT_EQ(said, said_walking);
      ASSERT_EQ(indexed.state(), walked.state());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchGen, ::testing::Range(0, 8));

}  // namespace
