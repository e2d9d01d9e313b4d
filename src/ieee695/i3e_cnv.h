#pragma once
// Numbers and their arithmetic; folding of expression trees in place.

#include "ieee695/i3e_types.h"

// A 64-bit two's-complement value: a kind code and eight big-endian bytes,
// right-aligned. Kind 0x80 + n holds n significant bytes in value[8-n..7];
// kind 0x8F holds 0..127 in value[7] alone. Bytes in front of the significant
// ones have no meaning and are never read. Only an 8-byte number can be
// negative (top bit of value[0]). Copy numbers whole by assignment.
struct I3E_NUMBER {
  u16 kind;
  u8 value[8];
};

constexpr u16 I3E_NUM_KIND = 0x80;  // + the number of significant bytes
constexpr u16 I3E_NUM_SHORT = 0x8F; // one value below 128 in value[7]

inline bool i3e_num_is_number(u16 kind) { return (kind >= 0x80 && kind <= 0x88) || kind == I3E_NUM_SHORT; }

// Conversions.
u32 i3e_num_get_ulong(const I3E_NUMBER *n);  // low 32 bits of the value
u16 i3e_num_get_ushort(const I3E_NUMBER *n); // low 16 bits of the value
void i3e_num_set_ulong(u32 v, I3E_NUMBER *n);
void i3e_num_set_long(i32 v, I3E_NUMBER *n);
void i3e_num_set_ushort(u16 v, I3E_NUMBER *n);
void i3e_num_set_short(i16 v, I3E_NUMBER *n);
// Writes len bytes, most significant first: the value sign-extended to len.
void i3e_num_get_bytes(const I3E_NUMBER *n, u8 *buf, i16 len);
// Variable reference: width := w, 0. Number: kind := 0x80 + w, 2 when
// significant bytes were cut, else 0. Any other kind: 1, unchanged. w is 1..7.
int i3e_num_set_width(EXPR *node, int w);
int i3e_num_sig_bytes(const I3E_NUMBER *n); // bytes needed to write the value
int i3e_num_len(const I3E_NUMBER *n);       // length without leading zero bytes

// Arithmetic; r may be the same object as an operand. Values wrap modulo
// 2^64; division and remainder by zero give 0.
void i3e_num_add(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_sub(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_mul(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_div(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_mod(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_and(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_or(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_xor(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_not(I3E_NUMBER *r, const I3E_NUMBER *a);
void i3e_num_neg(I3E_NUMBER *r, const I3E_NUMBER *a);
void i3e_num_shl(I3E_NUMBER *r, const I3E_NUMBER *a, i16 n); // n < 0 shifts right
void i3e_num_shr(I3E_NUMBER *r, const I3E_NUMBER *a, i16 n); // logical; n < 0 shifts left
// Signed comparisons: 0 or 1, also stored in r as kind 0x8F when r is not null.
int i3e_num_gt(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
int i3e_num_lt(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
int i3e_num_eq(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
int i3e_num_ne(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b);
void i3e_num_min(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b); // b on a tie
void i3e_num_max(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b); // b on a tie
void i3e_num_abs(I3E_NUMBER *r, const I3E_NUMBER *a);

// Folding.
using i3e_value_fn = EXPR *(*)(MUFOM *var);      // the variable's value, or null
using i3e_fold_error_fn = void (*)(const char *text); // text of a failed check

struct I3E_FOLD_CTX {
  i3e_value_fn value; // may be null: no variable has a value
  MUFOM_ROW *pages;   // the caller's page table (MUFOM_ROWS rows), may be null
};

// Folds e in place: 0 folded (a number now, or a list whose parts all folded),
// 1 not folded, 2..0x8F a code passed up from a user node.
int i3e_expr_fold(EXPR *e, i3e_value_fn value, MUFOM_ROW *pages);
void i3e_fold_set_error_hook(i3e_fold_error_fn hook);
EXPR *i3e_fold_root();        // root of the current or last outermost folding
MUFOM *i3e_fold_unresolved(); // first X or I variable met by it, or null
// The reference's own record, else the context's page-table entry, or null.
MUFOM *i3e_var_of_ref(const EXPR *ref, const I3E_FOLD_CTX *ctx);
// No folding running or done, no error hook.
void i3e_fold_reset();
