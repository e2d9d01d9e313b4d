/*
 * Absolute module writer. One module per run: the header holds eight part
 * pointers written as placeholders, each part records its own offset as it
 * begins, and patching writes the final values in place. Every byte and every
 * file position goes through the emitter's hooks, so a writer may redirect
 * them. Two dialects: QUOB 695 (comment records, extended section letters,
 * full-width numbers) and IEEE 695 (attribute records).
 */
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_write.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "support/product.h"
#include "ieee695/i3e_var.h"
#include "support/alloc.h"

// The writer's checks are reported under the name of the emitter module it
// belongs to.
#define I3E_FILE "i3e_emlw"

namespace {

// Module-wide values that i3e_module_init sets and the record writers read. Each text field is a
// heap copy; replace_text and i3e_write_reset free it.
struct module_settings {
  char *processor = nullptr;
  char *module = nullptr;
  i16 mau_bits = 8;
  i16 maus_per_address = 1;
  int order_code = 0;          // i3e_letter_code(letter)
  char *command_line = nullptr;
  char *host = nullptr;        // host text of the environment part
  bool qualification = false;  // fixed date, tool text without build text
};

struct letter_bit {  // one section-type letter written from a flag bit
  u8 word;           // type_flags1, 2 or 3
  u16 mask;
  char letter;
  // When set, the letter is left out in IEEE 695 mode.
  bool quob_only;
};

// Module date of qualification runs: 1952-09-15 10:15:00.
constexpr int QUAL_DATE[6] = {1952, 9, 15, 10, 15, 0};
// Indexed by i3e_all1.i3e_object_format. A value outside 0..4 falls back to "Unknown", but only in
// the QUOB comment.
constexpr const char *OBJECT_FORMAT_NAMES[] = {"Unknown", "Absolute", "Relocatable", "Loadable", "Library"};

// The letters before the alignment, in writing order (A is followed by S in IEEE 695).
constexpr letter_bit LETTERS_BEFORE_ALIGN[] = {
    {1, 0x01, 'W', true},  {1, 0x02, 'R', true},  {1, 0x04, 'X', true},  {1, 0x10, 'A', false},
    {1, 0x20, 'G', true},  {1, 0x40, 'B', true},  {1, 0x80, 'I', true},  {1, 0x100, 'F', true},
    {1, 0x200, 'J', true}, {1, 0x400, 'D', true},
};
// The letters after the alignment.
constexpr letter_bit LETTERS_AFTER_ALIGN[] = {
    {2, 0x40, 'Q', true},  {2, 0x01, 'E', true},  {2, 0x02, 'M', true}, {2, 0x04, 'U', true},
    {2, 0x08, 'C', true},  {2, 0x10, 'S', false}, {2, 0x20, 'O', false}, {3, 0x01, 'N', true},
    {3, 0x02, 'P', true},
};

// When this bit is set and the alignment is 0, emit_section_type stores 1 in the section, so QUOB
// writes Z for it.
constexpr u16 TYPE1_ALIGNED = 0x08;   // Z, or Y1
constexpr u16 TYPE1_A = 0x10;
constexpr u16 TYPE1_J = 0x200;
constexpr u16 TYPE2_O = 0x20;
// i3e_ati_kind tests this bit before ATI_KIND_19, so a variable with both bits is kind 16.
constexpr u16 ATI_KIND_16 = 0x10;     // in attr_flags
constexpr u16 ATI_KIND_19 = 0x20;

// There is one instance, `st`, which i3e_write_reset returns to these defaults.
struct i3e_write_state {
  module_settings settings;
  // i3e_add_comment appends here. i3e_write_environment writes the comments in reverse order,
  // newest first, then frees and clears them.
  std::vector<std::pair<int, char *>> comments;  // queued in part 1, newest last
  // The patch writes each pointer over its placeholder in place, so each one keeps this fixed form
  // whether it holds 0 or a real offset.
  I3E_NUMBER part_pointer[I3E_PART_COUNT] = {};   // kind 0x84, four value bytes
  // i3e_write_module_begin records here the file position of each pointer value, not of its AS
  // command.
  long part_place[I3E_PART_COUNT] = {};           // offset of each placeholder
  // Each of these four modes is only ever compared with 2, so any other value means the default
  // behaviour.
  int st_align_mode = 0;
  int st_align_prefix = 0;
  int mau_ratio_mode = 0;
  int ati_zero_mode = 0;
};

} // namespace

// Writer state for the one module being written.
static i3e_write_state st;

// Any mode value other than 1 selects the QUOB 695 dialect.
static bool ieee() { return i3e_all1.i3e_ieee_mode == 1; }

static void replace_text(char **field, const char *text) {
  free(*field);
  *field = alloc_text(text);
}

// Raw bytes through the byte hook.
static void put_bytes(const u8 *bytes, u32 n, FILE *stream) {
  // Stops at the first byte the hook rejects with a negative result; the remaining bytes are
  // dropped and the caller is not told.
  for (u32 i = 0; i < n; i++)
    if (i3e_all1.i3e_emit_hook(bytes[i], stream) < 0) return;
}

// Reads an offset back from its pointer number; used only to compare neighbouring parts before
// patching.
static u32 pointer_value(int part) { return i3e_num_get_ulong(&st.part_pointer[part]); }

static void emit_pointer(int part, FILE *stream) {
  // A value-initialized EXPR that holds only the number, so the expression emitter writes a plain
  // number.
  EXPR number{};
  number.num = st.part_pointer[part];
  i3e_emit_expr(&number, stream);
}

static void begin_part(int part, FILE *stream) {
  // Each part's writer calls this first, so its pointer is the position of its first record. A
  // part that writes nothing ends up with the same offset as the next part.
  i3e_set_part_offset(part, static_cast<u32>(i3e_tell(stream)));
}

// CO number text.
static void emit_comment(int number, const char *text, FILE *stream) {
  i3e_emit_command(I3E_TOK_CO, stream);
  i3e_emit_num32(static_cast<u32>(number), stream);
  i3e_emit_name(text, stream);
}

// AS letter index value.
static void emit_assign(int letter, u32 index, const EXPR *value, FILE *stream) {
  i3e_emit_command(I3E_TOK_AS, stream);
  i3e_emit_letter(letter, stream);
  i3e_emit_num32(index, stream);
  i3e_emit_expr(value, stream);
}

// A nameless N variable with the next N index, and its NN record; gives the index.
static u32 emit_nameless_n(FILE *stream) {
  // The new record is given the next N index. Being new, it is not yet an N variable, so the -1
  // case of i3e_var_make_n does not arise.
  MUFOM *var = i3e_mufom_new();
  u32 index = static_cast<u32>(i3e_var_make_n(var));
  i3e_emit_command(I3E_TOK_NN, stream);
  i3e_emit_num32(index, stream);
  i3e_emit_name("", stream);
  var->attr2++;  // its name record is written
  return index;
}

// AT N index 0 kind: the head of the IEEE 695 attribute records of parts 0 and 1.
static void emit_n_attribute(u32 index, u32 kind, FILE *stream) {
  i3e_emit_command(I3E_TOK_AT, stream);
  i3e_emit_letter('N', stream);
  i3e_emit_num32(index, stream);
  i3e_emit_num32(0, stream);
  i3e_emit_num32(kind, stream);
}

// The six date fields: the qualification date, or local time now.
static void module_date(int field[6]) {
  // A fixed date makes every qualification run write the same date bytes.
  if (st.settings.qualification) {
    memcpy(field, QUAL_DATE, sizeof QUAL_DATE);
    return;
  }
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  const int now_fields[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour, local.tm_min, local.tm_sec};
  memcpy(field, now_fields, sizeof now_fields);
}

// Calls fn for every variable of the letter in index order.
template <class F> static void for_each_var(int letter, F fn) {
  // Rows are indexed by the low five bits of the letter, for example 'N' (0x4E) & 31 = 14. Missing
  // pages and empty slots are skipped, so the order is page then slot.
  const MUFOM_ROW &row = i3e_low.mufom_pages[letter & 31];
  for (u32 page = 0; page < MUFOM_PAGES; page++) {
    if (row[page] == nullptr) continue;
    for (u32 slot = 0; slot < MUFOM_SLOTS; slot++)
      if (MUFOM *var = (*row[page])[slot]) fn(var);
  }
}

static const EXPR *value_of(i3e_value_fn vc, MUFOM *var) {
  // Gives null when there is no callback or no variable, so callers only need to test the result.
  return vc != nullptr && var != nullptr ? vc(var) : nullptr;
}

// Must run before i3e_write_module_begin, since the MB and AD records read these settings.
void i3e_module_init(const char *processor, const char *module, i16 mau_bits, i16 maus_per_address,
                     int order_letter, const char *command_line) {
  replace_text(&st.settings.processor, processor);
  replace_text(&st.settings.module, module);
  st.settings.mau_bits = mau_bits;
  st.settings.maus_per_address = maus_per_address;
  st.settings.order_code = i3e_letter_code(order_letter);
  replace_text(&st.settings.command_line, command_line);
  // If VRD_KORVANE is unset, the host is "WINDOWS". If it is empty or starts with a space,
  // qualification mode is on and the host is "Qual_host". Otherwise the variable's text is the
  // host.
  const char *env = getenv("VRD_KORVANE");
  st.settings.qualification = env != nullptr && (env[0] == '\0' || env[0] == ' ');
  const char *host = env == nullptr ? "WINDOWS" : st.settings.qualification ? "Qual_host" : env;
  replace_text(&st.settings.host, host);
}

void i3e_write_module_begin(FILE *stream) {
  // Clears every offset, so each placeholder below is written as 0.
  for (int part = 0; part < I3E_PART_COUNT; part++) i3e_set_part_offset(part, 0);
  i3e_emit_command(I3E_TOK_MB, stream);
  i3e_emit_name(st.settings.processor, stream);
  i3e_emit_name(st.settings.module, stream);
  i3e_emit_command(I3E_TOK_AD, stream);
  i3e_emit_num16(static_cast<u32>(st.settings.mau_bits), stream);
  i3e_emit_num16(static_cast<u32>(st.settings.maus_per_address), stream);
  i3e_emit_letter(st.settings.order_code, stream);
  // For each part, writes AS W with the part number followed by its pointer placeholder.
  for (int part = 0; part < I3E_PART_COUNT; part++) {
    i3e_emit_command(I3E_TOK_AS, stream);
    i3e_emit_letter('W', stream);
    i3e_emit_num32(static_cast<u32>(part), stream);
    // Taken before the pointer is emitted, so the patch can rewrite exactly the number's bytes.
    st.part_place[part] = i3e_tell(stream);
    emit_pointer(part, stream);
  }
}

void i3e_write_ad_extension(FILE *stream) {
  begin_part(0, stream);
  int format = i3e_all1.i3e_object_format;
  // IEEE mode below writes the raw format number, even when it is out of range.
  const char *format_name = format >= 0 && format <= 4 ? OBJECT_FORMAT_NAMES[format] : OBJECT_FORMAT_NAMES[0];
  if (!ieee()) {
    char text[64];
    // The version is fixed at 1.1. Comment numbers 37 and 38 are the same numbers as the IEEE
    // attribute kinds written below.
    snprintf(text, sizeof text, "Object version: %d.%d", 1, 1);
    emit_comment(37, text, stream);
    snprintf(text, sizeof text, "Object format: %s", format_name);
    emit_comment(38, text, stream);
    return;
  }
  // IEEE: a nameless N variable carries attribute 37 with the two numbers 1 and 1, and attribute
  // 38 with the format.
  u32 n = emit_nameless_n(stream);
  emit_n_attribute(n, 37, stream);
  i3e_emit_num32(1, stream);
  i3e_emit_num32(1, stream);
  emit_n_attribute(n, 38, stream);
  i3e_emit_num32(static_cast<u32>(format), stream);
}

void i3e_write_environment(FILE *stream) {
  begin_part(1, stream);
  int date[6];
  module_date(date);
  // IEEE writes only the date, as attribute 50. The command line, host, tool text and queued
  // comments are QUOB only, and in this mode the queue is left for i3e_write_reset to free.
  if (ieee()) {
    u32 n = emit_nameless_n(stream);
    emit_n_attribute(n, 50, stream);
    for (int field : date) i3e_emit_num16(static_cast<u32>(field), stream);
    return;
  }
  i3e_emit_command(I3E_TOK_DATE, stream);
  for (int field : date) i3e_emit_num16(static_cast<u32>(field), stream);
  // Comment 51 is written only when a command line was given.
  if (st.settings.command_line != nullptr) emit_comment(51, st.settings.command_line, stream);
  emit_comment(53, st.settings.host, stream);
  std::string tool = product_name;
  // Without the build text, the tool comment stays the same from build to build in qualification
  // runs.
  if (!st.settings.qualification) tool = tool + " (" + build_text + ")";
  emit_comment(54, tool.c_str(), stream);
  // Reverse iteration writes the newest comment first. Freeing each text and clearing the vector
  // means a second call writes no comments.
  for (auto it = st.comments.rbegin(); it != st.comments.rend(); ++it) {
    emit_comment(it->first, it->second, stream);
    free(it->second);
  }
  st.comments.clear();
}

static u16 type_word(const I3E_SECTION *sect, int word) {
  // Any word other than 1 or 2 reads type_flags3.
  return word == 1 ? sect->type_flags1 : word == 2 ? sect->type_flags2 : sect->type_flags3;
}

template <size_t N>
static void emit_type_letters(const I3E_SECTION *sect, const letter_bit (&letters)[N], FILE *stream) {
  for (const letter_bit &l : letters) {
    // A letter is written when its bit is set, except that QUOB-only letters are skipped in IEEE
    // mode.
    if ((type_word(sect, l.word) & l.mask) == 0 || (l.quob_only && ieee())) continue;
    i3e_emit_letter(l.letter, stream);
    // In IEEE mode, A is written as the pair A S.
    if (l.word == 1 && l.mask == TYPE1_A && ieee()) i3e_emit_letter('S', stream);
  }
}

// ST index letters name [alignment].
static void emit_section_type(I3E_SECTION *sect, FILE *stream) {
  i3e_emit_command(I3E_TOK_ST, stream);
  i3e_emit_num32(sect->index, stream);
  // An aligned section with no alignment is treated as alignment 1. This writes into the section
  // itself, so it persists after this call.
  if ((sect->type_flags1 & TYPE1_ALIGNED) != 0 && sect->alignment == 0) sect->alignment = 1;
  emit_type_letters(sect, LETTERS_BEFORE_ALIGN, stream);
  // QUOB puts the alignment among the letters: 1 becomes Z, and for example 4 becomes Y 4. IEEE
  // writes the alignment after the name instead.
  if (!ieee() && sect->alignment == 1) {
    i3e_emit_letter('Z', stream);
  } else if (!ieee() && sect->alignment != 0) {
    i3e_emit_letter('Y', stream);
    i3e_emit_num32(sect->alignment, stream);
  }
  emit_type_letters(sect, LETTERS_AFTER_ALIGN, stream);
  // A name starting with a space is written empty unless the O or J flag is set. For example, "
  // data" with neither flag set becomes "".
  bool blank_name = sect->name != nullptr && sect->name[0] == ' ' &&
                    (sect->type_flags2 & TYPE2_O) == 0 && (sect->type_flags1 & TYPE1_J) == 0;
  i3e_emit_name(sect->name == nullptr || blank_name ? "" : sect->name, stream);
  // Mode 2 suppresses the IEEE alignment value. Prefix mode 2 puts AS M with the section index
  // before it.
  if (ieee() && sect->alignment != 0 && st.st_align_mode != 2) {
    if (st.st_align_prefix == 2) {
      i3e_emit_command(I3E_TOK_AS, stream);
      i3e_emit_letter('M', stream);
      i3e_emit_num32(sect->index, stream);
    }
    i3e_emit_num32(sect->alignment, stream);
  }
}

// The section's own MAU size, when it differs from the module's.
static void emit_section_mau(const I3E_SECTION *sect, FILE *stream) {
  // Example: with an 8-bit module and a 16-bit section, QUOB writes MAU index 16. IEEE writes
  // nothing here because 8 % 16 != 0. With a 16-bit module and an 8-bit section, IEEE in ratio
  // mode 2 writes AS F index 2.
  u16 bits = sect->mau_bits;
  u16 module_bits = static_cast<u16>(st.settings.mau_bits);
  if (bits == 0 || bits == module_bits) return;
  if (!ieee()) {
    i3e_emit_command(I3E_TOK_MAU, stream);
    i3e_emit_num32(sect->index, stream);
    i3e_emit_num32(bits, stream);
  } else if (st.mau_ratio_mode == 2 && module_bits % bits == 0) {
    i3e_emit_command(I3E_TOK_AS, stream);
    i3e_emit_letter('F', stream);
    i3e_emit_num32(sect->index, stream);
    i3e_emit_num32(module_bits / bits, stream);
  }
}

static void emit_section_alignment(const I3E_SECTION *sect, FILE *stream) {
  // A boundary of 1 with no page size needs no record. A boundary of 0 is written as 1.
  if (sect->boundary == 1 && sect->page_size == 0) return;
  // QUOB only. With no page size, a 0 holds its place so that sa_extra stays third: boundary 4,
  // page 0, extra 2 gives SA index 4 0 2.
  bool extra = !ieee() && sect->sa_extra != 0;
  i3e_emit_command(I3E_TOK_SA, stream);
  i3e_emit_num32(sect->index, stream);
  i3e_emit_num32(sect->boundary == 0 ? 1 : sect->boundary, stream);
  if (sect->page_size != 0)
    i3e_emit_num32(sect->page_size, stream);
  else if (extra)
    i3e_emit_num32(0, stream);
  if (extra) i3e_emit_num32(sect->sa_extra, stream);
}

// AS of a section variable; a variable without a value has no record.
static void emit_section_variable(int letter, u32 index, i3e_value_fn vc, FILE *stream) {
  // The L and S variables of a section share the section's index.
  MUFOM *var = i3e_var_lookup(i3e_low.mufom_pages, letter, index);
  const EXPR *value = value_of(vc, var);
  if (value != nullptr) emit_assign(letter, index, value, stream);
}

// NN for one N variable whose name record is not written yet (attr2 counts
// it); never stops the walk, so every N variable of a value gets one.
static bool emit_name_once(const EXPR *ref, void *stream) {
  u16 kind = i3e_expr_kind(ref);
  // Uses the variable the reference carries, or else looks it up by the expression's kind and
  // index.
  MUFOM *var = ref->op.var != nullptr ? ref->op.var : i3e_var_lookup(i3e_low.mufom_pages, kind, ref->op.index);
  // A nonzero attr2 marks a name record as already written, so a name referenced twice is emitted
  // only once.
  if (var == nullptr || var->letter_code != i3e_letter_code('N') || var->attr2 != 0) return false;
  FILE *out = static_cast<FILE *>(stream);
  i3e_emit_command(I3E_TOK_NN, out);
  i3e_emit_num32(var->index, out);
  i3e_emit_name(var->name, out);
  var->attr2++;
  // Returning false keeps i3e_expr_find_ref walking the value.
  return false;
}

void i3e_write_sections(i3e_value_fn vc, FILE *stream) {
  // i3e_sect_count is the number of sections plus 1, so the loop covers indexes 1 to count-1;
  // empty slots and hidden sections are skipped.
  begin_part(2, stream);
  u32 count = i3e_sect_count();
  for (u32 index = 1; index < count; index++) {
    I3E_SECTION *sect = i3e_sect_get(index);
    if (sect == nullptr || (sect->type_flags3 & I3E_SECT_HIDDEN) != 0) continue;
    emit_section_type(sect, stream);
    emit_section_mau(sect, stream);
    emit_section_alignment(sect, stream);
    emit_section_variable('L', index, vc, stream);
    emit_section_variable('S', index, vc, stream);
  }
  // Each O value first gets NN records for the unnamed N variables it references, so those names
  // come before the AS O that uses them.
  for_each_var('O', [vc, stream](MUFOM *var) {
    const EXPR *value = value_of(vc, var);
    if (value == nullptr) return;
    i3e_expr_find_ref(value, emit_name_once, stream);
    emit_assign('O', var->index, value, stream);
  });
}

int i3e_ati_kind(const MUFOM *var) {
  // The kind defaults to 8 when neither flag bit is set.
  if ((var->attr_flags & ATI_KIND_16) != 0) return 16;
  if ((var->attr_flags & ATI_KIND_19) != 0) return 19;
  return 8;
}

// Writes AT letter index 0 kind. Kind 16 adds attr2, 1 and the value, or 0 when there is no value.
// Example: kind 8 with attr2 5 in mode 0 ends with 5; in zero mode 2 it ends with 0.
void i3e_write_ati(MUFOM *var, i3e_value_fn vc, FILE *stream) {
  int kind = i3e_ati_kind(var);
  i3e_emit_command(I3E_TOK_AT, stream);
  i3e_emit_letter(var->letter_code, stream);
  i3e_emit_num32(var->index, stream);
  i3e_emit_num32(0, stream);
  i3e_emit_num32(static_cast<u32>(kind), stream);
  if (kind == 16) {
    i3e_emit_num32(var->attr2, stream);
    i3e_emit_num32(1, stream);
    const EXPR *value = value_of(vc, var);
    if (value != nullptr)
      i3e_emit_expr(value, stream);
    else
      i3e_emit_num32(0, stream);
  }
  i3e_emit_num32(kind == 16 || st.ati_zero_mode == 2 ? 0 : var->attr2, stream);
}

// QUOB 695: AT letter index attr1 attr2 [flags]. The flags field is the
// sign-extended 16-bit flags without the weak bit; a weak record thus always
// carries it, as 82 and the low 16 bits of the other flags.
static void emit_quob_attribute(const MUFOM *var, FILE *stream) {
  i3e_emit_command(I3E_TOK_AT, stream);
  i3e_emit_letter(var->letter_code, stream);
  i3e_emit_num32(var->index, stream);
  // attr1 is sign-extended before being written as a 16-bit number.
  i3e_emit_num16(static_cast<u32>(static_cast<i32>(var->attr1)), stream);
  i3e_emit_num32(var->attr2, stream);
  i32 flags = static_cast<i16>(var->attr_flags) & ~static_cast<i32>(MUFOM_WEAK);
  // The flags field is written only when some flag other than the weak bit is set.
  if (flags != 0) i3e_emit_num16(static_cast<u32>(flags), stream);
}

static void emit_external(MUFOM *var, bool is_public, i3e_value_fn vc, FILE *stream) {
  i3e_emit_command(is_public ? I3E_TOK_NI : I3E_TOK_NX, stream);
  i3e_emit_num32(var->index, stream);
  i3e_emit_name(var->name, stream);
  if (ieee())
    i3e_write_ati(var, vc, stream);
  else
    emit_quob_attribute(var, stream);
  const EXPR *value = value_of(vc, var);
  // An external gets a WX record only when it is weak, carrying its value or 0. A public gets an
  // AS with its value, except an IEEE kind-16 public, whose value already went into its AT record.
  if (!is_public) {
    if ((var->attr_flags & MUFOM_WEAK) == 0) return;
    i3e_emit_command(I3E_TOK_WX, stream);
    i3e_emit_num32(var->index, stream);
    if (value != nullptr)
      i3e_emit_expr(value, stream);
    else
      i3e_emit_num32(0, stream);
  } else if (value != nullptr && !(ieee() && (var->attr_flags & ATI_KIND_16) != 0)) {
    emit_assign(var->letter_code, var->index, value, stream);
  }
}

void i3e_write_externals(i3e_value_fn vc, FILE *stream) {
  begin_part(3, stream);
  for_each_var('X', [vc, stream](MUFOM *var) { emit_external(var, false, vc, stream); });
  for_each_var('I', [vc, stream](MUFOM *var) { emit_external(var, true, vc, stream); });
}

// Parts 4 and 5 only mark their start here; their records are written by other code.
void i3e_begin_debug_part(FILE *stream) { begin_part(4, stream); }

void i3e_begin_data_part(FILE *stream) { begin_part(5, stream); }

void i3e_write_start_address(const EXPR *start, FILE *stream) {
  // The offset is recorded even without a start address, so part 6 gets its own offset.
  begin_part(6, stream);
  if (start == nullptr) return;
  i3e_emit_command(I3E_TOK_AS, stream);
  i3e_emit_letter('G', stream);
  // IEEE wraps the start expression in the LR open and close functions.
  if (ieee()) i3e_emit_function(I3E_OP_LR_OPEN, stream);
  i3e_emit_expr(start, stream);
  if (ieee()) i3e_emit_function(I3E_OP_LR_CLOSE, stream);
}

void i3e_write_module_end(FILE *stream) {
  begin_part(7, stream);
  i3e_emit_command(I3E_TOK_ME, stream);
}

void i3e_patch_part_pointers(FILE *stream) {
  // A part whose offset equals the next part's is empty and its pointer becomes 0. For example, if
  // parts 4 and 5 both start at 100, part 4's pointer is 0. The last part is never zeroed.
  for (int part = 0; part + 1 < I3E_PART_COUNT; part++)
    if (pointer_value(part) == pointer_value(part + 1)) i3e_set_part_offset(part, 0);
  long end = i3e_tell(stream);
  for (int part = 0; part < I3E_PART_COUNT; part++) {
    // A failed seek returns at once, without going back to the end position saved above.
    if (i3e_seek(stream, st.part_place[part], SEEK_SET) != 0) return;
    emit_pointer(part, stream);
  }
  i3e_seek(stream, end, SEEK_SET);
}

void i3e_set_part_offset(int part, u32 offset) {
  // Stores the offset big-endian in value[4..7]: 0x00012345 gives 00 01 23 45, and value[0..3]
  // stay 0.
  I3E_CHECK(part >= 0 && part < I3E_PART_COUNT);
  I3E_NUMBER &pointer = st.part_pointer[part];
  pointer.kind = 0x84;
  for (int i = 0; i < 8; i++) pointer.value[i] = 0;
  for (int i = 0; i < 4; i++) pointer.value[7 - i] = static_cast<u8>(offset >> (8 * i));
}

// The text is copied. It is written and freed by i3e_write_environment in QUOB mode, or freed by
// i3e_write_reset.
void i3e_add_comment(int number, const char *text) { st.comments.emplace_back(number, alloc_text(text)); }

void i3e_write_sb(u16 index, int flag, FILE *stream) {
  i3e_emit_command(I3E_TOK_SB, stream);
  i3e_emit_num32(index, stream);
  // Flag 0 writes only SB. Any other flag also writes AS P index R index.
  if (flag == 0) return;
  i3e_emit_command(I3E_TOK_AS, stream);
  i3e_emit_letter('P', stream);
  i3e_emit_num32(index, stream);
  i3e_emit_letter('R', stream);
  i3e_emit_num32(index, stream);
}

void i3e_write_lr_expr(u32 size, const EXPR *expr, FILE *stream) {
  // A size of 0 writes nothing. The size is left out when it equals maus_per_address: with
  // maus_per_address 1 and size 4, the record is LR ( expr 4 ).
  if (size == 0) return;
  i3e_emit_command(I3E_TOK_LR, stream);
  i3e_emit_function(I3E_OP_LR_OPEN, stream);
  i3e_emit_expr(expr, stream);
  if (size != static_cast<u32>(st.settings.maus_per_address)) i3e_emit_num32(size, stream);
  i3e_emit_function(I3E_OP_LR_CLOSE, stream);
}

// The first argument is ignored.
void i3e_write_lr_item(int, u32 size, const EXPR *expr, FILE *stream) { i3e_write_lr_expr(size, expr, stream); }

// Bytes of n MAUs of the module.
static u32 module_byte_count(u32 n) { return ((static_cast<u32>(st.settings.mau_bits) + 7) / 8) * n; }

// Bytes of n MAUs of a section (the module's MAU size when it has none).
static u32 section_byte_count(u16 index, u32 n) {
  const I3E_SECTION *sect = i3e_sect_get(index);
  // Uses the module's MAU size when there is no section or its mau_bits is 0.
  u32 bits = sect != nullptr && sect->mau_bits != 0 ? sect->mau_bits : static_cast<u32>(st.settings.mau_bits);
  // Packs bits rather than rounding each MAU: 3 MAUs of 12 bits give (36+7)/8 = 5 bytes, where
  // module_byte_count gives 2 × 3 = 6. The u64 keeps bits × n from overflowing.
  return static_cast<u32>((static_cast<u64>(bits) * n + 7) / 8);
}

// A record code, a byte count and the bytes; nothing for no bytes.
static void emit_data_record(int token, u32 count, const u8 *bytes, FILE *stream) {
  // With a count of 0, not even the record code is written.
  if (count == 0) return;
  i3e_emit_command(token, stream);
  i3e_emit_num32(count, stream);
  put_bytes(bytes, count, stream);
}

void i3e_write_lr_bytes(u32 n, const u8 *bytes, FILE *stream) {
  emit_data_record(I3E_TOK_LR, module_byte_count(n), bytes, stream);
}

void i3e_write_lr_bytes_sect(u16 index, u32 n, const u8 *bytes, FILE *stream) {
  emit_data_record(I3E_TOK_LR, section_byte_count(index, n), bytes, stream);
}

void i3e_write_ld_bytes(u32 n, const u8 *bytes, FILE *stream) {
  emit_data_record(I3E_TOK_LD, module_byte_count(n), bytes, stream);
}

void i3e_write_ld_bytes_sect(u16 index, u32 n, const u8 *bytes, FILE *stream) {
  emit_data_record(I3E_TOK_LD, section_byte_count(index, n), bytes, stream);
}

void i3e_write_ld_fill(u32 count, u8 byte, FILE *stream) {
  u8 copies[128];
  memset(copies, byte, sizeof copies);
  // Splits the fill into LD records of at most 128 bytes: a count of 300 gives 128, 128 and 44.
  while (count > 0) {
    u32 n = count < sizeof copies ? count : static_cast<u32>(sizeof copies);
    emit_data_record(I3E_TOK_LD, n, copies, stream);
    count -= n;
  }
}

void i3e_write_ld_fill_sect(u16 index, u32 count, u8 byte, FILE *stream) {
  // The count is in MAUs of the section and is converted to bytes first.
  i3e_write_ld_fill(section_byte_count(index, count), byte, stream);
}

void i3e_write_asp_advance(u32 n, u16 index, FILE *stream) {
  i3e_emit_command(I3E_TOK_AS, stream);
  i3e_emit_letter('P', stream);
  i3e_emit_num32(index, stream);
  i3e_emit_letter('P', stream);
  i3e_emit_num32(index, stream);
  // The operands come before the ADD function, so the value is P index plus n.
  i3e_emit_num32(n, stream);
  i3e_emit_function(I3E_OP_ADD, stream);
}

// Each of these modes takes effect only when set to 2.
void i3e_set_st_align_mode(int mode) { st.st_align_mode = mode; }
void i3e_set_st_align_prefix(int mode) { st.st_align_prefix = mode; }
void i3e_set_mau_ratio_mode(int mode) { st.mau_ratio_mode = mode; }
void i3e_set_ati_zero_mode(int mode) { st.ati_zero_mode = mode; }

void i3e_write_reset() {
  // Frees every text field and queued comment. Sections and variables are untouched.
  for (char *text : {st.settings.processor, st.settings.module, st.settings.command_line, st.settings.host})
    free(text);
  for (auto &comment : st.comments) free(comment.second);
  // Value-initialization restores every default, including 8-bit MAUs and qualification off.
  st = {};
}
