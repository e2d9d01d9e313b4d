#pragma once
// The debug blocks the object reader opened in the debug tree: how many it
// may close, a module's own block and the value it is closed with, and the
// block of the file whose debug information is passed on, which pass 1
// opens and keeps open for the file's pass 2.

#include "ieee695/i3e_types.h"

// A parse begins: none of the tree's open blocks is the reader's.
void read_blocks_begin_parse();
// The parse has ended: the closing value still held goes.
void read_blocks_end_parse();

// Opens a block inside the innermost one (name and list taken over); F413
// when the tree would nest deeper than it can.
void read_blocks_open(char *name, u16 mode, EXPR *list);
// Closes the innermost block the reader opened, with list (taken over);
// with none open, list is only freed.
void read_blocks_close(EXPR *list);

// The module's block (BB1, or the first BB3 of a module without one): opened
// under name when it is not open yet (else name is freed); closed with the
// value of the latest BB3 header that gave one.
void read_blocks_open_module(char *name);
void read_blocks_module_closes_with(EXPR *list);
void read_blocks_close_module();
// The end of the module's debug part: the module's block (or the innermost
// one) and every other block the reader opened are closed.
void read_blocks_end_module();

// Pass 1's accept point: the blocks opened inside the file's block are
// closed and the file's block is kept open for pass 2.
void read_blocks_keep_file_block();
// Pass 2's parse of that file owns the kept block again.
void read_blocks_take_file_block();

// Nothing open, kept or held; frees the closing value held.
void read_blocks_reset();
