#pragma once
// Variable names and N and X variables; the object library's section table.

#include "ieee695/i3e_types.h"
#include "ieee695/i3e_all1.h"

// Names. Exact comparison unless case-insensitive mode is set.
MUFOM *i3e_name_get(const char *name); // found, or a new undefined record
MUFOM *i3e_name_find(const char *name);
MUFOM *i3e_name_unlink(const char *name);
void i3e_name_rename(MUFOM *var, const char *name);
void i3e_name_set_nocase(int flag);
// Takes this record out of the name table and frees its name.
void i3e_name_remove(MUFOM *var);
// Frees every record still in the name table (fn on each first) and starts
// the N and X indexes afresh; the page table is released before.
void i3e_names_reset(i3e_mufom_hook_fn fn);

// Variables by name; hook (or the allocation hook) for a record met undefined.
MUFOM *i3e_var_name_n(const char *name, i3e_mufom_hook_fn hook);
MUFOM *i3e_var_name_x(const char *name, i3e_mufom_hook_fn hook);
i32 i3e_var_make_n(MUFOM *var); // the new index, or -1 when already of that letter
i32 i3e_var_make_x(MUFOM *var);
u32 i3e_var_next_n();           // reserves the next N index

// One section of the module being written, numbered from 1.
struct I3E_SECTION {
  char *name;              // heap copy, or null
  I3E_SECTION *hash_next;  // next section in the same name-table bucket
  u32 page_size;           // 0 = none
  u32 boundary;            // 1 = none
  u32 sa_extra;            // third value of the alignment record; 0 = none
  u16 type_flags1;
  u16 type_flags2;
  u16 type_flags3;         // I3E_SECT_HIDDEN: not written
  u16 alignment;           // from the letters Y and Z; 0 = none
  u16 index;
  u16 mau_bits;            // 0 = the module's
  u16 spare;
};

constexpr u16 I3E_SECT_HIDDEN = 0x8000; // in type_flags3

using i3e_sect_made_fn = void (*)(u16 index);

// Finds or makes a section. status: 1 made, 0 found, 2 found but the given
// letters differ (the section is unchanged), 3 none made as every index up
// to 0xFFFF is taken (the result is then 0); status may be null.
u16 i3e_sect_define(const char *name, const char *letters, int *status);
u16 i3e_sect_find(const char *name); // 0 when there is none
I3E_SECTION *i3e_sect_get(u32 index); // null for 0 or an empty slot
u32 i3e_sect_count();                 // sections + 1
void i3e_sect_free_all();
void i3e_sect_set_hooks(u32 record_size, i3e_sect_made_fn made, void *extra);
I3E_SECTION *i3e_sect_unlink(const char *name);
u16 i3e_sect_find_qualified(const char *name);
// Frees the names and the section table; the records go with their blocks
// (i3e_all1_reset), no hook is called. Case-sensitive names, the N and X
// indexes afresh, the section hooks as at start-up.
void i3e_var_reset();
