/*
 * The output-format table and the formats' sub-option handlers. A handler
 * reads its text one character at a time: a letter it does not take is
 * reported with the rest of the text and the walk goes on with the next
 * character. The number after b or S is read in the forms of "%i"; the walk
 * then skips its decimal digits and, when an x follows them, the x and its
 * hexadecimal digits. Every handler leaves run.out_record_size non-zero, which
 * tells the option reader that a format is configured.
 */
#include "output/fmt.h"

#include <cctype>
#include <cstdlib>

#include "output/fmt_writers.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "support/alloc.h"

constexpr int32_t QUOB_RECORD_SIZE = 1024;
constexpr int32_t IEEE_RECORD_MAX = 127;     // LD records of at most 127 bytes
constexpr int32_t IEEE_RECORD_DEFAULT = 124;
constexpr int32_t TEXT_RECORD_DEFAULT = 32;  // S records and Intel hex
constexpr int32_t ELF_RECORD_SIZE = 4048;

fmt_state fmt;

static const char *fmt_quob_name() { return "QUOB 695"; }
static const char *fmt_ieee_name() { return "IEEE 695"; }
static const char *fmt_srec_name() { return "Motorola S records"; }
static const char *fmt_ihex_name() { return "Intel hex"; }
static const char *fmt_elf_name() { return "ELF/DWARF"; }

const char *fmt_quob_mode() { return "wb"; }
const char *fmt_ieee_mode() { return "wb"; }
const char *fmt_srec_mode() { return "w"; }
const char *fmt_ihex_mode() { return "w"; }
const char *fmt_elf_mode() { return "wb"; }

// S records and Intel hex have no debug part to write.
static void fmt_no_module() {}

/* ---- The walk over a sub-option text ---- */

// rest: the text from the letter the format does not take.
static void ignore_sub_option(const char *rest, const char *format) {
  msg_print(MSG_W121, rest, format);
}

// The value of one digit in base (at most 16); -1 for any other character.
static int digit_value(char c, int base) {
  unsigned char u = static_cast<unsigned char>(c);
  int value = isdigit(u) ? c - '0' : isxdigit(u) ? tolower(u) - 'a' + 10 : base;
  return value < base ? value : -1;
}

// The number at text as "%i" reads it: blanks, a sign, then "0x" and
// hexadecimal digits, a leading 0 and octal digits, or decimal digits.
// False when no number is there, and for a negative value or one beyond
// the 32-bit signed range: those cannot be read either.
static bool read_sub_number(const char *text, int32_t *value) {
  const char *p = text;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  if (digit_value(*p, base) < 0) return false;
  int64_t number = 0;
  for (int digit; (digit = digit_value(*p, base)) >= 0; p++) {
    number = number * base + digit;
    if (number > INT32_MAX) return false;
  }
  if (negative && number != 0) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// The last character of a number sub-option whose letter is at letter.
static const char *skip_sub_number(const char *letter) {
  const char *p = letter + 1;
  while (isdigit(static_cast<unsigned char>(*p))) p++;
  if (*p == 'x' || *p == 'X') {
    p++;
    while (isxdigit(static_cast<unsigned char>(*p))) p++;
  }
  return p - 1;
}

// b<n>: data bytes per record; a number that cannot be read changes nothing.
static const char *read_record_size(const char *letter) {
  int32_t size;
  if (read_sub_number(letter + 1, &size)) run.out_record_size = size;
  return skip_sub_number(letter);
}

/* ---- The handlers ---- */

static void fmt_quob_options(const char *text) {
  run_set_space_mask(1);
  for (const char *p = text; *p; p++) ignore_sub_option(p, fmt_quob_name());
  if (run.out_record_size == 0) run.out_record_size = QUOB_RECORD_SIZE;
}

static void fmt_ieee_options(const char *text) {
  run_set_space_mask(1);
  for (const char *p = text; *p; p++) {
    switch (*p) {
      case 'b': p = read_record_size(p); break;
      case 'o': fmt.ieee_o_option = !fmt.ieee_o_option; break;
      default: ignore_sub_option(p, fmt_ieee_name()); break;
    }
  }
  if (run.out_record_size > IEEE_RECORD_MAX) {
    msg_print(MSG_W100, fmt_ieee_name(), IEEE_RECORD_MAX);
    run.out_record_size = IEEE_RECORD_MAX;
  }
  if (run.out_record_size == 0) run.out_record_size = IEEE_RECORD_DEFAULT;
  free(fmt.ieee_ld_buffer);  // a handler runs once a run; tests call it again
  fmt.ieee_ld_buffer = static_cast<uint8_t *>(alloc_bytes(static_cast<size_t>(run.out_record_size)));
  fmt.ieee_ld_fill = fmt.ieee_ld_buffer;
}

static void fmt_srec_options(const char *text) {
  if (tgt_srec_all_spaces()) run_set_space_mask(1);
  run.out_default_name = "a.sre";
  for (const char *p = text; *p; p++) {
    switch (*p) {
      case 'S': {  // addresses of n + 1 bytes
        int32_t n;
        if (read_sub_number(p + 1, &n) && n < INT32_MAX)
          fmt.srec_addr_bytes = n + 1;
        else
          ignore_sub_option(p + 1, fmt_srec_name());
        p = skip_sub_number(p);
        break;
      }
      case 'a': fmt.srec_sorted = 1; break;
      case 'u': fmt.srec_sorted = 0; break;
      case 'b': p = read_record_size(p); break;
      case 'c':
        fmt.srec_chip_mode = tgt_srec_all_spaces() ? 2 : 1;
        run_set_space_mask(1);
        break;
      default: ignore_sub_option(p, fmt_srec_name()); break;
    }
  }
  if (run.out_record_size == 0) run.out_record_size = TEXT_RECORD_DEFAULT;
}

static void fmt_ihex_options(const char *text) {
  if (tgt_ihex_all_spaces()) run_set_space_mask(1);
  run.out_default_name = "a.hex";
  fmt.ihex_start_record = 0;
  for (const char *p = text; *p; p++) {
    switch (*p) {
      case 'a': fmt.ihex_sorted = 1; break;
      case 'u': fmt.ihex_sorted = 0; break;
      case 'b': p = read_record_size(p); break;
      case 'c':
        fmt.ihex_chip_mode = tgt_ihex_all_spaces() ? 2 : 1;
        run_set_space_mask(1);
        break;
      case 's': fmt.ihex_start_record = 1; break;
      default: ignore_sub_option(p, fmt_ihex_name()); break;
    }
  }
  if (fmt.ihex_start_record && fmt.ihex_chip_mode) {
    msg_print(MSG_W145);
    fmt.ihex_start_record = 0;
  }
  if (run.out_record_size == 0) run.out_record_size = TEXT_RECORD_DEFAULT;
}

static void fmt_elf_options(const char *text) {
  run_set_space_mask(1);
  run.out_default_name = "a.elf";
  for (const char *p = text; *p; p++) ignore_sub_option(p, fmt_elf_name());
  run.out_record_size = ELF_RECORD_SIZE;
}

void fmt_set_ieee_o_option(uint32_t on) { fmt.ieee_o_option = on; }

void fmt_reset() {
  free(fmt.ieee_ld_buffer);
  fmt = {};
}

const out_format out_format_table[OUT_FORMAT_COLUMNS] = {
    {.name = fmt_quob_name, .options = fmt_quob_options, .mode = fmt_quob_mode,
     .begin = fmt_quob_begin, .module = fmt_quob_write_module, .data = fmt_quob_write_data,
     .end = fmt_quob_end, .keeps_byte_order = true},
    {.name = fmt_ieee_name, .options = fmt_ieee_options, .mode = fmt_ieee_mode,
     .begin = fmt_ieee_begin, .module = fmt_ieee_write_module, .data = fmt_ieee_write_data,
     .end = fmt_ieee_end},
    {.name = fmt_srec_name, .options = fmt_srec_options, .mode = fmt_srec_mode,
     .begin = fmt_srec_begin, .module = fmt_no_module, .data = fmt_srec_write_data,
     .end = fmt_srec_end},
    {.name = fmt_ihex_name, .options = fmt_ihex_options, .mode = fmt_ihex_mode,
     .begin = fmt_ihex_begin, .module = fmt_no_module, .data = fmt_ihex_write_data,
     .end = fmt_ihex_end},
    {.name = fmt_elf_name, .options = fmt_elf_options, .mode = fmt_elf_mode,
     .begin = fmt_elf_begin, .module = fmt_elf_write_module, .data = fmt_elf_write_data,
     .end = fmt_elf_end},
    {},
};
