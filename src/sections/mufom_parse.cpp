/*
 * Object module parser: the table-driven parser over the object lexer's
 * tokens, and what the grammar builds and does itself in either pass: names
 * read from the stream, variable references, expression trees and value
 * lists, the part markers and the type scope of the debug blocks. What a
 * pass does with the records comes from its action table (read_actions.h).
 * Every value the grammar holds is a parse value in flight (objval.h) until
 * an action takes it, so a parse ended by a fatal message leaves nothing
 * behind.
 */
#include "sections/mufom_parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "description/qor_parse_tab.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "run/msg.h"
#include "run/vars.h"
#include "sections/mufom_gram_act.h"
#include "sections/objval.h"
#include "sections/qd_types.h"
#include "sections/read_actions.h"
#include "sections/read_blocks.h"
#include "support/alloc.h"

extern const qor_yy_tables obj_module_tables;

// Value nodes a module's folds may copy, per byte of the module, beyond a
// fold's own bound.
constexpr u64 FOLD_NODES_PER_BYTE = 64;

namespace {

struct mufom_parse_state {
  const read_actions *actions = nullptr;  // the pass's, while a module is read
  bool accepted_early = false;            // an accept point ended the parse
  std::string st_letters;                 // letters of the section-type record being read
  std::string section_name;               // its name
};

mufom_parse_state st;

}  // namespace

/* ---- Values ---- */

// Takes a number token: its value, a node freed; *omitted for OMITTED.
static u64 take_number(void *value, bool *omitted = nullptr) {
  u16 kind;
  u32 small;
  if (objval_small_number(value, &kind, &small)) {
    if (omitted) *omitted = kind == I3E_NUM_KIND;
    return small;
  }
  EXPR *e = objval_take_expr(value);
  u64 v = mufom_value64(e);
  if (omitted) *omitted = !e || e->num.kind == I3E_NUM_KIND;
  i3e_expr_free(e);
  return v;
}

[[noreturn]] static void illegal_object() { objlex_error(); }

const read_actions &mg_act() { return *st.actions; }

EXPR *mg_expr(void *value) { return objval_take_expr(value); }
char *mg_text(void *value) { return objval_take_text(value); }
void mg_drop(void *value) { objval_drop(value); }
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

// The length of a name: above 0xFFFF is F412, past the module's end the
// cut-off message.
static u32 name_length(void *length) {
  u64 n = take_number(length);
  if (n > 0xFFFF) objlex_fatal_at(MSG_F412);
  if (n > objlex_bytes_left()) objlex_fatal_truncated();
  return static_cast<u32>(n);
}

void *mg_name(void *length) {
  u32 n = name_length(length);
  if (n == 0) return nullptr;
  char *text = static_cast<char *>(alloc_bytes(n + 1));
  objval_text(text);  // entered first, so a failed read leaves nothing behind
  objlex_read_raw(reinterpret_cast<u8 *>(text), n);
  text[n] = '\0';
  return text;
}

char *mg_section_name(void *length) {
  u32 n = name_length(length);
  if (n == 0) return nullptr;
  st.section_name.resize(n);
  objlex_read_raw(reinterpret_cast<u8 *>(st.section_name.data()), n);
  return st.section_name.data();
}

void mg_st_letter(void *letter) {
  st.st_letters += static_cast<char>('A' + (reinterpret_cast<uintptr_t>(letter) - I3E_REF_FIRST));
}

void mg_st_y(void *number) {
  char text[16];
  std::snprintf(text, sizeof text, "Y%d", static_cast<int>(static_cast<u32>(take_number(number))));
  st.st_letters += text;
}

const char *mg_st_letters() { return st.st_letters.c_str(); }
void mg_st_clear() { st.st_letters.clear(); }

// A new tree with operands a and b (values in flight, or null), entered with
// its depth; deeper than OBJ_MAX_DEPTH is F413.
static void *node_over(EXPR *node, void *a, void *b) {
  u16 da = objval_depth(a), db = objval_depth(b);
  node->op.b = objval_take_expr(b);  // the newer first: it is on top
  node->op.a = objval_take_expr(a);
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
  if (omitted) v = mufom_act.cur_sect_index;
  if (v > MUFOM_MAX_INDEX) objlex_fatal_at(MSG_F412);
  return objval_expr(mufom_expr_node(letter_code, static_cast<u32>(v)), 1);
}

static bool is_section_letter(u16 code) {
  return code == i3e_letter_code('L') || code == i3e_letter_code('P') || code == i3e_letter_code('R') ||
         code == i3e_letter_code('S');
}

void mg_assign(void *var, void *value) {
  EXPR *e = objval_take_expr(value), *v = objval_take_expr(var);  // the newer first
  if (mufom_act.object_part == OBJ_PART_HEADER || mufom_act.object_part == OBJ_PART_TRAILER)
    mufom_act_part_pointer(v, e);
  else if (is_section_letter(i3e_expr_kind(v)))
    st.actions->section_address(v, e);
  else
    st.actions->assign(v, e);
}

void mg_type_record(EXPR *index) {
  u16 t = static_cast<u16>(mufom_value64(index));
  i3e_expr_free(index);
  bool pooled = st.actions->pools_types();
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
  EXPR *first = new_node(I3E_OP_DUP);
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
  EXPR *p = new_node(I3E_OP_EXCH_PAIR), *q = new_node(I3E_OP_EXCH_PAIR);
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

static bool is_operator_item(const void *item) {
  u16 kind = i3e_expr_kind(static_cast<const EXPR *>(item));
  return i3e_is_function_code(kind) && !static_cast<const EXPR *>(item)->op.a;
}

static bool is_monadic(u16 kind) {
  return kind == I3E_OP_ABS || kind == I3E_OP_NEG || kind == I3E_OP_NOT || kind == I3E_OP_ESCAPE;
}

// A member of a value list as a node in flight: the list's actions look
// into their members.
static void *as_node(void *value) {
  I3E_NUMBER n;
  return objval_number_of(value, &n) ? objval_expr(objval_take_expr(value), 1) : value;
}

void *mg_list_first(void *item) {
  item = as_node(item);
  st.actions->list_item(item);
  return item;
}

// An operator item combines the list's latest members as a stack of
// postfix operands: a monadic one the latest member, a dyadic one the two latest.
static void *apply_operator(void *list, void *op) {
  EXPR *l = static_cast<EXPR *>(list);
  u16 kind = i3e_expr_kind(static_cast<EXPR *>(op));
  if (i3e_expr_kind(l) != EXPR_NOP) {  // a single member so far
    void *v = node_over(objval_take_expr(op), list, nullptr);
    st.actions->list_item(v);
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
  st.actions->list_item(combined);
  return v;
}

void *mg_list_add(void *list, void *item) {
  item = as_node(item);
  if (is_operator_item(item)) return apply_operator(list, item);
  st.actions->list_item(item);
  return node_over(new_node(EXPR_NOP), list, item);
}

void *mg_list_var(void *letter, void *number) {
  u16 code = static_cast<u16>(reinterpret_cast<uintptr_t>(letter));
  u32 index = mg_index(number);
  if (code == i3e_letter_code('T') && mufom_debug_wanted() && index >= 256) index = types_map_index(static_cast<u16>(index));
  return objval_expr(mufom_expr_node(code, index), 1);
}

/* ---- Type scope of the debug blocks ---- */

void mg_bb1_open(char *name) {
  mufom_act.type_scope = OBJ_SCOPE_BB1;
  st.actions->bb1_open(name);
}

void mg_bb1_end() {
  st.actions->bb1_end();
  mufom_act.type_scope = OBJ_SCOPE_NONE;
}

void mg_bb2_open() { mufom_act.type_scope = OBJ_SCOPE_BB2; }

void mg_bb2_end() {
  st.actions->bb2_end();
  mufom_act.type_scope = OBJ_SCOPE_NONE;
}

/* ---- Part markers ---- */

void mg_part(int part) {
  mufom_act.object_part = part;
  if (part == OBJ_PART_HEADER) objlex.process_index = 0;
}

void mg_overlay() {
  msg_print(MSG_F417);
}

void mg_debug_start() {
  mufom_act.object_part = OBJ_PART_DEBUG;
  st.actions->debug_start();
}

bool mg_accept_point() {
  if (!st.actions->accept_point()) return false;
  st.accepted_early = true;
  return true;
}

void mg_data_start() {
  mufom_act.object_part = OBJ_PART_DATA;
  objlex.data_part_offset = static_cast<long>(objlex_offset()) - 1;
  st.actions->data_start();
}

/* ---- The parse ---- */

static void syntax_error(const char *) { illegal_object(); }

int mufom_parse(const read_actions *actions) {
  st.actions = actions;
  objlex_begin_module(actions->data_part_again);
  mufom_act_begin_module();
  mufom_fold_set_budget(MUFOM_FOLD_NODES + FOLD_NODES_PER_BYTE * objlex_bytes_left());
  objlex.process_index = 0;
  mufom_act.object_part = OBJ_PART_NONE;
  mufom_act.type_scope = OBJ_SCOPE_NONE;
  st.st_letters.clear();
  st.accepted_early = false;
  read_blocks_begin_parse();
  actions->module_start();
  int result = qor_yy_parse(&obj_module_tables, objlex_next_token, syntax_error);
  if (st.accepted_early) result = 0;
  read_blocks_end_parse();
  objval_free_all();  // the look-ahead read before an accept point
  return result;
}

void mufom_parse_reset() { st = mufom_parse_state{}; }
