#pragma once
// Copy table: the entry points the object reader calls.

// Pass 2, at the start of a module's data part: the table's bytes go to the output.
void copytab_emit();
// Pass 2, after copytab_emit: with -c, zero data for the blank sections.
void sect_emit_blank_zeros();
