/*
 * The target descriptor, its wrappers (each says what an empty slot gives)
 * and the addressing-mode tables.
 */
#include "run/tgt.h"

#include "support/mmi.h"
#include "support/vec.h"

constexpr uint32_t AMODE_MAP_SIDE = 16;          // modes 0 to 15 on each axis
// Marks an entry never set; amode_map_set refuses values of 16 or more, so a stored value can
// never equal it.
constexpr uint32_t AMODE_MAP_UNSET = 0xFFFFFFFFu;

tgt_state tgt;

// mmi_calloc zero-fills, so every flag word is 0 and every slot empty until target_desc_fill;
// before this call tdesc is null and every wrapper gives its empty-slot result.
void target_desc_new() {
  tgt.tdesc = static_cast<target_desc *>(mmi_calloc(sizeof(target_desc)));
}

// Dereferences tdesc without a check, so target_desc_new must have run first.
void target_desc_fill(const target_desc &target) { *tgt.tdesc = target; }

/* ---- Wrappers ---- */

int tgt_srec_all_spaces() { return tgt.tdesc && tgt.tdesc->srec_all_spaces == 1; }
int tgt_ihex_all_spaces() { return tgt.tdesc && tgt.tdesc->ihex_all_spaces == 1; }

// *accepted is written only when 1 is returned; on 0 it stays as the caller left it.
int tgt_check_processor(const char *target, const char *module, int *accepted) {
  if (!tgt.tdesc || !tgt.tdesc->check_processor) return 0;
  *accepted = tgt.tdesc->check_processor(target, module) != 0;
  return 1;
}

int tgt_usage_lines(FILE *stream) {
  if (!tgt.tdesc || !tgt.tdesc->usage_lines) return 0;
  fputc('\n', stream);
  tgt.tdesc->usage_lines(stream);
  fputc('\n', stream);
  return 1;
}

// Only an exact 1 counts as taken, so a return of 2 or -1 is treated like 0.
int tgt_take_option(const char *word) {
  return tgt.tdesc && tgt.tdesc->take_option && tgt.tdesc->take_option(word) == 1;
}

// Skips an empty slot; each hook below still tests tdesc itself, since call would dereference it
// otherwise.
static void call(tgt_void_fn fn) {
  if (fn) fn();
}

void tgt_after_options() {
  // The slot returns an int, but its result is dropped here.
  if (tgt.tdesc && tgt.tdesc->after_options) tgt.tdesc->after_options();
}
void tgt_before_pass1() { if (tgt.tdesc) call(tgt.tdesc->before_pass1); }
void tgt_before_locate() { if (tgt.tdesc) call(tgt.tdesc->before_locate); }
void tgt_after_locate() { if (tgt.tdesc) call(tgt.tdesc->after_locate); }
void tgt_after_values() { if (tgt.tdesc) call(tgt.tdesc->after_values); }
void tgt_before_pass2() { if (tgt.tdesc) call(tgt.tdesc->before_pass2); }

int tgt_linker_label(MUFOM *symbol) {
  // Any non-zero result counts as handled, unlike tgt_linker_section below, which needs exactly 1.
  return tgt.tdesc && tgt.tdesc->linker_label && tgt.tdesc->linker_label(symbol) != 0;
}

int tgt_linker_section(void *const args[5], const char *label) {
  return tgt.tdesc && tgt.tdesc->linker_section && tgt.tdesc->linker_section(args, label) == 1;
}

int tgt_linker_label_value(MUFOM *label, void *args) {
  if (!tgt.tdesc || !tgt.tdesc->linker_label_value) return 0;
  tgt.tdesc->linker_label_value(label, args);
  return 1;
}

int tgt_load_reloc(EXPR *item, EXPR *width, uint32_t sect_index, uint8_t *buffer,
                   int write_flag) {
  if (!tgt.tdesc || !tgt.tdesc->load_reloc) return 0;
  tgt.tdesc->load_reloc(item, width, sect_index, buffer, write_flag);
  return 1;
}

void tgt_elf_end(void *writer) {
  if (tgt.tdesc && tgt.tdesc->elf_end) tgt.tdesc->elf_end(writer);
}

int tgt_take_option_words(int *remaining, char ***position) {
  return tgt.tdesc && tgt.tdesc->take_option_words && tgt.tdesc->take_option_words(remaining, position) != 0;
}

void tgt_before_description() { if (tgt.tdesc) call(tgt.tdesc->before_description); }

int tgt_print_message(int position, va_list args) {
  if (!tgt.tdesc || !tgt.tdesc->print_message) return 0;
  tgt.tdesc->print_message(position, args);
  return 1;
}

// The target's function receives no argument, so maus matters only for the default, which is the
// floor of log2: 8 shifts through 8, 4, 2 to give 3; 6 gives 2; 0 or 1 give 0.
uint16_t tgt_special_align(uint16_t maus) {
  if (tgt.tdesc && tgt.tdesc->special_align) return tgt.tdesc->special_align();
  uint16_t exponent = 0;
  for (uint32_t v = maus; v > 1; v >>= 1) exponent++;
  return exponent;
}

int tgt_bank_hook() {
  if (!tgt.tdesc || !tgt.tdesc->bank_hook) return 0;
  tgt.tdesc->bank_hook();
  return 1;
}

/* ---- Addressing-mode tables ---- */

void amode_flag_set(uint32_t mode) {
  if (!tgt.amode_flags) tgt.amode_flags = vec_create(mode + 1);
  // A marked slot holds the pointer value 1, which amode_flag_get reads as marked through its
  // non-null test.
  if (tgt.amode_flags) vec_set(tgt.amode_flags, mode, reinterpret_cast<void *>(uintptr_t{1}));
}

int amode_flag_get(uint32_t mode) {
  return tgt.amode_flags && vec_get(tgt.amode_flags, mode) != nullptr;
}

void amode_map_set(uint32_t a, uint32_t b, uint32_t value) {
  // The table is made on the first accepted call, every entry set to unset. For example, set(2, 5,
  // 7) stores 7 at 2 * 16 + 5 = 37, so get(2, 5) gives 7 while get(2, 6) gives 6.
  if (a >= AMODE_MAP_SIDE || b >= AMODE_MAP_SIDE || value >= AMODE_MAP_SIDE) return;
  if (!tgt.amode_map) {
    tgt.amode_map = static_cast<uint32_t *>(
        mmi_alloc(AMODE_MAP_SIDE * AMODE_MAP_SIDE * sizeof(uint32_t)));
    if (!tgt.amode_map) return;
    for (uint32_t i = 0; i < AMODE_MAP_SIDE * AMODE_MAP_SIDE; i++) tgt.amode_map[i] = AMODE_MAP_UNSET;
  }
  tgt.amode_map[a * AMODE_MAP_SIDE + b] = value;
}

uint32_t amode_map_get(uint32_t a, uint32_t b) {
  if (a >= AMODE_MAP_SIDE || b >= AMODE_MAP_SIDE || !tgt.amode_map) return b;
  uint32_t entry = tgt.amode_map[a * AMODE_MAP_SIDE + b];
  return entry == AMODE_MAP_UNSET ? b : entry;
}

void amode_map_free() {
  if (!tgt.amode_map) return;
  // The size passed must match the one given to mmi_alloc above.
  mmi_free(tgt.amode_map, AMODE_MAP_SIDE * AMODE_MAP_SIDE * sizeof(uint32_t));
  tgt.amode_map = nullptr;
}

void tgt_reset() {
  if (tgt.tdesc) mmi_free(tgt.tdesc, sizeof(target_desc));
  vec_destroy(tgt.amode_flags);
  amode_map_free();
  // Clearing the whole state also drops the -WAE and -map_to_qd flags.
  tgt = {};
}
