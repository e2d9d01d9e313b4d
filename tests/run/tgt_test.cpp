// Target descriptor and the addressing-mode tables.
//   target-1.*: addressing-mode tables
//   target-3.*: empty slots give the core's default
#include "run/tgt.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/run_reset.h"

namespace {

// A fresh descriptor with every slot empty; the reset frees it and the tables.
class TgtTest : public ::testing::Test {
 protected:
  // Reset comes first so the descriptor and tables left by an earlier test are freed before a new
  // descriptor with empty slots is made.
  void SetUp() override {
    run_reset();
    target_desc_new();
  }
  void TearDown() override { run_reset(); }
};

// The cases show that any lookup with no entry, or with an index outside the table, falls back to
// b; for example, a = 20 or b = 16 give 8 and 16.
TEST_F(TgtTest, AddressingModeTables) {
  EXPECT_EQ(amode_map_get(1, 8), 8u);  // no table: b itself
  EXPECT_EQ(amode_flag_get(8), 0);
  amode_map_set(1, 8, 1);
  amode_map_set(3, 9, 1);
  amode_flag_set(8);
  amode_flag_set(9);
  struct map_case {
    const char *id;
    uint32_t a, b, want;
  };
  const map_case cases[] = {
      {"target-1.1 mode 8 in mode 1", 1, 8, 1}, {"target-1.2 mode 9 in mode 3", 3, 9, 1},
      {"target-1.3 unset entry", 1, 5, 5},      {"target-1.4 section mode 0", 0, 8, 8},
      {"target-1.5 a out of range", 20, 8, 8},  {"target-1.6 b out of range", 1, 16, 16},
      {"target-1.7 negative a", 0xFFFFFFFFu, 8, 8},
  };
  for (const map_case &c : cases) EXPECT_EQ(amode_map_get(c.a, c.b), c.want) << c.id;

  amode_map_set(4, 4, 16);            // value out of range: ignored
  amode_map_set(0xFFFFFFFFu, 4, 2);   // a negative index: ignored
  amode_map_set(4, 5, 7);
  EXPECT_EQ(amode_map_get(4, 4), 4u);
  EXPECT_EQ(amode_map_get(4, 5), 7u);

  EXPECT_EQ(amode_flag_get(8), 1);
  EXPECT_EQ(amode_flag_get(9), 1);
  EXPECT_EQ(amode_flag_get(7), 0);
  EXPECT_EQ(amode_flag_get(5000), 0);

  // After the tables are freed, lookups fall back to b again, and a later set builds a fresh
  // table.
  amode_map_free();
  EXPECT_EQ(amode_map_get(1, 8), 8u);  // no table: b itself
  amode_map_set(1, 8, 1);
  EXPECT_EQ(amode_map_get(1, 8), 1u);
}

// This counter is file-scope, so it is cleared before each use rather than per test.
int slot_calls = 0;
void count_call() { slot_calls++; }
// The result 9 matches no default exponent in the cases below, so getting 9 proves the slot was
// called.
uint16_t fixed_align() { return 9; }

TEST_F(TgtTest, EmptySlotsGiveTheDefault) {
  int accepted = 5;
  // With an empty slot the check gives 0 and leaves the accepted value at 5.
  EXPECT_EQ(tgt_check_processor("TRI", "TRICORE", &accepted), 0);
  EXPECT_EQ(accepted, 5);
  EXPECT_EQ(tgt_usage_lines(stdout), 0);
  EXPECT_EQ(tgt_take_option("-WAE"), 0);
  EXPECT_EQ(tgt_linker_label(nullptr), 0);
  EXPECT_EQ(tgt_load_reloc(nullptr, nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(tgt_srec_all_spaces(), 0);
  EXPECT_EQ(tgt_bank_hook(), 0);
  tgt_before_pass1();
  tgt_after_locate();
  tgt_after_values();

  struct align_case {
    uint16_t maus, exponent;
  };
  // The default gives floor(log2(maus)) and 0 for 0 or 1; for example, 3 gives 1 and 0x8000 gives
  // 15.
  const align_case aligns[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {0x8000, 15}};
  for (const align_case &c : aligns) EXPECT_EQ(tgt_special_align(c.maus), c.exponent) << c.maus;

  slot_calls = 0;
  // Slots are filled straight on the descriptor; once bank_hook is set, tgt_bank_hook calls it and
  // returns 1.
  tgt.tdesc->after_locate = count_call;
  tgt.tdesc->special_align = fixed_align;
  tgt.tdesc->srec_all_spaces = 1;
  tgt.tdesc->bank_hook = count_call;
  tgt_after_locate();
  EXPECT_EQ(slot_calls, 1);
  EXPECT_EQ(tgt_bank_hook(), 1);
  EXPECT_EQ(slot_calls, 2);
  EXPECT_EQ(tgt_special_align(4), 9);
  EXPECT_EQ(tgt_srec_all_spaces(), 1);
}

}  // namespace
