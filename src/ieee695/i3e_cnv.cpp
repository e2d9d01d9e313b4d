/*
 * Numbers and their arithmetic. A number is a kind code and eight
 * big-endian bytes of which only the significant ones (the low `length`
 * bytes) are read; every operation reads its operands whole before it writes
 * the result, so the result may be an operand. Values wrap modulo 2^64.
 * Division and remainder go through BIGNUM, a sign-magnitude integer in base
 * 32768 that lives only inside them.
 */
#include "ieee695/i3e_cnv.h"

#include <bit>

#include "ieee695/i3e_exut.h"
#include "support/byteorder.h"

#define I3E_FILE "i3e_cnv"

namespace {

constexpr i32 BIG_BASE = 32768; // one digit is 15 bits
constexpr int BIG_ROOM = 12;    // digits; a 64-bit magnitude needs 5, the normaliser adds 1

// Digits least significant first; ndigits is 0 for zero, negative for a
// negative value. The digits live in the record, so no division can fail
// for want of memory.
struct BIGNUM {
  i32 ndigits;
  u16 digits[BIG_ROOM];
};

} // namespace

static int num_length(const I3E_NUMBER *n) {
  if (n->kind == I3E_NUM_SHORT) return 1;
  int len = n->kind & 15;
  return len > 8 ? 8 : len;
}

// The low `count` bytes of a word, by count.
constexpr u64 LOW_BYTES[9] = {0,          0xFF,           0xFFFF,           0xFFFFFF,          0xFFFFFFFF,
                              0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};

// The value as 64 bits, reading only the significant bytes.
static u64 num_bits(const I3E_NUMBER *n) { return byteorder_load_be64(n->value) & LOW_BYTES[num_length(n)]; }

static bool num_negative(const I3E_NUMBER *n) {
  return num_length(n) == 8 && (n->value[0] & 0x80) != 0;
}

static void put_bits(I3E_NUMBER *r, u64 v) { byteorder_store_be64(r->value, v); }

// Writes all eight bytes and the normal kind: 0x88 less the leading zero
// bytes, and 0x8F for one byte below 128 (zero included).
static void put_normalised(I3E_NUMBER *r, u64 v) {
  put_bits(r, v);
  int lead = std::countl_zero(v) / 8;  // leading zero bytes, 8 for zero
  u16 kind = static_cast<u16>(0x88 - lead);
  if ((kind == 0x80 || kind == 0x81) && r->value[7] < 128) kind = I3E_NUM_SHORT;
  r->kind = kind;
}

// Writes the low `count` bytes of v (at most four) from value[7] upward
// while the value left is not zero; the bytes in front stay as they were.
static void put_unsigned(I3E_NUMBER *r, u32 v, int count) {
  if (v < 128) {
    r->value[7] = static_cast<u8>(v);
    r->kind = I3E_NUM_SHORT;
    return;
  }
  int n = 0;
  for (; n < count && v != 0; n++, v >>= 8) r->value[7 - n] = static_cast<u8>(v);
  r->kind = static_cast<u16>(I3E_NUM_KIND + n);
}

// A negative value is written to all eight bytes, 0xFF above its own.
static void put_signed(I3E_NUMBER *r, i32 v, int count) {
  if (v >= 0) {
    put_unsigned(r, static_cast<u32>(v), count);
    return;
  }
  put_bits(r, static_cast<u64>(static_cast<i64>(v)));
  r->kind = 0x88;
}

u32 i3e_num_get_ulong(const I3E_NUMBER *n) { return static_cast<u32>(num_bits(n)); }

u16 i3e_num_get_ushort(const I3E_NUMBER *n) { return static_cast<u16>(num_bits(n)); }

void i3e_num_set_ulong(u32 v, I3E_NUMBER *n) { put_unsigned(n, v, 4); }

void i3e_num_set_long(i32 v, I3E_NUMBER *n) { put_signed(n, v, 4); }

void i3e_num_set_ushort(u16 v, I3E_NUMBER *n) { put_unsigned(n, v, 2); }

void i3e_num_set_short(i16 v, I3E_NUMBER *n) { put_signed(n, v, 2); }

// Bytes in front of the number's own are sign bytes: 0xFF for a negative
// value, so a field wider than eight bytes still holds the same value.
void i3e_num_get_bytes(const I3E_NUMBER *n, u8 *buf, i16 len) {
  int own = num_length(n);
  u8 fill = num_negative(n) ? 0xFF : 0x00;
  for (int i = 0; i < len; i++) {
    int from_end = len - i; // 1 for the last byte written
    buf[i] = from_end > own ? fill : n->value[8 - from_end];
  }
}

int i3e_num_set_width(EXPR *node, int w) {
  I3E_CHECK(w < 8 && w > 0);
  u16 kind = i3e_expr_kind(node);
  if (i3e_expr_is_ref(kind)) {
    node->op.width = static_cast<u16>(w);
    return 0;
  }
  if (!i3e_num_is_number(kind)) return 1;
  I3E_NUMBER *n = &node->num;
  int old = num_length(n);
  for (int i = 8 - w; i < 8 - old; i++) n->value[i] = 0;
  n->kind = static_cast<u16>(I3E_NUM_KIND + w);
  return w < old ? 2 : 0;
}

int i3e_num_sig_bytes(const I3E_NUMBER *n) {
  if (n->kind == I3E_NUM_SHORT) return 1;
  int len = num_length(n);
  if (len != 8) return len;
  u8 lead = num_negative(n) ? 0xFF : 0x00;
  int first = 0;
  while (first < 8 && n->value[first] == lead) first++;
  int count = 8 - first;
  if (lead == 0xFF && (first == 8 || (n->value[first] & 0x80) == 0)) count++;
  return count;
}

int i3e_num_len(const I3E_NUMBER *n) {
  if (n->kind == I3E_NUM_SHORT) return 1;
  int len = num_length(n);
  while (len > 0 && n->value[8 - len] == 0) len--;
  return len;
}

void i3e_num_add(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  int la = num_length(a), lb = num_length(b);
  int written = la > lb ? la : lb;
  u64 sum = num_bits(a) + num_bits(b);
  // A carry out of the operands' bytes takes one more byte, up to eight.
  if (written < 8 && (sum >> (8 * written)) != 0) written++;
  put_bits(r, sum);
  if (written == 1 && r->value[7] < 128) {
    r->kind = I3E_NUM_SHORT;
  } else {
    r->kind = static_cast<u16>(I3E_NUM_KIND + written);
  }
}

void i3e_num_sub(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  put_normalised(r, num_bits(a) - num_bits(b));
}

void i3e_num_mul(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  bool a_short = a->kind == I3E_NUM_SHORT, b_short = b->kind == I3E_NUM_SHORT;
  u64 product = num_bits(a) * num_bits(b);
  if (a_short || b_short) {
    // One byte times the other operand's bytes: the other's length, and one
    // more byte for a last carry when there is room.
    int len = a_short ? num_length(b) : num_length(a);
    if (len < 8 && (product >> (8 * len)) != 0) len++;
    put_bits(r, product);
    r->kind = static_cast<u16>(I3E_NUM_KIND + len);
    return;
  }
  put_bits(r, product);
  int lead = 0;
  while (lead < 7 && r->value[lead] == 0) lead++;
  r->kind = static_cast<u16>(I3E_NUM_KIND | (8 - lead)); // zero is 0x81
}

static void big_normalise(BIGNUM *x) {
  i32 n = x->ndigits < 0 ? -x->ndigits : x->ndigits;
  while (n > 0 && x->digits[n - 1] == 0) n--;
  x->ndigits = x->ndigits < 0 ? -n : n;
}

// The magnitude of a number, negated first when it is negative.
static void i3e_big_from_num(BIGNUM *x, const I3E_NUMBER *n) {
  bool negative = num_negative(n);
  I3E_NUMBER m = *n;
  if (negative) i3e_num_neg(&m, n);
  i32 count = 0;
  for (int i = 8 - num_length(&m); i < 8; i++) {
    u32 carry = m.value[i];
    for (i32 d = 0; d < count; d++) {
      u32 t = x->digits[d] * 256u + carry;
      x->digits[d] = static_cast<u16>(t & 0x7FFF);
      carry = t >> 15;
    }
    for (; carry != 0; carry >>= 15) x->digits[count++] = static_cast<u16>(carry & 0x7FFF);
  }
  x->ndigits = count;
  big_normalise(x);
  if (negative) x->ndigits = -x->ndigits;
}

// Divides the magnitude of x by k in place and gives the remainder.
static u16 i3e_big_div_short(BIGNUM *x, u32 k) {
  i32 n = x->ndigits < 0 ? -x->ndigits : x->ndigits;
  u32 rest = 0;
  for (i32 d = n - 1; d >= 0; d--) {
    rest = rest * BIG_BASE + x->digits[d];
    x->digits[d] = static_cast<u16>(rest / k);
    rest %= k;
  }
  big_normalise(x);
  return static_cast<u16>(rest);
}

static void big_set_digit(BIGNUM *x, u32 digit) {
  x->digits[0] = static_cast<u16>(digit);
  x->ndigits = digit != 0 ? 1 : 0;
}

// x := x * k for a magnitude and one digit k.
static void i3e_big_mul_mag(BIGNUM *x, u32 k) {
  u32 carry = 0;
  i32 n = x->ndigits;
  for (i32 d = 0; d < n; d++) {
    u32 t = x->digits[d] * k + carry;
    x->digits[d] = static_cast<u16>(t & 0x7FFF);
    carry = t >> 15;
  }
  if (carry != 0) x->digits[n++] = static_cast<u16>(carry);
  x->ndigits = n;
}

// Long division of magnitudes u (m + n digits) by v (n >= 2 digits), after
// both are scaled so that v's top digit is at least half the base.
static void big_divide_long(const BIGNUM *u, const BIGNUM *v, BIGNUM *q, BIGNUM *r) {
  i32 n = v->ndigits, m = u->ndigits - n;
  u32 d = BIG_BASE / (v->digits[n - 1] + 1u);
  BIGNUM un = *u, vn = *v;
  un.digits[un.ndigits] = 0; // room for the scaling's carry
  i3e_big_mul_mag(&un, d);
  i3e_big_mul_mag(&vn, d);
  i64 w[BIG_ROOM + 1] = {};
  for (i32 i = 0; i < un.ndigits; i++) w[i] = un.digits[i];
  i64 y1 = vn.digits[n - 1], y2 = vn.digits[n - 2];
  for (i32 j = m; j >= 0; j--) {
    i64 u0 = w[j + n], u1 = w[j + n - 1], u2 = w[j + n - 2];
    i64 qhat = u0 == y1 ? BIG_BASE - 1 : (u0 * BIG_BASE + u1) / y1;
    while ((u0 * BIG_BASE + u1 - qhat * y1) * BIG_BASE + u2 < qhat * y2) qhat--;
    i64 borrow = 0;
    for (i32 i = 0; i < n; i++) {
      i64 t = w[i + j] - borrow - qhat * vn.digits[i];
      w[i + j] = t & 0x7FFF;
      borrow = -(t >> 15);
    }
    w[j + n] -= borrow;
    if (w[j + n] < 0) { // qhat was one too large: add v back
      qhat--;
      i64 carry = 0;
      for (i32 i = 0; i < n; i++) {
        i64 t = w[i + j] + vn.digits[i] + carry;
        w[i + j] = t & 0x7FFF;
        carry = t >> 15;
      }
      w[j + n] = (w[j + n] + carry) & 0x7FFF;
    }
    q->digits[j] = static_cast<u16>(qhat);
  }
  q->ndigits = m + 1;
  big_normalise(q);
  r->ndigits = n;
  for (i32 i = 0; i < n; i++) r->digits[i] = static_cast<u16>(w[i]);
  big_normalise(r);
  i3e_big_div_short(r, d);
}

static void i3e_big_divmod_abs(const BIGNUM *u, const BIGNUM *v, BIGNUM *q, BIGNUM *r) {
  if (v->ndigits == 0) {
    q->ndigits = r->ndigits = 0;
  } else if (v->ndigits == 1) {
    *q = *u;
    big_set_digit(r, i3e_big_div_short(q, v->digits[0]));
  } else if (u->ndigits < v->ndigits) {
    q->ndigits = 0;
    *r = *u;
  } else {
    big_divide_long(u, v, q, r);
  }
}

// Quotient and remainder of magnitudes, both negated when exactly one
// operand is negative: 7 mod -2 is -1, -7 mod -2 is 1.
static void i3e_big_divmod(const BIGNUM *u, const BIGNUM *v, BIGNUM *q, BIGNUM *r) {
  BIGNUM um = *u, vm = *v;
  um.ndigits = u->ndigits < 0 ? -u->ndigits : u->ndigits;
  vm.ndigits = v->ndigits < 0 ? -v->ndigits : v->ndigits;
  i3e_big_divmod_abs(&um, &vm, q, r);
  if ((u->ndigits < 0) != (v->ndigits < 0)) {
    q->ndigits = -q->ndigits;
    r->ndigits = -r->ndigits;
  }
}

static void i3e_big_to_num(I3E_NUMBER *n, const BIGNUM *x) {
  BIGNUM m = *x;
  bool negative = m.ndigits < 0;
  m.ndigits = negative ? -m.ndigits : m.ndigits;
  u64 v = 0;
  for (int shift = 0; m.ndigits != 0 && shift < 64; shift += 8) {
    v |= static_cast<u64>(i3e_big_div_short(&m, 256)) << shift;
  }
  put_normalised(n, v);
  if (negative) i3e_num_neg(n, n);
}

static void num_divide(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b, bool want_quotient) {
  BIGNUM u, v, q, rest;
  i3e_big_from_num(&u, a);
  i3e_big_from_num(&v, b);
  i3e_big_divmod(&u, &v, &q, &rest);
  i3e_big_to_num(r, want_quotient ? &q : &rest);
}

void i3e_num_div(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) { num_divide(r, a, b, true); }

void i3e_num_mod(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) { num_divide(r, a, b, false); }

void i3e_num_and(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  put_normalised(r, num_bits(a) & num_bits(b));
}

void i3e_num_or(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  put_normalised(r, num_bits(a) | num_bits(b));
}

void i3e_num_xor(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  put_normalised(r, num_bits(a) ^ num_bits(b));
}

void i3e_num_not(I3E_NUMBER *r, const I3E_NUMBER *a) { put_normalised(r, ~num_bits(a)); }

void i3e_num_neg(I3E_NUMBER *r, const I3E_NUMBER *a) { put_normalised(r, 0 - num_bits(a)); }

// Shifts by a count of either sign; a magnitude of 64 or more gives 0.
static u64 shift_bits(u64 v, int left) {
  if (left >= 64 || left <= -64) return 0;
  return left >= 0 ? v << left : v >> -left;
}

void i3e_num_shl(I3E_NUMBER *r, const I3E_NUMBER *a, i16 n) { put_normalised(r, shift_bits(num_bits(a), n)); }

void i3e_num_shr(I3E_NUMBER *r, const I3E_NUMBER *a, i16 n) {
  put_normalised(r, shift_bits(num_bits(a), -static_cast<int>(n)));
}

// -1, 0 or 1 as a is below, equal to or above b, signed.
static int compare(const I3E_NUMBER *a, const I3E_NUMBER *b) {
  bool na = num_negative(a), nb = num_negative(b);
  if (na != nb) return na ? -1 : 1;
  u64 x = num_bits(a), y = num_bits(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

static int put_truth(I3E_NUMBER *r, bool truth) {
  if (r) {
    r->kind = I3E_NUM_SHORT;
    r->value[7] = truth ? 1 : 0;
  }
  return truth ? 1 : 0;
}

int i3e_num_gt(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) { return put_truth(r, compare(a, b) > 0); }

int i3e_num_lt(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) { return put_truth(r, compare(a, b) < 0); }

int i3e_num_eq(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  return put_truth(r, num_bits(a) == num_bits(b));
}

int i3e_num_ne(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) {
  return put_truth(r, num_bits(a) != num_bits(b));
}

void i3e_num_min(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) { *r = compare(a, b) < 0 ? *a : *b; }

void i3e_num_max(I3E_NUMBER *r, const I3E_NUMBER *a, const I3E_NUMBER *b) { *r = compare(a, b) > 0 ? *a : *b; }

void i3e_num_abs(I3E_NUMBER *r, const I3E_NUMBER *a) {
  if (a->kind == 0x88 && (a->value[0] & 0x80) != 0) {
    i3e_num_neg(r, a);
  } else {
    *r = *a;
  }
}
