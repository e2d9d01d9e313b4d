#pragma once
// Test helpers: expression nodes made and looked at directly.

#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_exut.h"
#include "i3e_cnv_util.h"
#include "expr_nodes.h"

inline EXPR *num_node(i64 value) {
  EXPR *e = i3e_expr_new();
  e->num = num_normal(value);
  return e;
}

inline void push_num(i64 value) { i3e_exp_push(num_node(value)); }

// The node's value when it is a number, else testing fails.
inline testing::AssertionResult is_value(const EXPR *e, i64 value) {
  if (!e) return testing::AssertionFailure() << "no node";
  if (!i3e_num_is_number(e->num.kind)) return testing::AssertionFailure() << "kind " << std::hex << e->num.kind;
  return num_is(e->num, num_normal(value));
}
