// The table-driven LALR(1) automaton with classic yacc error recovery: a state
// with a default reduction (its only action) reduces before a lookahead is
// read; any other state reads one and shifts or reduces on its entry for it,
// and without an entry it is a syntax error. On an error the recovery count
// goes to 3 and states are popped until one shifts the error token; while the
// count is 3 a failing lookahead is discarded and parsing goes on in the same
// state; each shift lowers the count.
#include "description/qor_parse_tab.h"

namespace {

// The index of the top entry lives in the parser's own local, which the
// actions (handed pointers into `value`) cannot reach: it stays in a register.
struct yy_stack {
  int16_t state[QOR_YY_STACK];
  void *value[QOR_YY_STACK];
};

bool is_shift(int action) { return static_cast<unsigned>(action) < static_cast<unsigned>(QOR_YY_NO_ACTION); }

// Pushes a state; false (after the hook's report) when the stack is full.
bool push(yy_stack *st, int &top, int state, void *value, void (*hook)(const char *)) {
  if (top + 1 >= QOR_YY_STACK) {
    if (hook) hook("yacc stack overflow");
    return false;
  }
  top++;
  st->state[top] = static_cast<int16_t>(state);
  st->value[top] = value;
  return true;
}

}  // namespace

// The tables are read through locals: the lexer and the actions are calls the
// compiler cannot see into, and the rows never change during a parse. The row
// of the state on top is kept in a local too, so that a step starts without
// reading the stack back.
int qor_yy_parse(const qor_yy_tables *t, qor_yy_lex_fn lex, void (*hook)(const char *text)) {
  const int16_t *const rows = t->rows, *const translate = t->translate;
  const qor_yy_rule *const rules = t->rules;
  const qor_yy_action_fn action = t->action;
  const int row_length = t->row_length;
  const unsigned ntranslate = static_cast<unsigned>(t->ntranslate);
  yy_stack st;
  int top = -1;  // index of the top entry
  push(&st, top, 0, nullptr, hook);
  const int16_t *row = rows;  // row of the state on top
  int lookahead = -1;  // terminal number, -1 when none is pending
  void *lval = nullptr;
  int errflag = 0;
  for (;;) {
    int rule = row[0];
    if (rule == 0) {
      if (lookahead < 0) {
        int code = lex(&lval);
        lookahead = static_cast<unsigned>(code) < ntranslate ? translate[code] : QOR_YY_UNDEF;
      }
      int act = row[1 + lookahead];
      if (is_shift(act)) {
        if (!push(&st, top, act, lval, hook)) return 1;
        row = rows + act * row_length;
        lookahead = -1;
        if (errflag > 0) errflag--;
        continue;
      }
      if (act >= 0) {
        if (act == QOR_YY_ACCEPT) return 0;
        if (errflag == 0 && hook) hook("syntax error");
        if (errflag < 3) {
          errflag = 3;
          for (;;) {
            int e = rows[st.state[top] * row_length + 1 + QOR_YY_ERRTOK];
            if (is_shift(e)) {
              if (!push(&st, top, e, lval, hook)) return 1;
              break;
            }
            if (top == 0) return 1;
            top--;
          }
          row = rows + st.state[top] * row_length;
        } else {
          if (lookahead == 0) return 1;
          lookahead = -1;
        }
        continue;
      }
      rule = -act;
    }
    const qor_yy_rule r = rules[rule];
    int len = r.length;
    void **v = &st.value[top - len + 1];
    void *result = len ? v[0] : nullptr;
    if (r.has_action && action(rule, v, &result) != 0) return 1;
    top -= len;
    int next = rows[st.state[top] * row_length + r.goto_column];
    if (len > 0) {  // the entry popped last makes room for it
      top++;
      st.state[top] = static_cast<int16_t>(next);
      st.value[top] = result;
    } else if (!push(&st, top, next, result, hook)) {
      return 1;
    }
    row = rows + next * row_length;
  }
}
