#pragma once
// The map's symbol lists: the symbols of one module gathered per address
// space as they are valued, written in two columns (sorted on symbol and on
// address) at the end of the module's external part.

struct MUFOM;

// Enters a symbol (a public symbol of the module, or an external after its
// value was given): its value is folded in place.
void map_note_symbol(MUFOM *sym);
// Writes every list of the module (or "None") and frees them.
void map_write_symbols();

// Frees the lists of a module whose symbols were not written.
void map_sym_reset();
