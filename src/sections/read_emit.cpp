/*
 * Pass 2 of the object reader: every module is read again, to its end. Its
 * sections are found again by name and index and take their located values
 * at the end of the external part; its data part goes to the sink once per
 * process of its load module (read_emit_data.cpp). The debug part of a
 * module whose file passes its debug information on feeds the debug tree:
 * the module's blocks inside the file's block that pass 1 left open, its
 * names, line items and attributes, and its own types merged against the
 * global ones. What pass 1 took from a module is freed here.
 */
#include "sections/read_emit.h"

#include <cstdlib>

#include "description/qor_model.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/vars.h"
#include "sections/extname.h"
#include "sections/mufom_act.h"
#include "sections/objlex.h"
#include "sections/qd_copytab.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_blocks.h"
#include "sections/read_emit_data.h"
#include "sections/read_sink.h"

constexpr u16 CODE_H = i3e_letter_code('H'), CODE_I = i3e_letter_code('I'), CODE_N = i3e_letter_code('N');
constexpr u16 CODE_P = i3e_letter_code('P'), CODE_Q = i3e_letter_code('Q'), CODE_R = i3e_letter_code('R');

namespace {

struct read_emit_state {
  bool line_item_made = false;  // the debug tree has a current line-information item
};

read_emit_state st;

}  // namespace

/* ---- What pass 1 took ---- */

static void module_begin(char *processor, char *module) {
  std::free(processor);
  std::free(module);
}

static void address_desc(EXPR *bits, EXPR *maus, int) {
  i3e_expr_free(bits);
  i3e_expr_free(maus);
}

static void format_version(EXPR *level, char *text) {
  i3e_expr_free(level);
  std::free(text);
}

static void section_value(u32, EXPR *value) { i3e_expr_free(value); }

static void section_values(u32, EXPR *list) {
  u64 alignment;
  bool odd;
  mufom_act_section_values(list, &alignment, &odd);
}

/* ---- Sections and symbols ---- */

static void section_type(u32 index, const char *letters, char *name) {
  mufom_act_section_type(index, letters, name, sect_find_again);
}

// With debug information passed on: the variable gets a fresh N identity
// and joins the current debug block.
static void into_debug_block(MUFOM *var) {
  if (!mufom_debug_wanted()) return;
  i3e_var_make_n(var);
  i3e_dbg_add_k3(var);
  st.line_item_made = true;
}

// A name of a type block names a global external name; one of the debug
// part, with debug information passed on, is a record of its own in the
// current debug block; the others have no effect.
static void name(u32 index, char *name) {
  if (mufom_act.type_scope != OBJ_SCOPE_NONE) {
    mufom_act_type_name(index, name);
  } else if (mufom_act.object_part == OBJ_PART_DEBUG && name && mufom_debug_wanted()) {
    MUFOM *var = i3e_mufom_new();
    var->name = name;  // the name stays with the record
    i3e_var_make_n(var);
    mufom_var_define('N', index, var);
    i3e_dbg_add_k3(var);
    st.line_item_made = true;
  } else {
    std::free(name);
  }
}

// The start label's public gives the file's start record its value.
static void public_name(u32 index, char *name) {
  bool start;
  if (MUFOM *var = mufom_act_public(index, name, &start)) into_debug_block(var);
  if (start && files.cur_file && files.cur_file->start_var) mufom_set_value(files.cur_file->start_var, mufom_expr_node(CODE_I, index));
}

static void external(u32 index, char *name) { into_debug_block(mufom_act_external(index, name)); }

/* ---- The debug part's attributes and assignments ---- */

static bool in_debug_part() { return mufom_act.object_part == OBJ_PART_DEBUG && mufom_debug_wanted(); }

static void attribute_in_debug(u16 code, const EXPR *ref, EXPR *type, EXPR **list) {
  if (code == CODE_Q) {
    EXPR *first = expr_reduce_in_place(list);
    i3e_dbg_set_pending(static_cast<u16>(mufom_low32(first)));
    i3e_expr_free(first);
    return;
  }
  MUFOM *var = mufom_act_existing(ref);
  if (!var) return;
  u32 t = mufom_low32(type) & 0xFFFF;
  if (t >= 256) t = types_map_index(static_cast<u16>(t));
  var->attr1 = static_cast<i16>(t);
  EXPR *first = expr_reduce_in_place(list);
  if (mufom_act.object_format_version == OBJ_VERSION_1_0) {
    var->attr_flags = static_cast<u16>(mufom_low32(first));
    var->attr2 = static_cast<u32>(static_cast<i32>(mufom_low32(first)) >> 16);
  } else {
    EXPR *second = expr_reduce_in_place(list);
    var->attr2 = mufom_low32(first);
    var->attr_flags = static_cast<u16>(mufom_low32(second));
    i3e_expr_free(second);
    if (st.line_item_made) i3e_dbg_put_lineinfo(var, i3e_expr_copy(*list));
  }
  i3e_expr_free(first);
}

static void attribute(EXPR *var, EXPR *type, EXPR *list) {
  if (!in_debug_part() || mufom_act.type_scope != OBJ_SCOPE_NONE) {
    mufom_act_attribute(var, type, list);
    return;
  }
  attribute_in_debug(i3e_expr_kind(var), var, type, &list);
  i3e_expr_free(var);
  i3e_expr_free(type);
  i3e_expr_free(list);
}

// A value that must fold to a number; F406 when it does not.
static void need_number(EXPR *value) {
  if (mufom_is_number(value)) return;
  i3e_expr_free(value);
  objlex_fatal_at(MSG_F406);
}

// N outside the type blocks: the line item's tail, and the name's value
// unless it has one. H and Q: a line number or a kind-5 item.
static void assign_in_debug(u16 code, u32 index, EXPR *value) {
  if (code == CODE_N) {
    if (mufom_act.type_scope != OBJ_SCOPE_NONE) {
      i3e_expr_free(value);
      return;
    }
    MUFOM *var = mufom_var_find('N', index);
    if (!var) {
      mufom_act_non_existing(code, index);
      i3e_expr_free(value);
      return;
    }
    mufom_fold(value, nullptr);
    if (st.line_item_made) i3e_dbg_set_lineinfo_tail(value);
    if (var->user) {
      i3e_expr_free(value);
      return;
    }
    need_number(value);
    var->user = value;
    return;
  }
  if (code == CODE_H || code == CODE_Q) {
    mufom_fold(value, nullptr);
    need_number(value);
    if (code == CODE_H)
      i3e_dbg_add_k4(&value->num, index);
    else
      i3e_dbg_add_k5(&value->num, index);
  }
  i3e_expr_free(value);
}

static void assign(EXPR *var, EXPR *value) {
  if (!in_debug_part()) {
    mufom_act_assign(var, value);
    return;
  }
  u16 code = i3e_expr_kind(var);
  u32 index = var->op.index;
  i3e_expr_free(var);
  assign_in_debug(code, index, value);
}

// P of the current section moves its output section's P by as much.
static void move_output_position(const EXPR *old_value, const EXPR *new_value, u32 index) {
  if (index != mufom_act.cur_sect_index || !mufom_is_number(old_value) || !mufom_is_number(new_value)) return;
  MUFOM *p = mufom_output_position(index);
  if (!p || !mufom_is_number(p->user)) return;
  I3E_NUMBER step;
  i3e_num_sub(&step, &new_value->num, &old_value->num);
  i3e_num_add(&p->user->num, &p->user->num, &step);
}

// P and R in the debug and data parts take their values; the section part's
// are the same as in pass 1.
static void section_address(EXPR *var, EXPR *value) {
  int part = mufom_act.object_part;
  u16 code = i3e_expr_kind(var);
  if ((part != OBJ_PART_DEBUG && part != OBJ_PART_DATA) || (code != CODE_P && code != CODE_R)) {
    mufom_act_section_address(var, value);
    return;
  }
  u32 index = var->op.index;
  i3e_expr_free(var);
  mufom_fold(value, nullptr);
  MUFOM *v = mufom_var_get(code, index, nullptr);
  if (code == CODE_P) move_output_position(v->user, value, index);
  mufom_set_value(v, value);
}

// Value lists are folded item by item.
static void list_item(void *value) {
  if (value) mufom_fold(static_cast<EXPR *>(value), var_value_expr);
}

// The module's own types are pooled; the global ones were in pass 1.
static bool pools_types() { return mufom_debug_wanted() && mufom_act.type_scope == OBJ_SCOPE_BB1; }

/* ---- The points of the module ---- */

// The module of the file whose block pass 1 kept open owns that block again.
static void module_start() {
  if (mufom_debug_wanted()) read_blocks_take_file_block();
}

// A further process of the load module reads the data part again, from the
// sections' positions at their start.
static bool data_part_again() {
  if (!files.cur_file || !files.cur_file->loadmod || files.cur_file->loadmod->pid_count <= objlex.process_index) return false;
  sect_reset_module_values();
  return true;
}

static void end_externals() { sect_locate_finish(); }

static void nothing() {}
static bool never() { return false; }  // pass 2 reads every module to its end

static void end_debug() {
  if (mufom_debug_wanted()) read_sink_used().module_debug();
  sect_reset_all_values();
  sect_reset_module_values();
  read_blocks_end_module();
}

static void data_start() {
  copytab_emit();
  sect_emit_blank_zeros();
}

/* ---- Debug blocks ---- */

static void bb0_end() {
  read_blocks_close_module();
  types_reset_module();
  typepool_free();
}

static void bb1_open(char *name) {
  read_blocks_close_module();
  if (mufom_debug_wanted())
    read_blocks_open_module(name);
  else
    std::free(name);
}

static void bb1_end() {
  if (!mufom_debug_wanted()) return;
  typepool_merge_all();
  types_attach_module();
}

static void bb3_open(char *name, EXPR *list) {
  if (!mufom_debug_wanted()) {
    std::free(name);
    i3e_expr_free(list);
    return;
  }
  read_blocks_open_module(name);
  read_blocks_module_closes_with(list);
}

static void block_open(char *name, u16 mode, EXPR *list) {
  if (mufom_debug_wanted()) {
    read_blocks_open(name, mode, list);
  } else {
    std::free(name);
    i3e_expr_free(list);
  }
}

static void block_end(EXPR *closing) {
  if (!mufom_debug_wanted()) {
    i3e_expr_free(closing);
    return;
  }
  if (closing) mufom_fold(closing, var_value_expr);
  read_blocks_close(closing);
}

// An assembler block: its list holds 0 and the block's number.
static void bb10_open(char *name, EXPR *number) {
  EXPR *zero = i3e_expr_new();
  zero->num.kind = I3E_NUM_SHORT;
  EXPR *list = i3e_expr_new();
  list->op.kind = EXPR_NOP;
  list->op.a = zero;
  list->op.b = number;  // the copy the block keeps
  i3e_dbg_enter_assign();
  read_blocks_open(name, DB_ASMD, list);
}

static void bb10_end() {
  read_blocks_close(nullptr);
  i3e_dbg_leave_assign();
}

const read_actions read_emit = {
    .module_start = module_start,
    .data_part_again = data_part_again,
    .module_begin = module_begin,
    .address_desc = address_desc,
    .format_version = format_version,
    .section_type = section_type,
    .section_value = section_value,
    .section_values = section_values,
    .name = name,
    .attribute = attribute,
    .section_address = section_address,
    .assign = assign,
    .public_name = public_name,
    .external = external,
    .list_item = list_item,
    .pools_types = pools_types,
    .end_externals = end_externals,
    .debug_start = nothing,
    .accept_point = never,
    .end_debug = end_debug,
    .data_start = data_start,
    .bb0_end = bb0_end,
    .bb1_open = bb1_open,
    .bb1_end = bb1_end,
    .bb2_end = nothing,
    .bb3_open = bb3_open,
    .block_open = block_open,
    .block_end = block_end,
    .bb10_open = bb10_open,
    .bb10_end = bb10_end,
    .section_ref = read_emit_section_ref,
    .section_begin = read_emit_section_begin,
    .load_data = read_emit_load_data,
    .load_reloc = read_emit_load_reloc,
};

void read_emit_reset() { st = read_emit_state{}; }
