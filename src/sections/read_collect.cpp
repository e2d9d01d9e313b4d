/*
 * Pass 1 of the object reader: a module is read up to the accept point
 * after its global types (a module that begins at its data part, to its
 * end). The first module fixes the processor name and the unit sizes; each
 * module makes a section record per section-type record, with the MAU,
 * alignment and odd flag its section values give, enters its symbols, and
 * has its sections bound to the description at the end of its external
 * part. The global types of a file whose debug information is passed on are
 * merged, inside the block named after that file. The data part is stepped
 * over; what only pass 2 meets is freed.
 */
#include "sections/read_collect.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/tgt.h"
#include "sections/mufom_act.h"
#include "sections/objlex.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_blocks.h"
#include "support/alloc.h"
#include "support/path.h"

constexpr i32 CO_VERSION_LEVEL = 37;

namespace {

struct read_collect_state {
  std::string target_proc_copy;       // the processor name once a module replaced it
  bool processor_e241_given = false;  // E241 comes once per run
  std::vector<u8> target_buffer;      // where the target's LR hook may write, OBJ_LR_WIDEST bytes
};

read_collect_state st;

}  // namespace

/* ---- Header and environment ---- */

static bool processor_accepted(const char *module) {
  int accepted = 0;
  if (tgt_check_processor(run.target_proc, module, &accepted)) return accepted != 0;
  return std::strncmp(module, run.target_proc, std::strlen(run.target_proc)) == 0;
}

static void module_begin(char *processor, char *module) {
  const char *p = processor ? processor : "";
  if (!run.target_proc || !*run.target_proc) {
    st.target_proc_copy = p;
    run.target_proc = st.target_proc_copy.c_str();
  } else {
    if (!processor_accepted(p)) {
      std::free(processor);
      std::free(module);
      msg_print(MSG_F415, run.target_proc, ".out");
    }
    if (std::strcmp(p, run.target_proc) != 0) {  // later modules must begin with the longer name
      st.target_proc_copy = p;
      run.target_proc = st.target_proc_copy.c_str();
    }
  }
  const char *base = path_basename(module ? module : "");
  if (files.cur_file && files.cur_file->kind == FILE_KIND_OBJECT &&
      std::strcmp(base, path_basename(files.cur_file->name ? files.cur_file->name : "")) != 0)
    msg_print(MSG_W108, base);
  std::free(processor);
  std::free(module);
}

static bool is_power_of_two_up_to(u64 v, u64 top) { return v >= 1 && v <= top && (v & (v - 1)) == 0; }

static void address_desc(EXPR *bits, EXPR *maus, int byte_order) {
  u64 b = mufom_value64(bits), m = mufom_value64(maus);
  i3e_expr_free(bits);
  i3e_expr_free(maus);
  if (!is_power_of_two_up_to(b, 64) || m < 1 || m > 8) objlex_fatal_at(MSG_F412);
  if (run.mau_bits == 0) {
    run_set_units(static_cast<u16>(b), static_cast<u16>(m), byte_order);
  } else if ((b != run.mau_bits || m != run.maus_per_address) && !st.processor_e241_given) {
    st.processor_e241_given = true;  // the byte order is not compared
    msg_print(MSG_E241);
  }
}

// A printf "%d" in front of text: 1 and the value when digits were read.
static bool scan_int(const char **text, i32 *value) {
  char *end;
  errno = 0;
  long long v = std::strtoll(*text, &end, 10);
  if (end == *text) return false;
  *value = static_cast<i32>(v);
  *text = end;
  return true;
}

// A word of letters, "=", ":" and blanks, then major.minor.
static bool scan_version(const char *text, i32 *major, i32 *minor) {
  size_t word = std::strspn(text, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=: ");
  if (word == 0) return false;
  const char *p = text + word;
  if (!scan_int(&p, major) || *p != '.') return false;
  p++;
  return scan_int(&p, minor);
}

static void format_version(EXPR *level, char *text) {
  i32 major, minor;
  if (mufom_value64(level) == CO_VERSION_LEVEL && text && scan_version(text, &major, &minor))
    mufom_act.object_format_version = major * 100 + minor;
  i3e_expr_free(level);
  std::free(text);
}

/* ---- Sections ---- */

static void section_type(u32 index, const char *letters, char *name) {
  mufom_act_section_type(index, letters, name, sect_create);
}

// The section of an FB or SA record: F405 when the module has none.
static sect *section_for_values(u32 index) {
  bool passed_copy;
  sect *s = sect_of_index(index, &passed_copy);
  if (!s) msg_print(MSG_F405);
  return s;
}

static void section_value(u32 index, EXPR *value) {
  u64 bits = mufom_value64(value);
  bool number = mufom_is_number(value);
  i3e_expr_free(value);
  sect *s = section_for_values(index);
  if (!number || !is_power_of_two_up_to(bits, 64)) objlex_fatal_at(MSG_F412);
  s->mau = static_cast<u16>(bits);
  if (s->rom_copy) s->rom_copy->mau = s->mau;
}

static int floor_log2(u64 v) {
  int n = 0;
  while (v > 1) v >>= 1, n++;
  return n;
}

static void section_values(u32 index, EXPR *list) {
  u64 a;
  bool odd;
  mufom_act_section_values(list, &a, &odd);
  sect *s = section_for_values(index);
  u16 exponent = static_cast<u16>(a <= 1 ? 0 : floor_log2(a));
  if (exponent > s->align) s->align = exponent;
  if (odd) s->odd = 1;
  if (s->rom_copy) s->rom_copy->align = s->align;
}

/* ---- Names and symbols ---- */

// A name of the global-types block names a global external name; the other
// names of the environment and external parts have no effect.
static void name(u32 index, char *name) {
  if (mufom_act.type_scope == OBJ_SCOPE_BB2)
    mufom_act_type_name(index, name);
  else
    std::free(name);
}

static void public_name(u32 index, char *name) {
  bool start;
  mufom_act_public(index, name, &start);
}

static void external(u32 index, char *name) { mufom_act_external(index, name); }

// Value lists are folded in pass 2 only.
static void list_item(void *) {}

static bool pools_types() { return mufom_debug_wanted() && mufom_act.type_scope == OBJ_SCOPE_BB2; }

/* ---- The points of the module ---- */

static void end_externals() { sect_resolve_module(); }

// Only the module whose debug information is written gets a block named after
// its file: another module's block would stand before it at the tree's top,
// where the writers take the first block as the module's.
static void debug_start() {
  if (mufom_debug_wanted()) read_blocks_open(files.cur_file ? alloc_text(files.cur_file->name) : nullptr, DB_GLOB, nullptr);
}

// Pass 1 ends here; the file's block stays open for the module's pass 2.
static bool accept_point() {
  read_blocks_keep_file_block();
  return true;
}

static void bb2_end() {
  if (!mufom_debug_wanted()) return;
  typepool_merge_all();
  types_attach_all();
}

/* ---- The data part, stepped over ---- */

static void load_data(u32 count) { objlex_skip_raw(count); }

// The target sees the item; its value is not folded.
static void load_reloc(EXPR *value, EXPR *width) {
  if (st.target_buffer.empty()) st.target_buffer.resize(OBJ_LR_WIDEST);
  tgt_load_reloc(value, width, mufom_act.cur_sect_index, st.target_buffer.data(), mufom_act.section_write_flag);
  i3e_expr_free(value);
  i3e_expr_free(width);
}

/* ---- What only pass 2 does: nothing, the values freed ---- */

static void nothing() {}
static bool never() { return false; }  // the data part is read once
static void drop_name(char *name) { std::free(name); }
static void drop_name_and_list(char *name, EXPR *list) {
  std::free(name);
  i3e_expr_free(list);
}
static void drop_block(char *name, u16, EXPR *list) { drop_name_and_list(name, list); }
static void drop_closing(EXPR *closing) { i3e_expr_free(closing); }
static void drop_section_ref(char *name, EXPR *type, EXPR *index, EXPR *start, EXPR *end) {
  std::free(name);
  for (EXPR *e : {type, index, start, end}) i3e_expr_free(e);
}
static void no_section(u32) {}

const read_actions read_collect = {
    .module_start = nothing,
    .data_part_again = never,
    .module_begin = module_begin,
    .address_desc = address_desc,
    .format_version = format_version,
    .section_type = section_type,
    .section_value = section_value,
    .section_values = section_values,
    .name = name,
    .attribute = mufom_act_attribute,
    .section_address = mufom_act_section_address,
    .assign = mufom_act_assign,
    .public_name = public_name,
    .external = external,
    .list_item = list_item,
    .pools_types = pools_types,
    .end_externals = end_externals,
    .debug_start = debug_start,
    .accept_point = accept_point,
    .end_debug = nothing,
    .data_start = nothing,
    .bb0_end = nothing,
    .bb1_open = drop_name,
    .bb1_end = nothing,
    .bb2_end = bb2_end,
    .bb3_open = drop_name_and_list,
    .block_open = drop_block,
    .block_end = drop_closing,
    .bb10_open = drop_name_and_list,
    .bb10_end = nothing,
    .section_ref = drop_section_ref,
    .section_begin = no_section,
    .load_data = load_data,
    .load_reloc = load_reloc,
};

void read_collect_reset() { st = read_collect_state{}; }
