#pragma once
// The locator's variable table and bounded folding against it.

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"

#include <vector>

struct file_rec;

// The locator's variable record: the library's part, then the locator's own
// words. Every record the library makes has this size.
struct qd_var {
  MUFOM lib;         // lib.user holds the value expression
  file_rec *file;    // the input file the symbol belongs to
  u32 letter;        // 0xC0 + letter number while in var_table, else 0
  u32 index;         // its index in var_table
};

inline qd_var *qd_var_of(MUFOM *var) { return reinterpret_cast<qd_var *>(var); }

// Deepest nesting of variable values one fold substitutes, counted in nodes:
// one fold copies at most this many nodes of variable values.
constexpr u64 MUFOM_FOLD_NODES = 4096;

struct vars_state {
  // The current module's variables by letter and index (0 to 0x7FFFF).
  MUFOM_ROW var_table[MUFOM_ROWS] = {};
  int value_base_flag = 0;          // nothing sets it
  I3E_NUMBER value_base = {};
  // The module's own:
  std::vector<u32> filled_slots;    // slots filled since the table was last emptied: row << 19 | index
  i3e_value_fn fold_inner = nullptr;  // the value call-back of the running fold
  u64 fold_used = 0;                // value nodes copied by the running fold
  u64 budget_left = 0;              // value nodes the folds to come may copy
  std::vector<const EXPR *> count_todo;  // the nodes count_nodes has still to visit
};
extern vars_state vars;

// 1 when the slot is taken (nothing changes); else the slot takes record (a
// new one when none) with the locator's letter code and index, and 0. An
// index above 0x7FFFF has no slot: 1. No memory for a page: F411.
int mufom_var_define(int letter, u32 index, MUFOM *record);
// The record at (letter, index), defined first (with record, or a new one)
// when the slot is empty; none for an index above 0x7FFFF.
MUFOM *mufom_var_get(int letter, u32 index, MUFOM *record);
// The record at (letter, index), or none.
MUFOM *mufom_var_find(int letter, u32 index);
// Empties the table: a record that the library's table also holds keeps
// everything but its locator fields; any other is freed with its name and
// value. Costs what the module entered.
void mufom_vars_clear();
int mufom_null_hook();
int mufom_zero_stub();
int mufom_file_offset();
// run.input_process_total := the processes of the input files' load modules
// (one for a load module that lists none).
void mufom_count_processes();
// Binds the files' external references; no part of the system makes any.
void mufom_resolve_globals();

// The value expression of a variable record, or none.
EXPR *var_value_expr(MUFOM *var);
// The section index an expression refers to through L, P, R or S; 0 for none.
u16 expr_section_index(const EXPR *e);

// Folds e in place against var_table, taking variable values through value
// (var_value_expr when none). Substitution is bounded: one fold copies at
// most MUFOM_FOLD_NODES nodes of values, and the folds together no more than
// the budget set last; a value beyond either bound counts as unknown.
int mufom_fold(EXPR *e, i3e_value_fn value);
// Sets the budget of value nodes that the folds to come may copy.
void mufom_fold_set_budget(u64 nodes);

// Frees the pages of var_table (which must be empty).
void mufom_vars_release_pages();

// Empties the table and frees its pages; no fold running, no budget.
void vars_reset();
