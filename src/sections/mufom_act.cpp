/*
 * Object record actions that both passes take alike: the sections of the
 * section-type records, the variables that the section, external and type
 * parts enter into vars.var_table with their values and attributes, and the
 * common allocation. What only one pass does is in its action table
 * (read_collect.cpp, read_emit.cpp).
 */
#include "sections/mufom_act.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"

constexpr u16 CODE_I = i3e_letter_code('I'), CODE_L = i3e_letter_code('L'), CODE_S = i3e_letter_code('S'),
              CODE_X = i3e_letter_code('X');
constexpr u16 ATTR_ALLOCATED = 0x8000; // an external given room by WX

mufom_act_state mufom_act;

bool mufom_debug_wanted() { return files.cur_file && (files.cur_file->flags & FILE_PASS_DEBUG); }

void mufom_act_begin_module() {
  mufom_act.cur_sect_index = 0;
  mufom_act.section_write_flag = 0;
  mufom_act.data_copy_offset = I3E_NUMBER{};
}

void mufom_act_set_copy_offset(const I3E_NUMBER &offset) { mufom_act.data_copy_offset = offset; }

void mufom_act_reset() { mufom_act = mufom_act_state{}; }

/* ---- Small helpers ---- */

bool mufom_is_number(const EXPR *e) {
  // A number node whose kind equals I3E_NUM_KIND is the OMITTED marker, so it is not treated as a
  // number; a null node is not one either.
  return e && i3e_num_is_number(i3e_expr_kind(e)) && e->num.kind != I3E_NUM_KIND;
}

u32 mufom_low32(const EXPR *e) { return mufom_is_number(e) ? i3e_num_get_ulong(&e->num) : 0; }

u64 mufom_value64(const EXPR *e) {
  if (!mufom_is_number(e)) return 0;
  // A long number keeps its kind - I3E_NUM_KIND significant bytes right-aligned in value: with two
  // bytes, value[6]=0x12 and value[7]=0x34 give 0x1234.
  if (e->num.kind == I3E_NUM_SHORT) return e->num.value[7];
  u64 v = 0;
  for (int i = 8 - (e->num.kind - I3E_NUM_KIND); i < 8; i++) v = v << 8 | e->num.value[i];
  return v;
}

// Keeps the low five bits of the letter code: 0xC1 gives 'A' and 0xC9 gives 'I'.
static char letter_char(u16 code) { return static_cast<char>('A' + (code & 31) - 1); }

static EXPR *number_node(const I3E_NUMBER &n) {
  EXPR *e = i3e_expr_new();
  e->num = n;
  return e;
}

static EXPR *ulong_node(u32 v) {
  I3E_NUMBER n;
  i3e_num_set_ulong(v, &n);
  return number_node(n);
}

void mufom_set_value(MUFOM *var, EXPR *value) {
  // The old value is freed before the new one is stored, so value must not be the tree the
  // variable already holds.
  i3e_expr_free(var->user);
  var->user = value;
}

void mufom_act_non_existing(u16 code, u32 index) {
  msg_print(MSG_E203, letter_char(code), index);
}

MUFOM *mufom_act_existing(const EXPR *ref) {
  MUFOM *var = mufom_var_find(i3e_expr_kind(ref), ref->op.index);
  if (!var) mufom_act_non_existing(i3e_expr_kind(ref), ref->op.index);
  return var;
}

/* ---- Sections ---- */

void mufom_act_section_type(u32 index, const char *letters, const char *name, mufom_sect_enter_fn enter) {
  if (index > 0x7FFF) msg_print(MSG_F405);
  enter(name, index, letters);
}

void mufom_act_section_values(EXPR *list, u64 *alignment, bool *odd) {
  // Members are taken in list order (alignment, page, odd flag); a missing member comes back null,
  // and the number helpers read null as 0.
  EXPR *a = expr_reduce_in_place(&list);
  EXPR *page = expr_reduce_in_place(&list);  // its value has no use here
  EXPR *o = expr_reduce_in_place(&list);
  *alignment = mufom_value64(a);
  *odd = mufom_low32(o) != 0 || mufom_value64(o) != 0;
  i3e_expr_free(a);
  i3e_expr_free(page);
  i3e_expr_free(o);
  i3e_expr_free(list);
}

/* ---- Names ---- */

void mufom_act_type_name(u32 index, char *name) {
  // A null name enters as the empty string; the table keeps its own copy, which is why the
  // caller's text is freed here.
  mufom_var_define('N', index, extname_lookup_or_add(name ? name : ""));
  std::free(name);
}

static const char *start_label() {
  MUFOM *start = files.cur_file ? files.cur_file->start_var : nullptr;
  return start && start->name ? start->name : "";
}

static bool single_input_file() { return files.file_list && !files.file_list->next; }

// A record of this module alone for a public name.
static MUFOM *local_public(char *name) {
  MUFOM *var = i3e_mufom_new();
  var->name = name;
  return var;
}

static void define_public(u32 index, MUFOM *var, bool local) {
  qd_var_of(var)->file = files.cur_file;
  // A nonzero result means the slot was already taken or the index was out of range; only a
  // module-local record is freed then, because a library record stays owned by the library's
  // table.
  if (mufom_var_define('I', index, var) != 0 && local) {  // the index is taken: the record goes
    std::free(var->name);
    var->name = nullptr;
    i3e_mufom_free(var);
  }
}

MUFOM *mufom_act_public(u32 index, char *name, bool *start) {
  const char *text = name ? name : "";
  *start = std::strcmp(text, start_label()) == 0;
  if (!*start) {
    // A public goes into the library's table only when the external part is generated, there is
    // exactly one object, and the current file is a load module with a single process.
    bool global = options.gen_external_part && run.object_count == 1 && files.cur_file && files.cur_file->loadmod &&
                  sect_process_count(files.cur_file) == 1;
    if (global) {
      MUFOM *var = i3e_var_name_i(text, nullptr);
      std::free(name);
      define_public(index, var, false);
      return nullptr;
    }
    MUFOM *var = local_public(name ? name : alloc_text(""));
    define_public(index, var, true);
    // A second lookup tells whether define_public kept the record; when it did not, the record has
    // already been freed and none is returned.
    return mufom_var_find('I', index) == var ? var : nullptr;
  }
  // The start label is global only for the start-point file, or when there is just one input file.
  bool global = (run.start_point_file && run.start_point_file == files.cur_file) || single_input_file();
  MUFOM *var = global ? i3e_var_name_i(text, nullptr) : local_public(name ? name : alloc_text(""));
  if (global) std::free(name);
  define_public(index, var, !global);
  return nullptr;
}

MUFOM *mufom_act_external(u32 index, char *name) {
  MUFOM *var = mufom_var_get('X', index, nullptr);
  // A repeated NX for the same index replaces the earlier name and frees it.
  std::free(var->name);
  var->name = name;
  return var;
}

/* ---- Attributes ---- */

static void attribute_in_externals(MUFOM *var, EXPR *type, EXPR **list) {
  EXPR *first = expr_reduce_in_place(list);
  EXPR *second = expr_reduce_in_place(list);
  // Version 1.0 lists the flags first and the section word second; every other version lists them
  // the other way round.
  if (mufom_act.object_format_version == OBJ_VERSION_1_0) {
    var->attr_flags = static_cast<u16>(mufom_low32(first));
    var->attr2 = mufom_low32(second);
  } else {
    var->attr2 = mufom_low32(first);
    var->attr_flags = static_cast<u16>(mufom_low32(second));
  }
  i3e_expr_free(first);
  i3e_expr_free(second);
  if (mufom_debug_wanted()) var->attr1 = static_cast<i16>(mufom_low32(type));
}

void mufom_act_attribute(EXPR *var, EXPR *type, EXPR *list) {
  if (mufom_act.object_part == OBJ_PART_EXTERNALS)
    if (MUFOM *v = mufom_act_existing(var)) attribute_in_externals(v, type, &list);
  i3e_expr_free(var);
  i3e_expr_free(type);
  i3e_expr_free(list);
}

/* ---- Assignments ---- */

void mufom_act_assign(EXPR *var, EXPR *value) {
  u16 code = i3e_expr_kind(var);
  u32 index = var->op.index;
  i3e_expr_free(var);
  if (mufom_act.object_part != OBJ_PART_EXTERNALS || code != CODE_I) {
    i3e_expr_free(value);
    return;
  }
  MUFOM *symbol = mufom_var_find('I', index);
  if (!symbol) {
    mufom_act_non_existing(code, index);
    i3e_expr_free(value);
    return;
  }
  mufom_set_value(symbol, value);
  // The fold runs after the store, so it rewrites the tree that the symbol now owns.
  mufom_fold(value, nullptr);
}

// "with index: %lx" for a nameless absolute section.
static void unknown_absolute_address(u32 index) {
  char text[40];
  std::snprintf(text, sizeof text, "with index: %lx", static_cast<unsigned long>(index));
  msg_print(MSG_E265, text);
}

static void section_value_in_sections(u16 code, u32 index, EXPR *value) {
  MUFOM *var = mufom_var_get(code, index, nullptr);
  // E221 is only reported; the new value still replaces the old one.
  if (var->user) msg_print(MSG_E221, letter_char(code), index);
  // An absolute section whose address is not a number gets E265 and the value 0 in its place.
  if (code == CODE_L && !mufom_is_number(value)) {
    unknown_absolute_address(index);
    i3e_expr_free(value);
    value = ulong_node(0);
  }
  mufom_set_value(var, value);
}

void mufom_act_section_address(EXPR *var, EXPR *value) {
  u16 code = i3e_expr_kind(var);
  u32 index = var->op.index;
  i3e_expr_free(var);
  if (mufom_act.object_part == OBJ_PART_SECTIONS)
    section_value_in_sections(code, index, value);
  else
    i3e_expr_free(value);
}

void mufom_act_part_pointer(EXPR *var, EXPR *value) {
  i3e_expr_free(var);
  i3e_expr_free(value);
}

/* ---- Common allocation ---- */

static EXPR *sum_node(EXPR *a, EXPR *b) {
  EXPR *e = i3e_expr_new();
  e->op.kind = I3E_OP_ADD;
  e->op.a = a;
  e->op.b = b;
  return e;
}

void mufom_act_common(u32 index, EXPR *size) {
  u64 s = mufom_value64(size);
  i3e_expr_free(size);
  MUFOM *x = mufom_var_find('X', index);
  if (!x) {
    mufom_act_non_existing(CODE_X, index);
    return;
  }
  // The low 16 bits of the external's section word name its section.
  u32 k = x->attr2 & 0xFFFF;
  MUFOM *sk = mufom_var_find('S', k);
  if (!sk) {
    mufom_act_non_existing(CODE_S, k);
    return;
  }
  // The alignment is the smallest power of two that is at least min(size, MAUs per address); for
  // size 6, 4 MAUs per address and S at 10, p is 4, X becomes L+12 and S becomes 18. A size of 0
  // gives p = 1 and no rounding.
  u64 a = s < run.maus_per_address ? s : run.maus_per_address;
  u64 p = 1;
  while (p < a) p <<= 1;
  u64 current = mufom_value64(sk->user);
  u64 offset = (current + p - 1) / p * p;
  I3E_NUMBER n;
  // The offset and the new end are truncated to 32 bits.
  i3e_num_set_ulong(static_cast<u32>(offset), &n);
  mufom_set_value(x, sum_node(mufom_expr_node(CODE_L, k), number_node(n)));
  i3e_num_set_ulong(static_cast<u32>(offset + s), &n);
  mufom_set_value(sk, number_node(n));
  x->attr_flags |= ATTR_ALLOCATED;
}

/* ---- The reader's position ---- */

MUFOM *mufom_output_position(u32 index) {
  int16_t out = sect_index_map_get(index);
  // A map entry of 0 or less means the section has no output section, so no P variable is looked
  // up.
  return out > 0 ? i3e_var_lookup(i3e_low.mufom_pages, 'P', static_cast<u32>(out)) : nullptr;
}

bool mufom_data_position(I3E_NUMBER *at) {
  if (mufom_act.cur_sect_index == 0) return false;
  MUFOM *p = mufom_output_position(mufom_act.cur_sect_index);
  // The hook reports no position until the P value has folded to a number.
  if (!p || !p->user || !i3e_num_is_number(i3e_expr_kind(p->user))) return false;
  *at = p->user->num;
  return true;
}

EXPR *mufom_expr_node(u16 letter_code, u32 index) {
  EXPR *e = i3e_expr_new();
  // The letter code goes in as the node kind, so a fold resolves the node as a reference to that
  // variable.
  e->op.kind = letter_code;
  e->op.index = index;
  return e;
}
