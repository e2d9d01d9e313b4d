/*
 * Folding of expression trees in place. A node that folds becomes a number
 * where it stands; what cannot be folded stays, with its constant parts
 * merged. Results: 0 folded, 1 not folded, 2..0x8F passed up from a user
 * node; internally a sum that stays gives FOLD_SUM so that an enclosing sum
 * can merge its constant. To "become" a node is to take its bytes and
 * release it; a pair node taken over this way has its partner re-linked.
 */
#include "ieee695/i3e_cnv.h"

#include <iterator>
#include <utility>
#include <vector>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"

constexpr int FOLDED = 0;
constexpr int NOT_FOLDED = 1;
constexpr int FOLD_SUM = I3E_OP_ADD; // a sum U + c whose U did not fold

constexpr u16 REF_I = i3e_letter_code('I');
constexpr u16 REF_R = i3e_letter_code('R');
constexpr u16 REF_X = i3e_letter_code('X');
// Rewrites by the difference rule nested inside one another; a cycle of
// variable values could otherwise rewrite a difference into itself forever.
constexpr int MAX_DIFFERENCE_NESTING = 64;

static const char *const check_messages[] = {
    " ", "Jump out of range", "Branch out of range", "Value out of range", "Incorrect alignment",
};
static const char *const unknown_check_message = "Unknown check";

namespace {

struct i3e_fold_state {
  i3e_fold_error_fn error_hook = nullptr;
  int fold_depth = 0;                // 0 outside folding
  EXPR *fold_root = nullptr;         // root of the current or last outermost folding
  MUFOM *fold_first_external = nullptr;
  int last_if_result = 0;
  // Variables whose values are being folded, so that a value that refers back
  // to its own variable stops instead of recursing without end; cycle_met
  // tells the variables around it to stay as they are.
  std::vector<const MUFOM *> vars_in_progress;
  bool cycle_met = false;
  int difference_nesting = 0;
};

} // namespace

static i3e_fold_state st;

static int fold_node(EXPR *e, const I3E_FOLD_CTX *ctx);

// Trees from object input nest ten thousand levels deep; the steps that
// need large frames stay out of the frame of the recursion's main path.
#define COLD_STEP [[gnu::noinline]]

static bool is_number_node(const EXPR *e) { return e && i3e_num_is_number(i3e_expr_kind(e)) && e->num.kind != 0x80; }

// An operand is ready when it folded to a number.
static bool ready(int result, const EXPR *e) { return result == FOLDED && is_number_node(e); }

// A result handed on from an operand that did not fold.
static int pass_up(int r) { return r >= 2 && r <= 0x8F ? r : NOT_FOLDED; }

static int pass_up2(int rx, int ry) {
  if (rx >= 2 && rx <= 0x8F) return rx;
  return pass_up(ry);
}

static void set_number(EXPR *e, const I3E_NUMBER &n) {
  *e = EXPR{};
  e->num = n;
}

static void become(EXPR *e, EXPR *x) {
  *e = *x;
  u16 kind = i3e_expr_kind(e);
  if ((kind == I3E_OP_DUP || kind == I3E_OP_EXCH_PAIR) && e->op.b && e->op.b->op.b == x) e->op.b->op.b = e;
  i3e_expr_release(x);
}

static bool in_progress(const MUFOM *var) {
  for (const MUFOM *v : st.vars_in_progress) {
    if (v == var) return true;
  }
  return false;
}

MUFOM *i3e_var_of_ref(const EXPR *ref, const I3E_FOLD_CTX *ctx) {
  if (ref->op.var) return ref->op.var;
  return i3e_var_lookup(ctx ? ctx->pages : nullptr, ref->op.kind, ref->op.index);
}

static bool letter_is(const MUFOM *var, const EXPR *ref, u16 code) {
  return (var->letter_code != 0 ? var->letter_code : ref->op.kind) == code;
}

COLD_STEP static int fold_variable(EXPR *e, const I3E_FOLD_CTX *ctx) {
  MUFOM *var = i3e_var_of_ref(e, ctx);
  if (!var) return NOT_FOLDED;
  u16 kind = i3e_expr_kind(e);
  if (!st.fold_first_external && (kind == REF_X || kind == REF_I)) st.fold_first_external = var;
  EXPR *value = ctx->value ? ctx->value(var) : nullptr;
  if (!value || (var->attr_flags & MUFOM_WEAK)) return NOT_FOLDED;
  if (in_progress(var)) {
    st.cycle_met = true;
    return NOT_FOLDED;
  }
  EXPR *copy = i3e_expr_copy(value);
  bool outer_cycle = st.cycle_met;
  st.cycle_met = false;
  st.vars_in_progress.push_back(var);
  int r = fold_node(copy, ctx);
  st.vars_in_progress.pop_back();
  bool cyclic = st.cycle_met;
  st.cycle_met = outer_cycle || cyclic;
  if (cyclic || (r != FOLDED && letter_is(var, e, REF_I))) {
    i3e_expr_free(copy); // a public, or a value through a cycle, keeps its reference
    return NOT_FOLDED;
  }
  i3e_var_release(e->op.var);
  become(e, copy);
  return r;
}

// I3E_OP_ATTRIBUTE: attribute 1 (signed 16 bits), 2 (32 bits) or 3 (the flags, signed
// 16 bits) of a variable, as an unsigned 32-bit number.
COLD_STEP static int fold_attribute(EXPR *e, const I3E_FOLD_CTX *ctx) {
  EXPR *ref = e->op.a, *selector = e->op.b;
  if (!ref || !i3e_expr_is_ref(i3e_expr_kind(ref))) return NOT_FOLDED;
  MUFOM *var = i3e_var_of_ref(ref, ctx);
  if (!var) return NOT_FOLDED;
  int r = fold_node(selector, ctx);
  if (!ready(r, selector)) return pass_up(r);
  u32 value = 0;
  switch (i3e_num_get_ulong(&selector->num)) {
  case 1: value = static_cast<u32>(static_cast<i32>(var->attr1)); break;
  case 2: value = var->attr2; break;
  case 3: value = static_cast<u32>(static_cast<i32>(static_cast<i16>(var->attr_flags))); break;
  default: break;
  }
  I3E_NUMBER n{};
  i3e_num_set_ulong(value, &n);
  set_number(e, n);
  i3e_expr_free(ref);
  i3e_expr_free(selector);
  return FOLDED;
}

// The index of an R reference, by its record's letter when it holds one.
static i32 i3e_expr_r_index(const EXPR *e) {
  if (!e || !i3e_expr_is_ref(i3e_expr_kind(e))) return -1;
  u16 code = e->op.var ? e->op.var->letter_code : i3e_expr_kind(e);
  return code == REF_R ? static_cast<i32>(e->op.index) : -1;
}

// Splits a term into a section base R<index> and the rest (null for none);
// the rest stays where it is, in the term or in a variable's value.
static bool i3e_fold_split_sum(const EXPR *t, const I3E_FOLD_CTX *ctx, i32 *index, const EXPR **rest) {
  if (!t) return false;
  u16 kind = i3e_expr_kind(t);
  if (kind == I3E_OP_ADD) {
    for (int side = 0; side < 2; side++) {
      const EXPR *base = side == 0 ? t->op.a : t->op.b;
      *index = i3e_expr_r_index(base);
      if (*index >= 0) {
        *rest = side == 0 ? t->op.b : t->op.a;
        return true;
      }
    }
    return false;
  }
  *index = i3e_expr_r_index(t);
  if (*index >= 0) {
    *rest = nullptr;
    return true;
  }
  if (!i3e_expr_is_ref(kind) || !ctx->value) return false;
  MUFOM *var = i3e_var_of_ref(t, ctx);
  EXPR *value = var ? ctx->value(var) : nullptr;
  if (!value || in_progress(var)) return false;
  I3E_FOLD_CTX library = {ctx->value, i3e_low.mufom_pages};
  st.vars_in_progress.push_back(var);
  bool split = i3e_fold_split_sum(value, &library, index, rest);
  st.vars_in_progress.pop_back();
  return split;
}

// (R + c1) - (R + c2) and its shorter forms: the common base cancels.
// True when the node was rewritten and must be folded again.
COLD_STEP static bool i3e_fold_difference(EXPR *e, const I3E_FOLD_CTX *ctx) {
  if (i3e_expr_kind(e) != I3E_OP_SUB || st.difference_nesting >= MAX_DIFFERENCE_NESTING) return false;
  i32 index1, index2;
  const EXPR *rest1, *rest2;
  if (!i3e_fold_split_sum(e->op.a, ctx, &index1, &rest1) || !i3e_fold_split_sum(e->op.b, ctx, &index2, &rest2) ||
      index1 != index2) {
    return false;
  }
  EXPR *copy1 = i3e_expr_copy(rest1), *copy2 = i3e_expr_copy(rest2);
  i3e_expr_free(e->op.a);
  i3e_expr_free(e->op.b);
  if (copy1 && copy2) {
    e->op.a = copy1;
    e->op.b = copy2;
  } else if (copy2) {
    e->op.kind = I3E_OP_NEG;
    e->op.a = copy2;
    e->op.b = nullptr;
  } else if (copy1) {
    become(e, copy1);
  } else {
    I3E_NUMBER zero{};
    i3e_num_set_ulong(0, &zero);
    set_number(e, zero);
  }
  return true;
}

// I3E_OP_EXCH_PAIR: this node stands for its partner's operand, and the partner for
// this node's; once both have folded they swap values.
COLD_STEP static int fold_exchange_pair(EXPR *e, const I3E_FOLD_CTX *ctx) {
  EXPR *partner = e->op.b;
  EXPR *x = e->op.a;
  int rx = fold_node(x, ctx);
  if (!partner) return pass_up(rx);
  EXPR *y = partner->op.a;
  int ry = fold_node(y, ctx);
  if (!ready(rx, x) || !ready(ry, y)) return pass_up2(rx, ry);
  set_number(partner, x->num);
  set_number(e, y->num);
  i3e_expr_release(x);
  i3e_expr_release(y);
  return FOLDED;
}

// I3E_OP_DUP: both nodes of the pair stand for the first one's operand X. The
// first to fold takes X's value and leaves X to the other alone.
COLD_STEP static int fold_duplicate(EXPR *e, EXPR *x, int rx) {
  if (!ready(rx, x)) return pass_up(rx);
  EXPR *partner = e->op.b;
  if (!partner) {
    become(e, x);
    return FOLDED;
  }
  partner->op.a = x;
  partner->op.b = nullptr;
  set_number(e, x->num);
  return FOLDED;
}

// I3E_OP_CHECK (value, condition, message): a condition other than zero reports the
// message; the node becomes its value either way.
COLD_STEP static int fold_check(EXPR *e, int rx) {
  EXPR *list = e->op.b, *value = e->op.a;
  EXPR *condition = list ? list->op.a : nullptr, *message = list ? list->op.b : nullptr;
  if (!is_number_node(condition) || !is_number_node(message)) return NOT_FOLDED;
  I3E_NUMBER zero{};
  i3e_num_set_ulong(0, &zero);
  if (!i3e_num_eq(nullptr, &condition->num, &zero) && st.error_hook) {
    u16 index = i3e_num_get_ushort(&message->num);
    st.error_hook(index < std::size(check_messages) ? check_messages[index] : unknown_check_message);
  }
  i3e_expr_free(list);
  if (value) {
    become(e, value);
  } else {
    set_number(e, zero);
  }
  return rx;
}

// I3E_OP_END (condition, then, else): the low 16 bits of the condition choose.
COLD_STEP static int fold_conditional(EXPR *e, const I3E_FOLD_CTX *ctx) {
  EXPR *condition = e->op.a, *list = e->op.b;
  int rc = fold_node(condition, ctx);
  if (!ready(rc, condition) || !list) return pass_up(rc);
  EXPR *&part = i3e_num_get_ushort(&condition->num) != 0 ? list->op.a : list->op.b;
  if (!part) return NOT_FOLDED;
  EXPR *chosen = part;
  part = nullptr;
  i3e_expr_release(condition);
  i3e_expr_free(list);
  become(e, chosen);
  int r = fold_node(e, ctx);
  return r == FOLDED ? FOLDED : pass_up(r);
}

// The number an operator of one or two number operands folds to.
static bool compute(u16 kind, const I3E_NUMBER *x, const I3E_NUMBER *y, I3E_NUMBER *r) {
  switch (kind) {
  case I3E_OP_SHL: i3e_num_shl(r, x, static_cast<i16>(i3e_num_get_ushort(y))); return true;
  case I3E_OP_SHR: i3e_num_shr(r, x, static_cast<i16>(i3e_num_get_ushort(y))); return true;
  case I3E_OP_ABS: i3e_num_abs(r, x); return true;
  case I3E_OP_NEG: i3e_num_neg(r, x); return true;
  case I3E_OP_NOT: i3e_num_not(r, x); return true;
  case I3E_OP_ADD: i3e_num_add(r, x, y); return true;
  case I3E_OP_SUB: i3e_num_sub(r, x, y); return true;
  case I3E_OP_DIV: i3e_num_div(r, x, y); return true;
  case I3E_OP_MUL: i3e_num_mul(r, x, y); return true;
  case I3E_OP_MAX: i3e_num_max(r, x, y); return true;
  case I3E_OP_MIN: i3e_num_min(r, x, y); return true;
  case I3E_OP_MOD: i3e_num_mod(r, x, y); return true;
  case I3E_OP_LT: i3e_num_lt(r, x, y); return true;
  case I3E_OP_GT: i3e_num_gt(r, x, y); return true;
  case I3E_OP_EQ: i3e_num_eq(r, x, y); return true;
  case I3E_OP_NE: i3e_num_ne(r, x, y); return true;
  case I3E_OP_AND: i3e_num_and(r, x, y); return true;
  case I3E_OP_OR: i3e_num_or(r, x, y); return true;
  case I3E_OP_XOR: i3e_num_xor(r, x, y); return true;
  default: return false;
  }
}

static bool is_unary(u16 kind) { return kind == I3E_OP_ABS || kind == I3E_OP_NEG || kind == I3E_OP_NOT; }

// The node becomes the number its operator gives over x (and y); the
// operands are used up.
COLD_STEP static int fold_numbers(EXPR *e, EXPR *x, EXPR *y) {
  u16 kind = i3e_expr_kind(e);
  bool unary = is_unary(kind);
  I3E_NUMBER r{};
  if (!compute(kind, &x->num, unary ? nullptr : &y->num, &r)) return NOT_FOLDED;
  set_number(e, r);
  i3e_expr_release(x);
  if (!unary) i3e_expr_release(y);
  return FOLDED;
}

// A sum whose first operand stays. When that operand is itself a sum U + c1
// and the second is c2, the node is rearranged to (c2 + c1) + U, so that the
// constants merge when it is folded again.
COLD_STEP static bool rearrange_sum(EXPR *e, int rx, int ry) {
  EXPR *inner = e->op.a, *c2 = e->op.b;
  if (rx != FOLD_SUM || !ready(ry, c2) || i3e_expr_kind(inner) != I3E_OP_ADD || !is_number_node(inner->op.b)) return false;
  e->op.b = inner->op.a;
  inner->op.a = c2;
  return true;
}

static int fold_operator(EXPR *e, const I3E_FOLD_CTX *ctx) {
  u16 kind = i3e_expr_kind(e);
  if (kind == I3E_OP_EXCH_PAIR) return fold_exchange_pair(e, ctx);
  if (kind == I3E_OP_END) return fold_conditional(e, ctx);
  if (kind == I3E_OP_ATTRIBUTE) return fold_attribute(e, ctx);
  for (;;) {
    EXPR *x = e->op.a, *y = nullptr;
    bool has_y = kind != I3E_OP_DUP;
    if (kind == I3E_OP_DUP && !x && e->op.b) x = e->op.b->op.a;
    if (has_y) y = e->op.b;
    int rx = fold_node(x, ctx);
    int ry = has_y ? fold_node(y, ctx) : FOLDED;
    if (rx != FOLDED && ry != FOLDED) {
      if (!i3e_fold_difference(e, ctx)) return pass_up2(rx, ry);
      st.difference_nesting++;
      int r = fold_node(e, ctx);
      st.difference_nesting--;
      return r;
    }
    if (kind == I3E_OP_ADD && rx == FOLDED && ry != FOLDED) {
      e->op.a = y;
      e->op.b = x;
      std::swap(x, y);
      std::swap(rx, ry);
    }
    switch (kind) {
    case I3E_OP_DUP:
      return fold_duplicate(e, x, rx);
    case I3E_OP_EXCHANGE:
      if (!ready(rx, x)) return pass_up(rx);
      become(e, x);
      return FOLDED;
    case EXPR_NOP:
      return rx == FOLDED && ry == FOLDED ? FOLDED : pass_up2(rx, ry);
    case I3E_OP_CHECK:
      if (ry != FOLDED) return pass_up(ry);
      return fold_check(e, rx);
    case I3E_OP_IF:
      st.last_if_result = rx;
      if (!ready(rx, x)) return pass_up(rx);
      become(e, x);
      return FOLDED;
    case I3E_OP_ELSE:
      if (st.last_if_result != FOLDED || !ready(rx, x)) return pass_up(rx);
      become(e, x);
      return FOLDED;
    default:
      break;
    }
    if (kind == I3E_OP_ADD && !ready(rx, x)) {
      if (rearrange_sum(e, rx, ry)) continue;
      return rx >= 2 && rx <= 0x8F ? rx : FOLD_SUM;
    }
    if (!ready(rx, x)) return pass_up(rx);
    if (!is_unary(kind) && !ready(ry, y)) return pass_up(ry);
    return fold_numbers(e, x, y);
  }
}

static int fold_node(EXPR *e, const I3E_FOLD_CTX *ctx) {
  if (!e) return FOLDED;
  u16 kind = i3e_expr_kind(e);
  if (kind >= EXPR_USER) return i3e_exut.exp_usr_fold ? i3e_exut.exp_usr_fold(e) : NOT_FOLDED;
  if (i3e_num_is_number(kind)) return kind == 0x80 ? NOT_FOLDED : FOLDED;
  if (i3e_expr_is_ref(kind)) return fold_variable(e, ctx);
  if (!i3e_is_function_code(kind)) return NOT_FOLDED;
  return fold_operator(e, ctx);
}

int i3e_expr_fold(EXPR *e, i3e_value_fn value, MUFOM_ROW *pages) {
  I3E_FOLD_CTX ctx = {value, pages};
  if (st.fold_depth == 0) {
    st.fold_root = e;
    st.fold_first_external = nullptr;
    st.cycle_met = false;
  }
  st.fold_depth++;
  int r = fold_node(e, &ctx);
  st.fold_depth--;
  return r > 0x8F ? NOT_FOLDED : r;
}

void i3e_fold_set_error_hook(i3e_fold_error_fn hook) { st.error_hook = hook; }

EXPR *i3e_fold_root() { return st.fold_root; }

MUFOM *i3e_fold_unresolved() { return st.fold_first_external; }

void i3e_fold_reset() { st = {}; }
