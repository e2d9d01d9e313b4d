/*
 * Debug-block tree. Blocks nest strictly: cur_bb[l] is the open block of
 * level l, and everything added goes to cur_bb[dbg_lvl]. A run of items of
 * one kind between blocks forms one group; a block or an item of another
 * kind starts a new group. Every block keeps its last child, so adding is
 * constant time. Records come from five pools and are never freed one by one.
 */
#include "ieee695/i3e_dbgs.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ieee695/i3e_exut.h"
#include "support/alloc.h"
#include "support/bpool.h"

// Builds and frees the debug-block tree, all held in one file-wide state. i3e_dbg_init must run
// first and creates the outer blocks; open and close calls then move the current level, and the
// add calls append items to groups of the current block. Kind-3 items may carry a five-cell
// line-info chain: put_lineinfo builds it, set_lineinfo_tail edits it and get_lineinfo takes it
// apart. The item-value readers fall back to the item's variable when cells are empty.
// i3e_dbg_free_all releases what the tree owns and returns to the uninitialised level -1, so init
// can run again.
#define I3E_FILE "i3e_dbgs"

namespace {

enum pool_id { POOL_BLOCK, POOL_CELL, POOL_K4, POOL_K5, POOL_K6, POOL_COUNT };

constexpr u16 DBG_MODE_BITS = 0xE0; // masked out when a group's kind is compared

struct i3e_dbgs_state {
  // -1 means not initialised. i3e_dbg_init and i3e_dbg_free_all are the only places that move it
  // to or from -1.
  int dbg_lvl = -1;                          // current nesting level
  I3E_DBG_BLOCK *cur_bb[DBG_MAX_NESTING] = {}; // open block per level
  int dbg_ass = 0;                           // nesting of assignment sections
  I3E_DBG_BLOCK *dbg_root = nullptr;
  I3E_DBG_CELL *line_item = nullptr;         // kind-3 item added last
  // Only the call right after i3e_dbg_add_k5 can reach this, because every other entry point
  // clears it first.
  u32 *pending_word = nullptr;               // of the kind-5 item just added, or none
  BPOOL pools[POOL_COUNT] = {};
};

} // namespace

static i3e_dbgs_state st;

static void pool_out_of_memory(void *) { alloc_fail(); }

// Allocation failure never returns a null record; it ends through alloc_fail, the same as the
// pool's own handler.
template <class T> static T *take(pool_id pool) {
  void *record = bpool_alloc(&st.pools[pool]);
  if (record == nullptr) alloc_fail();
  return static_cast<T *>(record);
}

static I3E_DBG_CELL *new_cell(EXPR *value) {
  I3E_DBG_CELL *cell = take<I3E_DBG_CELL>(POOL_CELL);
  cell->value.expr = value;
  return cell;
}

static I3E_DBG_BLOCK *new_block(u16 kind, int level, const char *name) {
  I3E_DBG_BLOCK *b = take<I3E_DBG_BLOCK>(POOL_BLOCK);
  b->kind = kind;
  b->db_levl = static_cast<i16>(level);
  b->name = alloc_text(name);
  return b;
}

static void append_child(I3E_DBG_BLOCK *parent, I3E_DBG_BLOCK *child) {
  if (parent->last.block == nullptr)
    parent->first.block = child;
  else
    parent->last.block->next = child;
  parent->last.block = child;
}

// The leaves of an EXPR_NOP tree, left to right, each detached into a cell;
// the list nodes are released.
static I3E_DBG_CELL *expr_list(EXPR *list) {
  I3E_DBG_CELL *head = nullptr, *tail = nullptr;
  std::vector<EXPR *> todo;
  if (list != nullptr) todo.push_back(list);
  while (!todo.empty()) {
    EXPR *e = todo.back();
    todo.pop_back();
    // b is pushed before a so that a is popped first, which keeps the leaves in left-to-right
    // order. A list node with both parts null yields no cell, and a null list gives a null chain.
    if (i3e_expr_kind(e) == EXPR_NOP) {
      if (e->op.b != nullptr) todo.push_back(e->op.b);
      if (e->op.a != nullptr) todo.push_back(e->op.a);
      i3e_expr_release(e);
      continue;
    }
    I3E_DBG_CELL *cell = new_cell(e);
    if (tail == nullptr)
      head = cell;
    else
      tail->next = cell;
    tail = cell;
  }
  return head;
}

// The group that takes an item of kind k: the last child of the current
// block when it is such a group, else a new one.
static I3E_DBG_BLOCK *group_for(u16 k) {
  I3E_CHECK_TEXT(st.dbg_lvl >= 0, "dbg_lvl >= 0");  // nothing may be added before i3e_dbg_init
  st.pending_word = nullptr;
  I3E_DBG_BLOCK *parent = st.cur_bb[st.dbg_lvl];
  I3E_DBG_BLOCK *last = parent->last.block;
  // Only kinds 3 and 6 keep assignment-section groups apart; other kinds group as if no section
  // were open.
  bool in_assign = st.dbg_ass > 0 && (k == 3 || k == 6);
  // Inside a section, a last group made outside one is not reused, so a new group marked
  // DBG_IN_ASSIGN starts.
  if (in_assign && last != nullptr && (last->kind & DBG_IN_ASSIGN) == 0) last = nullptr;
  // The mode bits are masked so that the bits above the kind do not stop a group from being
  // reused.
  if (last != nullptr && (last->kind & ~DBG_MODE_BITS) == k) return last;
  I3E_DBG_BLOCK *group = new_block(in_assign ? k | DBG_IN_ASSIGN : k, st.dbg_lvl, nullptr);
  append_child(parent, group);
  return group;
}

// Appends an item to a group's chain of items of type T.
template <class T> static void append_item(I3E_DBG_BLOCK *group, T *item, T *I3E_DBG_LINK::*member) {
  if (group->last.*member == nullptr)
    group->first.*member = item;
  else
    (group->last.*member)->next = item;
  group->last.*member = item;
}

static I3E_DBG_CELL *add_cell(u16 k) {
  I3E_DBG_BLOCK *group = group_for(k);
  I3E_DBG_CELL *cell = take<I3E_DBG_CELL>(POOL_CELL);
  append_item(group, cell, &I3E_DBG_LINK::cell);
  return cell;
}

static EXPR *number_node(const I3E_NUMBER &number) {
  EXPR *e = i3e_expr_new();
  e->num = number;
  return e;
}

static I3E_DBG_CELL *chain_cell(const I3E_DBG_CELL *chain, int position) {
  // Positions count from 1: position 1 is the chain itself. Past the end the result is null.
  for (int i = 1; chain != nullptr && i < position; i++) chain = chain->next;
  return const_cast<I3E_DBG_CELL *>(chain);
}

// Frees the values of a chain of expression cells.
static void free_cell_values(I3E_DBG_CELL *cell) {
  for (; cell != nullptr; cell = cell->next) {
    i3e_expr_free(cell->value.expr);
    cell->value.expr = nullptr;
  }
}

void i3e_dbg_init(int level, i3e_oom_fn oom, int oom_arg, const char *top_name) {
  I3E_CHECK_TEXT(st.dbg_lvl == -1, "dbg_lvl == -1");
  // This creates level + 1 outer blocks, each the only child of the one before. Only the innermost
  // gets top_name, and dbg_lvl starts at that level.
  I3E_CHECK((level >= 0) && (level < 3));
  if (oom) alloc_set_handler(oom, oom_arg);
  bpool_init(&st.pools[POOL_BLOCK], sizeof(I3E_DBG_BLOCK), 30, pool_out_of_memory, nullptr);
  bpool_init(&st.pools[POOL_CELL], sizeof(I3E_DBG_CELL), 30, pool_out_of_memory, nullptr);
  bpool_init(&st.pools[POOL_K4], sizeof(I3E_DBG_K4), 30, pool_out_of_memory, nullptr);
  bpool_init(&st.pools[POOL_K5], sizeof(I3E_DBG_K5), 30, pool_out_of_memory, nullptr);
  bpool_init(&st.pools[POOL_K6], sizeof(I3E_DBG_K6), 10, pool_out_of_memory, nullptr);
  for (int l = 0; l <= level; l++) {
    // The level of -1 marks these blocks as outer ones, which i3e_dbg_close_block refuses to
    // close.
    st.cur_bb[l] = new_block(DBG_KIND_BLOCK, -1, l == level ? top_name : nullptr);
    if (l > 0) append_child(st.cur_bb[l - 1], st.cur_bb[l]);
  }
  st.dbg_root = st.cur_bb[0];
  st.dbg_lvl = level;
}

void i3e_dbg_open_block(const char *name, u16 mode, EXPR *list) {
  I3E_CHECK((mode == DB_GLOB) || (mode == DB_LINS) || (mode == DB_ASMD) || (mode == 0));
  I3E_CHECK_TEXT(st.dbg_lvl >= 0, "dbg_lvl >= 0");
  st.pending_word = nullptr;
  // A block opened inside an assignment section carries DBG_IN_ASSIGN in its kind.
  if (st.dbg_ass > 0) mode |= DBG_IN_ASSIGN;
  st.dbg_lvl++;
  // The check follows the increment because cur_bb is indexed with the new level below.
  I3E_CHECK_TEXT(st.dbg_lvl < DBG_MAX_NESTING, "dbg_lvl < DBG_MAX_NESTING");
  I3E_DBG_BLOCK *b = new_block(mode | DBG_KIND_BLOCK, st.dbg_lvl, name);
  b->cells = expr_list(list);
  append_child(st.cur_bb[st.dbg_lvl - 1], b);
  st.cur_bb[st.dbg_lvl] = b;
}

void i3e_dbg_close_block(EXPR *list) {
  I3E_CHECK_TEXT((st.dbg_lvl > 0) && (st.cur_bb[st.dbg_lvl] != NULL) && (st.cur_bb[st.dbg_lvl]->db_levl != -1),
                 "(dbg_lvl > 0) && (cur_bb[dbg_lvl] != NULL) && (cur_bb[dbg_lvl]->db_levl != -1)");
  st.pending_word = nullptr;
  I3E_DBG_BLOCK *b = st.cur_bb[st.dbg_lvl];
  // Without a list, one cell with a null value is still appended, so every close leaves a cell
  // behind. The tail is found by walking the whole chain.
  I3E_DBG_CELL *added = list != nullptr ? expr_list(list) : new_cell(nullptr);
  if (b->cells == nullptr) {
    b->cells = added;
  } else {
    I3E_DBG_CELL *tail = b->cells;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = added;
  }
  st.dbg_lvl--;
}

void i3e_dbg_add_k1(void *type) { add_cell(1)->value.type = type; }

void i3e_dbg_add_k3(MUFOM *var) {
  I3E_DBG_CELL *cell = add_cell(3);
  cell->value.var = var;
  st.line_item = cell;
}

void i3e_dbg_add_k4(const I3E_NUMBER *number, u32 word) {
  I3E_DBG_BLOCK *group = group_for(4);
  I3E_DBG_K4 *item = take<I3E_DBG_K4>(POOL_K4);
  item->number = *number;
  item->word = word;
  append_item(group, item, &I3E_DBG_LINK::k4);
}

void i3e_dbg_add_k5(const I3E_NUMBER *number, u32 word) {
  I3E_DBG_BLOCK *group = group_for(5);
  I3E_DBG_K5 *item = take<I3E_DBG_K5>(POOL_K5);
  item->number = *number;
  item->word = word;
  append_item(group, item, &I3E_DBG_LINK::k5);
  // This is set after group_for, which clears it, so i3e_dbg_set_pending lands on this item until
  // the next call of this module.
  st.pending_word = &item->pending;
}

void i3e_dbg_set_pending(u32 v) {
  // This does nothing when no kind-5 item was just added.
  if (st.pending_word != nullptr) *st.pending_word = v;
}

void i3e_dbg_add_k6(const char *name, u16 sect_type, u16 out_sect, EXPR *start, EXPR *end) {
  I3E_DBG_BLOCK *group = group_for(6);
  I3E_DBG_K6 *item = take<I3E_DBG_K6>(POOL_K6);
  item->name = alloc_text(name);
  item->sect_type = sect_type;
  item->out_sect = out_sect;
  item->start = start;
  item->end = end;
  append_item(group, item, &I3E_DBG_LINK::k6);
}

void i3e_dbg_enter_assign() {
  st.pending_word = nullptr;
  st.dbg_ass++;
}

void i3e_dbg_leave_assign() {
  st.pending_word = nullptr;
  st.dbg_ass--;
  I3E_CHECK_TEXT(st.dbg_ass >= 0, "dbg_ass >= 0");
}

void i3e_dbg_put_lineinfo(MUFOM *var, EXPR *v) {
  I3E_CHECK_TEXT(st.line_item != NULL, "line_item != NULL");
  st.pending_word = nullptr;
  // Only the values are freed; the old cells stay in their pool until i3e_dbg_free_all.
  if (st.line_item->chain != nullptr) {  // given again: the new chain replaces the old one
    free_cell_values(st.line_item->chain);
    st.line_item->chain = nullptr;
  }
  I3E_NUMBER attr1{}, flags{}, attr2{};
  i3e_num_set_short(var->attr1, &attr1);
  // Flags at or above 0x8000 become a negative short stored as eight bytes. For example, 0x8010
  // becomes -32752, stored as FF FF FF FF FF FF 80 10, and get_lineinfo reads back its low 16 bits
  // as 0x8010.
  i3e_num_set_short(static_cast<i16>(var->attr_flags), &flags);
  i3e_num_set_ulong(var->attr2, &attr2);
  // The chain is attr1, flags, attr2, an empty fourth cell for i3e_dbg_set_lineinfo_tail, and v.
  // The tree now owns v, and free_owned frees it.
  EXPR *values[5] = {number_node(attr1), number_node(flags), number_node(attr2), nullptr, v};
  I3E_DBG_CELL **link = &st.line_item->chain;
  for (EXPR *value : values) {
    *link = new_cell(value);
    link = &(*link)->next;
  }
}

void i3e_dbg_set_lineinfo_tail(const EXPR *expr) {
  I3E_CHECK_TEXT(st.line_item != NULL, "line_item != NULL");
  st.pending_word = nullptr;
  I3E_DBG_CELL *fourth = chain_cell(st.line_item->chain, 4);
  // This does nothing unless put_lineinfo built a chain for the last kind-3 item.
  if (fourth == nullptr) return;
  i3e_expr_free(fourth->value.expr);
  fourth->value.expr = i3e_expr_copy(expr);
}

// Takes a chain cell's value over, leaving the cell empty.
static EXPR *hand_over(I3E_DBG_CELL *cell) {
  if (cell == nullptr) return nullptr;
  EXPR *value = cell->value.expr;
  cell->value.expr = nullptr;
  return value;
}

// Each value is taken out of its cell, so a second call finds every cell empty and changes
// nothing. The fourth value replaces *e, and the old *e is freed; the fifth is given to *v, which
// becomes the caller's to own.
void i3e_dbg_get_lineinfo(I3E_DBG_CELL *item, MUFOM *var, EXPR **e, EXPR **v) {
  I3E_DBG_CELL *chain = item->chain;
  if (chain == nullptr) return;
  if (EXPR *attr1 = hand_over(chain_cell(chain, 1))) {
    var->attr1 = static_cast<i16>(i3e_num_get_ushort(&attr1->num));
    i3e_expr_free(attr1);
  }
  if (EXPR *flags = hand_over(chain_cell(chain, 2))) {
    var->attr_flags = i3e_num_get_ushort(&flags->num);
    i3e_expr_free(flags);
  }
  if (EXPR *attr2 = hand_over(chain_cell(chain, 3))) {
    var->attr2 = i3e_num_get_ulong(&attr2->num);
    i3e_expr_free(attr2);
  }
  if (EXPR *fourth = hand_over(chain_cell(chain, 4))) {
    i3e_expr_free(*e);
    *e = fourth;
  }
  if (EXPR *fifth = hand_over(chain_cell(chain, 5))) *v = fifth;
}

u32 i3e_dbg_item_value2(const I3E_DBG_CELL *item) {
  const I3E_DBG_CELL *first = item->chain;
  // The first chain cell's low 32 bits come first. Otherwise attr_flags is sign-extended from 16
  // bits, so 0x8000 gives 0xFFFF8000.
  if (first != nullptr && first->value.expr != nullptr) return i3e_num_get_ulong(&first->value.expr->num);
  if (item->value.var != nullptr) return static_cast<u32>(static_cast<i32>(static_cast<i16>(item->value.var->attr_flags)));
  return 0;
}

EXPR *i3e_dbg_chain_fourth(const I3E_DBG_CELL *chain) {
  const I3E_DBG_CELL *fourth = chain_cell(chain, 4);
  return fourth != nullptr ? fourth->value.expr : nullptr;
}

// This gives the last cell's value, which may be null after i3e_dbg_get_lineinfo has taken it.
EXPR *i3e_dbg_chain_last(const I3E_DBG_CELL *chain) {
  if (chain == nullptr) return nullptr;
  while (chain->next != nullptr) chain = chain->next;
  return chain->value.expr;
}

I3E_DBG_BLOCK *i3e_dbg_root() { return st.dbg_root; }

// Frees what the tree owns outside its pools: names and expressions.
static void free_owned(I3E_DBG_BLOCK *root) {
  // An explicit stack walks siblings and children, so deep nesting does not use the call stack.
  std::vector<I3E_DBG_BLOCK *> todo;
  if (root != nullptr) todo.push_back(root);
  while (!todo.empty()) {
    I3E_DBG_BLOCK *b = todo.back();
    todo.pop_back();
    if (b->next != nullptr) todo.push_back(b->next);
    free(b->name);
    free_cell_values(b->cells);
    // Kind-3 groups own their items' line-info chains, and kind-6 groups own their items' names
    // and bounds. Kind-1 type pointers and kind-3 variables are not freed here.
    switch (i3e_dbg_kind(b)) {
      case DBG_KIND_BLOCK:
        if (b->first.block != nullptr) todo.push_back(b->first.block);
        break;
      case 3:
        for (I3E_DBG_CELL *c = b->first.cell; c != nullptr; c = c->next) free_cell_values(c->chain);
        break;
      case 6:
        for (I3E_DBG_K6 *k = b->first.k6; k != nullptr; k = k->next) {
          free(k->name);
          i3e_expr_free(k->start);
          i3e_expr_free(k->end);
        }
        break;
      default:
        break;
    }
  }
}

void i3e_dbg_free_all() {
  free_owned(st.dbg_root);
  // Pool records are released whole, after their owned contents have been freed.
  for (BPOOL &pool : st.pools) bpool_free_all(&pool);
  for (I3E_DBG_BLOCK *&b : st.cur_bb) b = nullptr;
  st.dbg_root = nullptr;
  st.line_item = nullptr;
  st.pending_word = nullptr;
  st.dbg_ass = 0;
  st.dbg_lvl = -1;
}

void i3e_dbgs_reset() {
  i3e_dbg_free_all();
  // Unlike i3e_dbg_free_all, this also clears the pool records themselves back to their start-up
  // state.
  st = {};
}

u32 i3e_dbg_item_value(const I3E_DBG_CELL *item) {
  // This reads the third chain cell (attr2) and, when that cell is empty, falls back to the
  // variable's attr2; with neither it gives 0.
  const I3E_DBG_CELL *third = chain_cell(item->chain, 3);
  if (third != nullptr && third->value.expr != nullptr) return i3e_num_get_ulong(&third->value.expr->num);
  if (item->value.var != nullptr) return item->value.var->attr2;
  return 0;
}

EXPR *i3e_dbg_item_value3(const I3E_DBG_CELL *item, i3e_value_fn fn) {
  // A null last value, from a missing chain or one already taken, falls back to fn on the item's
  // variable.
  if (EXPR *last = i3e_dbg_chain_last(item->chain)) return last;
  if (fn != nullptr && item->value.var != nullptr) return fn(item->value.var);
  return nullptr;
}
