#pragma once
// QUOB 695 output: the object library's dialect, data and debug blocks kept
// as the objects held them, written straight to the output file.

#include <cstdio>

// The debug-part pointer takes the position of the first debug record.
void quob_mark_debug_start(FILE *stream);
// The debug part of the current module, copied block for block from the tree.
void quob_write_debug_part(FILE *stream);
