// The TriCore set-up (the descriptor and its tables themselves: tests/run/tgt_test).
//   target-1.*: the addressing-mode tables it fills
//   target-2.*: target options and the usage line
//   target-4.*: -map_to_qd after value assignment
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "description/qor_model.h"
#include "driver/run_reset.h"
#include "driver/target.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "output/elf.h"
#include "output/fmt.h"
#include "output/map.h"
#include "run/options.h"
#include "run/tgt.h"
#include "support/strbuf.h"

namespace {

// A fresh run with the descriptor; each test runs the set-up itself.
class Target : public ::testing::Test {
 protected:
  void SetUp() override {
    run_reset();
    target_desc_new();
  }
  void TearDown() override { run_reset(); }
};

TEST_F(Target, SetUpWritesTheSettings) {
  elf_set_target(0, 0);
  target_init();
  EXPECT_EQ(options.out_format_index, 1);
  EXPECT_EQ(options.gen_external_part, 1);
  EXPECT_EQ(fmt.ieee_o_option, 0u);
  EXPECT_EQ(elf.elf_machine, 44u);
  EXPECT_EQ(elf.dwarf_stack_register, 26u);
  EXPECT_STREQ(qor_model.qor_start_label, "__START");
}

// The map: columns 2, 4, 5, 6, 7, 3 sorted on 4, four titles of its own and
// no process table; the other titles and parts as they start.
TEST_F(Target, SetUpWritesTheMapSettings) {
  target_init();
  ASSERT_NE(map.map_column_order, nullptr);
  EXPECT_EQ(std::string(map.map_column_order->begin, map.map_column_order->end), std::string("\2\4\5\6\7\3"));
  EXPECT_EQ(map.map_sort_key, 4u);
  const char *want[MAP_COLUMNS] = {"", "Pid #", "Section", "Offset", "Address", "Size", "Type", "Area"};
  for (uint32_t code = 0; code < MAP_COLUMNS; code++) EXPECT_STREQ(map_column_title(code), want[code]) << code;
  const map_settings_rec *st = map_get_settings();
  EXPECT_EQ(st->process_table, 0u);
  EXPECT_EQ(st->cluster_part, 1u);
  EXPECT_EQ(st->loadmod_part, 1u);
}

// Modes 8 and 9 are marked and go to mode 1 in sections of modes 1 to 3.
TEST_F(Target, SetUpFillsTheAddressingModeTables) {
  target_init();
  for (uint32_t mode = 1; mode <= 3; mode++) {
    EXPECT_EQ(amode_map_get(mode, 8), 1u) << "target-1.1 mode 8 in mode " << mode;
    EXPECT_EQ(amode_map_get(mode, 9), 1u) << "target-1.2 mode 9 in mode " << mode;
    EXPECT_EQ(amode_map_get(mode, 5), 5u) << "target-1.3 unset entry in mode " << mode;
  }
  EXPECT_EQ(amode_map_get(0, 8), 8u);  // target-1.4 section mode 0
  EXPECT_EQ(amode_flag_get(8), 1);
  EXPECT_EQ(amode_flag_get(9), 1);
  EXPECT_EQ(amode_flag_get(7), 0);
}

TEST_F(Target, OptionsAndUsage) {
  target_init();
  struct option_case {
    const char *word;
    int taken, wae, map_to_qd;
  };
  const option_case cases[] = {
      {"-x", 0, 0, 0},   {"-wae", 0, 0, 0}, {"-WAE", 1, 1, 0},
      {"-map_to_qd", 1, 1, 1}, {"a.out", 0, 1, 1}, {"-WAEx", 0, 1, 1},
  };
  for (const option_case &c : cases) {
    EXPECT_EQ(tgt_take_option(c.word), c.taken) << c.word;
    EXPECT_EQ(tgt.tgt_warnings_as_errors, c.wae) << c.word;
    EXPECT_EQ(tgt.tgt_map_to_qd, c.map_to_qd) << c.word;
  }

  FILE *f = tmpfile();
  EXPECT_EQ(tgt_usage_lines(f), 1);
  rewind(f);
  char buf[200] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n),
            "\n       -WAE             treat all warnings as if an error has occured\n\n");
}

// A public symbol at I<index> with the given second attribute word and value.
MUFOM *public_symbol(u32 index, u32 attr2, u32 value) {
  MUFOM *m = i3e_mufom_alloc();
  m->attr2 = attr2;
  i3e_exp_push_ulong(value);
  m->user = i3e_exp_pop();
  EXPECT_EQ(i3e_var_set_slot('I', index, m), 0);
  return m;
}

u32 value_of(MUFOM *m) {
  EXPR *e = i3e_expr_copy(m->user);
  EXPECT_EQ(i3e_expr_fold(e, nullptr, nullptr), 0);
  u32 v = i3e_num_get_ulong(&e->num);
  i3e_expr_free(e);
  return v;
}

TEST_F(Target, MapToQdScalesPublicValues) {
  target_init();
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
  MUFOM *scaled = public_symbol(3, 0x183, 10);    // 24-bit MAUs in mode 3
  MUFOM *kept = public_symbol(4, 0x8F, 10);       // 8-bit MAUs: unchanged
  MUFOM *far = public_symbol(2000, 0x202, 7);     // a second page

  tgt_after_values();                             // without -map_to_qd
  EXPECT_EQ(scaled->attr2, 0x183u);

  EXPECT_EQ(tgt_take_option("-map_to_qd"), 1);
  tgt_after_values();
  EXPECT_EQ(value_of(scaled), 30u);
  EXPECT_EQ(scaled->attr2, 0x81u);
  EXPECT_EQ(value_of(kept), 10u);
  EXPECT_EQ(kept->attr2, 0x8Fu);
  EXPECT_EQ(value_of(far), 28u);
  EXPECT_EQ(far->attr2, 0x81u);
}

}  // namespace
