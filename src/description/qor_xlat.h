#pragma once
// Address conversions: translation contexts between the levels of the target model.

#include "description/qor_model.h"

// The value of a number (absent numbers read as 0), and v stored in normal
// form: the fewest significant bytes, 0..127 as kind 0x8F.
i64 qor_num_value(const I3E_NUMBER *n);
void qor_num_store(I3E_NUMBER *n, i64 v);
inline I3E_NUMBER qor_num_of(i64 v) {
  I3E_NUMBER n;
  qor_num_store(&n, v);
  return n;
}
// Sums and differences wrap as the numbers do.
inline i64 qor_wrap_add(i64 a, i64 b) { return i64(u64(a) + u64(b)); }
inline i64 qor_wrap_sub(i64 a, i64 b) { return i64(u64(a) - u64(b)); }

// An offset is what a conversion into larger units leaves over, carried
// beside the address or size it belongs to; each call takes the offset in
// and returns the new one.

// The context of one mapping item (a chip item's destination start is its source).
void qor_xlat_from_mapping(qor_xlat *ctx, const qor_mapping *item);
// Converts value in place from source to destination units; returns the new offset.
u16 qor_xlat_scale(const qor_xlat *ctx, u16 offset, I3E_NUMBER *value);
// address := destination start + the scaled (address - source start); returns the new offset.
u16 qor_xlat_address(const qor_xlat *ctx, u16 offset, I3E_NUMBER *address);
// The inverse context, in a static record that the next call overwrites. Its
// size is in its own source units (ctx's destination units), rounded up.
const qor_xlat *qor_xlat_inverse(const qor_xlat *ctx);
// out := the part of a's range whose image lies in b's source range, carried
// through b; 1, or 0 when the ranges do not meet. out may be a.
int qor_xlat_compose(qor_xlat *out, const qor_xlat *a, const qor_xlat *b);
// out := the context from item's level down to the first item of its chain
// owned by kind; 1, or 0 when a composition fails.
int qor_xlat_chain(qor_xlat *out, const qor_mapping *item, u32 kind);
// out := value converted from units of from_bits to units of to_bits (a unit
// size of 0 copies the value).
void qor_scale_size(I3E_NUMBER *out, u16 to_bits, const I3E_NUMBER *value, u16 from_bits);
i64 qor_scale_value(i64 value, u16 to_bits, u16 from_bits);  // the same on a plain value
// The first item of the mode with that index whose range, carried down to its
// space (end included), holds the space address; the address becomes an
// address of that mode. Null when no item holds it.
qor_mapping *qor_amode_mapping_at(I3E_NUMBER *address, u16 mode_index);
// Carries address and offset from one addressing mode to another; 1 on
// success, 0 otherwise.
int qor_convert_address(I3E_NUMBER *address, u16 *offset, u16 from_mode, u16 to_mode);
// Once the model is complete the two searches above find their item through
// an index of each mode's items; the query interface's own switch calls it.
void qor_xlat_model_ready();
// No index: the model is not complete.
void qor_xlat_reset();

// A section record's address conversions; each returns the new offset.
u16 qor_section_space_to_bus(const qor_section *r, u16 offset, I3E_NUMBER *address);
u16 qor_section_mode_to_space(const qor_section *r, u16 offset, I3E_NUMBER *address);
u16 qor_section_space_to_mode(const qor_section *r, u16 offset, I3E_NUMBER *address);
u16 qor_section_bus_to_space(const qor_section *r, u16 offset, I3E_NUMBER *address);
// The same four ways for a size, by scaling only.
u16 qor_section_scale_mode_to_space(const qor_section *r, u16 offset, I3E_NUMBER *size);
u16 qor_section_scale_space_to_mode(const qor_section *r, u16 offset, I3E_NUMBER *size);
u16 qor_section_scale_space_to_bus(const qor_section *r, u16 offset, I3E_NUMBER *size);
u16 qor_section_scale_bus_to_space(const qor_section *r, u16 offset, I3E_NUMBER *size);
