// Numbers and their arithmetic.
//   NumConv.*   conversions to and from machine integers, bytes, widths
//   NumArith.*  add, sub, mul, logic, shifts: kind and bytes of each result
//   NumDiv.*    division and remainder: signs, zero divisors, long division
//   NumCmp.*    comparisons, min, max, abs
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "i3e_cnv_util.h"

namespace {

using binop_fn = void (*)(I3E_NUMBER *, const I3E_NUMBER *, const I3E_NUMBER *);
using unop_fn = void (*)(I3E_NUMBER *, const I3E_NUMBER *);

// Eight-byte forms (kind 0x88) are read as 64-bit two's complement, so these are -1, the smallest
// and largest 64-bit values, and -2. The expected results below treat shorter forms as
// zero-extended: add-9 gives 1 + 0xFFFFFFFF = 0x100000000 in five bytes, not 0.
const I3E_NUMBER MINUS_1 = num_neg1();
const I3E_NUMBER MIN64 = num({0x88, 0x80, 0, 0, 0, 0, 0, 0, 0});
const I3E_NUMBER MAX64 = num({0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
const I3E_NUMBER MINUS_2 = num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE});

// One two-operand case holds the operation, its operands, and the exact kind and significant bytes
// wanted. num_is compares the kind as well as the bytes, so a right value in another form still
// fails.
struct binop_case {
  const char *id;
  binop_fn op;
  I3E_NUMBER a, b, want;
};

// Worked: add-2 is 0xFF + 1 = 0x100, which needs two bytes, hence kind 0x82. add-4 is 0x7F + 1 =
// 0x80, too big for the one-byte 0x8F form, so it comes back as 0x81 0x80. add-5 keeps all eight
// bytes of -1 + 2 = 1. add-6 wraps the largest value to the smallest. mul-9 squares 2^32 to 2^64,
// which wraps to zero in kind 0x81.
const binop_case binop_cases[] = {
    // add: over the longer length, one byte more for a carry, never trimmed
    {"add-1", i3e_num_add, num({0x8F, 5}), num({0x8F, 3}), num({0x8F, 8})},
    {"add-2", i3e_num_add, num({0x81, 0xFF}), num({0x8F, 1}), num({0x82, 0x01, 0x00})},
    {"add-3", i3e_num_add, num({0x82, 0x00, 0x05}), num({0x8F, 1}), num({0x82, 0x00, 0x06})},
    {"add-4", i3e_num_add, num({0x8F, 0x7F}), num({0x8F, 1}), num({0x81, 0x80})},
    {"add-5", i3e_num_add, MINUS_1, num({0x8F, 2}), num({0x88, 0, 0, 0, 0, 0, 0, 0, 1})},
    {"add-6", i3e_num_add, MAX64, num({0x8F, 1}), MIN64},
    {"add-7", i3e_num_add, MINUS_1, MINUS_1, MINUS_2},
    {"add-8", i3e_num_add, num({0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), num({0x8F, 1}),
     num({0x88, 1, 0, 0, 0, 0, 0, 0, 0})},
    {"add-9", i3e_num_add, num({0x8F, 1}), num({0x84, 0xFF, 0xFF, 0xFF, 0xFF}), num({0x85, 1, 0, 0, 0, 0})},
    // sub: normalised, negative results in eight bytes
    {"sub-1", i3e_num_sub, num({0x8F, 3}), num({0x8F, 5}), MINUS_2},
    {"sub-2", i3e_num_sub, num({0x8F, 5}), num({0x8F, 5}), num({0x8F, 0})},
    {"sub-3", i3e_num_sub, num({0x82, 0x01, 0x00}), num({0x8F, 1}), num({0x81, 0xFF})},
    {"sub-4", i3e_num_sub, num({0x8F, 0}), MIN64, MIN64},
    {"sub-5", i3e_num_sub, MIN64, num({0x8F, 1}), MAX64},
    {"sub-6", i3e_num_sub, num({0x88, 0, 0, 0, 0, 0, 0, 0x12, 0x34}), num({0x8F, 0x34}), num({0x82, 0x12, 0x00})},
    // mul: a one-byte operand keeps the other's length; never kind 0x8F
    {"mul-1", i3e_num_mul, num({0x8F, 2}), num({0x8F, 3}), num({0x81, 6})},
    {"mul-2", i3e_num_mul, num({0x8F, 0}), num({0x84, 0x12, 0x34, 0x56, 0x78}), num({0x84, 0, 0, 0, 0})},
    {"mul-3", i3e_num_mul, num({0x84, 0, 0, 0, 0x10}), num({0x8F, 0x10}), num({0x84, 0, 0, 1, 0})},
    {"mul-4", i3e_num_mul, num({0x8F, 0x7F}), num({0x84, 0xFF, 0xFF, 0xFF, 0xFF}),
     num({0x85, 0x7E, 0xFF, 0xFF, 0xFF, 0x81})},
    {"mul-5", i3e_num_mul, MINUS_1, num({0x8F, 2}), MINUS_2},
    {"mul-6", i3e_num_mul, num({0x82, 1, 0}), num({0x82, 1, 0}), num({0x83, 1, 0, 0})},
    {"mul-7", i3e_num_mul, MINUS_1, MINUS_1, num({0x81, 1})},
    {"mul-8", i3e_num_mul, num({0x82, 0, 0}), num({0x82, 0x12, 0x34}), num({0x81, 0})},
    {"mul-9", i3e_num_mul, num({0x85, 1, 0, 0, 0, 0}), num({0x85, 1, 0, 0, 0, 0}), num({0x81, 0})},
    {"mul-10", i3e_num_mul, MIN64, MINUS_1, MIN64},
    {"mul-11", i3e_num_mul, num({0x84, 0x12, 0x34, 0x56, 0x78}), num({0x84, 0x9A, 0xBC, 0xDE, 0xF0}),
     num({0x88, 0x0B, 0x00, 0xEA, 0x4E, 0x24, 0x2D, 0x20, 0x80})},
    // and: bytes beyond the shorter operand are 0; or, xor: those of the longer
    {"and-1", i3e_num_and, num({0x82, 0x12, 0x34}), num({0x8F, 0x0F}), num({0x8F, 4})},
    {"and-2", i3e_num_and, MINUS_1, num({0x82, 0x12, 0x34}), num({0x82, 0x12, 0x34})},
    {"or-1", i3e_num_or, num({0x81, 0x80}), num({0x82, 0x01, 0x00}), num({0x82, 0x01, 0x80})},
    {"or-2", i3e_num_or, num({0x84, 0, 0, 0, 0}), num({0x8F, 0}), num({0x8F, 0})},
    {"xor-1", i3e_num_xor, MINUS_1, MINUS_1, num({0x8F, 0})},
    {"xor-2", i3e_num_xor, num({0x81, 0xFF}), num({0x8F, 0x0F}), num({0x81, 0xF0})},
    {"xor-3", i3e_num_xor, num({0x8F, 1}), MINUS_1, MINUS_2},
};

// Value-parameterised, so each row of binop_cases runs and reports as its own test.
class NumBinop : public testing::TestWithParam<binop_case> {};

TEST_P(NumBinop, KindAndBytes) {
  const binop_case &c = GetParam();
  // The result starts as 0x8F 0x55. An operation that leaves part of it unwritten then fails the
  // comparison instead of passing by chance.
  I3E_NUMBER r = num({0x8F, 0x55});
  c.op(&r, &c.a, &c.b);
  EXPECT_TRUE(num_is(r, c.want)) << c.id;
  // The result may be the first operand itself.
  I3E_NUMBER a = c.a;
  c.op(&a, &a, &c.b);
  EXPECT_TRUE(num_is(a, c.want)) << c.id << " in place";
}

INSTANTIATE_TEST_SUITE_P(NumArith, NumBinop, testing::ValuesIn(binop_cases));

struct unop_case {
  const char *id;
  unop_fn op;
  I3E_NUMBER a, want;
};

// not-4 reads the zero-length form (kind 0x80) as zero. neg-2 and abs-2 expect the smallest 64-bit
// value to map to itself, since negation wraps in 64 bits. abs-3 keeps a non-normal positive form
// unchanged.
const unop_case unop_cases[] = {
    {"not-1", i3e_num_not, num({0x8F, 0}), MINUS_1},
    {"not-2", i3e_num_not, MINUS_1, num({0x8F, 0})},
    {"not-3", i3e_num_not, num({0x81, 0x80}), num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
    {"not-4", i3e_num_not, num({0x80}), MINUS_1},
    {"neg-1", i3e_num_neg, num({0x8F, 1}), MINUS_1},
    {"neg-2", i3e_num_neg, MIN64, MIN64},
    {"neg-3", i3e_num_neg, num({0x8F, 0}), num({0x8F, 0})},
    {"neg-4", i3e_num_neg, num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}), num({0x81, 0x80})},
    {"abs-1", i3e_num_abs, num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}), num({0x8F, 5})},
    {"abs-2", i3e_num_abs, MIN64, MIN64},
    {"abs-3", i3e_num_abs, num({0x82, 0x00, 0x05}), num({0x82, 0x00, 0x05})},
};

TEST(NumArith, UnaryOperations) {
  for (const unop_case &c : unop_cases) {
    I3E_NUMBER r;
    c.op(&r, &c.a);
    EXPECT_TRUE(num_is(r, c.want)) << c.id;
  }
}

// A left shift by a negative count shifts right, and a right shift by a negative count shifts
// left, as shl-3 and shr-2 expect. Counts of 64 or more in either direction give zero, up to the
// i16 extremes 32767 and -32768.
struct shift_case {
  const char *id;
  bool left;
  I3E_NUMBER a;
  i16 count;
  I3E_NUMBER want;
};

// Worked: shl-8 moves -1 (64 one bits) right by 60, leaving the low four bits, 15. shr-6 moves
// 0x1234 right by 4 to 0x123 and keeps the two-byte form 0x82.
const shift_case shift_cases[] = {
    {"shl-1", true, num({0x8F, 1}), 63, MIN64},
    {"shl-2", true, num({0x8F, 1}), 64, num({0x8F, 0})},
    {"shl-3", true, num({0x81, 0xF0}), -4, num({0x8F, 0x0F})},
    {"shl-4", true, num({0x81, 0x80}), 1, num({0x82, 0x01, 0x00})},
    {"shl-5", true, MINUS_1, 8, num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
    {"shl-6", true, MINUS_1, -64, num({0x8F, 0})},
    {"shl-7", true, num({0x8F, 1}), 32767, num({0x8F, 0})},
    {"shl-8", true, MINUS_1, -60, num({0x8F, 15})}, // right shifts are logical
    {"shr-1", false, MINUS_1, 60, num({0x8F, 15})},
    {"shr-2", false, num({0x8F, 1}), -8, num({0x82, 0x01, 0x00})},
    {"shr-3", false, MINUS_1, 64, num({0x8F, 0})},
    {"shr-4", false, num({0x8F, 1}), -32768, num({0x8F, 0})},
    {"shr-5", false, MIN64, 63, num({0x8F, 1})},
    {"shr-6", false, num({0x82, 0x12, 0x34}), 4, num({0x82, 0x01, 0x23})},
};

TEST(NumArith, ShiftsBothWays) {
  for (const shift_case &c : shift_cases) {
    I3E_NUMBER r;
    (c.left ? i3e_num_shl : i3e_num_shr)(&r, &c.a, c.count);
    EXPECT_TRUE(num_is(r, c.want)) << c.id;
  }
}

// The reference division of the library's numbers: the magnitudes are
// divided, and both results are negated when exactly one operand is negative.
void divide_by_rule(i64 a, i64 b, i64 *q, i64 *r) {
  // A zero divisor gives zero for both quotient and remainder, matching the 5 / 0 and -5 / 0 rows.
  if (b == 0) {
    *q = *r = 0;
    return;
  }
  // Negating in unsigned arithmetic takes INT64_MIN to its magnitude 2^63 without signed overflow.
  u64 ma = a < 0 ? 0 - static_cast<u64>(a) : static_cast<u64>(a);
  u64 mb = b < 0 ? 0 - static_cast<u64>(b) : static_cast<u64>(b);
  u64 uq = ma / mb, ur = ma % mb;
  // Both results take the quotient's sign, so the remainder does not follow the dividend as C's %
  // does: -7, -2 gives 3 and 1, and 1, -2 gives 0 and -1.
  if ((a < 0) != (b < 0)) {
    uq = 0 - uq;
    ur = 0 - ur;
  }
  *q = static_cast<i64>(uq);
  *r = static_cast<i64>(ur);
}

struct div_case {
  i64 a, b, q, r;
};

// Worked: INT64_MIN / -1 has a magnitude quotient of 2^63 and equal signs, so the cast back yields
// INT64_MIN with no trap. INT64_MAX / INT64_MIN has quotient 0 and remainder 2^63 - 1, both
// negated, hence 0 and -INT64_MAX.
const div_case div_cases[] = {
    {7, 2, 3, 1},
    {-7, 2, -3, -1},
    {7, -2, -3, -1},
    {-7, -2, 3, 1},
    {1, -2, 0, -1},
    {5, 0, 0, 0},
    {-5, 0, 0, 0},
    {0, 7, 0, 0},
    {INT64_MIN, -1, INT64_MIN, 0},
    {INT64_MIN, 1, INT64_MIN, 0},
    {INT64_MIN, 2, INT64_MIN / 2, 0},
    {INT64_MAX, 3, 3074457345618258602, 1},
    {INT64_MAX, INT64_MIN, -0, -INT64_MAX},
    {0x123456789ABCDEF0, 0x12345, 0x100005B00205, 0xA497},
    {1000000, 1000, 1000, 0},
    {0x40000000, 0x8000, 0x8000, 0},
};

TEST(NumDiv, SignsZeroAndExtremes) {
  for (const div_case &c : div_cases) {
    // Operands and wanted results both go through num_normal, so these rows cover only values in
    // normal form; other forms are tested next.
    I3E_NUMBER a = num_normal(c.a), b = num_normal(c.b), q, r;
    i3e_num_div(&q, &a, &b);
    i3e_num_mod(&r, &a, &b);
    EXPECT_TRUE(num_is(q, num_normal(c.q))) << c.a << " / " << c.b;
    EXPECT_TRUE(num_is(r, num_normal(c.r))) << c.a << " mod " << c.b;
  }
}

TEST(NumDiv, OperandsInAnyFormAndInPlace) {
  I3E_NUMBER a = num({0x88, 0, 0, 0, 0, 0, 0, 0, 100}); // long form of 100
  I3E_NUMBER b = num({0x84, 0, 0, 0, 7});
  // 100 / 7 written into the dividend itself gives 14, which fits the one-byte 0x8F form.
  i3e_num_div(&a, &a, &b);
  EXPECT_TRUE(num_is(a, num({0x8F, 14})));
  I3E_NUMBER c = num({0x80}); // zero-length zero as a divisor
  I3E_NUMBER d = num({0x8F, 9});
  // The remainder by zero is zero, as in divide_by_rule, even with the divisor in its zero-length
  // form.
  i3e_num_mod(&d, &d, &c);
  EXPECT_TRUE(num_is(d, num({0x8F, 0})));
}

// The long division (divisors of two or more base-32768 digits) checked
// against the rule on values built to hit the estimate's corrections:
// digits at 0 and at 0x7FFF, divisors just above a digit boundary.
TEST(NumDiv, LongDivisionAgreesWithRule) {
  // A fixed seed keeps the random values the same on every run, so a failure can be repeated.
  std::mt19937_64 rng(695);
  const u64 shapes[] = {0, 1, 0x7FFF, 0x8000, 0x7FFF8000, 0x3FFFFFFF, 0x40000000, 0xFFFFFFFF};
  std::vector<i64> values;
  for (u64 s : shapes) {
    // Shifts of 0, 15, 30, 45 and 60 bits line each shape up with a boundary between 15-bit
    // digits; bits shifted past 64 are dropped, which is defined for u64. Each shape gives three
    // values: itself, itself with its low digit set to 0x7FFF, and its complement.
    for (int shift = 0; shift < 64; shift += 15) {
      values.push_back(static_cast<i64>(s << shift));
      values.push_back(static_cast<i64>((s << shift) | 0x7FFF));
      values.push_back(static_cast<i64>(~(s << shift)));
    }
  }
  // A right shift by a random 0 to 63 bits spreads the random values over all magnitudes, so both
  // one-digit and multi-digit divisors are drawn.
  for (int i = 0; i < 300; i++) values.push_back(static_cast<i64>(rng() >> (rng() % 64)));
  int failures = 0;
  // The failure count stops both loops after ten mismatches, so a broken division does not flood
  // the output.
  for (size_t i = 0; i < values.size() && failures < 10; i++) {
    // The stride 1 + i % 7 varies by row, thinning the 420 by 420 pairs; row 0 still uses stride
    // 1, so every value is tried as a divisor.
    for (size_t j = 0; j < values.size() && failures < 10; j += 1 + i % 7) {
      i64 want_q, want_r;
      // The reference gets the same signed values, and both of its results are compared in normal
      // form.
      divide_by_rule(values[i], values[j], &want_q, &want_r);
      I3E_NUMBER a = num_normal(values[i]), b = num_normal(values[j]), q, r;
      i3e_num_div(&q, &a, &b);
      i3e_num_mod(&r, &a, &b);
      bool ok = num_is(q, num_normal(want_q)) && num_is(r, num_normal(want_r));
      if (!ok) failures++;
      EXPECT_TRUE(ok) << values[i] << " divmod " << values[j] << ": got " << num_text(q) << " / "
                      << num_text(r);
    }
  }
}

// gt, lt and eq are the 0 or 1 each comparison should return, and for gt and eq also store.
struct cmp_case {
  I3E_NUMBER a, b;
  int gt, lt, eq;
};

const cmp_case cmp_cases[] = {
    {MINUS_1, num({0x8F, 5}), 0, 1, 0},
    {num({0x8F, 5}), MINUS_1, 1, 0, 0},
    {num({0x82, 0x00, 0x05}), num({0x8F, 5}), 0, 0, 1}, // equal in different forms
    {num({0x88, 0, 0, 0, 0, 0, 0, 0, 5}), num({0x8F, 4}), 1, 0, 0},
    {MIN64, MAX64, 0, 1, 0},
    {MINUS_2, MINUS_1, 0, 1, 0},
    {num({0x80}), num({0x8F, 0}), 0, 0, 1},
};

TEST(NumCmp, SignedComparisons) {
  for (const cmp_case &c : cmp_cases) {
    // A four-byte junk result shows whether gt and eq replace it whole with the one-byte form of
    // their answer.
    I3E_NUMBER r = num({0x84, 9, 9, 9, 9});
    EXPECT_EQ(i3e_num_gt(&r, &c.a, &c.b), c.gt) << num_text(c.a) << " gt " << num_text(c.b);
    EXPECT_TRUE(num_is(r, num({0x8F, c.gt})));
    // lt and ne get a null result pointer and are expected only to return the answer.
    EXPECT_EQ(i3e_num_lt(nullptr, &c.a, &c.b), c.lt) << num_text(c.a) << " lt " << num_text(c.b);
    EXPECT_EQ(i3e_num_eq(&r, &c.a, &c.b), c.eq);
    EXPECT_TRUE(num_is(r, num({0x8F, c.eq})));
    EXPECT_EQ(i3e_num_ne(nullptr, &c.a, &c.b), 1 - c.eq);
  }
}

TEST(NumCmp, MinMaxCopyTheChosenOperandWhole) {
  // five_long and five are equal in value, so only the form that comes back shows which operand
  // was copied.
  I3E_NUMBER five_long = num({0x82, 0x00, 0x05}), five = num({0x8F, 5}), r;
  i3e_num_max(&r, &five_long, &five); // a tie copies b
  EXPECT_TRUE(num_is(r, five));
  // A tie in min also copies b, here the two-byte form.
  i3e_num_min(&r, &five, &five_long);
  EXPECT_TRUE(num_is(r, five_long));
  i3e_num_min(&r, &MINUS_1, &five);
  EXPECT_TRUE(num_is(r, MINUS_1));
  i3e_num_max(&r, &MINUS_1, &five_long);
  EXPECT_TRUE(num_is(r, five_long));
}

TEST(NumConv, SetFromMachineIntegers) {
  I3E_NUMBER n;
  // set_long and set_short sign-extend negatives to the eight-byte form, e.g. INT32_MIN becomes FF
  // FF FF FF 80 00 00 00. Non-negative values take the fewest bytes, with 0x8F only below 128, so
  // 128 needs 0x81.
  struct {
    const char *id;
    void (*set)(I3E_NUMBER *);
    I3E_NUMBER want;
  } cases[] = {
      {"long -1", [](I3E_NUMBER *x) { i3e_num_set_long(-1, x); }, MINUS_1},
      {"long -128", [](I3E_NUMBER *x) { i3e_num_set_long(-128, x); },
       num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80})},
      {"long 127", [](I3E_NUMBER *x) { i3e_num_set_long(127, x); }, num({0x8F, 127})},
      {"long 128", [](I3E_NUMBER *x) { i3e_num_set_long(128, x); }, num({0x81, 0x80})},
      {"long min", [](I3E_NUMBER *x) { i3e_num_set_long(INT32_MIN, x); },
       num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0})},
      {"ulong 200", [](I3E_NUMBER *x) { i3e_num_set_ulong(200, x); }, num({0x81, 0xC8})},
      {"ulong 0", [](I3E_NUMBER *x) { i3e_num_set_ulong(0, x); }, num({0x8F, 0})},
      {"ulong 0x10000", [](I3E_NUMBER *x) { i3e_num_set_ulong(0x10000, x); }, num({0x83, 1, 0, 0})},
      {"ulong max", [](I3E_NUMBER *x) { i3e_num_set_ulong(0xFFFFFFFF, x); }, num({0x84, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"ushort", [](I3E_NUMBER *x) { i3e_num_set_ushort(0xFFFF, x); }, num({0x82, 0xFF, 0xFF})},
      {"short -2", [](I3E_NUMBER *x) { i3e_num_set_short(-2, x); }, MINUS_2},
      {"short max", [](I3E_NUMBER *x) { i3e_num_set_short(0x7FFF, x); }, num({0x82, 0x7F, 0xFF})},
  };
  // n is reset before each case, so a setter that writes only part of it is caught.
  for (auto &c : cases) {
    n = num({0x8F, 0x33});
    c.set(&n);
    EXPECT_TRUE(num_is(n, c.want)) << c.id;
  }
}

TEST(NumConv, GetReadsOnlySignificantBytes) {
  I3E_NUMBER big = num({0x88, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
  // Only the low four bytes count for get_ulong and the low two for get_ushort, so the high bytes
  // 0x12345678 are dropped.
  EXPECT_EQ(i3e_num_get_ulong(&big), 0x9ABCDEF0u);
  EXPECT_EQ(i3e_num_get_ushort(&big), 0xDEF0u);
  I3E_NUMBER two = num({0x82, 0x01, 0x02}); // the junk in front must not count
  EXPECT_EQ(i3e_num_get_ulong(&two), 0x102u);
  // The zero-length form reads as 0.
  I3E_NUMBER zero = num({0x80});
  EXPECT_EQ(i3e_num_get_ulong(&zero), 0u);
}

TEST(NumConv, GetBytesPadsAndCuts) {
  // A number shorter than len is padded in front with zero bytes, or with 0xFF bytes for a
  // negative eight-byte form. A longer one is cut to its low bytes.
  struct {
    I3E_NUMBER n;
    i16 len;
    std::vector<u8> want;
  } cases[] = {
      {num({0x82, 0x12, 0x34}), 4, {0, 0, 0x12, 0x34}},
      {num({0x84, 0x12, 0x34, 0x56, 0x78}), 2, {0x56, 0x78}},
      {num({0x8F, 5}), 1, {5}},
      {num({0x8F, 5}), 3, {0, 0, 5}},
      {MINUS_2, 10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}}, // keeps its sign
  };
  for (auto &c : cases) {
    // buf is longer than any len here, so buf[c.len] stays inside it, and the 0xEE fill shows a
    // write past len.
    u8 buf[12];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    i3e_num_get_bytes(&c.n, buf, c.len);
    EXPECT_EQ(std::vector<u8>(buf, buf + c.len), c.want) << num_text(c.n) << " in " << c.len;
    EXPECT_EQ(buf[c.len], 0xEE) << "wrote past " << c.len;
  }
}

TEST(NumConv, SetWidthOfNumbersAndReferences) {
  // Expected returns: 2 when -2 is set to four bytes, 0 for non-negative values and for a
  // reference, 1 for an operator node, whose kind stays as it was.
  EXPR e{};
  e.num = MINUS_2;
  // -2 is cut to its low four bytes, FF FF FF FE, under kind 0x84.
  EXPECT_EQ(i3e_num_set_width(&e, 4), 2);
  EXPECT_TRUE(num_is(e.num, num({0x84, 0xFF, 0xFF, 0xFF, 0xFE})));
  e.num = num({0x8F, 7});
  EXPECT_EQ(i3e_num_set_width(&e, 4), 0);
  EXPECT_TRUE(num_is(e.num, num({0x84, 0, 0, 0, 7})));
  // The zero-length form is widened to two zero bytes.
  e.num = num({0x80});
  EXPECT_EQ(i3e_num_set_width(&e, 2), 0);
  EXPECT_TRUE(num_is(e.num, num({0x82, 0, 0})));

  EXPR ref{};
  ref.op.kind = 0xD2; // R5
  ref.op.index = 5;
  // For a reference only the width field changes; the index stays 5.
  EXPECT_EQ(i3e_num_set_width(&ref, 3), 0);
  EXPECT_EQ(ref.op.width, 3);
  EXPECT_EQ(ref.op.index, 5u);

  EXPR sum{};
  sum.op.kind = I3E_OP_ADD;
  EXPECT_EQ(i3e_num_set_width(&sum, 3), 1);
  EXPECT_EQ(sum.op.kind, I3E_OP_ADD);
}

TEST(NumConvDeathTest, SetWidthOutOfRange) {
  EXPR e{};
  e.num = num({0x8F, 1});
  // Widths 8 and 0 are rejected, so the accepted range is 1 to 7. The process exits with code 3
  // and prints the failed condition, and the first pattern must match the whole message.
  EXPECT_EXIT(i3e_num_set_width(&e, 8), testing::ExitedWithCode(3),
              "^Assertion failed: w < 8 && w > 0, file i3e_cnv, line [0-9]+\n$");
  EXPECT_EXIT(i3e_num_set_width(&e, 0), testing::ExitedWithCode(3), "Assertion failed: w < 8 && w > 0");
}

TEST(NumConv, SignificantBytesAndLength) {
  // sig_bytes and len part ways on these rows. 200 in eight-byte form has sig 1 and len 1. -1 and
  // -128 have len 8 and sig 1, while -129 needs sig 2. The four-byte form of 5 keeps sig 4 but has
  // len 1. The zero-length form gives 0 for both.
  struct {
    I3E_NUMBER n;
    int sig, len;
  } cases[] = {
      {num({0x8F, 5}), 1, 1},
      {num({0x88, 0, 0, 0, 0, 0, 0, 0, 0xC8}), 1, 1},
      {MINUS_1, 1, 8},
      {num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80}), 1, 8},
      {num({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 2, 8},
      {num({0x84, 0, 0, 0, 5}), 4, 1},
      {num({0x80}), 0, 0},
  };
  for (auto &c : cases) {
    EXPECT_EQ(i3e_num_sig_bytes(&c.n), c.sig) << num_text(c.n);
    EXPECT_EQ(i3e_num_len(&c.n), c.len) << num_text(c.n);
  }
}

} // namespace
