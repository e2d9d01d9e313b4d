#pragma once
// LALR(1) parse tables as the generator packs them (one row per state), and the
// yacc-style driver over them.
#include <cstdint>

// Action values: >= 0 shift to that state, < 0 reduce by rule -value.
constexpr int16_t QOR_YY_ACCEPT = 0x7FFF;  // $end in the accepting state
constexpr int16_t QOR_YY_NO_ACTION = 0x7FFE;  // a syntax error; never a state number
constexpr int QOR_YY_STACK = 500;          // entries of the state and value stacks
constexpr int16_t QOR_YY_ERRTOK = 1;       // terminal number of the error token
constexpr int16_t QOR_YY_UNDEF = 2;        // terminal of a token code the grammar lacks

// The action of rule `rule`: `v` points at the value of the rule's first
// symbol (v[-1] is the symbol before the rule), `result` at the rule's value,
// preset to v[0] (null for an empty rule). Returns 0, or 1 to end the parse.
using qor_yy_action_fn = int (*)(int rule, void **v, void **result);

struct qor_yy_tables {
  int16_t nstates;
  int16_t nterminals;
  int16_t nnonterminals;
  const int16_t *translate;   // token code -> terminal number
  int32_t ntranslate;         // codes at or above this are $undefined
  const int16_t *act_table;   // [state * nterminals + terminal]: the action, or QOR_YY_NO_ACTION
  const int16_t *defred;      // per state: rule reduced before a lookahead is read, 0 for none
  const int16_t *goto_table;  // [state * nnonterminals + nonterminal]: the state after a reduction
  const int16_t *rule_lhs;    // per rule: nonterminal, counted from the first
  const int16_t *rule_len;    // per rule: symbols on the right side
  const uint8_t *rule_has_action;  // per rule: 1 when `action` has something to do for it
  const char *const *names;   // per symbol, terminals first
  qor_yy_action_fn action;
};

// Reads one token: returns its code (0 at the end of input) and stores its value.
using qor_yy_lex_fn = int (*)(void **value);

// Runs the parser: 0 when the input was accepted, 1 when the parse stopped
// (an action ended it, recovery emptied the stack, end of input while
// recovering, or stack overflow). `hook` receives "syntax error" and
// "yacc stack overflow"; it may be null.
int qor_yy_parse(const qor_yy_tables *t, qor_yy_lex_fn lex, void (*hook)(const char *text));
