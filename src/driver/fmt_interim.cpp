/*
 * Output-format table until the output writers exist: each column has its
 * name, its file mode and a handler that configures the record size, the
 * default output name and the spaces to write; sub-option letters are not
 * read yet, and the writing operations do nothing.
 */
#include "driver/fmt_interim.h"

#include "driver/phases.h"
#include "driver/target.h"

// Each format's handler sets this only while it is still 0, except the ELF handler, which always
// overwrites it; so a size set earlier survives for every other format.
int32_t out_record_size = 0;

// Every column uses these placeholders for its begin, module and end steps and its data writer;
// they take their arguments and do nothing.
static void fmt_nothing() {}
static void fmt_no_data(uint32_t, uint8_t *, uint32_t, uint32_t) {}
// Binary for the QUOB, IEEE 695 and ELF columns, text for S records and Intel hex.
static const char *fmt_binary_mode() { return "wb"; }
static const char *fmt_text_mode() { return "w"; }

static const char *fmt_quob_name() { return "QUOB 695"; }
static const char *fmt_ieee_name() { return "IEEE 695"; }
static const char *fmt_srec_name() { return "Motorola S records"; }
static const char *fmt_ihex_name() { return "Intel hex"; }
static const char *fmt_elf_name() { return "ELF/DWARF"; }

// The sub-option text is ignored; space_mask becomes 1 and the default output name is left as it
// was.
static void fmt_quob_options(const char *) {
  space_mask = 1;
  if (out_record_size == 0) out_record_size = 1024;
}

static void fmt_ieee_options(const char *) {
  space_mask = 1;
  if (out_record_size == 0) out_record_size = 124;
}

// space_mask changes only when the target asks for it; otherwise its earlier value stays.
static void fmt_srec_options(const char *) {
  if (tgt_srec_all_spaces()) space_mask = 1;
  out_default_name = "a.sre";
  if (out_record_size == 0) out_record_size = 32;
}

static void fmt_ihex_options(const char *) {
  if (tgt_ihex_all_spaces()) space_mask = 1;
  out_default_name = "a.hex";
  if (out_record_size == 0) out_record_size = 32;
}

// This handler replaces any record size already set, so a 32 left by an earlier handler becomes
// 4048.
static void fmt_elf_options(const char *) {
  space_mask = 1;
  out_default_name = "a.elf";
  out_record_size = 4048;
}

// Columns 0 to 4 come in this order; the zeroed last column has a null name, which marks the end
// of the table.
const out_format out_format_table[OUT_FORMAT_COLUMNS] = {
    {.name = fmt_quob_name, .options = fmt_quob_options, .mode = fmt_binary_mode,
     .begin = fmt_nothing, .module = fmt_nothing, .end = fmt_nothing, .data = fmt_no_data},
    {.name = fmt_ieee_name, .options = fmt_ieee_options, .mode = fmt_binary_mode,
     .begin = fmt_nothing, .module = fmt_nothing, .end = fmt_nothing, .data = fmt_no_data},
    {.name = fmt_srec_name, .options = fmt_srec_options, .mode = fmt_text_mode,
     .begin = fmt_nothing, .module = fmt_nothing, .end = fmt_nothing, .data = fmt_no_data},
    {.name = fmt_ihex_name, .options = fmt_ihex_options, .mode = fmt_text_mode,
     .begin = fmt_nothing, .module = fmt_nothing, .end = fmt_nothing, .data = fmt_no_data},
    {.name = fmt_elf_name, .options = fmt_elf_options, .mode = fmt_binary_mode,
     .begin = fmt_nothing, .module = fmt_nothing, .end = fmt_nothing, .data = fmt_no_data},
    {},
};
