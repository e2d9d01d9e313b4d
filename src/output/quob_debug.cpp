/*
 * The debug part of the QUOB 695 output (placeholder while the walk is written).
 */
#include "output/quob_out.h"

void quob_write_debug_part(FILE *) {}
