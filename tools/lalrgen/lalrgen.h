#pragma once
// lalrgen: a small LALR(1) table generator for yacc grammars; this core is
// shared by the tool (main.cpp) and the generator's tests.
#include <cstdint>
#include <string>
#include <vector>

// Symbols: terminals first (0 $end, 1 error, 2 $undefined, then the
// declared tokens and character literals in order of appearance), then the
// nonterminals (the first is $accept).
constexpr int LALR_ERRTOK = 1;  // symbol number of the error token

enum lalr_assoc { LALR_NONE, LALR_LEFT, LALR_RIGHT, LALR_NONASSOC };

struct lalr_symbol {
  std::string name;      // as written: NAME, 'x', rule name, $accept, $@3
  std::string code;      // terminals: the lexer's code as given, empty for the token's name
  bool terminal = false;
  int prec = 0;          // 0: none; a higher level binds tighter
  lalr_assoc assoc = LALR_NONE;
};

struct lalr_rule {
  int lhs = 0;
  std::vector<int> rhs;
  int prec = 0;              // from %prec or the last terminal with a precedence
  lalr_assoc assoc = LALR_NONE;
  std::string action;        // C++ code with $$ and $n already replaced, or empty
  int action_line = 0;       // line of the action in the grammar file
  int offset = 0;            // symbols before a mid-rule action (0 for whole rules)
};

struct lalr_grammar {
  std::vector<lalr_symbol> symbols;
  std::vector<lalr_rule> rules;  // rule 0 is $accept: start $end
  int nterminals = 0;            // symbols below this index are terminals
  std::string prologue;          // %{ ... %} text
  std::string epilogue;          // text after the second %%
  std::string file;              // grammar file name, for #line
};

// Action of a state for one terminal: a shift, a reduction or nothing.
constexpr int LALR_ERROR = 0x7FFE;    // no action
constexpr int LALR_ACCEPT = 0x7FFF;   // shift of $end in the accepting state

// A conflict yacc's rules settled: the kept action and the rule that lost.
struct lalr_conflict {
  int state = 0;
  int terminal = 0;
  int kept = 0;        // a shift (state number) or a reduction (-rule)
  int lost_rule = 0;
};

struct lalr_tables {
  int nstates = 0;
  // action[state][terminal]: >= 0 and below LALR_ERROR shifts to that state,
  // < 0 reduces by rule -value, LALR_ERROR or LALR_ACCEPT as named. A state
  // with a default reduction has no entries: the default covers every terminal.
  std::vector<std::vector<int>> action;
  // Per state: the rule reduced before a lookahead is read, 0 for none. A
  // state has one only when that reduction is its only action.
  std::vector<int> defred;
  std::vector<std::vector<int>> go;  // go[state][nonterminal - nterminals]: state or -1
  int sr_conflicts = 0;
  int rr_conflicts = 0;
  int never_reduced = 0;         // rules that no state reduces
  std::vector<lalr_conflict> conflicts;  // in the order they were met
};

// The tables in the form the parser driver reads (see qor_parse_tab.h): one
// row per state holding its default reduction, its actions and its gotos, so
// that each lookup is a single index into the row.
struct lalr_packed {
  int nnonterminals = 0;
  int row_length = 0;            // 1 + nterminals + nnonterminals
  // [state * row_length]: the default reduction; [+ 1 + terminal]: as
  // lalr_tables::action; [+ 1 + nterminals + nonterminal]: the goto's target
  std::vector<int16_t> rows;
  struct rule {
    int16_t goto_column;         // column of the left side's goto in a row
    int16_t length;
    int16_t has_action;          // 1: the rule has an action to run
  };
  std::vector<rule> rules;
};

// Reads grammar text; returns 0, or -1 with a message ("file:line: text") in error.
int lalr_read_grammar(const std::string &text, const std::string &file, lalr_grammar *g,
                      std::string *error);
// Builds the LALR(1) tables, resolving conflicts as yacc does (precedence,
// else shift over reduce, else the earlier rule); a state whose only action
// is one reduction gets it as its default. Returns 0, or -1 with a message in error.
int lalr_build(const lalr_grammar &g, lalr_tables *t, std::string *error);
// Packs the tables into rows of 16-bit entries, one a state; a goto the grammar never
// takes gets the nonterminal's most frequent target. A shift or goto into a state
// that can only reduce by a rule of one symbol without an action leads on to
// where that reduction (and any like it after) would go: the parse sees no
// difference but the steps saved.
void lalr_pack(const lalr_grammar &g, const lalr_tables &t, lalr_packed *p);
// Writes the C++ source of the tables and the actions; `tables_name` is the
// name of the qor_yy_tables object it defines; a token without a number in
// the grammar has the code `token_prefix` followed by its name.
std::string lalr_emit_cpp(const lalr_grammar &g, const lalr_tables &t,
                          const std::string &tables_name, const std::string &token_prefix);
// One line per state and symbol: "<state> <symbol> shift <state>",
// "<state> <symbol> reduce <rule>", "<state> <nonterminal> goto <state>",
// "<state> $end accept", "<state> . reduce <rule>" for a default reduction,
// and "<state> <symbol> conflict shift <state> reduce <rule>" (or
// "conflict reduce <rule> reduce <rule>") for each conflict settled, the
// kept action first. States ascend; within a state come the conflicts, the
// terminals' actions in symbol order, the default, then the gotos.
std::string lalr_dump(const lalr_grammar &g, const lalr_tables &t);
// The dump's line for one conflict, without the newline.
std::string lalr_conflict_line(const lalr_grammar &g, const lalr_conflict &c);
