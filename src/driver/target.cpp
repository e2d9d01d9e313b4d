/*
 * Target descriptor and the TriCore set-up. The core calls the target only
 * through the tgt_* wrappers; an empty slot always means the core's default,
 * which each wrapper states. The TriCore set-up fills slots 3, 4 and 9 and
 * writes the target's settings before any option is read.
 */
#include "driver/target.h"

#include <cstring>
#include <initializer_list>

#include "description/qor_model.h"
#include "driver/locator.h"
#include "driver/opt.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "output/elf.h"
#include "output/fmt.h"
#include "output/map.h"
#include "sections/qd_copytab.h"
#include "sections/qd_label.h"
#include "support/mmi.h"
#include "support/vec.h"

constexpr uint32_t AMODE_MAP_SIDE = 16;          // modes 0 to 15 on each axis
constexpr uint32_t AMODE_MAP_UNSET = 0xFFFFFFFFu;
constexpr uint16_t IEEE_OP_MULTIPLY = 0xA8;

target_desc *tdesc = nullptr;
int tgt_warnings_as_errors = 0;
int tgt_map_to_qd = 0;

static VECTOR *amode_flags = nullptr;   // slot per mode number: 1 when marked
static uint32_t *amode_map = nullptr;   // AMODE_MAP_SIDE x AMODE_MAP_SIDE entries

void target_desc_new() {
  tdesc = static_cast<target_desc *>(mmi_calloc(sizeof(target_desc)));
}

/* ---- The TriCore set-up ---- */

void target_usage(FILE *stream) {
  fputs("       -WAE             treat all warnings as if an error has occured\n", stream);
}

int target_option(const char *word) {
  if (strcmp(word, "-map_to_qd") == 0) {
    tgt_map_to_qd = 1;
    return 1;
  }
  if (strcmp(word, "-WAE") == 0) {
    tgt_warnings_as_errors = 1;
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
    i3e_exp_push_operator(IEEE_OP_MULTIPLY);
    symbol->user = i3e_exp_pop();
    i3e_expr_free(old);
  }
  symbol->attr2 = 0x81;
}

void target_map_symbols() {
  if (!tgt_map_to_qd) return;
  MUFOM_ROW &publics = mufom_pages['I' & 31];
  for (uint32_t page = 0; page < MUFOM_PAGES; page++) {
    if (!publics[page]) continue;
    for (uint32_t slot = 0; slot < MUFOM_SLOTS; slot++) {
      MUFOM *symbol = (*publics[page])[slot];
      if (symbol) map_symbol_to_qd(symbol);
    }
  }
}

void target_init() {
  out_format_index = 1;  // IEEE 695
  gen_external_part = 1;
  startup_usage_if_no_args();
  elf_set_target(44, 26);  // machine, base register of stack variables
  qor_start_label = "__START";
  // Copy-table entries of four 4-byte fields (action, destination, source,
  // length) and a 4-byte terminator, handed over as four 4-MAU items.
  copytab_fields = copytab_layout{.amode_width = 0,
                                  .mau_width = 0,
                                  .base_amode_width = 0,
                                  .action_width = 4,
                                  .dest_width = 4,
                                  .source_width = 4,
                                  .length_width = 4,
                                  .terminator_width = 4,
                                  .entry_size = 16,
                                  .text = "4444"};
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
  label_prefix = "_qd_";
  ieee_o_option = 0;
  tdesc->usage_lines = target_usage;
  tdesc->take_option = target_option;
  tdesc->after_values = target_map_symbols;
}

/* ---- Wrappers ---- */

int tgt_srec_all_spaces() { return tdesc && tdesc->srec_all_spaces == 1; }
int tgt_ihex_all_spaces() { return tdesc && tdesc->ihex_all_spaces == 1; }

int tgt_check_processor(const char *target, const char *module, int *accepted) {
  if (!tdesc || !tdesc->check_processor) return 0;
  *accepted = tdesc->check_processor(target, module) != 0;
  return 1;
}

int tgt_usage_lines(FILE *stream) {
  if (!tdesc || !tdesc->usage_lines) return 0;
  fputc('\n', stream);
  tdesc->usage_lines(stream);
  fputc('\n', stream);
  return 1;
}

int tgt_take_option(const char *word) {
  return tdesc && tdesc->take_option && tdesc->take_option(word) == 1;
}

static void call(tgt_void_fn fn) {
  if (fn) fn();
}

void tgt_after_options() {
  if (tdesc && tdesc->after_options) tdesc->after_options();
}
void tgt_before_pass1() { if (tdesc) call(tdesc->before_pass1); }
void tgt_before_locate() { if (tdesc) call(tdesc->before_locate); }
void tgt_after_locate() { if (tdesc) call(tdesc->after_locate); }
void tgt_after_values() { if (tdesc) call(tdesc->after_values); }
void tgt_before_pass2() { if (tdesc) call(tdesc->before_pass2); }

int tgt_linker_label(MUFOM *symbol) {
  return tdesc && tdesc->linker_label && tdesc->linker_label(symbol) != 0;
}

int tgt_linker_section(void *const args[5], const char *label) {
  return tdesc && tdesc->linker_section && tdesc->linker_section(args, label) == 1;
}

int tgt_linker_label_value(MUFOM *label, void *args) {
  if (!tdesc || !tdesc->linker_label_value) return 0;
  tdesc->linker_label_value(label, args);
  return 1;
}

int tgt_load_reloc(EXPR *item, EXPR *width, uint32_t sect_index, uint8_t *buffer,
                   int write_flag) {
  if (!tdesc || !tdesc->load_reloc) return 0;
  tdesc->load_reloc(item, width, sect_index, buffer, write_flag);
  return 1;
}

void tgt_elf_end(void *writer) {
  if (tdesc && tdesc->elf_end) tdesc->elf_end(writer);
}

int tgt_take_option_words(int *remaining, char ***position) {
  return tdesc && tdesc->take_option_words && tdesc->take_option_words(remaining, position) != 0;
}

void tgt_before_description() { if (tdesc) call(tdesc->before_description); }

int tgt_print_message(int position, va_list args) {
  if (!tdesc || !tdesc->print_message) return 0;
  tdesc->print_message(position, args);
  return 1;
}

uint16_t tgt_special_align(uint16_t maus_per_address) {
  if (tdesc && tdesc->special_align) return tdesc->special_align();
  uint16_t exponent = 0;
  for (uint32_t v = maus_per_address; v > 1; v >>= 1) exponent++;
  return exponent;
}

int tgt_bank_hook() {
  if (!tdesc || !tdesc->bank_hook) return 0;
  tdesc->bank_hook();
  return 1;
}

/* ---- Addressing-mode tables ---- */

void amode_flag_set(uint32_t mode) {
  if (!amode_flags) amode_flags = vec_create(mode + 1);
  if (amode_flags) vec_set(amode_flags, mode, reinterpret_cast<void *>(uintptr_t{1}));
}

int amode_flag_get(uint32_t mode) {
  return amode_flags && vec_get(amode_flags, mode) != nullptr;
}

void amode_map_set(uint32_t a, uint32_t b, uint32_t value) {
  if (a >= AMODE_MAP_SIDE || b >= AMODE_MAP_SIDE || value >= AMODE_MAP_SIDE) return;
  if (!amode_map) {
    amode_map = static_cast<uint32_t *>(
        mmi_alloc(AMODE_MAP_SIDE * AMODE_MAP_SIDE * sizeof(uint32_t)));
    if (!amode_map) return;
    for (uint32_t i = 0; i < AMODE_MAP_SIDE * AMODE_MAP_SIDE; i++) amode_map[i] = AMODE_MAP_UNSET;
  }
  amode_map[a * AMODE_MAP_SIDE + b] = value;
}

uint32_t amode_map_get(uint32_t a, uint32_t b) {
  if (a >= AMODE_MAP_SIDE || b >= AMODE_MAP_SIDE || !amode_map) return b;
  uint32_t entry = amode_map[a * AMODE_MAP_SIDE + b];
  return entry == AMODE_MAP_UNSET ? b : entry;
}

void amode_map_free() {
  if (!amode_map) return;
  mmi_free(amode_map, AMODE_MAP_SIDE * AMODE_MAP_SIDE * sizeof(uint32_t));
  amode_map = nullptr;
}
