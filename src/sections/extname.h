#pragma once
// The global external-name table, the members of value lists, and the
// object side's readers and writers of IEEE-695 numbers in byte buffers.

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"

// Bucket 0..127 of a name: h := h * 4 + c over its characters (signed bytes).
u32 extname_hash(const char *name);
// The entry of that name (exact comparison), or none.
MUFOM *extname_lookup(const char *name);
// The entry of that name, made when there is none: a record with a copy of
// the name and a fresh N identity of the object library.
MUFOM *extname_lookup_or_add(const char *name);
// Forgets every entry and frees the names it gave them (the records
// themselves belong to the library's table).
void extname_reset();

// The first member of a value list, which keeps the rest; the list itself
// when nothing remains. Operator and variable members are folded against the
// library's table.
EXPR *expr_reduce(EXPR *list);
// Takes the first member out of the list in *slot (none when it is empty);
// emptied list nodes are released.
EXPR *expr_reduce_in_place(EXPR **slot);

// Readers over a byte cursor: a byte below 0x80 is the value, 0x80 + n is
// followed by n bytes, most significant first (higher bytes fall off).
u16 ieee_read_number16(const u8 **cursor);
u32 ieee_read_number(const u8 **cursor);
// Writers: the value with all bits set as 0x88 and eight 0xFF, 0x80 or more
// as 0x80 + n and its n significant bytes, a smaller one as one byte.
void ieee_write_number16(u8 **cursor, u16 v);
void ieee_write_number(u8 **cursor, u32 v);
// Writes v (plus addend when that is not 0) as exactly run.maus_per_address
// bytes, most significant first; returns the cursor after them.
u8 *value_to_mau_bytes(const I3E_NUMBER *v, u8 *cursor, u32 addend);
