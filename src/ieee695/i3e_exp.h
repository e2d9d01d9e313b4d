#pragma once
// The expression stack: postfix expressions are built by pushing operands
// and operator codes.

#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_types.h"

constexpr int STACK_SIZE = 10000;

void i3e_exp_push_long(i32 v);
void i3e_exp_push_ulong(u32 v);
void i3e_exp_push_short(i16 v);
void i3e_exp_push_ushort(u16 v);
void i3e_exp_push(EXPR *e);          // the stack takes the node over
void i3e_exp_push_copy(const EXPR *e);
void i3e_exp_push_symbol(MUFOM *var); // a reference, or the number 0 for null
void i3e_exp_push_var(int letter, u32 index);
void i3e_exp_push_operator(u16 code);
void i3e_exp_push_nary(u16 kind, int n);
void i3e_exp_dup();
void i3e_exp_swap();
EXPR *i3e_exp_pop(); // the caller owns the node
void i3e_exp_push_empty();
void i3e_exp_set_top_width(int w);
// An empty stack; the nodes it held go with the node blocks (i3e_exut_reset).
void i3e_exp_reset();
