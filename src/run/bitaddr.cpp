/*
 * Bit-exact addresses. A bitaddr is count MAUs plus bits (0 .. mau-1) in a
 * MAU of mau bits; no state. Counts are unsigned 64-bit throughout and wrap
 * where a caller subtracts past zero, as the fit steps expect; signed values
 * appear only for the bit rest.
 */
#include "run/bitaddr.h"

int addr_compare(bitaddr a, bitaddr b) {
  if (a.count != b.count) return a.count < b.count ? -1 : 1;
  if (a.bits != b.bits) return a.bits < b.bits ? -1 : 1;
  return 0;
}

static bitaddr store(bitaddr r, bitaddr *out) {
  if (out) *out = r;
  return r;
}

bitaddr addr_add(bitaddr a, bitaddr b, bitaddr *out) {
  i64 mau = addr_mau(b.mau);
  i64 s = static_cast<i64>(a.bits) + b.bits;
  bitaddr r;
  r.count = a.count + b.count + static_cast<u64>(s / mau);
  r.bits = static_cast<i32>(s % mau);
  r.mau = b.mau;
  return store(r, out);
}

bitaddr addr_sub(bitaddr a, bitaddr b, bitaddr *out) {
  if (addr_compare(b, a) > 0) return store(bitaddr{0, 0, b.mau}, out);
  bitaddr r{a.count - b.count, 0, b.mau};
  i64 d = static_cast<i64>(a.bits) - b.bits;
  if (d < 0) {  // borrow one MAU
    r.count -= 1;
    d += addr_mau(b.mau);
  }
  r.bits = static_cast<i32>(d);
  return store(r, out);
}

int addr_clip(bitaddr lo1, bitaddr hi1, bitaddr lo2, bitaddr hi2, bitaddr *out_lo, bitaddr *out_hi) {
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

bitaddr addr_convert_mau(bitaddr value, i32 new_mau) {
  if (value.mau == new_mau) return value;
  u64 from = static_cast<u64>(addr_mau(value.mau));
  u64 to = static_cast<u64>(addr_mau(new_mau));
  // floor((count * from + bits) / to) without forming count * from
  u64 q = value.count / to, r = value.count % to;
  u64 t = r * from + static_cast<u64>(static_cast<i64>(value.bits));
  return bitaddr{q * from + t / to, static_cast<i32>(t % to), new_mau};
}

bitaddr addr_range_size(u64 window_low, bitaddr value, u64 target_offset, i32 target_mau) {
  bitaddr d{value.count - window_low, value.bits, value.mau};
  bitaddr r = addr_convert_mau(d, target_mau);
  r.count += target_offset;
  return r;
}

int addr_align_up(bitaddr *x, u64 offset, u64 alignment) {
  if (alignment < 2) return 0;
  u64 mask = alignment - 1;
  int moved = ((x->count - offset) & mask) != 0;
  u64 count = x->count - offset + mask;
  if (x->bits != 0) {
    count += 1;
    x->bits = 0;
    moved = 1;
  }
  x->count = (count & ~mask) + offset;
  return moved;
}

int addr_align_down(bitaddr *x, u64 alignment) {
  if (alignment < 2) return 0;
  u64 mask = alignment - 1;
  int moved = 0;
  if (x->count & mask) {
    x->count &= ~mask;
    moved = 1;
  }
  if (x->bits != 0) {
    x->bits = 0;
    moved = 1;
  }
  return moved;
}

int addr_page_up(bitaddr *start, u64 size, u64 page) {
  if (page == 0) return 0;
  bitaddr s = *start, e = *start;
  e.count += size;
  addr_align_up(&s, 0, page);
  addr_align_up(&e, 0, page);
  if (addr_equal(s, e) || addr_equal(s, *start)) return 0;
  *start = s;
  return 1;
}

int addr_page_down(bitaddr *start, u64 size, u64 page) {
  if (page == 0) return 0;
  bitaddr s = *start, e = *start;
  e.count += size - 1;  // the last MAU
  addr_align_down(&s, page);
  addr_align_down(&e, page);
  if (addr_equal(s, e) || addr_equal(s, *start)) return 0;
  *start = s;
  return 1;
}
