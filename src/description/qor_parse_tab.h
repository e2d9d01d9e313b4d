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

// What a reduction needs of its rule, in one record.
struct qor_yy_rule {
  int16_t goto_column;  // column of the rule's left side in a state's row
  int16_t length;       // symbols on the right side
  int16_t has_action;   // 1 when `action` has something to do for the rule
};

// One row per state, row_length entries: [0] the rule reduced before a
// lookahead is read (0 for none), [1 + terminal] the action on that terminal
// (QOR_YY_NO_ACTION for none), [1 + nterminals + nonterminal] the state after
// a reduction to that nonterminal. What a step looks up lies in one row.
struct qor_yy_tables {
  int16_t nstates;
  int16_t nterminals;
  int16_t nnonterminals;
  const int16_t *translate;   // token code -> terminal number
  int32_t ntranslate;         // codes at or above this are $undefined
  int32_t row_length;         // 1 + nterminals + nnonterminals
  const int16_t *rows;        // [state * row_length + column]
  const qor_yy_rule *rules;   // per rule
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
