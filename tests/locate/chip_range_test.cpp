/*
 * Range records of a chip.
 *   ChipRange.*      a new chip, splits and releases, the admission and usage
 *                    table, usage worked out again on release, iterator bounds
 *   ChipRangeGen.*   generated reserves and releases (random classes, windows
 *                   with bit rests): the records stay contiguous over the chip
 *                   and are those a plain list of records gets, the indexed
 *                   searches answer what the plain walks answer,
 *                   and the free-stretch searches what a scan of the records gives;
 *                   the index stays balanced and in list order, also for
 *                   windows reserved in a row from either end
 */
#include "locate/chip_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "locate/chip_range_walk.h"

namespace {

int tags[4096];  // placement records are addresses in here; never dereferenced
place *rec(int i) { return reinterpret_cast<place *>(&tags[i]); }

bitaddr at(u64 count, i32 mau = 8, i32 bits = 0) { return bitaddr{count, bits, mau}; }

struct rec_view {
  u64 low, high;
  int usage;
  bool operator==(const rec_view &) const = default;
};

std::vector<rec_view> records(const chip_entry *c) {
  std::vector<rec_view> v;
  for (const chip_range *r = c->first; r; r = r->next) v.push_back({r->low.count, r->high.count, r->usage});
  return v;
}

template <class occupant_list>
int usage_of(const occupant_list &occupants) {
  int usage = RANGE_USAGE_FREE;
  for (const chip_occupant &o : occupants)
    usage = usage == PLACE_CLASS_ABSOLUTE && o.cls == PLACE_CLASS_RESERVED ? usage : o.cls;
  return usage;
}

// Records linked both ways, contiguous from 0 to the chip's size, none empty,
// each usage the fold of its occupants.
void expect_contiguous(const chip_entry *c) {
  ASSERT_TRUE(c->first);
  EXPECT_TRUE(addr_equal(c->first->low, at(0)));
  EXPECT_TRUE(addr_equal(c->last->high, at(c->size)));
  EXPECT_EQ(c->first->prev, nullptr);
  for (const chip_range *r = c->first; r; r = r->next) {
    ASSERT_TRUE(addr_less(r->low, r->high));
    if (r->next) {
      ASSERT_TRUE(addr_equal(r->high, r->next->low));
      ASSERT_EQ(r->next->prev, r);
    } else {
      ASSERT_EQ(r, c->last);
    }
    ASSERT_EQ(r->usage, usage_of(r->occupants));
  }
}

class ChipRange : public ::testing::Test {
 protected:
  void TearDown() override { chip_entry_free(chip); }
  chip_entry *chip = chip_entry_new("ram", 8, 0x1000, MEM_KIND_WRITABLE, nullptr, 0);
};

TEST_F(ChipRange, NewChipIsOneFreeRecord) {
  EXPECT_STREQ(chip->name, "ram");
  EXPECT_EQ(records(chip), (std::vector<rec_view>{{0, 0x1000, 0}}));
  EXPECT_EQ(chip_range_first_section(chip->first), nullptr);
  free_stretch s;
  ASSERT_EQ(chip_free_stretch(chip, LOC_UPWARD, at(0), 0x1000, &s), 1);
  EXPECT_EQ(s.high.count, 0x1000u);
}

TEST_F(ChipRange, ReserveSplitsReleaseLeavesThreeFreeRecords) {
  chip_range_reserve(chip, at(0x10), at(0x20), rec(1), PLACE_CLASS_FREE);
  EXPECT_EQ(records(chip), (std::vector<rec_view>{{0, 0x10, 0}, {0x10, 0x20, 1}, {0x20, 0x1000, 0}}));
  EXPECT_EQ(chip_range_first_section(chip->first->next), rec(1));
  chip_range_release(chip, at(0x10), at(0x20), rec(1));
  EXPECT_EQ(records(chip), (std::vector<rec_view>{{0, 0x10, 0}, {0x10, 0x20, 0}, {0x20, 0x1000, 0}}));
  expect_contiguous(chip);
  // The three free records form one stretch again.
  free_stretch s;
  ASSERT_EQ(chip_free_stretch(chip, LOC_UPWARD, at(0), 0x1000, &s), 1);
  EXPECT_EQ(s.low.count, 0u);
  EXPECT_EQ(s.high.count, 0x1000u);
}

TEST_F(ChipRange, SplitRecordsCopyTheirOccupants) {
  chip_range_reserve(chip, at(0x10), at(0x30), rec(1), PLACE_CLASS_RESERVED);
  chip_range_reserve(chip, at(0x20), at(0x40), rec(2), PLACE_CLASS_RESERVED);
  EXPECT_EQ(records(chip), (std::vector<rec_view>{
                               {0, 0x10, 0}, {0x10, 0x20, 5}, {0x20, 0x30, 5}, {0x30, 0x40, 5}, {0x40, 0x1000, 0}}));
  const chip_range *r = chip->first->next;
  EXPECT_EQ(r->occupants.size(), 1u);
  EXPECT_EQ(r->next->occupants.size(), 2u);
  EXPECT_EQ(chip_range_first_section(r->next), rec(1));
  EXPECT_EQ(chip_range_first_section(r->next->next), rec(2));
  // An empty window reserves and releases nothing.
  chip_range_reserve(chip, at(0x50), at(0x50), rec(3), PLACE_CLASS_FREE);
  chip_range_release(chip, at(0x20), at(0x20), rec(1));
  EXPECT_EQ(records(chip).size(), 5u);
  EXPECT_EQ(r->next->occupants.size(), 2u);
}

// Which classes a range of each usage admits, for classes 1 to 5.
struct admission_row {
  int usage;
  const char *admits;
};
const admission_row admission[] = {
    {0, "11111"}, {1, "00000"}, {2, "00001"}, {3, "00100"}, {4, "00000"}, {5, "01001"},
};

TEST(ChipRangeTable, Admission) {
  for (const admission_row &row : admission) {
    chip_range r{at(0), at(1), u8(row.usage), 0, 8, {}, nullptr, nullptr, nullptr, nullptr};
    for (int cls = 1; cls <= 5; cls++)
      EXPECT_EQ(chip_range_accepts(&r, cls), row.admits[cls - 1] - '0') << "usage " << row.usage << " class " << cls;
  }
}

// Occupants reserved over one window in order, then some released: the usage
// after each reserve, and after the releases.
struct usage_case {
  const char *id;
  std::vector<int> classes;        // reserved in this order, as records 1, 2, ...
  std::vector<int> usage_after;    // usage after each reserve
  std::vector<int> released;       // records released afterwards
  int usage_left;
};
const usage_case usage_cases[] = {
    {"reserved over absolute stays absolute", {2, 5}, {2, 2}, {}, 2},
    {"absolute over reserved turns absolute", {5, 2}, {5, 2}, {}, 2},
    {"absolute released from under a reserved area", {2, 5}, {2, 2}, {1}, 5},
    {"reserved area released from an absolute", {2, 5}, {2, 2}, {2}, 2},
    {"absolute released from over a reserved area", {5, 2}, {5, 2}, {2}, 5},
    {"one of two reserved areas released", {5, 5}, {5, 5}, {1}, 5},
    {"two overlays, one released", {3, 3}, {3, 3}, {2}, 3},
    {"everything released", {5, 2, 5}, {5, 2, 2}, {3, 1, 2}, 0},
    {"a free section alone", {1}, {1}, {1}, 0},
};

TEST(ChipRangeTable, UsageOnReserveAndRelease) {
  for (const usage_case &c : usage_cases) {
    SCOPED_TRACE(c.id);
    chip_entry *chip = chip_entry_new("c", 8, 0x100, MEM_KIND_ANY, nullptr, 0);
    for (size_t i = 0; i < c.classes.size(); i++) {
      chip_range_reserve(chip, at(0x10), at(0x20), rec(int(i) + 1), c.classes[i]);
      EXPECT_EQ(chip->first->next->usage, c.usage_after[i]);
    }
    for (int r : c.released) chip_range_release(chip, at(0x10), at(0x20), rec(r));
    EXPECT_EQ(chip->first->next->usage, c.usage_left);
    expect_contiguous(chip);
    chip_entry_free(chip);
  }
  // Released from under a reserved area, an absolute range admits an absolute section again.
  chip_entry *chip = chip_entry_new("c", 8, 0x100, MEM_KIND_ANY, nullptr, 0);
  chip_range_reserve(chip, at(0x10), at(0x20), rec(1), PLACE_CLASS_ABSOLUTE);
  chip_range_reserve(chip, at(0x10), at(0x20), rec(2), PLACE_CLASS_RESERVED);
  EXPECT_EQ(chip_range_accepts(chip->first->next, PLACE_CLASS_ABSOLUTE), 0);
  chip_range_release(chip, at(0x10), at(0x20), rec(1));
  EXPECT_EQ(chip_range_accepts(chip->first->next, PLACE_CLASS_ABSOLUTE), 1);
  chip_entry_free(chip);
}

std::vector<u64> iterate_from(range_iter it) {
  std::vector<u64> lows;
  while (chip_range *r = range_iter_next(&it)) lows.push_back(r->low.count);
  return lows;
}

std::vector<u64> iterate(chip_entry *c, int direction, u64 low, u64 high) {
  return iterate_from(range_iter_open(c, direction, at(low), at(high)));
}

std::vector<u64> walk_iterate(chip_entry *c, int direction, u64 low, u64 high) {
  return iterate_from(walk::range_iter_open(c, direction, at(low), at(high)));
}

TEST_F(ChipRange, IteratorBounds) {
  chip_range_reserve(chip, at(0x10), at(0x20), rec(1), PLACE_CLASS_FREE);
  for (auto *iterate : {&::iterate, &walk_iterate}) {
    SCOPED_TRACE(iterate == &walk_iterate ? "plain walks" : "indexed");
    using L = std::vector<u64>;
    EXPECT_EQ(iterate(chip, LOC_UPWARD, 0x18, 0x20), (L{0x10}));
    EXPECT_EQ(iterate(chip, LOC_UPWARD, 0x10, 0x21), (L{0x10, 0x20}));
    EXPECT_EQ(iterate(chip, LOC_DOWNWARD, 0x0, 0x21), (L{0x20, 0x10, 0x0}));
    EXPECT_EQ(iterate(chip, 7, 0x0, 0x11), (L{0x10, 0x0}));  // any value but 1 goes down
    EXPECT_EQ(iterate(chip, LOC_UPWARD, 0x20, 0x20), (L{0x20}));  // at least the first
    EXPECT_EQ(iterate(chip, LOC_UPWARD, 0x30, 0x10), (L{0x20}));  // a reversed window too
    EXPECT_EQ(iterate(chip, LOC_UPWARD, 0x1000, 0x2000), (L{}));  // wholly above the chip
    EXPECT_EQ(iterate(chip, LOC_DOWNWARD, 0xFFF, 0x2000), (L{0x20}));
  }
}

// Windows reserved one after the other from the bottom up, as a run of
// sections is placed, and from the top down: each new record lands at one
// edge of the index, where its height changes all the way up.
TEST(ChipRangeEdge, IndexStaysBalancedForWindowsInARow) {
  for (int direction : {LOC_UPWARD, LOC_DOWNWARD}) {
    SCOPED_TRACE(direction);
    chip_entry *chip = chip_entry_new("row", 8, 0x400, MEM_KIND_ANY, nullptr, 0);
    for (u64 i = 0; i < 0x200; i++) {
      u64 low = direction == LOC_UPWARD ? 2 * i : 0x3FE - 2 * i;
      chip_range_reserve(chip, at(low), at(low + 1), rec(1), PLACE_CLASS_FREE);
      ASSERT_TRUE(walk::index_matches_list(chip)) << "after " << i + 1 << " windows";
    }
    EXPECT_EQ(records(chip).size(), 0x400u) << "each window and the free MAU beside it";
    chip_entry_free(chip);
  }
}

TEST(ChipRangeEdge, ChipOfSizeZero) {
  chip_entry *chip = chip_entry_new("none", 8, 0, MEM_KIND_ANY, nullptr, 0);
  EXPECT_EQ(records(chip), (std::vector<rec_view>{{0, 0, 0}}));
  chip_range_reserve(chip, at(0), at(4), rec(1), PLACE_CLASS_FREE);
  EXPECT_EQ(records(chip), (std::vector<rec_view>{{0, 0, 0}}));
  EXPECT_EQ(iterate(chip, LOC_UPWARD, 0, 4), (std::vector<u64>{}));
  EXPECT_EQ(chip_free_first(chip, LOC_UPWARD, at(0)), nullptr);
  chip_entry_free(chip);
}

// ---- generated reserves and releases ----

struct run {
  bitaddr low, high;
};

std::vector<run> free_runs(const chip_entry *c) {
  std::vector<run> runs;
  for (const chip_range *r = c->first; r; r = r->next) {
    if (r->usage != RANGE_USAGE_FREE) continue;
    if (!runs.empty() && addr_equal(runs.back().high, r->low))
      runs.back().high = r->high;
    else
      runs.push_back({r->low, r->high});
  }
  return runs;
}

// What the stretch search must answer, by a scan of the runs.
bool scan_fit(const chip_entry *c, int direction, bitaddr bound, u64 n, run *out) {
  std::vector<run> runs = free_runs(c);
  if (direction == LOC_UPWARD) {
    for (const run &r : runs) {
      if (!addr_less(bound, r.high)) continue;
      bitaddr low = addr_less(r.low, bound) ? bound : r.low;
      if (addr_sub(r.high, low).count >= n) return *out = {low, r.high}, true;
    }
  } else {
    for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
      if (!addr_less(r->low, bound)) continue;
      bitaddr high = addr_less(bound, r->high) ? bound : r->high;
      if (addr_sub(high, r->low).count >= n) return *out = {r->low, high}, true;
    }
  }
  return false;
}

const chip_range *scan_first_free(const chip_entry *c, int direction, bitaddr bound) {
  const chip_range *found = nullptr;
  for (const chip_range *r = c->first; r; r = r->next) {
    if (r->usage != RANGE_USAGE_FREE) continue;
    if (direction == LOC_UPWARD && addr_less(bound, r->high)) return r;
    if (direction != LOC_UPWARD && addr_less(r->low, bound)) found = r;
  }
  return found;
}

struct held {
  int id;
  bitaddr low, high;
};

// The records a chip must hold after its reserves and releases, kept by
// plain walks over a list of their own: a reserve splits the records at the
// window's ends and lists the occupant on every record between; a release
// takes the occupant's first listing off every record that meets the window.
struct model_chip {
  struct record {
    bitaddr low, high;
    std::vector<chip_occupant> occupants;
  };
  std::vector<record> recs;

  model_chip(i32 mau, u64 size) : recs{{at(0, mau), at(size, mau), {}}} {}
  size_t first_after(bitaddr bound) const {
    size_t i = 0;
    while (i < recs.size() && !addr_less(bound, recs[i].high)) i++;
    return i;
  }
  void split(size_t i, bitaddr where) {
    record upper = recs[i];
    upper.low = recs[i].high = where;
    recs.insert(recs.begin() + long(i) + 1, upper);
  }
  void reserve(bitaddr low, bitaddr high, place *p, int cls) {
    size_t i = first_after(low);
    if (!addr_less(low, high) || i == recs.size()) return;
    if (addr_less(recs[i].low, low)) split(i++, low);
    for (; i < recs.size() && addr_less(recs[i].low, high); i++) {
      if (addr_less(high, recs[i].high)) split(i, high);
      recs[i].occupants.push_back({p, cls});
    }
  }
  void release(bitaddr low, bitaddr high, place *p) {
    if (!addr_less(low, high)) return;
    size_t first = first_after(low);
    for (size_t i = first; i < recs.size() && (i == first || addr_less(recs[i].low, high)); i++) {
      std::vector<chip_occupant> &o = recs[i].occupants;
      auto it = std::find_if(o.begin(), o.end(), [&](const chip_occupant &x) { return x.record == p; });
      if (it != o.end()) o.erase(it);
    }
  }
  std::vector<rec_view> records() const {
    std::vector<rec_view> v;
    for (const record &r : recs) v.push_back({r.low.count, r.high.count, usage_of(r.occupants)});
    return v;
  }
};

class ChipRangeGen : public ::testing::TestWithParam<int> {};

TEST_P(ChipRangeGen, IndexedSearchesAgreeWithPlainWalks) {
  const i32 mau = GetParam() % 2 ? 16 : 8;  // in 16-bit chips windows carry bit rests
  const u64 size = 0x400;
  std::mt19937_64 rng(0x5eed + GetParam());
  auto pick = [&](u64 n) { return n ? rng() % n : 0; };
  auto random_addr = [&] { return at(pick(size + 8), mau, mau == 16 ? i32(pick(4)) * 4 : 0); };
  chip_entry *indexed = chip_entry_new("a", mau, size, MEM_KIND_ANY, nullptr, 0);
  model_chip model(mau, size);
  std::vector<held> holding;
  const int classes[] = {1, 2, 3, 5};
  int next_id = 1;
  for (int step = 0; step < 1500; step++) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (holding.empty() || pick(3) != 0) {
      bitaddr low = random_addr();
      bitaddr high = low;
      high.count += 1 + pick(pick(4) == 0 ? 0x100 : 0x10);
      int cls = classes[pick(4)];
      held h{next_id++ % 4096, low, high};
      chip_range_reserve(indexed, low, high, rec(h.id), cls);
      model.reserve(low, high, rec(h.id), cls);
      holding.push_back(h);
    } else {
      size_t k = pick(holding.size());
      held h = holding[k];
      holding.erase(holding.begin() + long(k));
      chip_range_release(indexed, h.low, h.high, rec(h.id));
      model.release(h.low, h.high, rec(h.id));
    }
    expect_contiguous(indexed);
    ASSERT_TRUE(walk::index_matches_list(indexed));
    ASSERT_EQ(records(indexed), model.records());
    for (int probe = 0; probe < 8; probe++) {
      bitaddr low = random_addr(), high = random_addr();
      int direction = int(pick(2));
      range_iter a = range_iter_open(indexed, direction, low, high);
      range_iter b = walk::range_iter_open(indexed, direction, low, high);
      ASSERT_EQ(a.first, b.first);
      ASSERT_EQ(a.last, b.last);
      ASSERT_EQ(a.cur, b.cur);
      ASSERT_EQ(chip_free_first(indexed, direction, low), scan_first_free(indexed, direction, low));
      u64 n = pick(pick(2) ? 0x40 : 0x200);
      free_stretch got;
      run want{};
      bool found = scan_fit(indexed, direction, low, n, &want);
      ASSERT_EQ(chip_free_stretch(indexed, direction, low, n, &got), found ? 1 : 0) << "n " << n;
      if (found) {
        ASSERT_TRUE(addr_equal(got.low, want.low));
        ASSERT_TRUE(addr_equal(got.high, want.high));
      }
    }
  }
  chip_entry_free(indexed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ChipRangeGen, ::testing::Range(0, 6));

}  // namespace
