/*
 * The expression stack: STACK_SIZE entries, entry sp - 1 the top. Postfix
 * input is built by pushing operands and then operator codes, which pop
 * their operands (the last pushed first, so that they keep their order) and
 * push the operator node. Every entry is owned by the stack until popped.
 */
#include "ieee695/i3e_exp.h"

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_low.h"

#define I3E_FILE "i3e_exp"

namespace {

struct i3e_exp_state {
  EXPR *stack[STACK_SIZE] = {};
  int sp = 0;
};

} // namespace

static i3e_exp_state st;

static EXPR *pop_entry() { return st.stack[--st.sp]; }

static EXPR *new_node(u16 kind) {
  EXPR *e = i3e_expr_new();
  e->op.kind = kind;
  return e;
}

static EXPR *new_list(EXPR *a, EXPR *b) {
  EXPR *e = new_node(EXPR_NOP);
  e->op.a = a;
  e->op.b = b;
  return e;
}

static EXPR *new_number() { return i3e_expr_new(); }

void i3e_exp_push_long(i32 v) {
  EXPR *e = new_number();
  i3e_num_set_long(v, &e->num);
  i3e_exp_push(e);
}

void i3e_exp_push_ulong(u32 v) {
  EXPR *e = new_number();
  i3e_num_set_ulong(v, &e->num);
  i3e_exp_push(e);
}

void i3e_exp_push_short(i16 v) {
  EXPR *e = new_number();
  i3e_num_set_short(v, &e->num);
  i3e_exp_push(e);
}

void i3e_exp_push_ushort(u16 v) {
  EXPR *e = new_number();
  i3e_num_set_ushort(v, &e->num);
  i3e_exp_push(e);
}

void i3e_exp_push(EXPR *e) {
  I3E_CHECK_TEXT(st.sp < STACK_SIZE, "sp < STACK_SIZE");
  st.stack[st.sp++] = e;
}

void i3e_exp_push_copy(const EXPR *e) {
  I3E_CHECK_TEXT(st.sp < STACK_SIZE, "sp < STACK_SIZE");
  st.stack[st.sp++] = i3e_expr_copy(e);
}

static void push_reference(u16 kind, u32 index, MUFOM *var) {
  I3E_CHECK_TEXT(st.sp < STACK_SIZE, "sp < STACK_SIZE");
  EXPR *e = new_node(kind);
  e->op.index = index;
  e->op.var = var;
  if (var) var->ref_count++;
  st.stack[st.sp++] = e;
}

void i3e_exp_push_symbol(MUFOM *var) {
  if (!var) {
    i3e_exp_push_ulong(0);
    return;
  }
  push_reference(var->letter_code, var->index, var);
}

void i3e_exp_push_var(int letter, u32 index) {
  push_reference(i3e_letter_code(letter), index, i3e_var_lookup(i3e_low.mufom_pages, letter, index));
}

// I3E_OP_DUP: the top entry X becomes the first node of a pair over X, and the
// second node is pushed; both entries stand for X.
static void push_duplicate(EXPR *second) {
  I3E_CHECK_TEXT(st.sp >= 1, "sp >= 1");
  EXPR *first = new_node(I3E_OP_DUP);
  first->op.a = st.stack[st.sp - 1];
  first->op.b = second;
  second->op.b = first;
  st.stack[st.sp - 1] = first;
  i3e_exp_push(second);
}

// I3E_OP_EXCHANGE: the top entries X, Y become a pair of I3E_OP_EXCH_PAIR nodes over X and Y; the
// exchange node takes the place of Y's node.
static void push_exchange(EXPR *exchange) {
  I3E_CHECK_TEXT(st.sp >= 2, "sp >= 2");
  EXPR *p = new_node(I3E_OP_EXCH_PAIR), *q = new_node(I3E_OP_EXCH_PAIR);
  p->op.a = st.stack[st.sp - 2];
  q->op.a = st.stack[st.sp - 1];
  p->op.b = q;
  q->op.b = p;
  exchange->op.a = q;
  st.stack[st.sp - 2] = p;
  st.stack[st.sp - 1] = exchange;
}

void i3e_exp_push_operator(u16 code) {
  EXPR *ex = new_node(code);
  I3E_CHECK_TEXT(IS_EXPR_OPERAND(code) || code == EXPR_NOP, "IS_EXPR_OPERAND( ex ) || ex->t.ype == EXPR_NOP");
  switch (code) {
  case I3E_OP_ABS: case I3E_OP_NEG: case I3E_OP_NOT: case I3E_OP_IF: case I3E_OP_ELSE: case I3E_OP_ESCAPE:
    I3E_CHECK_TEXT(st.sp >= 1, "sp >= 1");
    ex->op.a = pop_entry();
    break;
  case I3E_OP_EXTRACT: case I3E_OP_CHECK: case I3E_OP_END:
    I3E_CHECK_TEXT(st.sp >= 3, "sp >= 3");
    ex->op.b = new_list(nullptr, nullptr);
    ex->op.b->op.b = pop_entry();
    ex->op.b->op.a = pop_entry();
    ex->op.a = pop_entry();
    break;
  case I3E_OP_FOUR: case I3E_OP_INSERT:
    I3E_CHECK_TEXT(st.sp >= 4, "sp >= 4");
    ex->op.b = new_list(nullptr, nullptr);
    ex->op.a = new_list(nullptr, nullptr);
    ex->op.b->op.b = pop_entry();
    ex->op.b->op.a = pop_entry();
    ex->op.a->op.b = pop_entry();
    ex->op.a->op.a = pop_entry();
    break;
  case I3E_OP_DUP:
    push_duplicate(ex);
    return;
  case I3E_OP_EXCHANGE:
    push_exchange(ex);
    return;
  default:
    I3E_CHECK_TEXT(st.sp >= 2, "sp >= 2");
    ex->op.b = pop_entry();
    ex->op.a = pop_entry();
    break;
  }
  i3e_exp_push(ex);
}

// How many of n >= 2 leaves go to the left branch of a tree of least depth
// whose deeper leaves stand at the right. The tree has `full` leaf places at
// its lowest level; a shallow leaf takes two of them, and the shallow leaves
// come first, so the left half holds only shallow leaves when there are
// enough of them.
static int left_leaves(int n) {
  int full = 2;
  while (full < n) full *= 2;
  int shallow = full - n;
  int left_places = full / 4; // leaves of the left half, were they all shallow
  if (full == 2) return 1;
  return shallow >= left_places ? left_places : full / 2 - shallow;
}

// The tree of least depth over args[0..n-1], deeper leaves at the right.
static EXPR *list_over(EXPR **args, int n) {
  if (n == 1) return args[0];
  int left = left_leaves(n);
  return new_list(list_over(args, left), list_over(args + left, n - left));
}

void i3e_exp_push_nary(u16 kind, int n) {
  int nbr_args = n < 0 ? 0 : n;
  I3E_CHECK_TEXT(st.sp>=nbr_args, "sp>=nbr_args");
  EXPR *root = new_node(kind);
  EXPR **args = &st.stack[st.sp - nbr_args];
  if (nbr_args == 1) {
    root->op.a = args[0];
  } else if (nbr_args >= 2) {
    int left = left_leaves(nbr_args);
    root->op.a = list_over(args, left);
    root->op.b = list_over(args + left, nbr_args - left);
  }
  st.sp -= nbr_args;
  i3e_exp_push(root);
}

void i3e_exp_dup() {
  I3E_CHECK_TEXT(st.sp >= 1, "sp >= 1");
  I3E_CHECK_TEXT(st.sp < STACK_SIZE, "sp < STACK_SIZE");
  EXPR *copy = i3e_expr_copy(st.stack[st.sp - 1]);
  st.stack[st.sp++] = copy;
}

void i3e_exp_swap() {
  I3E_CHECK_TEXT(st.sp >= 2, "sp >= 2");
  EXPR *top = st.stack[st.sp - 1];
  st.stack[st.sp - 1] = st.stack[st.sp - 2];
  st.stack[st.sp - 2] = top;
}

EXPR *i3e_exp_pop() {
  I3E_CHECK_TEXT(st.sp >= 1, "sp >= 1");
  return pop_entry();
}

void i3e_exp_push_empty() {
  EXPR *e = new_number();
  e->num.kind = I3E_NUM_KIND;
  i3e_exp_push(e);
}

void i3e_exp_set_top_width(int w) {
  I3E_CHECK_TEXT(st.sp >= 1, "sp >= 1");
  i3e_num_set_width(st.stack[st.sp - 1], w);
}

void i3e_exp_reset() { st = {}; }
