/*
 * Bit-exact addresses. A bitaddr is count MAUs plus bits (0 .. mau-1) in a
 * MAU of mau bits; no state. Counts are unsigned 64-bit throughout and wrap
 * where a caller subtracts past zero, as the fit steps expect; signed values
 * appear only for the bit rest.
 */
#include "run/bitaddr.h"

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
