/*
 * The debug part of the IEEE 695 output: the module's debug-block tree
 * turned into BB/BE blocks with NN, ATN, ASN and TY records. Before the
 * walk, the location-list entries of a variable are moved behind the
 * variable's item, and line-number and assembler blocks behind the block
 * they follow. Every BB gets a size placeholder that its BE patches.
 */
#include "output/ieee_out.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_var.h"
#include "output/fmt.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/vars.h"
#include "sections/qd_label.h"
#include "support/alloc.h"

namespace {

using block = I3E_DBG_BLOCK;
using cell = I3E_DBG_CELL;

constexpr u16 CODE_N = i3e_letter_code('N');
constexpr u16 CODE_T = i3e_letter_code('T'); // a type marker in expression lists and type bodies
constexpr u16 ITEM_ENTRY = 0x40;      // the item is an entry of its variable's location list
constexpr u16 ITEM_KIND_MASK = 0x5F;

// What the preparation found for one variable index of a block.
struct filed {
  cell *item = nullptr;               // the plain item that takes the entries
  std::vector<cell *> entries;        // entries moved behind it
};

// The writer's walk state for one module.
struct ieee_debug_state {
  FILE *out = nullptr;
  std::vector<filed> table;           // by variable index, grown by doubling
  std::vector<u32> used;              // indexes of table set for the block at hand
  std::vector<const cell *> moved;    // entries written behind their variable, sorted
  std::vector<std::pair<const cell *, std::vector<cell *>>> followers;  // sorted by item
  const block *first_type_block = nullptr;
  std::vector<const block *> global_chain;  // second variant: type groups for every unit
};

} // namespace

static ieee_debug_state st;

/* ---- Records ---- */

static long open_block(int token, const char *name) { return abs_open_block(token, name, st.out); }
static void close_block(long start, const EXPR *trailing) { abs_close_block(start, trailing, st.out); }
static void emit_nn(u32 index, const char *name) { abs_emit_nn(index, name, st.out); }
static void emit_as(u16 letter, u32 index, const EXPR *e) { abs_emit_as(letter, index, e, st.out); }

// AT letter index, then the numbers given.
static void emit_at(u16 letter, u32 index, std::initializer_list<u32> numbers) {
  i3e_emit_command(I3E_TOK_AT, st.out);
  i3e_emit_letter(letter, st.out);
  i3e_emit_num32(index, st.out);
  for (u32 n : numbers) i3e_emit_num32(n, st.out);
}

static void emit_as_number(u16 letter, u32 index, u32 value) {
  EXPR n{};
  i3e_num_set_ulong(value, &n.num);
  emit_as(letter, index, &n);
}

/* ---- The tree ---- */

static bool is_block(const block *b) { return i3e_dbg_kind(b) == DBG_KIND_BLOCK; }
static u16 block_mode(const block *b) { return b->kind & (DB_GLOB | DB_LINS | DB_ASMD); }
static bool is_number(const EXPR *e) { return e && i3e_num_is_number(i3e_expr_kind(e)); }
static u32 low32(const EXPR *e) { return is_number(e) ? i3e_num_get_ulong(&e->num) : 0; }

// The n-th entry (from 0) of a block's expression list, or none.
static const cell *list_entry(const block *b, int n) {
  const cell *c = b->cells;
  while (c && n-- > 0) c = c->next;
  return c;
}

static u16 item_flags(const cell *item) {
  const cell *chain = item->chain;
  if (chain && chain->next && chain->next->value.expr) return static_cast<u16>(low32(chain->next->value.expr));
  return item->value.var ? item->value.var->attr_flags : 0;
}

/* ---- Preparation ---- */

static filed &slot_of(u32 index) {
  if (index >= st.table.size()) {
    size_t n = st.table.empty() ? 128 : st.table.size();
    while (n <= index) n *= 2;
    st.table.resize(n);
  }
  return st.table[index];
}

static bool same_variable(const MUFOM *a, const MUFOM *b) {
  if (a == b) return true;
  const char *x = a->name ? a->name : "", *y = b->name ? b->name : "";
  return std::strcmp(x, y) == 0;
}

// Files the variable items of one block's groups by variable index.
static void file_block_items(const block *b) {
  for (const block *g = b->first.block; g; g = g->next) {
    if (i3e_dbg_kind(g) != 3) continue;
    for (cell *item = g->first.cell; item; item = item->next) {
      MUFOM *var = item->value.var;
      if (!var) continue;
      filed &f = slot_of(var->index);
      if (!f.item && f.entries.empty()) st.used.push_back(var->index);
      if (item_flags(item) & ITEM_ENTRY) {
        if (f.item) {
          f.entries.push_back(item);
          st.moved.push_back(item);
        } else {
          f.item = item;
        }
      } else if (f.item && !(item_flags(f.item) & ITEM_ENTRY) && same_variable(f.item->value.var, var)) {
        msg_print(MSG_E221, 'N', static_cast<u32>(var->index));
      } else {
        f.item = item;  // takes the place of the filed one, with the entries so far
      }
    }
  }
  for (u32 index : st.used) {
    filed &f = st.table[index];
    if (f.item && !f.entries.empty()) st.followers.emplace_back(f.item, f.entries);
    f = filed{};
  }
  st.used.clear();
  for (const block *c = b->first.block; c; c = c->next)
    if (is_block(c) && (block_mode(c) == DB_GLOB || block_mode(c) == 0)) file_block_items(c);
}

static void prepare(block *root, block *module) {
  for (const block *b = root->first.block; b; b = b->next)
    if (is_block(b)) file_block_items(b);
  std::sort(st.moved.begin(), st.moved.end());
  std::sort(st.followers.begin(), st.followers.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  st.table = std::vector<filed>();
  abs_attach_line_blocks(module);
}

static bool was_moved(const cell *item) { return std::binary_search(st.moved.begin(), st.moved.end(), item); }

static const std::vector<cell *> *followers_of(const cell *item) {
  auto at = std::lower_bound(st.followers.begin(), st.followers.end(), item,
                             [](const auto &a, const cell *b) { return a.first < b; });
  return at != st.followers.end() && at->first == item ? &at->second : nullptr;
}

/* ---- Variable items ---- */

// The location-word form of attribute 63 70: AS records of the item's own
// variable with the reduced expression, the mode, the second expression,
// the location word and, for a number, two of its bytes.
static void emit_location(const MUFOM *var, u16 flags, const EXPR *e, const EXPR *second) {
  EXPR *reduced = i3e_expr_copy(e);
  if (reduced) mufom_fold(reduced, var_value_expr);
  bool number = is_number(reduced);
  emit_at(CODE_N, var->index, {static_cast<u32>(static_cast<u16>(var->attr1)), 63, 70, number ? 5u : 4u});
  emit_as(var->letter_code, var->index, reduced);
  u32 mode = (flags & 0x80 ? 0 : 8) | (flags & 8 ? 2 : flags & 1 ? 1 : 3);
  emit_as_number(var->letter_code, var->index, mode);
  emit_as(var->letter_code, var->index, second);
  emit_as_number(var->letter_code, var->index, var->attr2 & 0xFFFF);
  if (number) {
    emit_as_number(var->letter_code, var->index, reduced->num.value[6]);
    emit_as_number(var->letter_code, var->index, reduced->num.value[7]);
  }
  i3e_expr_free(reduced);
}

static void emit_variable(cell *item) {
  MUFOM *var = item->value.var;
  EXPR *e = i3e_expr_copy(var->user), *second = nullptr;
  i3e_dbg_get_lineinfo(item, var, &e, &second);
  u16 flags = var->attr_flags;
  u32 kind = flags & ITEM_KIND_MASK;
  u32 level = static_cast<u16>(var->attr1);
  emit_nn(var->index, var->name);
  switch (kind) {
    case 4: emit_at(CODE_N, var->index, {level, 3, var->attr2}); break;
    case 5:
      emit_at(CODE_N, var->index, {level, 1});
      i3e_emit_expr(e, st.out);
      break;
    case 7: emit_at(CODE_N, var->index, {level, 2, var->attr2}); break;
    case 12:
    case 13:
      emit_at(CODE_N, var->index, {level, 10});
      i3e_emit_expr(e, st.out);
      i3e_emit_num32(var->attr2, st.out);
      break;
    case 16: emit_at(CODE_N, var->index, {level, 16, var->attr2}); break;
    case 68:
    case 69:
    case 76:
    case 77: emit_location(var, flags, e, second); break;
    default: emit_at(CODE_N, var->index, {level, flags & 0x20 ? 19u : 8u, var->attr2}); break;
  }
  if (e && kind != 5 && kind != 12 && !(flags & ITEM_ENTRY)) emit_as(CODE_N, var->index, e);
  if ((flags & 0x800) && !(flags & ITEM_ENTRY)) emit_at(CODE_N, var->index, {0, 63, 59, 0});
  i3e_expr_free(e);
  i3e_expr_free(second);
}

// The items of a variable group, each followed by the location-list entries
// filed behind it.
static void emit_variables(const block *group) {
  for (cell *item = group->first.cell; item; item = item->next) {
    if (!item->value.var || was_moved(item)) continue;
    emit_variable(item);
    if (const std::vector<cell *> *after = followers_of(item))
      for (cell *entry : *after) emit_variable(entry);
  }
}

/* ---- Blocks ---- */

// A unit's types: their function types look for their blocks among the
// functions of the first unit that wrote types.
static void emit_types(const block *unit, const block *group) {
  if (!st.first_type_block) st.first_type_block = unit;
  ieee_write_type_group(st.first_type_block, group, st.out);
}

// BB1 named by the unit: the global chain (second variant), then group.
static void emit_bb1(const block *unit, const block *group) {
  long start = open_block(I3E_TOK_BB1, unit->name);
  if (fmt.ieee_o_option)
    for (const block *g : st.global_chain) emit_types(unit, g);
  if (group) emit_types(unit, group);
  close_block(start, nullptr);
}

// A function: BB4 (global) or BB6, its list's entries, its nested
// functions and variables, BE with the list's last entry.
static void emit_function(const block *fn) {
  long start = open_block(block_mode(fn) == DB_GLOB ? I3E_TOK_BB4 : I3E_TOK_BB6, fn->name);
  const cell *c = list_entry(fn, 1);
  if (c) {
    i3e_emit_expr(c->value.expr, st.out);
    c = c->next;
  }
  if (c) {
    const EXPR *e = c->value.expr;
    i3e_emit_num32(e && i3e_expr_kind(e) == CODE_T ? e->op.index : low32(e), st.out);
    c = c->next;
  }
  if (c && c->value.expr && i3e_expr_kind(c->value.expr) == CODE_T) c = c->next;
  if (c) {
    i3e_emit_expr(c->value.expr, st.out);
    c = c->next;
  }
  const cell *last = c;
  while (last && last->next) last = last->next;
  if (c && c != last) {
    MUFOM *var = i3e_var_name_n(fn->name ? fn->name : "", nullptr);
    for (; c != last; c = c->next) {
      emit_nn(var->index, var->name);
      emit_at(CODE_N, var->index, {static_cast<u32>(fn->db_levl), 62, 71, 1});
      emit_as(CODE_N, var->index, c->value.expr);
    }
  }
  for (const block *child = fn->first.block; child; child = child->next) {
    if (is_block(child))
      emit_function(child);
    else if (i3e_dbg_kind(child) == 3)
      emit_variables(child);
  }
  const cell *end = fn->cells;
  while (end && end->next) end = end->next;
  close_block(start, end ? end->value.expr : nullptr);
}

// BB3 with the unit's name and its source information.
static long open_unit_scope(const block *unit) {
  long start = open_block(I3E_TOK_BB3, unit->name);
  u32 n = i3e_var_next_n();
  emit_nn(n, nullptr);
  emit_at(CODE_N, n, {0, 64});
  const cell *c = unit->cells;
  for (int i = 0; i < 2 && c; i++, c = c->next) i3e_emit_expr(c->value.expr, st.out);
  for (; c; c = c->next)
    if (c->value.expr) emit_as(CODE_N, n, c->value.expr);  // the empty cell of a close without list
  return start;
}

static bool is_follower(const block *b) { return is_block(b) && (block_mode(b) & (DB_LINS | DB_ASMD)); }

// The children of a compilation unit; true when it wrote a BB3. Its own
// line-number and assembler blocks (the reader nests the BB5 that follows
// a unit's BB3 inside the unit) are no functions: they follow the unit.
static bool emit_unit_items(const block *unit) {
  bool bb1 = false;
  long scope = -1;
  for (const block *c = unit->first.block; c; c = c->next) {
    u16 kind = i3e_dbg_kind(c);
    if (is_follower(c)) continue;
    if (kind == 1) {
      if (c->next) {
        emit_bb1(unit, c);
        bb1 = true;
      }
      continue;
    }
    if (kind != DBG_KIND_BLOCK && kind != 3) continue;
    if (!bb1) {
      emit_bb1(unit, nullptr);
      bb1 = true;
    }
    if (scope < 0) scope = open_unit_scope(unit);
    if (kind == DBG_KIND_BLOCK)
      emit_function(c);
    else
      emit_variables(c);
  }
  if (scope >= 0) close_block(scope, nullptr);
  return scope >= 0;
}

static void emit_line_block(const block *lines);
static void emit_assembler_block(const block *asm_block);

// A line-number block as BB5 when its unit wrote a BB3; an assembler block as BB10.
static void emit_follower(const block *f, bool unit_wrote) {
  if (block_mode(f) & DB_LINS) {
    if (unit_wrote) emit_line_block(f);
  } else {
    emit_assembler_block(f);
  }
}

// A compilation unit, then its line-number and assembler blocks: its own,
// then those that follow it in the module block.
static void emit_unit(const block *unit) {
  bool wrote = emit_unit_items(unit);
  for (const block *f = unit->first.block; f; f = f->next)
    if (is_follower(f)) emit_follower(f, wrote);
  for (const block *f = unit->next; f && is_follower(f); f = f->next) emit_follower(f, wrote);
}

// Line numbers: BB5 with kind-4 groups (a new N index each) and kind-5
// groups on the N index of the last kind-4 group; nested blocks recurse.
static void emit_line_block(const block *lines) {
  long start = open_block(I3E_TOK_BB5, lines->name);
  u32 n = 0;
  for (const block *g = lines->first.block; g; g = g->next) {
    u16 kind = i3e_dbg_kind(g);
    if (kind == DBG_KIND_BLOCK) {
      emit_line_block(g);
    } else if (kind == 4) {
      n = i3e_var_next_n();
      emit_nn(n, nullptr);
      for (const I3E_DBG_K4 *e = g->first.k4; e; e = e->next) {
        emit_at(CODE_N, n, {0, 7, e->word, 1});
        EXPR address{};
        address.num = e->number;
        emit_as(CODE_N, n, &address);
      }
    } else if (kind == 5) {
      for (const I3E_DBG_K5 *e = g->first.k5; e; e = e->next) {
        emit_at(CODE_N, n, {0, 64, 51, 3});
        EXPR address{};
        address.num = e->number;
        emit_as(CODE_N, n, &address);
        emit_as_number(CODE_N, n, e->word);
        emit_as_number(CODE_N, n, e->pending);
      }
    }
  }
  close_block(start, nullptr);
}

// An assembler module: BB10 with its list, variables and BB11 section records.
static void emit_assembler_block(const block *asm_block) {
  long start = open_block(I3E_TOK_BB10, asm_block->name);
  for (const cell *c = asm_block->cells; c; c = c->next) i3e_emit_expr(c->value.expr, st.out);
  for (const block *g = asm_block->first.block; g; g = g->next) {
    u16 kind = i3e_dbg_kind(g);
    if (kind == 3) emit_variables(g);
    if (kind == 6) abs_emit_section_blocks(g, st.out);
  }
  close_block(start, nullptr);
}

// Module-level items: BB10 named by the linker-label prefix.
static void emit_module_items(const block *group) {
  long start = open_block(I3E_TOK_BB10, qd_label.label_prefix);
  i3e_emit_name("", st.out);
  i3e_emit_num32(0, st.out);
  if (!fmt.ieee_o_option) {
    emit_variables(group);
  } else {
    for (cell *item = group->first.cell; item; item = item->next) {
      MUFOM *var = item->value.var;
      if (!var) continue;
      emit_nn(var->index, var->name);
      emit_at(var->letter_code, var->index, {0, 19, var->attr2});
      emit_as(var->letter_code, var->index, var->user);
    }
  }
  close_block(start, nullptr);
}

// The module's global types (BB2): the module block holds units, not
// functions, so their function types look for their blocks among the
// functions of the module's first unit; the units' own types keep looking
// through the first unit that writes types.
static void emit_global_types(const block *module, const block *group) {
  const block *unit = module->first.block;
  while (unit && !(is_block(unit) && !is_follower(unit))) unit = unit->next;
  long start = open_block(I3E_TOK_BB2, nullptr);
  ieee_write_type_group(unit, group, st.out);
  close_block(start, nullptr);
}

static block *module_block(block *root) {
  for (block *b = root ? root->first.block : nullptr; b; b = b->next)
    if (is_block(b) && b->first.block) return b;
  return nullptr;
}

void ieee_write_debug_part(FILE *stream) {
  block *root = i3e_dbg_root();
  block *module = module_block(root);
  if (!module) return;
  st = ieee_debug_state{};
  st.out = stream;
  st.global_chain.clear();
  prepare(root, module);
  for (const block *c = module->first.block; c; c = c->next) {
    u16 kind = i3e_dbg_kind(c);
    if (kind == 1) {
      if (fmt.ieee_o_option)
        st.global_chain.push_back(c);
      else
        emit_global_types(module, c);
    } else if (kind == 3) {
      emit_module_items(c);
    } else if (kind == DBG_KIND_BLOCK && !is_follower(c)) {
      emit_unit(c);
    }
  }
  st = ieee_debug_state{};
}

void ieee_debug_reset() { st = {}; }
