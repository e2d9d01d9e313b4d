// Description parser: the entry that runs the generated tables over the
// lexer, the error rules and inserted tokens, the shared symbols (names,
// name lists, letters), expressions computed on I3E_NUMBER values while
// parsing, and the attribute letters. Every message carries the
// preprocessor's current line.
#include "description/qor_parse.h"

#include <cstdio>
#include <cstring>

#include "description/cpp.h"
#include "description/qor_lexchar.h"
#include "description/qor_parse_act.h"
#include "description/qor_report.h"
#include "ieee695/i3e_exut.h"

// Parser state shared with the error rules: last_token is read by qp_lookahead and
// qp_report_lookahead, and qor_parse_reset clears it.
qor_parse_state parser;

namespace {

// Gives the generated tables each token and its value, keeping the token code so a later error
// rule can name the token it failed on.
int lex_token(void **value) {
  parser.last_token = qor_lex();
  *value = lexer.qor_lex_value;
  return parser.last_token;
}

void set_truth(I3E_NUMBER *n, bool v) { i3e_num_set_ulong(v ? 1 : 0, n); }

// Tests for zero by comparing with a number set to 0, so the result does not depend on how the
// I3E_NUMBER stores its value.
bool is_zero(const I3E_NUMBER *n) {
  I3E_NUMBER zero;
  i3e_num_set_ulong(0, &zero);
  return i3e_num_eq(nullptr, n, &zero) != 0;
}

// Returns 0 for letters without a bit, so the caller falls through to its other cases; only
// uppercase 'R' has a bit, while lowercase 'r' is handled separately.
u16 letter_bit(char c) {
  switch (c) {
    case 'w': return QOR_ATTR_W;
    case 'R': return QOR_ATTR_R;
    case 'b': return QOR_ATTR_B;
    case 'x': return QOR_ATTR_X;
    case 'i': return QOR_ATTR_I;
    case 'f': return QOR_ATTR_F;
    case 'n': return QOR_ATTR_N;
    case 'p': return QOR_ATTR_P;
    default: return 0;
  }
}

}  // namespace

int qor_parse() {
  // Counting errors first lets a stopped parse that reported nothing be told apart from one that
  // did.
  int errors_before = reporter.qor_error_count;
  // With -1, an error before any token is read matches no token code, so qp_report_lookahead
  // reports E3.
  parser.last_token = -1;
  int result = qor_yy_parse(&qor_desc_tables, lex_token, qor_yydebug);
  // A stop that reported nothing itself (stack overflow, recovery that
  // emptied the stack, end of input while recovering) must not look clean.
  if (result != 0 && reporter.qor_error_count == errors_before) qp_part_error();
  return result;
}

void qor_yydebug(const char *) {}

void qor_check_negative(const char *owner, const char *field, I3E_NUMBER *number) {
  // Only a number of kind 0x88 whose first value byte has its top bit set is treated as negative;
  // any other number is left unchanged.
  if (number->kind != 0x88 || !(number->value[0] & 0x80)) return;
  i3e_num_set_ulong(0, number);
  qor_message(QOR_E22, field, owner, qor_cpp_line());
}

// For example, "w-x12" sets W, clears X (the '-' applies to the next letter only) and gives the
// number 12; in "4-8" the digit 8 starts a new number, so 8 is the last one.
u16 qor_parse_attr_letters(u16 *align, u16 bits, const char *text, const char *allowed) {
  bool minus = false;
  bool in_number = false;
  int number = -1;  // the last number of the text, -1 when none
  for (const char *p = text; *p; p++) {
    char c = *p;
    // A character outside allowed is reported, but the loop still applies it.
    if (!std::strchr(allowed, c)) qor_message(QOR_E14, c, qor_cpp_line());
    if (u16 bit = letter_bit(c)) {
      bits = minus ? static_cast<u16>(bits & ~bit) : static_cast<u16>(bits | bit);
      minus = in_number = false;
    } else if (c == 'r' || c == 's' || c == 'z') {
      minus = in_number = false;
    } else if (c >= '0' && c <= '9') {
      minus = false;
      if (!in_number) number = 0;
      in_number = true;
      number = number * 10 + (c - '0');
      // Capping at 0xFFFF keeps the value within u16, so the cast when setting align cannot wrap.
      if (number > 0xFFFF) number = 0xFFFF;  // a long digit run saturates
    } else if (c == '-') {
      minus = true;
    }
  }
  // A number of -1 is never greater than a u16, so text without digits leaves align as it is.
  if (align && number > *align) *align = static_cast<u16>(number);
  return bits;
}

int qp_lookahead() { return parser.last_token; }

void qp_report_lookahead(int names_unknown) {
  // A name or number token gives E15 only when the caller asks; a token code between 0x21 and 0x7F
  // is shown as a character (E4); anything else is reported as a keyword (E3).
  if (names_unknown && (parser.last_token == QOR_T_NAME || parser.last_token == QOR_T_NUMBER))
    qor_message(QOR_E15, qor_lexchar.qor_token_text, qor_cpp_line());
  else if (parser.last_token >= 0x21 && parser.last_token <= 0x7F)
    qor_message(QOR_E4, parser.last_token, qor_cpp_line());
  else
    qor_message(QOR_E3, qor_lexchar.qor_token_text, qor_cpp_line());
}

void qp_part_error() { qor_message(QOR_E8, qor_cpp_line()); }

void qp_items_error() { qp_report_lookahead(0); }

void qp_inserted(char c) { qor_message(QOR_E16, c, qor_cpp_line()); }

// Frees the number and returns the name "error", so parsing goes on with a usable name.
char *qp_number_as_name(EXPR *number) {
  qor_message(QOR_E13, qor_cpp_line());
  i3e_expr_free(number);
  return qor_alloc_text("error");
}

// For example, "rw" and "x" give "rw-x"; a null a gives "-x". The two extra bytes hold the '-' and
// the terminator.
char *qp_letters_join(const char *a, const char *b) {
  size_t la = a ? std::strlen(a) : 0, lb = std::strlen(b);
  char *text = static_cast<char *>(qor_alloc(static_cast<u32>(la + lb + 2)));
  if (a) std::memcpy(text, a, la);
  text[la] = '-';
  std::memcpy(text + la + 1, b, lb + 1);
  return text;
}

qor_name_node *qp_names_new(char *name) {
  qor_name_node *n = qor_new_name_node();
  n->name = name;
  return n;
}

qor_name_node *qp_names_add(qor_name_node *list, char *name) {
  return qp_names_join(list, qp_names_new(name));
}

qor_name_node *qp_names_join(qor_name_node *list, qor_name_node *row) { return qor_append_names(list, row); }

void qp_include(const char *name) { qor_cpp_include(name); }

// Prints the low 16 bits as a signed value, so 0xFFFF prints "-1"; eight bytes fit "-32768".
char *qp_expr_text(EXPR *value) {
  char text[8];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<i16>(i3e_num_get_ushort(&value->num))));
  i3e_expr_free(value);
  return qor_alloc_text(text);
}

// The result replaces a's value and a is returned; b is always freed.
EXPR *qp_binary(int op, EXPR *a, EXPR *b) {
  I3E_NUMBER *x = &a->num;
  const I3E_NUMBER *y = &b->num;
  switch (op) {
    case '*': i3e_num_mul(x, x, y); break;
    case '/': i3e_num_div(x, x, y); break;
    case '%': i3e_num_mod(x, x, y); break;
    case '+': i3e_num_add(x, x, y); break;
    case '-': i3e_num_sub(x, x, y); break;
    case QOR_T_SHL:
    case QOR_T_SHR: {
      I3E_NUMBER limit;
      i3e_num_set_ulong(31, &limit);
      i16 count = static_cast<i16>(i3e_num_get_ushort(y));
      // The range test uses the whole number, while the shift count comes only from its low 16
      // bits; any count above 31 gives 0.
      if (i3e_num_gt(nullptr, y, &limit)) i3e_num_set_ulong(0, x);
      else if (op == QOR_T_SHL) i3e_num_shl(x, x, count);
      else i3e_num_shr(x, x, count);
      break;
    }
    case '<': set_truth(x, i3e_num_lt(nullptr, x, y)); break;
    case '>': set_truth(x, i3e_num_gt(nullptr, x, y)); break;
    case QOR_T_LE: set_truth(x, !i3e_num_gt(nullptr, x, y)); break;
    case QOR_T_GE: set_truth(x, !i3e_num_lt(nullptr, x, y)); break;
    case QOR_T_EQ: set_truth(x, i3e_num_eq(nullptr, x, y)); break;
    case QOR_T_NE: set_truth(x, i3e_num_ne(nullptr, x, y)); break;
    case '&': i3e_num_and(x, x, y); break;
    case '^': i3e_num_xor(x, x, y); break;
    case '|': i3e_num_or(x, x, y); break;
    // These are computed as bitwise and/or, then reduced to 1 or 0, and both operands are always
    // evaluated.
    case QOR_T_ANDAND:
      i3e_num_and(x, x, y);
      set_truth(x, !is_zero(x));
      break;
    case QOR_T_OROR:
      i3e_num_or(x, x, y);
      set_truth(x, !is_zero(x));
      break;
  }
  i3e_expr_free(b);
  return a;
}

EXPR *qp_unary(int op, EXPR *a) {
  I3E_NUMBER *x = &a->num;
  switch (op) {
    // An unknown op leaves a unchanged.
    case '!': set_truth(x, is_zero(x)); break;
    case '~': i3e_num_not(x, x); break;
    case '-': i3e_num_neg(x, x); break;
  }
  return a;
}

void qor_parse_reset() { parser = {}; }
