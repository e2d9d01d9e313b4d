#pragma once
// The debug-block tree: the nested blocks of a module's debug part, with the
// items added to a block gathered into groups of one kind.

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"

// Block modes.
constexpr u16 DB_GLOB = 0x80;
constexpr u16 DB_LINS = 0x40;
constexpr u16 DB_ASMD = 0x20;
// Added to a block opened, and to a group of kind 3 or 6 made, inside an
// assignment section.
constexpr u16 DBG_IN_ASSIGN = 0x20;
constexpr u16 DBG_KIND_BLOCK = 2; // a block's kind is 2 | its mode
constexpr int DBG_MAX_NESTING = 100;

struct I3E_DBG_BLOCK;

// A cell: one entry of a block's expression list, one item of kind 1 or 3,
// or one entry of a line-information chain.
struct I3E_DBG_CELL {
  I3E_DBG_CELL *next;
  union {
    EXPR *expr;  // list and chain entries
    MUFOM *var;  // kind 3: the variable
    void *type;  // kind 1: the debug type
  } value;
  I3E_DBG_CELL *chain; // kind 3: five cells of line information, or null
};

struct I3E_DBG_K4 {    // kind 4: a line number
  I3E_DBG_K4 *next;
  I3E_NUMBER number;   // copied
  u32 word;
};

struct I3E_DBG_K5 {    // kind 5
  I3E_DBG_K5 *next;
  I3E_NUMBER number;   // copied
  u32 word;
  u32 pending;         // filled by i3e_dbg_set_pending; 0 at first
};

struct I3E_DBG_K6 {    // kind 6: a section reference
  I3E_DBG_K6 *next;
  char *name;          // heap copy, or null
  u16 sect_type;
  u16 out_sect;
  EXPR *start;
  EXPR *end;
};

// The children of a block, or the items of a group, by the group's kind.
union I3E_DBG_LINK {
  I3E_DBG_BLOCK *block;
  I3E_DBG_CELL *cell;   // kinds 1 and 3
  I3E_DBG_K4 *k4;
  I3E_DBG_K5 *k5;
  I3E_DBG_K6 *k6;
};

// A block, or a group of items of one kind.
struct I3E_DBG_BLOCK {
  I3E_DBG_BLOCK *next;  // next child of the same parent
  I3E_DBG_LINK first;   // block: first child; group: first item
  u16 kind;             // block: 2 | mode; group: 1, 3, 4, 5 or 6; | DBG_IN_ASSIGN
  i16 db_levl;          // level opened or made at; -1 for the base blocks
  char *name;           // block: heap copy or null; group: null
  I3E_DBG_CELL *cells;  // block: list given at opening, then the one at closing
  I3E_DBG_LINK last;    // group: last item; block: last child
};

// The kind without the mode bits: 2 for a block, else the group's item kind.
inline u16 i3e_dbg_kind(const I3E_DBG_BLOCK *b) { return b->kind & 0x1F; }

// Base blocks for levels 0 to level (0..2), the top one named top_name (or
// none); oom (when given) and oom_arg become the allocation handler of the
// program, which runs when memory runs out and must not return.
void i3e_dbg_init(int level, i3e_oom_fn oom, int oom_arg, const char *top_name);
// mode: DB_GLOB, DB_LINS, DB_ASMD or 0. The list (an EXPR_NOP tree or one
// expression, or null) is taken over as the block's cells.
void i3e_dbg_open_block(const char *name, u16 mode, EXPR *list);
// A null list appends one cell without a value.
void i3e_dbg_close_block(EXPR *list);
void i3e_dbg_add_k1(void *type);
void i3e_dbg_add_k3(MUFOM *var); // becomes the current line-information item
void i3e_dbg_add_k4(const I3E_NUMBER *number, u32 word);
void i3e_dbg_add_k5(const I3E_NUMBER *number, u32 word);
// Fills the pending word of the kind-5 item added last, when no other tree
// operation came between.
void i3e_dbg_set_pending(u32 v);
void i3e_dbg_add_k6(const char *name, u16 sect_type, u16 out_sect, EXPR *start, EXPR *end);
void i3e_dbg_enter_assign();
void i3e_dbg_leave_assign();
// The current line-information item's chain: attr1, flags and attr2 of var,
// an empty cell, then v (taken over).
void i3e_dbg_put_lineinfo(MUFOM *var, EXPR *v);
void i3e_dbg_set_lineinfo_tail(const EXPR *expr); // the fourth cell := a copy of expr
// Reads the chain of a kind-3 item once: var's attr1, flags and attr2 from
// the first three cells, a fourth-cell value replaces *e (the old *e freed),
// a fifth-cell value goes to *v; the cells hand their values over and are
// left empty. An item without a chain changes nothing.
void i3e_dbg_get_lineinfo(I3E_DBG_CELL *item, MUFOM *var, EXPR **e, EXPR **v);
// The first chain cell as unsigned, else the variable's flags sign-extended, else 0.
u32 i3e_dbg_item_value2(const I3E_DBG_CELL *item);
EXPR *i3e_dbg_chain_fourth(const I3E_DBG_CELL *chain); // null when there is none
EXPR *i3e_dbg_chain_last(const I3E_DBG_CELL *chain);   // null when there is none
I3E_DBG_BLOCK *i3e_dbg_root(); // the level-0 base block
// Frees the names and expressions of the tree and the five pools; dbg_lvl -1.
void i3e_dbg_free_all();
// i3e_dbg_free_all, and the pools as at start-up (i3e_dbg_init sets them up).
void i3e_dbgs_reset();
// The third chain cell as unsigned, else the variable's attr2, else 0.
u32 i3e_dbg_item_value(const I3E_DBG_CELL *item);
// The last chain cell's value, else fn of the variable, else null.
EXPR *i3e_dbg_item_value3(const I3E_DBG_CELL *item, i3e_value_fn fn);
