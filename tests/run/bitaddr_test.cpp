/*
 * Bit-exact addresses.
 *   BitaddrArith.*  sum, difference, order, clip and MAU conversion, with the
 *                   MAU of 0 read as 8 and counts near the top of 64 bits;
 *                   ends of ranges held at the top
 *   BitaddrFit.*    alignment up and down and the page steps, one table of
 *                   moves with their answers
 */
#include "run/bitaddr.h"

#include <gtest/gtest.h>

namespace {

// Builds a bitaddr from a whole-MAU count, a bit rest and a MAU width, which defaults to 8 bits.
bitaddr A(u64 count, i32 bits, i32 mau = 8) { return bitaddr{count, bits, mau}; }

// Compares field by field, so a failure names the field that differs; the sum and difference rows
// use this to check that the result takes b's MAU.
void expect_addr(bitaddr got, bitaddr want) {
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.bits, want.bits);
  EXPECT_EQ(got.mau, want.mau);
}

// One addr_add or addr_sub row. Carries and borrows go through the bit rest, e.g. A(1,6)+A(1,5) is
// 2 MAUs and 11 bits, and 11 bits are one more MAU and 3 bits, giving A(3,3).
struct arith_case {
  const char *id;
  char op;  // '+' addr_add, '-' addr_sub
  bitaddr a, b, want;
};
// The difference rows expect zero when b is larger, not a wrapped count. A(5,2)-A(3,5) is 42-29 =
// 13 bits, which is A(1,5).
const arith_case arith_cases[] = {
    {"sum carries the bits", '+', A(1, 6), A(1, 5), A(3, 3)},
    {"sum takes b's MAU", '+', A(2, 0, 16), A(1, 3, 32), A(3, 3, 32)},
    {"sum with MAU 0 counts in 8", '+', A(1, 6, 0), A(1, 5, 0), A(3, 3, 0)},
    {"sum wraps the count", '+', A(~0ull, 0), A(2, 0), A(1, 0)},
    {"difference borrows a MAU", '-', A(5, 2), A(3, 5), A(1, 5)},
    {"difference below zero is zero", '-', A(3, 0), A(5, 0), A(0, 0)},
    {"difference of equal counts, larger bits", '-', A(3, 1), A(3, 2), A(0, 0)},
    {"difference of equal values", '-', A(7, 3), A(7, 3), A(0, 0)},
    {"difference borrows with MAU 0", '-', A(5, 2, 0), A(3, 5, 0), A(1, 5, 0)},
    {"difference takes b's MAU", '-', A(9, 0, 8), A(4, 0, 16), A(5, 0, 16)},
};

TEST(BitaddrArith, SumAndDifference) {
  for (const arith_case &c : arith_cases) {
    SCOPED_TRACE(c.id);
    // Starts out at 99 in every field, so a call that leaves the out pointer untouched fails the
    // second check.
    bitaddr out{99, 99, 99};
    bitaddr r = c.op == '+' ? addr_add(c.a, c.b, &out) : addr_sub(c.a, c.b, &out);
    expect_addr(r, c.want);
    expect_addr(out, c.want);  // the optional out pointer gets the same value
  }
}

// addr_add_count saturates. An end that lands exactly on the top keeps its bit rest, and an end
// past the top becomes A(top,0).
TEST(BitaddrArith, EndsAreHeldAtTheTop) {
  struct end_case {
    const char *id;
    bitaddr start;
    u64 length;
    bitaddr want;
  };
  const u64 top = ~0ull;
  const end_case cases[] = {
      {"an end below the top keeps the bits", A(5, 3, 16), 4, A(9, 3, 16)},
      {"an end at the top", A(top - 4, 3), 4, A(top, 3)},
      {"an end one past the top holds there, no bits", A(top - 4, 3), 5, A(top, 0)},
      {"an end far past the top", A(0x10, 0), top, A(top, 0)},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.id);
    expect_addr(addr_add_count(c.start, c.length), c.want);
    // addr_end works on the bare count and must give the same held count as addr_add_count.
    EXPECT_EQ(addr_end(c.start.count, c.length), c.want.count);
  }
}

TEST(BitaddrArith, OrderIgnoresTheMau) {
  EXPECT_LT(addr_compare(A(1, 7), A(2, 0)), 0);
  EXPECT_GT(addr_compare(A(2, 1), A(2, 0)), 0);
  EXPECT_EQ(addr_compare(A(2, 1, 8), A(2, 1, 16)), 0);
  EXPECT_LT(addr_compare(A(0x7FFFFFFFFFFFFFFFull, 0), A(0x8000000000000000ull, 0)), 0);  // unsigned
}

// The first range is [lo1,hi1) and the second is [lo2,hi2). want is addr_clip's return value, and
// want_lo and want_hi are the ends it writes.
struct clip_case {
  const char *id;
  u64 lo1, hi1, lo2, hi2;
  int want;
  u64 want_lo, want_hi;
};
const clip_case clip_cases[] = {
    {"touching ranges meet in an empty one", 0, 10, 10, 20, 1, 10, 10},
    {"apart ranges do not meet", 0, 10, 12, 20, 0, 12, 12},
    {"overlap", 0, 10, 5, 20, 1, 5, 10},
    {"inside", 0, 100, 20, 30, 1, 20, 30},
    {"around", 20, 30, 0, 100, 1, 20, 30},
    {"second below the first", 50, 60, 0, 40, 0, 50, 50},
    {"empty first range inside", 5, 5, 0, 10, 1, 5, 5},
};

TEST(BitaddrArith, Clip) {
  for (const clip_case &c : clip_cases) {
    SCOPED_TRACE(c.id);
    bitaddr lo, hi;
    EXPECT_EQ(addr_clip(A(c.lo1, 0), A(c.hi1, 0), A(c.lo2, 0), A(c.hi2, 0), &lo, &hi), c.want);
    EXPECT_EQ(lo.count, c.want_lo);
    EXPECT_EQ(hi.count, c.want_hi);
  }
  // Bits decide between equal counts.
  bitaddr lo, hi;
  // A(4,3) to A(6,0) and A(4,5) to A(5,7) share count 4 at the low end. The larger bit rest, 5,
  // wins, and the smaller end A(5,7) is kept.
  EXPECT_EQ(addr_clip(A(4, 3), A(6, 0), A(4, 5), A(5, 7), &lo, &hi), 1);
  expect_addr(lo, A(4, 5));
  expect_addr(hi, A(5, 7));
}

struct convert_case {
  const char *id;
  bitaddr value;
  i32 to;
  bitaddr want;
};
// Conversion goes through the total bit count: A(3,4,8) is 28 bits, which is one 16-bit word and
// 12 bits.
const convert_case convert_cases[] = {
    {"bytes to words", A(3, 4, 8), 16, A(1, 12, 16)},
    {"words to bytes", A(1, 12, 16), 8, A(3, 4, 8)},
    {"same MAU unchanged", A(5, 3, 8), 8, A(5, 3, 8)},
    {"bits to bytes", A(19, 0, 1), 8, A(2, 3, 8)},
    {"bytes to 32-bit words", A(0x1003, 2, 8), 32, A(0x400, 26, 32)},
    // (2^64 - 1) bytes are 2^63 - 1 words and 8 bits, without overflow.
    {"top of 64 bits", A(~0ull, 0, 8), 16, A(0x7FFFFFFFFFFFFFFFull, 8, 16)},
    {"MAU 0 converts as 8", A(3, 4, 0), 16, A(1, 12, 16)},
    {"to MAU 0 converts to 8", A(1, 12, 16), 0, A(3, 4, 0)},
};

TEST(BitaddrArith, ConvertMau) {
  for (const convert_case &c : convert_cases) {
    SCOPED_TRACE(c.id);
    expect_addr(addr_convert_mau(c.value, c.to), c.want);
  }
}

// addr_range_size measures the value from the first base in its MAU and re-expresses that size in
// the target MAU. The second base does not move the result.
TEST(BitaddrArith, RangeSizeCarriesThroughAWindow) {
  // 0x140 in a byte window from 0x100 onto 16-bit words at 0x20: 0x40 bytes are 0x20 words.
  expect_addr(addr_range_size(0x100, A(0x140, 0, 8), 0x20, 16), A(0x40, 0, 16));
  // The bit rest goes along: 3 bytes and 4 bits are 1 word and 12 bits.
  expect_addr(addr_range_size(0x10, A(0x13, 4, 8), 0, 16), A(1, 12, 16));
  // Words back to bytes.
  expect_addr(addr_range_size(0x20, A(0x40, 0, 16), 0x100, 8), A(0x140, 0, 8));
}

// want_moved is the return value, which the rows expect to be 1 exactly when the address changed.
struct fit_case {
  const char *id;
  char op;  // 'u' align up, 'd' align down, 'P' page up, 'p' page down
  bitaddr value;
  u64 arg1, arg2;  // up: offset, alignment; down: alignment; pages: size, page
  int want_moved;
  bitaddr want;
};
// A bit rest makes an address count as lying above its count. An aligned count with a rest still
// moves up to the next multiple, as with 12 plus 3 bits going to 16. Alignment 0 or 1 leaves the
// value as it is.
const fit_case fit_cases[] = {
    {"up: 9 is 1 modulo 4", 'u', A(9, 0), 1, 4, 0, A(9, 0)},
    {"up: 8 to 9 with offset 1", 'u', A(8, 0), 1, 4, 1, A(9, 0)},
    {"up: a bit rest lies above its count", 'u', A(8, 3), 0, 4, 1, A(12, 0)},
    {"up: a bit rest on an aligned count", 'u', A(12, 3), 0, 4, 1, A(16, 0)},
    {"up: 0 to 1 with offset 1 and alignment 2", 'u', A(0, 0), 1, 2, 1, A(1, 0)},
    {"up: 0x1008 to 0x1010", 'u', A(0x1008, 0), 0, 0x10, 1, A(0x1010, 0)},
    {"up: 0x1008 to 0x1011 with offset 1", 'u', A(0x1008, 0), 1, 0x10, 1, A(0x1011, 0)},
    {"up: alignment 1 leaves a bit rest", 'u', A(8, 3), 0, 1, 0, A(8, 3)},
    {"up: alignment 0 does nothing", 'u', A(7, 0), 0, 0, 0, A(7, 0)},
    {"up: 2^63 alignment", 'u', A(1, 0), 0, 0x8000000000000000ull, 1, A(0x8000000000000000ull, 0)},
    {"down: to a multiple", 'd', A(0x1F8, 0), 0x100, 0, 1, A(0x100, 0)},
    {"down: aligned stays", 'd', A(0x200, 0), 0x100, 0, 0, A(0x200, 0)},
    {"down: a bit rest is dropped", 'd', A(0x200, 5), 0x100, 0, 1, A(0x200, 0)},
    {"down: alignment 1 does nothing", 'd', A(7, 5), 1, 0, 0, A(7, 5)},
    {"page up: ends at the page end", 'P', A(0xF0, 0), 0x10, 0x100, 0, A(0xF0, 0)},
    {"page up: crosses the page end", 'P', A(0xF0, 0), 0x11, 0x100, 1, A(0x100, 0)},
    {"page up: larger than a page from its start", 'P', A(0x100, 0), 0x200, 0x100, 0, A(0x100, 0)},
    {"page up: 0x30 at 0x10F0", 'P', A(0x10F0, 0), 0x30, 0x100, 1, A(0x1100, 0)},
    {"page up: page 0", 'P', A(0xF0, 0), 0x20, 0, 0, A(0xF0, 0)},
    {"page up: page 1", 'P', A(0xF0, 0), 0x20, 1, 0, A(0xF0, 0)},
    {"page down: crosses the page end", 'p', A(0x1F8, 0), 0x10, 0x100, 1, A(0x100, 0)},
    {"page down: last MAU in the page", 'p', A(0x1F0, 0), 0x10, 0x100, 0, A(0x1F0, 0)},
    {"page down: page start stays", 'p', A(0x100, 0), 0x200, 0x100, 0, A(0x100, 0)},
    {"page down: page 0", 'p', A(0x1F8, 0), 0x10, 0, 0, A(0x1F8, 0)},
};

// Page up moves a block of the given size to the next page start only if the block crosses a page
// end and fits within one page: 0xF0+0x11 moves to 0x100, while 0x200 bytes at 0x100 stay. Page
// down moves back to the block's own page start, 0x1F8 going to 0x100. Page 0 or 1 does nothing.
TEST(BitaddrFit, AlignAndPageSteps) {
  for (const fit_case &c : fit_cases) {
    SCOPED_TRACE(c.id);
    bitaddr x = c.value;
    int moved = 0;
    switch (c.op) {
      case 'u': moved = addr_align_up(&x, c.arg1, c.arg2); break;
      case 'd': moved = addr_align_down(&x, c.arg1); break;
      case 'P': moved = addr_page_up(&x, c.arg1, c.arg2); break;
      case 'p': moved = addr_page_down(&x, c.arg1, c.arg2); break;
    }
    EXPECT_EQ(moved, c.want_moved);
    expect_addr(x, c.want);
  }
}

}  // namespace
