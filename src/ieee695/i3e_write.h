#pragma once
// The absolute module writer: header, AD-extension, environment, section and
// external parts, the debug and data part marks, trailer and part pointers.

#include <cstdio>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_types.h"

constexpr int I3E_PART_COUNT = 8; // W0 to W7

// Calls in this order, once per run: init, module begin, AD extension,
// environment, sections, externals, debug part, data part, start address,
// module end, patching. vc gives a variable's value expression, or null.
void i3e_module_init(const char *processor,
                     const char *module,
                     i16 mau_bits,         // bits per MAU
                     i16 maus_per_address,
                     int order_letter,     // address-order letter ('M', 'L')
                     const char *command_line); // or null
void i3e_write_module_begin(FILE *stream);
void i3e_write_ad_extension(FILE *stream);  // part 0
void i3e_write_environment(FILE *stream);   // part 1
void i3e_write_sections(i3e_value_fn vc, FILE *stream);  // part 2
void i3e_write_externals(i3e_value_fn vc, FILE *stream); // part 3
void i3e_begin_debug_part(FILE *stream);    // part 4 starts here
void i3e_begin_data_part(FILE *stream);     // part 5 starts here
void i3e_write_start_address(const EXPR *start, FILE *stream); // part 6; start may be null
void i3e_write_module_end(FILE *stream);    // part 7
// Empty parts get pointer 0; every pointer is written at its place in the
// header, and the stream is left at the end it had.
void i3e_patch_part_pointers(FILE *stream);
void i3e_set_part_offset(int part, u32 offset);

// The IEEE 695 attribute record of an X or I variable, and its kind:
// 16 with flag 0x10, else 19 with 0x20, else 8.
void i3e_write_ati(MUFOM *var, i3e_value_fn vc, FILE *stream);
int i3e_ati_kind(const MUFOM *var);

// Operations for writers that leave data records to the library.
void i3e_add_comment(int number, const char *text); // written in part 1, newest first
void i3e_write_sb(u16 index, int flag, FILE *stream); // flag: also P := R
void i3e_write_lr_expr(u32 size, const EXPR *expr, FILE *stream); // size 0 writes nothing
void i3e_write_lr_item(int unused, u32 size, const EXPR *expr, FILE *stream);
// n counts MAUs of the module, or of section `index`; n = 0 writes nothing.
void i3e_write_lr_bytes(u32 n, const u8 *bytes, FILE *stream);
void i3e_write_lr_bytes_sect(u16 index, u32 n, const u8 *bytes, FILE *stream);
void i3e_write_ld_bytes(u32 n, const u8 *bytes, FILE *stream);
void i3e_write_ld_bytes_sect(u16 index, u32 n, const u8 *bytes, FILE *stream);
// count bytes (MAUs of section `index`) of one value, in LD records of at most 128.
void i3e_write_ld_fill(u32 count, u8 byte, FILE *stream);
void i3e_write_ld_fill_sect(u16 index, u32 count, u8 byte, FILE *stream);
void i3e_write_asp_advance(u32 n, u16 index, FILE *stream); // P index := P index + n

// Writer settings; 2 selects the other form (no caller in this system).
void i3e_set_st_align_mode(int mode);   // 2: no alignment after an IEEE 695 ST name
void i3e_set_st_align_prefix(int mode); // 2: E2 CD index before that alignment
void i3e_set_mau_ratio_mode(int mode);  // 2: E2 C6 index ratio for narrower sections
void i3e_set_ati_zero_mode(int mode);   // 2: 0 as the last field of the attribute record
// Frees the module's texts and the queued comments; the settings as at
// start-up.
void i3e_write_reset();
