#pragma once
// Bit-exact addresses: a count of MAUs, a bit rest and the MAU width, with their arithmetic.

#include "ieee695/i3e_types.h"

// An address or a length. Ordered by count, then bits; the MAU takes no part
// in a comparison, so only values of one MAU are compared.
struct bitaddr {
  u64 count;  // whole MAUs
  i32 bits;   // rest in bits beyond count, kept in 0 .. mau-1
  i32 mau;    // bits per MAU that count and bits refer to; 8 when nothing else is known
};

// The MAU every operation divides by: a width of 0 counts as 8.
inline i32 addr_mau(i32 mau) { return mau == 0 ? 8 : mau; }

inline bitaddr addr_make(u64 count, i32 mau) { return bitaddr{count, 0, mau}; }

// The helpers the locating engine calls in its inner loops are inline.

// -1, 0 or 1 as a orders before, with or after b (count, then bits).
inline int addr_compare(bitaddr a, bitaddr b) {
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  if (a.bits != b.bits) return a.bits < b.bits ? -1 : 1;
  return 0;
}
inline bool addr_less(bitaddr a, bitaddr b) { return addr_compare(a, b) < 0; }
inline bool addr_equal(bitaddr a, bitaddr b) { return addr_compare(a, b) == 0; }

// a + b in b's MAU; a is not converted, so both should have b's MAU.
bitaddr addr_add(bitaddr a, bitaddr b, bitaddr *out = nullptr);
// start + length, held at the top of the 64-bit range where it would wrap
// past it: the end of a range that runs beyond the last address.
inline u64 addr_end(u64 start, u64 length) { return length > ~u64(0) - start ? ~u64(0) : start + length; }
// a + n MAUs of a's MAU, held at the top in the same way (no bit rest there).
inline bitaddr addr_add_count(bitaddr a, u64 n) {
  return n > ~u64(0) - a.count ? bitaddr{~u64(0), 0, a.mau} : bitaddr{a.count + n, a.bits, a.mau};
}
// a - b in b's MAU, or zero when b is larger than a.
inline bitaddr addr_sub(bitaddr a, bitaddr b, bitaddr *out = nullptr) {
  bitaddr r{0, 0, b.mau};
  if (addr_compare(b, a) <= 0) {
    r.count = a.count - b.count;
    i64 d = static_cast<i64>(a.bits) - b.bits;
    if (d < 0) {  // borrow one MAU
      r.count -= 1;
      d += addr_mau(b.mau);
    }
    r.bits = static_cast<i32>(d);
  }
  if (out) *out = r;
  return r;
}
// The intersection of [lo1, hi1) and [lo2, hi2) into out_lo and out_hi: 1 when
// it is a range (possibly empty), 0 when the two do not meet (out_hi is then
// set equal to out_lo).
inline int addr_clip(bitaddr lo1, bitaddr hi1, bitaddr lo2, bitaddr hi2, bitaddr *out_lo, bitaddr *out_hi) {
  bitaddr low = addr_compare(lo2, lo1) > 0 ? lo2 : lo1;
  bitaddr high = addr_compare(hi2, hi1) > 0 ? hi1 : hi2;
  int meets = 1;
  if (addr_compare(high, low) < 0) {
    high = low;
    meets = 0;
  }
  *out_lo = low;
  *out_hi = high;
  return meets;
}
// The same bit position counted in MAUs of new_mau bits.
inline bitaddr addr_convert_mau(bitaddr value, i32 new_mau) {
  if (value.mau == new_mau) return value;
  u64 from = static_cast<u64>(addr_mau(value.mau));
  u64 to = static_cast<u64>(addr_mau(new_mau));
  // floor((count * from + bits) / to) without forming count * from
  u64 q = value.count / to, r = value.count % to;
  u64 t = r * from + static_cast<u64>(static_cast<i64>(value.bits));
  return bitaddr{q * from + t / to, static_cast<i32>(t % to), new_mau};
}
// (value - window_low) converted to target_mau, plus target_offset: an address
// carried through a mapping window.
bitaddr addr_range_size(u64 window_low, bitaddr value, u64 target_offset, i32 target_mau);

// The steps of a fit; each changes its value in place and answers 1 when it moved.
// Smallest address at or above x congruent to offset modulo alignment (a power
// of two; below 2 nothing happens). A bit rest lies above its count.
int addr_align_up(bitaddr *x, u64 offset, u64 alignment);
// Count cleared down to a multiple of alignment, a bit rest dropped.
int addr_align_down(bitaddr *x, u64 alignment);
// Start moved up to the next page when [start, start + size) crosses a page end
// and start is not a page start itself; page 0: nothing.
int addr_page_up(bitaddr *start, u64 size, u64 page);
// Start moved down to the start of its own page when [start, start + size)
// crosses a page end and start is not a page start itself; page 0: nothing.
int addr_page_down(bitaddr *start, u64 size, u64 page);
