#pragma once
// Values of the object parser in flight: the number and operator nodes, the
// expressions, value lists and name texts that the lexer and the grammar's
// actions made and that no record action has taken over yet. A fatal message
// ends a parse without unwinding it; what is still in flight then goes back.

#include <cstddef>

#include "ieee695/i3e_types.h"

// Deepest expression or value list the reader builds; a deeper one is F413,
// so that folding, copying and freeing never recurse further.
constexpr u16 OBJ_MAX_DEPTH = 500;

// Enters a tree of the given depth (nodes on its longest path); the value
// that stands for it on the parser's stack.
void *objval_expr(EXPR *e, u16 depth);
// Takes a tree back out: the caller owns it again. Null gives null.
EXPR *objval_take_expr(void *value);
// Depth of a tree in flight; 0 for null.
u16 objval_depth(const void *value);
// The tree now stands for the grammar's expression symbol (a complete
// operand); the paired operators 0x93 and 0x94 need one to their left.
void *objval_mark_operand(void *value);
bool objval_is_operand(const void *value);

// Enters a name text (null stays null, and is not entered).
void *objval_text(char *text);
char *objval_take_text(void *value);

// Frees everything still in flight, newest first.
void objval_free_all();
// Values in flight; 0 after every complete parse.
size_t objval_count();
// Nothing in flight: what a parse ended by a fatal message left is freed.
void objval_reset();
