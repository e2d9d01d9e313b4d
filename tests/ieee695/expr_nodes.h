#pragma once
// Expression nodes made directly, for tests that build a value's tree by hand.

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"

// A number node holding v as a 4-byte unsigned value.
inline EXPR *ulong_node(u32 v) {
  EXPR *e = i3e_expr_new();
  i3e_num_set_ulong(v, &e->num);
  return e;
}

// An operator node over a and b.
inline EXPR *op_node(u16 kind, EXPR *a, EXPR *b) {
  EXPR *e = i3e_expr_new();
  e->op.kind = kind;
  e->op.a = a;
  e->op.b = b;
  return e;
}

// A reference to variable <letter><index> (no record needed).
inline EXPR *ref_node(char letter, u32 index) {
  EXPR *e = i3e_expr_new();
  e->op.kind = static_cast<u16>(0xC0 + (letter & 31));
  e->op.index = index;
  return e;
}
