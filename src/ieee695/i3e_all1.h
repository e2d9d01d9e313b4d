#pragma once
// Variable records, their store, and the object library's settings and hooks.

#include <cstdio>

#include "ieee695/i3e_types.h"

// One object-format variable. A user of the library may extend the record
// by appending fields (a record whose first member is a MUFOM) and gives
// the whole size to i3e_mufom_init.
struct MUFOM {
  char *name;         // heap copy, or null
  MUFOM *name_chain;  // next record in the same name-table bucket
  u32 index;          // 0 while not defined
  u16 letter_code;    // 0xC0 + (letter & 31); 0 while not in the page table
  i32 ref_count;      // 1 when made, one more per expression reference
  i16 attr1;          // first attribute value
  u16 attr_flags;     // MUFOM_WEAK, and the attribute kind bits 0x10, 0x20
  u32 attr2;          // second attribute value
  EXPR *user;         // the user's word: the locator's value expression
};

constexpr u16 MUFOM_WEAK = 0x8000; // weak external: never folded

using i3e_oom_fn = void (*)(int arg);
using i3e_mufom_hook_fn = void (*)(MUFOM *var);
using i3e_emit_fn = int (*)(int byte, FILE *stream); // the byte, or -1
using i3e_assign_fn = void (*)(MUFOM *a, MUFOM *b);

int i3e_default_putc(int byte, FILE *stream);

struct i3e_all1_state {
  int mf_mufom_size = 0;                        // record size; set before the first record
  i3e_emit_fn i3e_emit_hook = i3e_default_putc; // byte output of the writers; default fputc
  int i3e_ieee_mode = 0;                        // 0 QUOB 695 dialect, 1 IEEE 695
  int i3e_object_format = 2;                    // object-format number of the module header
  i3e_assign_fn mf_assign = nullptr;
  // The module's own:
  i3e_mufom_hook_fn alloc_hook = nullptr;
  i3e_mufom_hook_fn free_hook = nullptr;
  MUFOM *free_records = nullptr;
  unsigned char *blocks = nullptr;              // newest block; its first word links the one before
  unsigned char *block = nullptr;               // its records
  int block_used = 0;                           // records used of it
};
extern i3e_all1_state i3e_all1;

// Sets the record size (at least sizeof(MUFOM)) and the hooks called with
// each record made and freed; the out-of-memory handler (when given) and its
// argument become the allocation handler of the program (alloc_set_handler).
void i3e_mufom_init(int size, i3e_oom_fn oom, int oom_arg, i3e_mufom_hook_fn alloc_hook,
                    i3e_mufom_hook_fn free_hook);
MUFOM *i3e_mufom_alloc(); // a zeroed record with ref_count 1, no hook call
MUFOM *i3e_mufom_new();   // i3e_mufom_alloc, then the allocation hook
void i3e_mufom_free(MUFOM *var);
void i3e_mufom_made(MUFOM *var, i3e_mufom_hook_fn hook); // hook, else the allocation hook
// Ends the run for lack of memory through the allocation handler (alloc_fail).
[[noreturn]] void i3e_out_of_memory();
void i3e_default_exit(int code);
void i3e_set_assign_hook(i3e_assign_fn fn);
void i3e_set_ieee_mode(int mode);        // i3e_ieee_mode
void i3e_set_object_format(int format);  // i3e_object_format
void i3e_assign(MUFOM *a, MUFOM *b);
// Frees every block of records; the settings and hooks as at start-up.
void i3e_all1_reset();
