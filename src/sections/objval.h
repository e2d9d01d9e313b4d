#pragma once
// Values of the object parser in flight: the number and operator nodes, the
// expressions, value lists and name texts that the lexer and the grammar's
// actions made and that no record action has taken over yet. A fatal message
// ends a parse without unwinding it; what is still in flight then goes back.
//
// A number of at most four value bytes travels as a word of its own, which
// holds its kind and value and owns nothing: most numbers are indexes,
// counts and lengths that are read and dropped, and need no node. Taking it
// as a tree makes its node then.

#include <cstddef>
#include <cstdint>

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"

// Deepest expression or value list the reader builds; a deeper one is F413,
// so that folding, copying and freeing never recurse further.
constexpr u16 OBJ_MAX_DEPTH = 500;

// Enters a tree of the given depth (nodes on its longest path); the value
// that stands for it on the parser's stack.
void *objval_expr(EXPR *e, u16 depth);
// Takes a tree back out: the caller owns it again (a number word gives a new
// node). Null gives null.
EXPR *objval_take_expr(void *value);
// Takes a tree out and frees it (a number word has nothing to free).
void objval_drop(void *value);
// Depth of a tree in flight; 0 for null.
u16 objval_depth(const void *value);
// The tree now stands for the grammar's expression symbol (a complete
// operand); the paired operators 0x93 and 0x94 need one to their left. The
// value that stands for it from now on (a number word changes).
void *objval_mark_operand(void *value);
bool objval_is_operand(const void *value);

// The word of a number of at most four value bytes (kind as its node would
// have it), not entered: there is nothing to give back. Its value is in the
// upper half, the kind in bits 16 to 31, and bit 0 marks the word (node
// addresses are aligned, letter bytes have their top bit set).
constexpr uintptr_t OBJVAL_NUMBER_MARK = 1;
inline void *objval_number(u16 kind, u32 value) {
  static_assert(sizeof(uintptr_t) >= 8, "a number word holds 32 value bits above its kind");
  return reinterpret_cast<void *>(static_cast<uintptr_t>(value) << 32 | static_cast<uintptr_t>(kind) << 16 |
                                  OBJVAL_NUMBER_MARK);
}
// The number a word holds, when it is one; false for any other value.
bool objval_number_of(const void *value, I3E_NUMBER *number);
// The same as its kind and value.
bool objval_small_number(const void *value, u16 *kind, u32 *number);

// Enters a name text (null stays null, and is not entered).
void *objval_text(char *text);
char *objval_take_text(void *value);

// Frees everything still in flight, newest first.
void objval_free_all();
// Values in flight; 0 after every complete parse.
size_t objval_count();
// Nothing in flight: what a parse ended by a fatal message left is freed.
void objval_reset();
