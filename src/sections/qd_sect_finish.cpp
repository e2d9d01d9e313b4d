/*
 * Pass 2, at the end of a module's external part: the copy table is built,
 * the section variables L, R and P take the located addresses, the start
 * label is checked, the map's part of the load module is written, and the
 * linker labels and the public symbols take their values.
 */
#include <bit>
#include <cstdio>

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "run/vars.h"
#include "sections/mufom_act.h"
#include "sections/qd_copytab.h"
#include "sections/qd_group.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "sections/read_sink.h"
#include "support/check.h"
#include "support/path.h"

constexpr u16 CODE_L = i3e_letter_code('L');
constexpr const char *LOADMOD_MAP_HEADING =
    "\n\nM A P   p e r   L O A D _ M O D\n===============================\n";

namespace {

struct qd_sect_finish_state {
  bool loadmod_heading_written = false;  // once per run
};

qd_sect_finish_state st;

}  // namespace

static int floor_log2(uint32_t v) { return v ? static_cast<int>(std::bit_width(v)) - 1 : 0; }

static EXPR *number_node(const I3E_NUMBER &value) {
  EXPR *e = i3e_expr_new();
  e->num = value;
  return e;
}

// addr[0] in the section's MAUs: through the mode's own conversion for the
// modes the target marks, else scaled from the statement's address unit,
// plus the bit offset in whole MAUs.
static I3E_NUMBER located_value(const sect *s) {
  I3E_NUMBER a = s->addr[0];
  if (amode_flag_get(s->amode)) {
    qor_amode_mapping_at(&a, s->amode);
    return a;
  }
  uint32_t mau = s->mau ? s->mau : 8;
  int shift = floor_log2(qor_section_space_mau(s->descr)) - floor_log2(mau);
  i3e_num_shl(&a, &a, static_cast<i16>(shift));
  I3E_NUMBER bits = qor_num_of(static_cast<i64>(s->bit_off[0]) >> floor_log2(mau));
  i3e_num_add(&a, &a, &bits);
  return a;
}

// L of the section's index takes its located value; R and P take copies.
static void set_section_values(const sect *s) {
  auto index = static_cast<uint32_t>(s->index);
  EXPR *value = number_node(located_value(s));
  uint32_t attr2 = (s->amode & 0xFu) | (static_cast<uint32_t>(s->mau) << 4);
  for (int letter : {'L', 'R', 'P'}) {
    MUFOM *var = mufom_var_get(letter, index, nullptr);
    i3e_expr_free(var->user);
    var->user = letter == 'L' ? value : i3e_expr_copy(value);
    var->attr2 = attr2;
  }
}

// W114 when the file's start label has no value that folds to a number.
static void check_start_label() {
  MUFOM *start = files.cur_file->start_var;
  bool has_value = start && start->user;
  if (has_value) {
    mufom_fold(start->user, nullptr);
    has_value = i3e_num_is_number(i3e_expr_kind(start->user));
  }
  if (!has_value) msg_print(MSG_W114, start && start->name ? start->name : "??");
}

// Every public symbol of the module: with -M entered in the map (not names
// of the template form), and its value folded.
static void fold_publics() {
  MUFOM_ROW &publics = vars.var_table['I' & 31];
  for (uint32_t page = 0; page < MUFOM_PAGES; page++) {
    if (!publics[page]) continue;
    for (MUFOM *symbol : *publics[page]) {
      if (!symbol) continue;
      if (options.map_enabled && !name_is_template(symbol->name)) read_sink_used().map_symbol(symbol);
      if (symbol->user) mufom_fold(symbol->user, nullptr);
    }
  }
}

static void write_load_module_map() {
  if (!options.map_enabled || !run.map_stream) return;
  if (!st.loadmod_heading_written) std::fputs(LOADMOD_MAP_HEADING, run.map_stream);
  st.loadmod_heading_written = true;
  read_sink_used().map_load_module(files.cur_file);
}

void sect_locate_finish() {
  sect *table = sect_special_find(SECT_TABLE, nullptr);
  if (table) {
    sect_find_again(table->name, static_cast<uint32_t>(table->index), "");
    copytab_build(table);
  }
  for (sect *s = sect_module_list(); s; s = s->next) {
    if (s->index <= 0 || !s->descr) continue;  // unbound records stopped the run after pass 1
    sect_check_size_again(s);
    if (s->rom_copy) sect_index_map_set(static_cast<uint32_t>(s->index), sect_output_section(s->rom_copy));
    set_section_values(s);
  }
  check_start_label();
  if ((files.cur_file->flags & FILE_START_POINT) && !table) check_failed("tables != NULL", "qd_sect", __LINE__);
  EXPR *table_address = nullptr;
  I3E_NUMBER entries_address{};
  if (table) {
    table_address = mufom_expr_node(CODE_L, static_cast<uint32_t>(table->index));
    EXPR *folded = i3e_expr_copy(table_address);
    mufom_fold(folded, nullptr);
    I3E_NUMBER area = qor_num_of(static_cast<i64>(copytab_process_area(files.cur_file)));
    if (i3e_num_is_number(i3e_expr_kind(folded))) i3e_num_add(&entries_address, &folded->num, &area);
    i3e_expr_free(folded);
  }
  write_load_module_map();
  lclabel_define_all(table_address, table ? &entries_address : nullptr, nullptr);
  i3e_expr_free(table_address);
  fold_publics();
  group_table_free();
  if (options.map_enabled) read_sink_used().map_symbols();
  if (run_exit.error_count) locator_exit();
}

void qd_sect_finish_reset() { st = qd_sect_finish_state{}; }
