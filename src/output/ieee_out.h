#pragma once
// IEEE 695 output: the header parts at begin, the debug part of each module
// whose debug information is passed on (written through a window so that
// block sizes are patched in memory), the data part collected in a temporary
// file, and the module completed at the end.

#include <cstdint>
#include <cstdio>

#include "ieee695/i3e_cnv.h"

// Shared with the QUOB 695 writer: the module's head (header, AD extension,
// environment and sections parts, in the dialect given: 1 IEEE 695, 0 QUOB
// 695) and its tail (start address, module end, part pointers), on out_stream.
void abs_write_head(int ieee_mode);
void abs_write_tail();
// AS P index address.
void ieee_emit_asp(u16 index, const I3E_NUMBER &address, FILE *stream);

// The object library's byte hook, tell and seek go to the output window of
// stream, and back (the window is written out first).
void ieee_buf_open(FILE *stream);
void ieee_buf_close(FILE *stream);

// One LD record of count bytes to the data part's temporary file.
void ieee_write_ld(const uint8_t *bytes, uint32_t count, uint32_t mau_bits);

// The debug part of the current module, from the debug-block tree; the
// library's byte hook is the output's (or the window's).
void ieee_write_debug_part(FILE *stream);

// The block-size placeholder after a BB code: a 4-byte number of value 0.
void ieee_emit_size_placeholder(FILE *stream);
// Patches the size of the block whose BB code began at start: end (the
// current position) minus start, written at start + 2; back to the end.
// Through the library's tell and seek: in the window, or on the file.
void ieee_patch_block_size(long start, FILE *stream);
