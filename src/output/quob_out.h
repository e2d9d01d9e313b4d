#pragma once
// QUOB 695 output: the object library's dialect, data and debug blocks kept
// as the objects held them, written straight to the output file.

#include <cstdio>

#include "ieee695/i3e_dbgs.h"

// The debug-part pointer takes the position of the first debug record.
void quob_mark_debug_start(FILE *stream);
// The debug part of the current module, copied block for block from the tree.
void quob_write_debug_part(FILE *stream);
// One block of the tree, recursively.
void quob_write_debug_node(const I3E_DBG_BLOCK *b);

// The writer's state (quob_out) and the debug part's walk (quob_debug) as at start-up.
void quob_out_reset();
void quob_debug_reset();
