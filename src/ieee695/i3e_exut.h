#pragma once
// Expression nodes: the node record, its kinds, allocation, deep copy and free.

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_codes.h"
#include "ieee695/i3e_types.h"

// An operator, list or variable-reference node. Operators and lists keep
// their operands in a and b; a variable reference keeps its index in index
// and its record (or null) in var.
struct EXPR_OP {
  u16 kind;
  u16 width; // variable reference: byte width of its index (0 = shortest)
  u32 index; // variable reference: the variable's index
  EXPR *a;   // first operand
  union {
    EXPR *b;    // second operand, or the partner of a 0x93/0x95 node
    MUFOM *var; // variable reference: the variable, or null
  };
};

// One node: a number (kind 0x80..0x88, 0x8F) or anything else. Both members
// begin with the kind, so either may be read to learn which one it is.
struct EXPR {
  union {
    I3E_NUMBER num;
    EXPR_OP op;
  };
};

constexpr u16 EXPR_USER = 0x100; // user nodes from here up

inline bool IS_EXPR_OPERAND(u16 kind) { return i3e_is_function_code(kind) && kind != EXPR_NOP; }
inline bool i3e_expr_is_ref(u16 kind) { return kind >= I3E_REF_FIRST && kind <= I3E_REF_LAST; }
inline u16 i3e_expr_kind(const EXPR *e) { return e->op.kind; }

// User-node hooks; nobody sets them in this system.
using exp_usr_is_oprnd_fn = int (*)(const EXPR *e); // 1: a and b are sub-expressions
using exp_usr_free_fn = void (*)(EXPR *e);
using exp_usr_copy_fn = void (*)(EXPR *copy, const EXPR *source);
using exp_usr_fold_fn = int (*)(EXPR *e);

struct i3e_exut_state {
  exp_usr_is_oprnd_fn exp_usr_is_oprnd = nullptr;
  exp_usr_free_fn exp_usr_free = nullptr;
  exp_usr_copy_fn exp_usr_copy = nullptr;
  exp_usr_fold_fn exp_usr_fold = nullptr;
  // The module's own:
  EXPR *free_nodes = nullptr;  // released nodes, linked through op.a
  EXPR *block = nullptr;       // the newest block; its node 0 links to the block before
  int block_used = 0;          // nodes used of it
  u32 live = 0;                // nodes handed out and not released
};
extern i3e_exut_state i3e_exut;

EXPR *i3e_expr_new();            // a zeroed node
void i3e_expr_release(EXPR *e);  // one node back to the free list, operands untouched
u32 i3e_expr_live();             // nodes handed out and not released
EXPR *i3e_expr_copy(const EXPR *e); // deep copy; null gives null
void i3e_expr_free(EXPR *e);     // the whole tree; null does nothing

// Calls visit on each variable reference of e, in the order the tree is
// written (first operand before second, the partner of a 0x93 or 0x95 node
// not followed, user nodes only when exp_usr_is_oprnd says so), until visit
// returns true; gives that reference, or null when the walk ended.
using i3e_ref_visit_fn = bool (*)(const EXPR *ref, void *context);
const EXPR *i3e_expr_find_ref(const EXPR *e, i3e_ref_visit_fn visit, void *context);

// Frees every block of nodes, the nodes still held with them, and puts the
// hooks back to none.
void i3e_exut_reset();
