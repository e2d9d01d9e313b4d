/*
 * The debug part of the QUOB 695 output: the debug-block tree copied block
 * for block, straight to the output file. Module-level items wait until
 * the first BB3 opens; a unit's types go into a BB1, and a unit after a
 * BB0/BB1 pair first writes an empty BB0.
 */
#include "output/quob_out.h"

#include <vector>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "output/ieee_out.h"

namespace {

using block = I3E_DBG_BLOCK;
using cell = I3E_DBG_CELL;

constexpr u16 CODE_H = i3e_letter_code('H');
constexpr u16 ATTR_NO_VALUE = 0xC000;  // attribute bits: the item's value is not written
constexpr int FUNCTION_LEVEL = 3;      // blocks this deep (or deeper) are functions

struct quob_debug_state {
  FILE *out = nullptr;
  const block *module_opener = nullptr;  // the block whose child opened the BB3, or none
  long module_start = 0;
  bool bb1_pair_written = false;         // the next unit first writes an empty BB0
  bool types_written = false;            // in the unit at hand
  std::vector<const block *> waiting;    // module-level item groups until the first BB3
  std::vector<u32> named;                // N indexes whose NN is written, sorted
};

} // namespace

static quob_debug_state st;

static long open_block(int token, const char *name) {
  quob_mark_debug_start(st.out);
  return abs_open_block(token, name, st.out);
}

static void close_block(long start, const EXPR *trailing) { abs_close_block(start, trailing, st.out); }

static bool is_block(const block *b) { return i3e_dbg_kind(b) == DBG_KIND_BLOCK; }
static u16 block_mode(const block *b) { return b->kind & (DB_GLOB | DB_LINS | DB_ASMD); }

static void emit_list(const cell *from, const cell *stop) {
  for (const cell *c = from; c != stop; c = c->next) i3e_emit_expr(c->value.expr, st.out);
}

static const cell *last_cell(const block *b) {
  const cell *c = b->cells;
  while (c && c->next) c = c->next;
  return c;
}

/* ---- Items and types ---- */

static void emit_variable(const MUFOM *var) {
  abs_emit_nn(var->index, var->name, st.out);
  u32 attribute = var->attr_flags & ~ATTR_NO_VALUE;
  if (var->attr1 != 0 || attribute != 0) {
    i3e_emit_command(I3E_TOK_AT, st.out);
    i3e_emit_letter(var->letter_code, st.out);
    i3e_emit_num32(var->index, st.out);
    i3e_emit_num16(static_cast<u32>(static_cast<i32>(var->attr1)), st.out);
    i3e_emit_num32(attribute, st.out);
  }
  if (var->user && !(var->attr_flags & ATTR_NO_VALUE)) abs_emit_as(var->letter_code, var->index, var->user, st.out);
}

static void emit_variables(const block *group) {
  for (const cell *item = group->first.cell; item; item = item->next)
    if (item->value.var) emit_variable(item->value.var);
}

static void emit_waiting() {
  for (const block *g : st.waiting) emit_variables(g);
  st.waiting.clear();
}

static void emit_types(const block *group) { quob_write_type_group(group, st.out, st.named); }

/* ---- Blocks ---- */

static void empty_bb0_when_due() {
  if (!st.bb1_pair_written) return;
  long start = open_block(I3E_TOK_BB0, nullptr);
  close_block(start, nullptr);
}

static void open_module(const block *b) {
  st.module_opener = b;
  st.module_start = open_block(I3E_TOK_BB3, b->name);
  emit_list(b->cells, nullptr);
  emit_waiting();
}

// Before a nested block or items of a block that has no module open yet:
// a BB1 without types (unless types were written), then the BB3.
static void open_module_for(const block *b) {
  if (st.module_opener) return;
  if (!st.types_written) {
    empty_bb0_when_due();
    long start = open_block(I3E_TOK_BB1, b->name);
    close_block(start, nullptr);
    st.bb1_pair_written = true;
  }
  open_module(b);
}



static void write_child(const block *b, const block *child) {
  switch (i3e_dbg_kind(child)) {
    case 1: {
      empty_bb0_when_due();
      long start = open_block(I3E_TOK_BB1, b->name);
      emit_types(child);
      close_block(start, nullptr);
      st.bb1_pair_written = true;
      st.types_written = true;
      if (!st.module_opener) open_module(b);
      break;
    }
    case DBG_KIND_BLOCK:
      open_module_for(b);
      quob_write_debug_node(child);
      break;
    case 3:
      open_module_for(b);
      emit_waiting();
      emit_variables(child);
      break;
    case 4:
      for (const I3E_DBG_K4 *e = child->first.k4; e; e = e->next) {
        EXPR address{};
        address.num = e->number;
        i3e_emit_command(I3E_TOK_AS, st.out);
        i3e_emit_letter(CODE_H, st.out);
        i3e_emit_num32(e->word, st.out);
        i3e_emit_expr(&address, st.out);
      }
      break;
    case 6:
      quob_mark_debug_start(st.out);
      abs_emit_section_blocks(child, st.out);
      break;
    default:
      break;
  }
}

void quob_write_debug_node(const block *b) {
  long start = -1;
  bool lines = block_mode(b) & DB_LINS, assembler = !lines && (block_mode(b) & DB_ASMD);
  bool function = !lines && !assembler && b->db_levl >= FUNCTION_LEVEL;
  if (lines || assembler) {
    start = open_block(lines ? I3E_TOK_BB5 : I3E_TOK_BB10, b->name);
    if (assembler) emit_list(b->cells, nullptr);
    if (!st.module_opener) st.module_opener = b;
  } else if (function) {
    start = open_block(block_mode(b) == DB_GLOB ? I3E_TOK_BB4 : I3E_TOK_BB6, b->name);
    emit_list(b->cells, last_cell(b));
  }
  // A unit's own line-number and assembler blocks (the reader nests the BB5
  // that follows a unit's BB3 inside the unit) follow its BB3, as they came.
  bool unit = !lines && !assembler && !function;
  std::vector<const block *> after;
  if (!b->first.block) {
    open_module_for(b);  // as one empty nested block
  } else {
    for (const block *child = b->first.block; child; child = child->next) {
      if (unit && is_block(child) && (block_mode(child) & (DB_LINS | DB_ASMD)))
        after.push_back(child);
      else
        write_child(b, child);
    }
  }
  if (lines || assembler) close_block(start, nullptr);
  if (st.module_opener == b) {
    if (!lines && !assembler) close_block(st.module_start, nullptr);
    st.module_opener = nullptr;
    st.types_written = false;
  }
  if (function) {
    const cell *last = last_cell(b);
    close_block(start, last ? last->value.expr : nullptr);
  }
  for (const block *f : after) quob_write_debug_node(f);
}



void quob_write_debug_part(FILE *stream) {
  block *root = i3e_dbg_root();
  block *module = nullptr;
  for (block *b = root ? root->first.block : nullptr; b && !module; b = b->next)
    if (is_block(b) && b->first.block) module = b;
  if (!module) return;
  st = quob_debug_state{};
  st.out = stream;
  for (block *c = module->first.block; c; c = c->next)
    if (is_block(c)) abs_attach_line_blocks(c);
  for (const block *c = module->first.block; c; c = c->next) {
    u16 kind = i3e_dbg_kind(c);
    if (kind == 1) {
      long start = open_block(I3E_TOK_BB2, nullptr);
      emit_types(c);
      close_block(start, nullptr);
    } else if (kind == DBG_KIND_BLOCK) {
      quob_write_debug_node(c);
    } else if (kind == 3) {
      st.waiting.push_back(c);
    }
  }
  st = quob_debug_state{};
}

void quob_debug_reset() { st = {}; }
