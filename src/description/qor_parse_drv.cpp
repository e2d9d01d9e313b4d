// The table-driven LALR(1) automaton with classic yacc error recovery: a state
// with a default reduction (its only action) reduces before a lookahead is
// read; any other state reads one and shifts or reduces on its entry for it,
// and without an entry it is a syntax error. On an error the recovery count
// goes to 3 and states are popped until one shifts the error token; while the
// count is 3 a failing lookahead is discarded and parsing goes on in the same
// state; each shift lowers the count.
#include "description/qor_parse_tab.h"

namespace {

struct yy_stack {
  int16_t state[QOR_YY_STACK];
  void *value[QOR_YY_STACK];
  int top = -1;  // index of the top entry
};

#ifdef QAVEN_TEST
void trace(int kind, int a, int b) {
  if (qor_yy_trace) qor_yy_trace(kind, a, b);
}
#else
void trace(int, int, int) {}
#endif

// The action of `state` on terminal `sym`, or QOR_YY_NO_ACTION.
int find_action(const qor_yy_tables *t, int state, int sym) { return t->act_table[state * t->nterminals + sym]; }

int find_goto(const qor_yy_tables *t, int nonterminal, int state) {
  return t->goto_table[state * t->nnonterminals + nonterminal];
}

bool is_shift(int action) { return action >= 0 && action < QOR_YY_NO_ACTION; }

// Pushes a state; false (after the hook's report) when the stack is full.
bool push(yy_stack *st, int state, void *value, void (*hook)(const char *)) {
  if (st->top + 1 >= QOR_YY_STACK) {
    if (hook) hook("yacc stack overflow");
    trace('x', state, 0);
    return false;
  }
  st->top++;
  st->state[st->top] = static_cast<int16_t>(state);
  st->value[st->top] = value;
  return true;
}

int translate(const qor_yy_tables *t, int code) {
  return code >= 0 && code < t->ntranslate ? t->translate[code] : QOR_YY_UNDEF;
}

}  // namespace

#ifdef QAVEN_TEST
void (*qor_yy_trace)(int kind, int a, int b) = nullptr;
#endif

int qor_yy_parse(const qor_yy_tables *t, qor_yy_lex_fn lex, void (*hook)(const char *text)) {
  yy_stack st;
  push(&st, 0, nullptr, hook);
  int lookahead = -1;  // terminal number, -1 when none is pending
  void *lval = nullptr;
  int errflag = 0;
  for (;;) {
    int state = st.state[st.top];
    int rule;
    if (t->defred[state]) {
      rule = t->defred[state];
    } else {
      if (lookahead < 0) lookahead = translate(t, lex(&lval));
      int act = find_action(t, state, lookahead);
      if (act == QOR_YY_ACCEPT) {
        trace('a', 0, 0);
        return 0;
      }
      if (is_shift(act)) {
        if (!push(&st, act, lval, hook)) return 1;
        trace('s', lookahead, act);
        lookahead = -1;
        if (errflag > 0) errflag--;
        continue;
      }
      if (act < 0) {
        rule = -act;
      } else {
        trace('e', lookahead, state);
        if (errflag == 0 && hook) hook("syntax error");
        if (errflag < 3) {
          errflag = 3;
          for (;;) {
            int e = find_action(t, st.state[st.top], QOR_YY_ERRTOK);
            if (is_shift(e)) {
              if (!push(&st, e, lval, hook)) return 1;
              trace('s', QOR_YY_ERRTOK, e);
              break;
            }
            if (st.top == 0) {
              trace('x', 0, 0);
              return 1;
            }
            st.top--;
          }
        } else {
          if (lookahead == 0) {
            trace('x', 0, 0);
            return 1;
          }
          trace('d', lookahead, state);
          lookahead = -1;
        }
        continue;
      }
    }
    int len = t->rule_len[rule];
    void **v = &st.value[st.top - len + 1];
    void *result = len ? v[0] : nullptr;
    trace('r', rule, 0);
    if (t->rule_has_action[rule] && t->action(rule, v, &result) != 0) {
      trace('x', rule, 0);
      return 1;
    }
    st.top -= len;
    int lhs = t->rule_lhs[rule];
    if (!push(&st, find_goto(t, lhs, st.state[st.top]), result, hook)) return 1;
  }
}
