#pragma once
// IEEE 695 output: the header parts at begin, the debug part of each module
// whose debug information is passed on (written through a window so that
// block sizes are patched in memory), the data part collected in a temporary
// file, and the module completed at the end.

#include <cstdint>
#include <cstdio>

#include <vector>

#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_dbgs.h"

// Shared with the QUOB 695 writer: the module's head (header, AD extension,
// environment and sections parts, in the dialect given: 1 IEEE 695, 0 QUOB
// 695) and its tail (start address, module end, part pointers), on run.out_stream.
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

// Debug-part records shared by the IEEE 695 and QUOB 695 writers.
// A BB record of token with its size placeholder and name; gives its start.
long abs_open_block(int token, const char *name, FILE *stream);
// BE, the trailing expression (when given), and the block's size patched.
void abs_close_block(long start, const EXPR *trailing, FILE *stream);
void abs_emit_nn(u32 index, const char *name, FILE *stream);
void abs_emit_as(u16 letter, u32 index, const EXPR *e, FILE *stream);
// A BB11 block for each section item of a kind-6 group: name, type and
// output section, start; BE with the end.
void abs_emit_section_blocks(const I3E_DBG_BLOCK *group, FILE *stream);
// Line-number and assembler blocks among parent's children are moved
// directly behind the block they follow.
void abs_attach_line_blocks(I3E_DBG_BLOCK *parent);

// The TY records of a group of debug types (kind 1), each type once; a
// function type looks for its blocks among the children of scope.
void ieee_write_type_group(const I3E_DBG_BLOCK *scope, const I3E_DBG_BLOCK *group, FILE *stream);
// The same in the QUOB 695 form; named holds the N indexes whose NN is
// written (sorted), shared by the module's groups.
void quob_write_type_group(const I3E_DBG_BLOCK *group, FILE *stream, std::vector<u32> &named);

// The writers' states as at start-up, one reset per module: the data part
// (ieee_out), the debug part's walk (ieee_debug), the output window
// (ieee_window), and the type groups of both dialects (ieee_types, quob_types).
void ieee_out_reset();
void ieee_debug_reset();
void ieee_window_reset();
void ieee_types_reset();
void quob_types_reset();
