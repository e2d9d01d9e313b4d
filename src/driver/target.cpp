/*
 * The TriCore set-up. The core calls the target only through the tgt_*
 * wrappers (run/tgt.h); an empty slot always means the core's default. The
 * set-up fills slots 3, 4 and 9 and writes the target's settings before any
 * option is read.
 */
#include "driver/target.h"

#include <cstring>
#include <initializer_list>

#include "description/qor_model.h"
#include "driver/startup.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "output/elf.h"
#include "output/fmt.h"
#include "output/map.h"
#include "run/options.h"
#include "run/tgt.h"
#include "sections/qd_copytab.h"
#include "sections/qd_label.h"

/* ---- The TriCore set-up ---- */

void target_usage(FILE *stream) {
  fputs("       -WAE             treat all warnings as if an error has occured\n", stream);
}

int target_option(const char *word) {
  if (strcmp(word, "-map_to_qd") == 0) {
    tgt.tgt_map_to_qd = 1;
    return 1;
  }
  if (strcmp(word, "-WAE") == 0) {
    tgt.tgt_warnings_as_errors = 1;
    return 1;
  }
  return 0;
}

// A public symbol whose second attribute word names more than 8 bits per MAU
// gets its value scaled to 8-bit MAUs of addressing mode 1.
static void map_symbol_to_qd(MUFOM *symbol) {
  if ((symbol->attr2 & ~0xFu) <= 0x80) return;
  if (symbol->user) {
    EXPR *old = symbol->user;
    i3e_exp_push_copy(old);
    i3e_exp_push_ulong(symbol->attr2 >> 7);
    i3e_exp_push_operator(I3E_OP_MUL);
    symbol->user = i3e_exp_pop();
    i3e_expr_free(old);
  }
  symbol->attr2 = 0x81;
}

void target_map_symbols() {
  if (!tgt.tgt_map_to_qd) return;
  MUFOM_ROW &publics = i3e_low.mufom_pages['I' & 31];
  for (uint32_t page = 0; page < MUFOM_PAGES; page++) {
    if (!publics[page]) continue;
    for (uint32_t slot = 0; slot < MUFOM_SLOTS; slot++) {
      MUFOM *symbol = (*publics[page])[slot];
      if (symbol) map_symbol_to_qd(symbol);
    }
  }
}

// Slots 3, 4 and 9; the flag words stay 0.
static const target_desc tricore_desc = {
    .usage_lines = target_usage,
    .take_option = target_option,
    .after_values = target_map_symbols,
};

void target_init() {
  options.out_format_index = 1;  // IEEE 695
  options.gen_external_part = 1;
  startup_usage_if_no_args();
  elf_set_target(44, 26);  // machine, base register of stack variables
  qor_model.qor_start_label = "__START";
  // Copy-table entries of four 4-byte fields (action, destination, source,
  // length) and a 4-byte terminator, handed over as four 4-MAU items.
  copytab_set_layout(copytab_layout{.amode_width = 0,
                                    .mau_width = 0,
                                    .base_amode_width = 0,
                                    .action_width = 4,
                                    .dest_width = 4,
                                    .source_width = 4,
                                    .length_width = 4,
                                    .terminator_width = 4,
                                    .entry_size = 16,
                                    .text = "4444"});
  amode_flag_set(8);
  amode_flag_set(9);
  for (uint32_t section_mode = 1; section_mode <= 3; section_mode++) {
    amode_map_set(section_mode, 8, 1);
    amode_map_set(section_mode, 9, 1);
  }
  map_columns_begin();
  for (uint32_t code : {MAP_COL_SECTION, MAP_COL_VIRTUAL, MAP_COL_SIZE, MAP_COL_AMODE, MAP_COL_CHIP, MAP_COL_PHYSICAL})
    map_columns_add(code);
  map_set_sort_key(MAP_COL_VIRTUAL);
  map_set_column_title(MAP_COL_VIRTUAL, "Address");
  map_set_column_title(MAP_COL_AMODE, "Type");
  map_set_column_title(MAP_COL_CHIP, "Area");
  map_set_column_title(MAP_COL_PHYSICAL, "Offset");
  map_disable_part(0);  // no process table
  qd_label_set_prefix("_qd_");
  fmt_set_ieee_o_option(0);
  target_desc_fill(tricore_desc);
}

