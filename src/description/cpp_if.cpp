/*
 * "#if" expressions: an operator-precedence evaluator over I3E_NUMBER
 * values with an operand stack and an operator stack whose bottom entry is
 * the error token. Tokens come from the lexer in directive mode, so macros
 * are expanded and the line's newline ends the expression; names that are
 * left count 1 when they name a macro, else 0.
 */
#include "description/cpp_if.h"

#include <cstring>

#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/cpp_msg.h"
#include "description/qor_lex.h"
#include "description/qor_lexchar.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"

namespace {

// The evaluator's operators; OP_BOTTOM is the error token at the bottom.
enum expr_op {
  // The order indexes precedences row by row; the static_assert checks only that the counts agree.
  OP_BOTTOM, OP_LPAREN, OP_NOT, OP_COMPL, OP_NEG, OP_POS,
  OP_MUL, OP_DIV, OP_MOD, OP_ADD, OP_SUB, OP_SHL, OP_SHR,
  OP_LT, OP_GT, OP_LE, OP_GE, OP_EQ, OP_NE, OP_AND, OP_XOR, OP_OR,
  OP_LAND, OP_LOR, OP_COND, OP_QUEST, OP_COLON, OP_RPAREN, OP_END,
};

// in is an arriving operator's precedence, stack its precedence once stacked; an arriving operator
// first applies each stacked one whose stack value is at least its in value.
struct prec_row {
  signed char in, stack;
};

// ORDER expr_op
constexpr prec_row precedences[] = {
    {0, 0},   {29, 1},  {27, 26}, {27, 26}, {27, 26}, {27, 26},  // bottom ( ! ~ -x +x
    {25, 26}, {25, 26}, {25, 26}, {23, 24}, {23, 24},            // * / % + -
    {21, 22}, {21, 22},                                          // << >>
    {19, 20}, {19, 20}, {19, 20}, {19, 20}, {17, 18}, {17, 18},  // < > <= >= == !=
    {15, 16}, {13, 14}, {11, 12}, {9, 10},  {7, 8},              // & ^ | && ||
    {5, 6},   {4, 3},   {2, 0},   {1, 0},   {0, 0},              // : of ?  ?  :  )  end
};
// Examples: in "a-b+c", "+" arrives with 23 against "-" stacked with 24, so a-b is applied first;
// in "!-x", "-" arrives with 27 against "!" at 26 and is stacked; "(" arrives with 29, applying
// nothing.
static_assert(sizeof precedences / sizeof precedences[0] == OP_END + 1);

struct cpp_if_state {
  I3E_NUMBER operands[CPP_EXPR_STACK] = {};
  int operand_count = 0;
  // One entry more than the operands, for OP_BOTTOM at index 0, which is never applied.
  expr_op operators[CPP_EXPR_STACK + 1] = {OP_BOTTOM};
  int operator_top = 0;                    // index of the top operator; 0 is the bottom
  // True where a number or a prefix operator is expected: at the start, after an operator and
  // after "(".
  bool want_operand = true;
  bool failed = false;
};

} // namespace

static cpp_if_state st;

int cpp_prec_in(int op) { return precedences[op].in; }
int cpp_prec_stack(int op) { return precedences[op].stack; }

void cpp_if_reset() { st = {}; }

static void set_truth(I3E_NUMBER *n, bool v) { i3e_num_set_ulong(v ? 1 : 0, n); }

static bool is_zero(const I3E_NUMBER *n) {
  I3E_NUMBER zero;
  i3e_num_set_ulong(0, &zero);
  return i3e_num_eq(nullptr, n, &zero) != 0;
}

// The first of the 8 bytes is taken as the most significant, and the 64 bits are read as two's
// complement, so a negative shift count stays negative.
static i64 signed_value(const I3E_NUMBER *n) {
  u8 bytes[8];
  i3e_num_get_bytes(n, bytes, 8);
  u64 v = 0;
  for (u8 b : bytes) v = (v << 8) | b;
  return static_cast<i64>(v);
}

static bool push_operand(const I3E_NUMBER *n) {
  if (st.operand_count >= CPP_EXPR_STACK) {
    qor_cpp_error(CPP_E_OPERANDS);
    return false;
  }
  st.operands[st.operand_count++] = *n;
  return true;
}

static void shift(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *count, bool left) {
  i64 n = signed_value(count);
  // Example: 1 << 40 and 1 >> 32 give 0, while 1 << 3 gives 8; counts from -63 to -1 reach the
  // shift functions as negative values.
  if (n >= 32 || n <= -64) {
    i3e_num_set_ulong(0, r);
  } else if (left) {
    i3e_num_shl(r, a, static_cast<i16>(n));
  } else {
    i3e_num_shr(r, a, static_cast<i16>(n));
  }
}

// The result replaces a, the lower operand; b is the top one. Comparisons and "&&", "||" give 1 or
// 0.
static bool apply_binary(expr_op op, I3E_NUMBER *a, const I3E_NUMBER *b) {
  switch (op) {
  case OP_MUL: i3e_num_mul(a, a, b); break;
  case OP_DIV:
  case OP_MOD:
    // Division or modulo by zero warns and returns false, so the whole "#if" fails and counts as
    // false.
    if (is_zero(b)) {
      qor_cpp_error(CPP_W_DIVIDE_ZERO);
      return false;
    }
    if (op == OP_DIV) i3e_num_div(a, a, b);
    else i3e_num_mod(a, a, b);
    break;
  case OP_ADD: i3e_num_add(a, a, b); break;
  case OP_SUB: i3e_num_sub(a, a, b); break;
  case OP_SHL: shift(a, a, b, true); break;
  case OP_SHR: shift(a, a, b, false); break;
  case OP_LT: set_truth(a, i3e_num_lt(nullptr, a, b)); break;
  case OP_GT: set_truth(a, i3e_num_gt(nullptr, a, b)); break;
  // "<=" and ">=" are the negations of ">" and "<".
  case OP_LE: set_truth(a, !i3e_num_gt(nullptr, a, b)); break;
  case OP_GE: set_truth(a, !i3e_num_lt(nullptr, a, b)); break;
  case OP_EQ: set_truth(a, i3e_num_eq(nullptr, a, b)); break;
  case OP_NE: set_truth(a, i3e_num_ne(nullptr, a, b)); break;
  case OP_AND: i3e_num_and(a, a, b); break;
  case OP_XOR: i3e_num_xor(a, a, b); break;
  case OP_OR: i3e_num_or(a, a, b); break;
  case OP_LAND: set_truth(a, !is_zero(a) && !is_zero(b)); break;
  case OP_LOR: set_truth(a, !is_zero(a) || !is_zero(b)); break;
  default: return false;
  }
  return true;
}

// Applies the top operator; false on an error.
static bool apply_top() {
  // The operator is popped before it is examined, so a failing case still leaves it off the stack.
  expr_op op = st.operators[st.operator_top--];
  switch (op) {
  case OP_LPAREN:                         // not closed by a ")"
    qor_cpp_error(CPP_E_RPAREN);
    return false;
  case OP_QUEST:                          // a "?" without its ":"
  // A "?" reached alone or a ":" with no "?" open fails without a message of its own; finish
  // reports it.
  case OP_COLON:
    return false;
  case OP_NOT:
  case OP_COMPL:
  case OP_NEG:
  case OP_POS: {
    // Prefix operators work on the top operand in place; "+" leaves it unchanged.
    if (st.operand_count < 1) return false;
    I3E_NUMBER *a = &st.operands[st.operand_count - 1];
    if (op == OP_NOT) set_truth(a, is_zero(a));
    else if (op == OP_COMPL) i3e_num_not(a, a);
    else if (op == OP_NEG) i3e_num_neg(a, a);
    return true;
  }
  case OP_COND: {
    // ":" needs "?" directly below it and three operands: condition, then-value, else-value from
    // bottom to top. Example: operands 0, 5, 7 leave 7; 2, 5, 7 leave 5.
    if (st.operator_top < 1 || st.operators[st.operator_top] != OP_QUEST || st.operand_count < 3) return false;
    st.operator_top--;
    st.operand_count -= 2;
    I3E_NUMBER *c = &st.operands[st.operand_count - 1];
    *c = is_zero(c) ? st.operands[st.operand_count + 1] : st.operands[st.operand_count];
    return true;
  }
  default:
    if (st.operand_count < 2) return false;
    st.operand_count--;
    return apply_binary(op, &st.operands[st.operand_count - 1], &st.operands[st.operand_count]);
  }
}

// Empties the operator stack to its bottom and gives the result.
static int finish(bool error) {
  while (!error && st.operator_top > 0) error = !apply_top();
  // The operator stack is cleared even after an error.
  st.operator_top = 0;
  // Success needs exactly one value: an empty expression leaves none and reports a missing
  // operand, while "1 2" leaves two and reports an operator error.
  if (!error && st.operand_count == 1) return 1;
  qor_cpp_error(st.operand_count < 2 ? CPP_E_OPERAND : CPP_E_OPERATOR);
  st.failed = true;
  return -1;
}

// The search stops at the nearest "(", so a ":" pairs only with a "?" inside the same parentheses.
static bool question_open() {
  for (int i = st.operator_top; i > 0 && st.operators[i] != OP_LPAREN; i--)
    if (st.operators[i] == OP_QUEST) return true;
  return false;
}

static expr_op operator_of(int token) {
  switch (token) {
  case '(': return OP_LPAREN;
  case ')': return OP_RPAREN;
  case '!': return OP_NOT;
  case '~': return OP_COMPL;
  // Example: in "-1" the "-" is negation, in "2-1" subtraction.
  case '-': return st.want_operand ? OP_NEG : OP_SUB;
  case '+': return st.want_operand ? OP_POS : OP_ADD;
  case '*': return OP_MUL;
  case '/': return OP_DIV;
  case '%': return OP_MOD;
  case QOR_T_SHL: return OP_SHL;
  case QOR_T_SHR: return OP_SHR;
  case '<': return OP_LT;
  case '>': return OP_GT;
  case QOR_T_LE: return OP_LE;
  case QOR_T_GE: return OP_GE;
  case QOR_T_EQ: return OP_EQ;
  case QOR_T_NE: return OP_NE;
  case '&': return OP_AND;
  case '^': return OP_XOR;
  case '|': return OP_OR;
  case QOR_T_ANDAND: return OP_LAND;
  case QOR_T_OROR: return OP_LOR;
  case '?': return OP_QUEST;
  case ':': return question_open() ? OP_COND : OP_COLON;
  // Any other token, the line's end among them, ends the expression.
  default: return OP_END;
  }
}

// Returns 0 to go on, 1 once the expression ended with one value, and -1 after an error.
int cpp_expr_step(int token, const I3E_NUMBER *value) {
  if (token == QOR_T_NUMBER) {
    // A number right after another value is still pushed, then ends the evaluation as an error.
    bool misplaced = !st.want_operand;
    st.want_operand = false;
    if (!push_operand(value) || misplaced) return finish(true);
    return 0;
  }
  expr_op op = operator_of(token);
  if (op == OP_END) return finish(false);
  // "(" right after a value, as in "2(3)", is an error.
  if (op == OP_LPAREN && !st.want_operand) {
    qor_cpp_error(CPP_E_OPERATOR);
    return finish(true);
  }
  while (st.operator_top > 0 && cpp_prec_in(op) <= cpp_prec_stack(st.operators[st.operator_top])) {
    // ")" stops at its "(" instead of applying it.
    if (op == OP_RPAREN && st.operators[st.operator_top] == OP_LPAREN) break;
    if (!apply_top()) return finish(true);
  }
  if (op == OP_RPAREN) {
    // Example: "1)" finds no "(" below.
    if (st.operators[st.operator_top] != OP_LPAREN) {
      qor_cpp_error(CPP_E_LPAREN);
      return finish(true);
    }
    st.operator_top--;                        // the group ends
    // After ")" the group is a value, so an operator must follow.
    st.want_operand = false;
    return 0;
  }
  if (st.operator_top >= CPP_EXPR_STACK) {
    qor_cpp_error(CPP_E_OPERATORS);
    return finish(true);
  }
  st.operators[++st.operator_top] = op;
  // A binary operator where a value is expected, as in "*1", is stacked and fails when applied for
  // lack of a second operand.
  st.want_operand = true;
  return 0;
}

// After the name "defined": an identifier, with or without parentheses.
// 1 or 0 in value; false after an error.
static bool defined_operand(I3E_NUMBER *value) {
  qor_lex_skip_line_blanks(nullptr);
  bool paren = cpp_input.cpp_char == '(';
  if (paren) {
    cpp_getc();
    qor_lex_skip_line_blanks(nullptr);
  }
  char name[QOR_IDENT_MAX + 1];
  if (!qor_lex_ident(name)) {
    qor_cpp_error(CPP_E_DEFINED);
    return false;
  }
  if (paren) {
    qor_lex_skip_line_blanks(nullptr);
    if (cpp_input.cpp_char != ')') {
      qor_cpp_error(CPP_E_RPAREN);
      return false;
    }
    cpp_getc();
  }
  set_truth(value, cpp_is_defined(name));
  return true;
}

int cpp_eval_if() {
  cpp_if_reset();
  int r = 0;
  // Each token becomes a number or an operator and is fed to cpp_expr_step until it returns 1 or
  // -1.
  while (r == 0) {
    int token = qor_lex();
    I3E_NUMBER number;
    const I3E_NUMBER *value = &number;
    if (token == QOR_T_NUMBER) {
      auto *node = static_cast<EXPR *>(lexer.qor_lex_value);
      // The node's number is copied before the node is freed.
      number = node->num;
      i3e_expr_free(node);
    } else if (token == QOR_T_NAME) {
      const char *name = static_cast<const char *>(lexer.qor_lex_value);
      if (std::strcmp(name, "?") == 0) {
        token = '?';
      } else if (std::strcmp(name, "defined") == 0 && !defined_operand(&number)) {
        r = finish(true);
        break;
      } else {
        // For "defined" the number was already set by defined_operand; any other name gives 1 when
        // it names a macro, else 0.
        if (std::strcmp(name, "defined") != 0) set_truth(&number, cpp_is_defined(name));
        token = QOR_T_NUMBER;
      }
    }
    r = cpp_expr_step(token, value);
  }
  // Any error makes the condition false.
  if (r != 1) return 0;
  return !is_zero(&st.operands[0]);
}
