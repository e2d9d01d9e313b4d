/*
 * Object module parser: the table-driven parser over the object lexer's
 * tokens, and what the grammar builds and does itself: names read from the
 * stream, variable references, expression trees and value lists, the part
 * markers, the accept points of pass 1 and the debug blocks. Every value the
 * grammar holds is a parse value in flight (objval.h) until an action takes
 * it, so a parse ended by a fatal message leaves nothing behind.
 */
#include "sections/mufom_parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/qor_parse_tab.h"
#include "ieee695/i3e_exut.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/mufom_gram_act.h"
#include "sections/objval.h"
#include "sections/qd_copytab.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"
#include "sections/read_sink.h"
#include "support/alloc.h"

extern const qor_yy_tables obj_module_tables;

// Value nodes a module's folds may copy, per byte of the module, beyond a
// fold's own bound.
constexpr u64 FOLD_NODES_PER_BYTE = 64;

static bool accepted_early = false;     // an accept point of pass 1 ended the parse
static std::string st_letters;          // letters of the section-type record being read

// Debug-reading state of the module.
static bool module_block_open = false;  // a module-level block is open
static EXPR *module_closing = nullptr;  // the value it is closed with
static int blocks_open = 0;             // blocks the reader opened and has not closed
// The pass-1 block of the module that passes its debug information, kept open
// so that its pass 2 adds the units to it.
static bool file_block_kept = false;

/* ---- Values ---- */

static bool is_number(const EXPR *e) { return i3e_num_is_number(i3e_expr_kind(e)); }

// The value of a number node as an unsigned 64-bit value.
static u64 number_value(const EXPR *e) {
  const I3E_NUMBER &n = e->num;
  if (n.kind == I3E_NUM_SHORT) return n.value[7];
  u64 v = 0;
  for (int i = 8 - (n.kind - I3E_NUM_KIND); i < 8; i++) v = v << 8 | n.value[i];
  return v;
}

// Takes a number token: its value, the node freed; *omitted for OMITTED.
static u64 take_number(void *value, bool *omitted = nullptr) {
  EXPR *e = objval_take_expr(value);
  u64 v = e && is_number(e) ? number_value(e) : 0;
  if (omitted) *omitted = !e || e->num.kind == I3E_NUM_KIND;
  i3e_expr_free(e);
  return v;
}

[[noreturn]] static void illegal_object() { objlex_error(); }

EXPR *mg_expr(void *value) { return objval_take_expr(value); }
char *mg_text(void *value) { return objval_take_text(value); }
void mg_drop(void *value) { i3e_expr_free(objval_take_expr(value)); }
void mg_free_text(void *value) { std::free(objval_take_text(value)); }

u32 mg_index(void *number) {
  u64 v = take_number(number);
  if (v > MUFOM_MAX_INDEX) objlex_fatal_at(MSG_F412);
  return static_cast<u32>(v);
}

u32 mg_section_index(void *number) {
  bool omitted;
  u64 v = take_number(number, &omitted);
  if (omitted) return OBJ_OMITTED_INDEX;
  return v >= OBJ_OMITTED_INDEX ? OBJ_OMITTED_INDEX - 1 : static_cast<u32>(v);
}

u32 mg_count(void *number) {
  u64 v = take_number(number);
  if (v > 0xFFFF) objlex_fatal_at(MSG_F412);
  return static_cast<u32>(v);
}

void *mg_name(void *length) {
  u64 n = take_number(length);
  if (n == 0) return nullptr;
  if (n > 0xFFFF) objlex_fatal_at(MSG_F412);
  if (n > objlex_bytes_left()) objlex_fatal_truncated();
  char *text = static_cast<char *>(alloc_bytes(n + 1));
  objval_text(text);  // entered first, so a failed read leaves nothing behind
  objlex_read_raw(reinterpret_cast<u8 *>(text), static_cast<u32>(n));
  text[n] = '\0';
  return text;
}

void mg_st_letter(void *letter) {
  st_letters += static_cast<char>('A' + (reinterpret_cast<uintptr_t>(letter) - 0xC1));
}

void mg_st_y(void *number) {
  char text[16];
  std::snprintf(text, sizeof text, "Y%d", static_cast<int>(static_cast<u32>(take_number(number))));
  st_letters += text;
}

const char *mg_st_letters() { return st_letters.c_str(); }
void mg_st_clear() { st_letters.clear(); }

// A new tree with operands a and b (values in flight, or null), entered with
// its depth; deeper than OBJ_MAX_DEPTH is F413.
static void *node_over(EXPR *node, void *a, void *b) {
  u16 da = objval_depth(a), db = objval_depth(b);
  node->op.a = objval_take_expr(a);
  node->op.b = objval_take_expr(b);
  u32 depth = 1u + (da > db ? da : db);
  void *v = objval_expr(node, static_cast<u16>(depth > OBJ_MAX_DEPTH ? OBJ_MAX_DEPTH + 1 : depth));
  if (depth > OBJ_MAX_DEPTH) illegal_object();
  return v;
}

static EXPR *new_node(u16 kind) {
  EXPR *e = i3e_expr_new();
  e->op.kind = kind;
  return e;
}

void *mg_sa_first(void *number) { return number; }

void *mg_sa_more(void *list, void *number) {
  if (objval_depth(list) >= 3) {  // alignment, page and flag; the rest is ignored
    mg_drop(number);
    return list;
  }
  return node_over(new_node(EXPR_NOP), list, number);
}

void *mg_var(u16 letter_code, void *number) {
  u32 index = number ? mg_index(number) : 0;
  return objval_expr(mufom_expr_node(letter_code, index), 1);
}

void *mg_var_sect(u16 letter_code, void *sect_ix) {
  bool omitted;
  u64 v = take_number(sect_ix, &omitted);
  if (omitted) v = cur_sect_index;
  if (v > MUFOM_MAX_INDEX) objlex_fatal_at(MSG_F412);
  return objval_expr(mufom_expr_node(letter_code, static_cast<u32>(v)), 1);
}

static bool is_section_letter(u16 code) { return code == 0xCC || code == 0xD0 || code == 0xD2 || code == 0xD3; }

void mg_assign(void *var, void *value) {
  EXPR *v = objval_take_expr(var), *e = objval_take_expr(value);
  if (object_part == OBJ_PART_HEADER || object_part == OBJ_PART_TRAILER)
    mufom_act_part_pointer(v, e);
  else if (is_section_letter(i3e_expr_kind(v)))
    mufom_act_section_address(v, e);
  else
    mufom_act_assign(v, e);
}

void mg_type_record(EXPR *index) {
  u16 t = static_cast<u16>(number_value(index));
  i3e_expr_free(index);
  bool pooled = mufom_debug_wanted() && ((run.pass_number == 1 && type_scope == OBJ_SCOPE_BB2) ||
                                         (run.pass_number == 2 && type_scope == OBJ_SCOPE_BB1));
  if (pooled) typepool_new_block();
  for (int byte; (byte = objlex_next_byte()) >= 0;)
    if (pooled) typepool_append(byte);
  if (pooled) typepool_finish_record(t);
}

/* ---- Expressions ---- */

void *mg_operand(void *value) { return objval_mark_operand(value); }

void *mg_constant(void *op, int value) {
  auto *e = static_cast<EXPR *>(op);  // stays in flight as it is
  *e = EXPR{};
  e->num.kind = I3E_NUM_SHORT;
  e->num.value[7] = static_cast<u8>(value);
  return e;
}

void *mg_op(void *op, void *a, void *b) { return node_over(objval_take_expr(op), a, b); }

void *mg_pair(void *a, void *b) { return node_over(new_node(EXPR_NOP), a, b); }

void *mg_if(void *condition, void *b6, void *then, void *b7, void *otherwise, void *b8) {
  void *test = node_over(objval_take_expr(b6), condition, nullptr);
  void *first = node_over(objval_take_expr(b7), then, nullptr);
  return node_over(objval_take_expr(b8), test, mg_pair(first, otherwise));
}

// The operand left of a paired operator, taken out of its stack slot.
static EXPR *take_left(void **left, u16 *depth) {
  if (!objval_is_operand(*left)) illegal_object();
  *depth = objval_depth(*left);
  return objval_take_expr(*left);
}

static u16 plus_one(u16 depth) { return static_cast<u16>(depth + 1); }

void *mg_duplicate(void **left, void *op) {
  u16 dx;
  EXPR *x = take_left(left, &dx);
  EXPR *second = objval_take_expr(op);
  EXPR *first = new_node(EXPR_DUP);
  first->op.a = x;
  first->op.b = second;
  second->op.a = nullptr;
  second->op.b = first;
  *left = objval_mark_operand(objval_expr(first, plus_one(dx)));
  return objval_expr(second, plus_one(dx));  // folds through the first node's operand
}

void *mg_exchange(void **left, void *operand, void *op) {
  u16 dx, dy = objval_depth(operand);
  EXPR *x = take_left(left, &dx);
  EXPR *y = objval_take_expr(operand);
  EXPR *exchange = objval_take_expr(op);
  EXPR *p = new_node(EXPR_EXCH_PAIR), *q = new_node(EXPR_EXCH_PAIR);
  p->op.a = x;
  p->op.b = q;
  q->op.a = y;
  q->op.b = p;
  exchange->op.a = q;
  exchange->op.b = nullptr;
  *left = objval_mark_operand(objval_expr(p, plus_one(dx)));
  return objval_expr(exchange, plus_one(plus_one(dx > dy ? dx : dy)));
}

/* ---- Value lists ---- */

static void fold_in_pass2(void *value) {
  if (run.pass_number == 2 && value) mufom_fold(static_cast<EXPR *>(value), var_value_expr);
}

static bool is_operator_item(const void *item) {
  u16 kind = i3e_expr_kind(static_cast<const EXPR *>(item));
  return kind >= 0x90 && kind <= 0xBF && !static_cast<const EXPR *>(item)->op.a;
}

static bool is_monadic(u16 kind) { return kind == 0xA2 || kind == 0xA3 || kind == 0xA4 || kind == 0xB9; }

void *mg_list_first(void *item) {
  fold_in_pass2(item);
  return item;
}

// An operator item combines the list's latest members as a stack of
// postfix operands: a monadic one the latest member, a dyadic one the two latest.
static void *apply_operator(void *list, void *op) {
  EXPR *l = static_cast<EXPR *>(list);
  u16 kind = i3e_expr_kind(static_cast<EXPR *>(op));
  if (i3e_expr_kind(l) != EXPR_NOP) {  // a single member so far
    void *v = node_over(objval_take_expr(op), list, nullptr);
    fold_in_pass2(v);
    return v;
  }
  u16 depth = objval_depth(list);
  EXPR *whole = objval_take_expr(list);
  EXPR *inner = whole->op.a, *latest = whole->op.b;
  EXPR *combined = objval_take_expr(op);
  EXPR *result;
  if (is_monadic(kind)) {
    combined->op.a = latest;
    whole->op.b = combined;
    result = whole;
  } else if (inner && i3e_expr_kind(inner) == EXPR_NOP) {
    combined->op.a = inner->op.b;
    combined->op.b = latest;
    whole->op.a = inner->op.a;
    whole->op.b = combined;
    i3e_expr_release(inner);
    result = whole;
  } else {
    combined->op.a = inner;
    combined->op.b = latest;
    i3e_expr_release(whole);
    result = combined;
  }
  // The depth grows by at most one; it is kept as a bound.
  void *v = objval_expr(result, plus_one(depth));
  if (depth >= OBJ_MAX_DEPTH) illegal_object();
  fold_in_pass2(combined);
  return v;
}

void *mg_list_add(void *list, void *item) {
  if (is_operator_item(item)) return apply_operator(list, item);
  fold_in_pass2(item);
  return node_over(new_node(EXPR_NOP), list, item);
}

void *mg_list_var(void *letter, void *number) {
  u16 code = static_cast<u16>(reinterpret_cast<uintptr_t>(letter));
  u32 index = mg_index(number);
  if (code == 0xD4 && mufom_debug_wanted() && index >= 256) index = types_map_index(static_cast<u16>(index));
  return objval_expr(mufom_expr_node(code, index), 1);
}

/* ---- Debug blocks ---- */

static void block_open(char *name, u16 mode, EXPR *list) {
  if (blocks_open + 1 >= DBG_MAX_NESTING) {  // the tree nests no deeper
    std::free(name);
    i3e_expr_free(list);
    illegal_object();
  }
  i3e_dbg_open_block(name, mode, list);
  std::free(name);
  blocks_open++;
}

// Closes the reader's innermost open block; the tree's own base blocks are never closed.
static void block_close(EXPR *list) {
  if (blocks_open == 0) {
    i3e_expr_free(list);
    return;
  }
  i3e_dbg_close_block(list);
  blocks_open--;
}

static void close_module_block() {
  if (!module_block_open) return;
  block_close(module_closing);
  module_closing = nullptr;
  module_block_open = false;
}

void mg_bb0_end() {
  if (run.pass_number != 2) return;
  close_module_block();
  types_reset_module();
  typepool_free();
}

void mg_bb1_open(char *name) {
  type_scope = OBJ_SCOPE_BB1;
  if (run.pass_number != 2) {
    std::free(name);
    return;
  }
  close_module_block();
  if (mufom_debug_wanted()) {
    block_open(name, DB_GLOB, nullptr);
    module_block_open = true;
  } else {
    std::free(name);
  }
}

void mg_bb1_end() {
  if (run.pass_number == 2 && mufom_debug_wanted()) {
    typepool_merge_all();
    types_attach_module();
  }
  type_scope = OBJ_SCOPE_NONE;
}

void mg_bb2_open() { type_scope = OBJ_SCOPE_BB2; }

void mg_bb2_end() {
  if (run.pass_number == 1 && mufom_debug_wanted()) {
    typepool_merge_all();
    types_attach_all();
  }
  type_scope = OBJ_SCOPE_NONE;
}

void mg_bb3_open(char *name, EXPR *list) {
  if (run.pass_number != 2 || !mufom_debug_wanted()) {
    std::free(name);
    i3e_expr_free(list);
    return;
  }
  if (!module_block_open) {
    block_open(name, DB_GLOB, nullptr);
    module_block_open = true;
  } else {
    std::free(name);
  }
  i3e_expr_free(module_closing);
  module_closing = list;
}

void mg_block_open(char *name, u16 mode, EXPR *list) {
  if (run.pass_number == 2 && mufom_debug_wanted()) {
    block_open(name, mode, list);
  } else {
    std::free(name);
    i3e_expr_free(list);
  }
}

void mg_block_end(EXPR *closing) {
  if (run.pass_number == 2 && mufom_debug_wanted()) {
    if (closing) mufom_fold(closing, var_value_expr);
    block_close(closing);
  } else {
    i3e_expr_free(closing);
  }
}

void mg_bb10_open(char *name, EXPR *number) {
  if (run.pass_number != 2) {
    std::free(name);
    i3e_expr_free(number);
    return;
  }
  EXPR *zero = i3e_expr_new();
  zero->num.kind = I3E_NUM_SHORT;
  EXPR *list = new_node(EXPR_NOP);
  list->op.a = zero;
  list->op.b = number;  // the copy the block keeps
  i3e_dbg_enter_assign();
  block_open(name, DB_ASMD, list);
}

void mg_bb10_end() {
  if (run.pass_number != 2) return;
  block_close(nullptr);
  i3e_dbg_leave_assign();
}

/* ---- Part markers ---- */

void mg_part(int part) {
  object_part = part;
  if (part == OBJ_PART_HEADER) process_index = 0;
}

void mg_overlay() {
  msg_print(MSG_F417);
}

void mg_end_externals() {
  if (run.pass_number == 1)
    sect_resolve_module();
  else
    sect_locate_finish();
}

// Only the module whose debug information is written gets a block named after
// its file: another module's block would stand before it at the tree's top,
// where the writers take the first block as the module's.
void mg_debug_start() {
  object_part = OBJ_PART_DEBUG;
  if (run.pass_number == 1 && mufom_debug_wanted()) {
    char *name = files.cur_file ? alloc_text(files.cur_file->name) : nullptr;
    block_open(name, DB_GLOB, nullptr);
  }
}

// Pass 1 ends here. Blocks opened inside the file's block are closed; the
// file's block stays open for the module's pass 2.
bool mg_accept_in_pass1() {
  if (run.pass_number == 2) return false;
  while (blocks_open > 1) block_close(nullptr);
  if (blocks_open == 1) file_block_kept = true;
  blocks_open = 0;
  accepted_early = true;
  return true;
}

void mg_end_debug() {
  if (run.pass_number != 2) return;
  if (mufom_debug_wanted()) read_sink_used().module_debug();
  sect_reset_all_values();
  sect_reset_module_values();
  if (module_block_open)
    close_module_block();
  else
    block_close(nullptr);
  while (blocks_open > 0) block_close(nullptr);  // the file's block and what a module left open
}

void mg_data_start() {
  object_part = OBJ_PART_DATA;
  data_part_offset = static_cast<long>(objlex_offset()) - 1;
  if (run.pass_number != 2) return;
  copytab_emit();
  sect_emit_blank_zeros();
}

/* ---- The parse ---- */

static void syntax_error(const char *) { illegal_object(); }

int mufom_parse() {
  objlex_begin_module();
  mufom_act_begin_module();
  mufom_fold_set_budget(MUFOM_FOLD_NODES + FOLD_NODES_PER_BYTE * objlex_bytes_left());
  process_index = 0;
  object_part = OBJ_PART_NONE;
  type_scope = OBJ_SCOPE_NONE;
  st_letters.clear();
  accepted_early = false;
  module_block_open = false;
  module_closing = nullptr;
  blocks_open = 0;
  if (run.pass_number == 2 && file_block_kept && mufom_debug_wanted()) {
    blocks_open = 1;  // this parse owns the file's block again
    file_block_kept = false;
  }
  int result = qor_yy_parse(&obj_module_tables, objlex_next_token, syntax_error);
  if (accepted_early) result = 0;
  i3e_expr_free(module_closing);
  module_closing = nullptr;
  objval_free_all();  // the look-ahead read before an accept point
  return result;
}

void mufom_parse_abandon() {
  objval_free_all();
  i3e_expr_free(module_closing);
  module_closing = nullptr;
  module_block_open = false;
  blocks_open = 0;
  file_block_kept = false;
  st_letters.clear();
  st_letters.shrink_to_fit();
}
