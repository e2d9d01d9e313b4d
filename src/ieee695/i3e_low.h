#pragma once
// The variable page table, variables by letter and index, and I variables.

#include "ieee695/i3e_types.h"
#include "ieee695/i3e_all1.h"

struct i3e_low_state {
  // The library's page table; pages are made zeroed on first use.
  MUFOM_ROW mufom_pages[MUFOM_ROWS] = {};
  // The module's own:
  u32 next_i_index = 32;
};
extern i3e_low_state i3e_low;

// The record at (letter, index) of a table of that shape, or null.
MUFOM *i3e_var_lookup(MUFOM_ROW *pages, int letter, u32 index);

// Enters a record under letter with the next free index of *next_index
// (which advances past it), leaving its old slot first; -1 when the record
// already has that letter.
i32 i3e_var_enter_next(MUFOM *var, int letter, u32 *next_index);

// Publics by name: unchanged when already I, else defined as I with the
// next I index (hook, or the allocation hook, for a record met undefined).
MUFOM *i3e_var_name_i(const char *name, i3e_mufom_hook_fn hook);
i32 i3e_var_make_i(MUFOM *var); // the new I index, or -1 when already I

// A new record at (letter, index), status 1; when the slot is taken the
// record already there, status 0.
MUFOM *i3e_var_define(int letter, u32 index, i3e_mufom_hook_fn hook, int *status);
// 0 entered; 1 slot taken, nothing changed. An index above 0x7FFFF or a
// failed page calls the out-of-memory handler.
int i3e_var_set_slot(int letter, u32 index, MUFOM *var);
void i3e_var_clear_slot(int letter, u32 index, MUFOM *var);
// 1 moved; 0 when the record already has that letter or the slot is taken.
int i3e_var_move(int letter, u32 index, MUFOM *var);
// Drops one reference: 2 while others remain; at zero the record is freed,
// 1 when it was defined, else 0. Null gives 0.
int i3e_var_release(MUFOM *var);
void i3e_var_release_letter(int letter, i3e_mufom_hook_fn fn);
// Releases every record of the table (fn on each first), frees its pages and
// starts the I indexes afresh: the table as at start-up.
void i3e_var_release_all(i3e_mufom_hook_fn fn);
int i3e_var_release_check(MUFOM *var);
// Frees the pages (the records in them go with their blocks, i3e_all1_reset)
// and starts the I indexes afresh.
void i3e_low_reset();
