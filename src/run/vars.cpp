/*
 * The locator's variable table: one row per variable letter of 512 pages of
 * 1024 record pointers, pages made on first use and kept for the run. The
 * slots a module fills are noted as they are filled, so emptying the table
 * after the module visits only those.
 */
#include "run/vars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "description/qor_model.h"
#include "description/qor_query.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/run_state.h"
#include "support/alloc.h"

constexpr u16 CODE_L = i3e_letter_code('L');
constexpr u16 CODE_P = i3e_letter_code('P');
constexpr u16 CODE_R = i3e_letter_code('R');
constexpr u16 CODE_S = i3e_letter_code('S');

vars_state vars;

// The slot of (letter, index), its page made on demand; none for an index
// beyond the table.
static MUFOM **slot_of(int letter, u32 index) {
  if (index > MUFOM_MAX_INDEX) return nullptr;
  MUFOM_PAGE *&page = vars.var_table[letter & 31][index >> 10];
  if (!page) {
    page = static_cast<MUFOM_PAGE *>(alloc_zeroed(sizeof(MUFOM_PAGE)));
  }
  return &(*page)[index & (MUFOM_SLOTS - 1)];
}

static void fill(MUFOM **slot, int letter, u32 index, MUFOM *record) {
  qd_var *v = qd_var_of(record);
  v->letter = i3e_letter_code(letter);
  v->index = index;
  *slot = record;
  vars.filled_slots.push_back(static_cast<u32>(letter & 31) << 19 | index);
}

int mufom_var_define(int letter, u32 index, MUFOM *record) {
  MUFOM **slot = slot_of(letter, index);
  if (!slot || *slot) return 1;
  fill(slot, letter, index, record ? record : i3e_mufom_new());
  return 0;
}

MUFOM *mufom_var_get(int letter, u32 index, MUFOM *record) {
  MUFOM **slot = slot_of(letter, index);
  if (!slot) return nullptr;
  if (!*slot) fill(slot, letter, index, record ? record : i3e_mufom_new());
  return *slot;
}

MUFOM *mufom_var_find(int letter, u32 index) { return i3e_var_lookup(vars.var_table, letter, index); }

void mufom_vars_clear() {
  for (u32 packed : vars.filled_slots) {
    u32 index = packed & MUFOM_MAX_INDEX;
    MUFOM *&slot = (*vars.var_table[packed >> 19][index >> 10])[index & (MUFOM_SLOTS - 1)];
    MUFOM *var = slot;
    slot = nullptr;
    if (!var) continue;
    qd_var *v = qd_var_of(var);
    v->letter = 0;
    v->index = 0;
    if (var->letter_code != 0) continue;  // the library's table keeps it
    std::free(var->name);
    var->name = nullptr;
    i3e_expr_free(var->user);
    var->user = nullptr;
    i3e_mufom_free(var);
  }
  vars.filled_slots.clear();
}

void mufom_vars_release_pages() {
  mufom_vars_clear();
  for (MUFOM_ROW &row : vars.var_table) {
    for (MUFOM_PAGE *&page : row) {
      std::free(page);
      page = nullptr;
    }
  }
  vars.filled_slots.shrink_to_fit();
}

int mufom_null_hook() { return 0; }
int mufom_zero_stub() { return 0; }
int mufom_file_offset() { return 0; }

// A load module that lists no process ids runs as one process, as its
// section records are made for one.
void mufom_count_processes() {
  run.input_process_total = 0;
  for (file_rec *f = files.file_list; f; f = f->next)
    if (f->name && f->kind && f->loadmod)
      run.input_process_total += static_cast<i32>(std::max<u32>(qor_loadmod_pid_count(f->loadmod), 1));
}

// The external-reference lists stay empty, so there is nothing to bind.
void mufom_resolve_globals() {}

EXPR *var_value_expr(MUFOM *var) { return var ? var->user : nullptr; }

u16 expr_section_index(const EXPR *e) {
  while (e) {
    u16 kind = i3e_expr_kind(e);
    if (kind == CODE_L || kind == CODE_P || kind == CODE_R || kind == CODE_S)
      return static_cast<u16>(e->op.index);
    if (i3e_num_is_number(kind) || !i3e_is_function_code(kind)) return 0;
    if (u16 first = expr_section_index(e->op.a)) return first;
    if (kind == I3E_OP_DUP || kind == I3E_OP_EXCH_PAIR) return 0;  // b points back into the pair
    e = e->op.b;
  }
  return 0;
}

/* ---- Bounded folding ---- */

// Nodes of a tree, counted up to limit + 1.
static u64 count_nodes(const EXPR *e, u64 limit) {
  std::vector<const EXPR *> &todo = vars.count_todo;
  todo.clear();
  u64 n = 0;
  if (e) todo.push_back(e);
  while (!todo.empty() && n <= limit) {
    const EXPR *x = todo.back();
    todo.pop_back();
    n++;
    u16 kind = i3e_expr_kind(x);
    if (!i3e_is_function_code(kind)) continue;
    if (x->op.a) todo.push_back(x->op.a);
    if (x->op.b && kind != I3E_OP_DUP && kind != I3E_OP_EXCH_PAIR) todo.push_back(x->op.b);
  }
  return n;
}

static EXPR *bounded_value(MUFOM *var) {
  EXPR *value = vars.fold_inner(var);
  if (!value) return nullptr;
  u64 room = MUFOM_FOLD_NODES - vars.fold_used;
  if (vars.budget_left < room) room = vars.budget_left;
  u64 n = count_nodes(value, room);
  if (n > room) return nullptr;
  vars.fold_used += n;
  vars.budget_left -= n;
  return value;
}

int mufom_fold(EXPR *e, i3e_value_fn value) {
  i3e_value_fn outer = vars.fold_inner;
  u64 outer_used = vars.fold_used;
  vars.fold_inner = value ? value : var_value_expr;
  vars.fold_used = 0;
  int r = i3e_expr_fold(e, bounded_value, vars.var_table);
  vars.fold_inner = outer;
  vars.fold_used = outer_used;
  return r;
}

void mufom_fold_set_budget(u64 nodes) { vars.budget_left = nodes; }

void vars_reset() {
  mufom_vars_release_pages();
  vars = {};
}
