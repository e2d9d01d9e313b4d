// Target descriptor and the TriCore set-up.
//   target-1.*: addressing-mode tables
//   target-2.*: target options and the usage line
//   target-3.*: empty slots give the core's default
//   target-4.*: -map_to_qd after value assignment
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "description/qor_model.h"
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

void set_up_target() {
  if (!tgt.tdesc) {
    target_desc_new();
    target_init();
  }
}

TEST(Target, SetUpWritesTheSettings) {
  set_up_target();
  options.out_format_index = options.gen_external_part = 0;
  fmt.ieee_o_option = 1;  // the option's own default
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
TEST(Target, SetUpWritesTheMapSettings) {
  set_up_target();
  map_reset();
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
  map_reset();
}

TEST(Target, AddressingModeTables) {
  set_up_target();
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

  amode_map_free();
  EXPECT_EQ(amode_map_get(1, 8), 8u);  // no table: b itself
  amode_map_set(1, 8, 1);
  EXPECT_EQ(amode_map_get(1, 8), 1u);
}

TEST(Target, OptionsAndUsage) {
  set_up_target();
  struct option_case {
    const char *word;
    int taken, wae, map_to_qd;
  };
  const option_case cases[] = {
      {"-x", 0, 0, 0},   {"-wae", 0, 0, 0}, {"-WAE", 1, 1, 0},
      {"-map_to_qd", 1, 1, 1}, {"a.out", 0, 1, 1}, {"-WAEx", 0, 1, 1},
  };
  tgt.tgt_warnings_as_errors = tgt.tgt_map_to_qd = 0;
  for (const option_case &c : cases) {
    EXPECT_EQ(tgt_take_option(c.word), c.taken) << c.word;
    EXPECT_EQ(tgt.tgt_warnings_as_errors, c.wae) << c.word;
    EXPECT_EQ(tgt.tgt_map_to_qd, c.map_to_qd) << c.word;
  }
  tgt.tgt_warnings_as_errors = tgt.tgt_map_to_qd = 0;

  FILE *f = tmpfile();
  EXPECT_EQ(tgt_usage_lines(f), 1);
  rewind(f);
  char buf[200] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, n),
            "\n       -WAE             treat all warnings as if an error has occured\n\n");
}

int slot_calls = 0;
void count_call() { slot_calls++; }
uint16_t fixed_align() { return 9; }

TEST(Target, EmptySlotsGiveTheDefault) {
  set_up_target();
  target_desc saved = *tgt.tdesc;
  *tgt.tdesc = {};
  int accepted = 5;
  EXPECT_EQ(tgt_check_processor("TRI", "TRICORE", &accepted), 0);
  EXPECT_EQ(accepted, 5);
  EXPECT_EQ(tgt_usage_lines(stdout), 0);
  EXPECT_EQ(tgt_take_option("-WAE"), 0);
  EXPECT_EQ(tgt_linker_label(nullptr), 0);
  EXPECT_EQ(tgt_load_reloc(nullptr, nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(tgt_srec_all_spaces(), 0);
  tgt_before_pass1();
  tgt_after_locate();
  tgt_after_values();

  struct align_case {
    uint16_t maus, exponent;
  };
  const align_case aligns[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {0x8000, 15}};
  for (const align_case &c : aligns) EXPECT_EQ(tgt_special_align(c.maus), c.exponent) << c.maus;

  tgt.tdesc->after_locate = count_call;
  tgt.tdesc->special_align = fixed_align;
  tgt.tdesc->srec_all_spaces = 1;
  tgt_after_locate();
  EXPECT_EQ(slot_calls, 1);
  EXPECT_EQ(tgt_special_align(4), 9);
  EXPECT_EQ(tgt_srec_all_spaces(), 1);
  *tgt.tdesc = saved;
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

TEST(Target, MapToQdScalesPublicValues) {
  set_up_target();
  i3e_mufom_init(sizeof(MUFOM), nullptr, 0, nullptr, nullptr);
  MUFOM *scaled = public_symbol(3, 0x183, 10);    // 24-bit MAUs in mode 3
  MUFOM *kept = public_symbol(4, 0x8F, 10);       // 8-bit MAUs: unchanged
  MUFOM *far = public_symbol(2000, 0x202, 7);     // a second page
  tgt.tdesc->after_values = target_map_symbols;

  tgt.tgt_map_to_qd = 0;
  tgt_after_values();
  EXPECT_EQ(scaled->attr2, 0x183u);

  tgt.tgt_map_to_qd = 1;
  tgt_after_values();
  tgt.tgt_map_to_qd = 0;
  EXPECT_EQ(value_of(scaled), 30u);
  EXPECT_EQ(scaled->attr2, 0x81u);
  EXPECT_EQ(value_of(kept), 10u);
  EXPECT_EQ(kept->attr2, 0x8Fu);
  EXPECT_EQ(value_of(far), 28u);
  EXPECT_EQ(far->attr2, 0x81u);
  // The symbols go with the test: a later one may size the records otherwise.
  i3e_var_release_all([](MUFOM *m) {
    i3e_expr_free(m->user);
    m->user = nullptr;
  });
}

}  // namespace
