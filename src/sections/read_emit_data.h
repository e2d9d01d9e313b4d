#pragma once
// Pass 2's record actions of the data part and the module-section items of
// the debug part, for the table of read_emit.cpp.

#include "ieee695/i3e_types.h"

// SB: the current section (an omitted index keeps it; F405 for none or one
// above 0x7FFF, or one the module does not have), whether its data is
// written (its space is selected, and a further process's copy lies
// elsewhere), and its output section's position.
void read_emit_section_begin(u32 index);
// LD: count bytes of the current section to the sink.
void read_emit_load_data(u32 count);
// An LR value: folded, converted where the target's mode table asks, and
// handed on as the width's (or an address's) bytes, most significant first.
void read_emit_load_reloc(EXPR *value, EXPR *width);
// BB11: a module-section item of the debug tree, in the output section of
// the section's cluster.
void read_emit_section_ref(char *name, EXPR *type, EXPR *index, EXPR *start, EXPR *end);

// The data buffer given back.
void read_emit_data_reset();
