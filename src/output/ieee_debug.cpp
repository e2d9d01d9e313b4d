/*
 * The debug part of the IEEE 695 output (placeholder while the walk is written).
 */
#include "output/ieee_out.h"

void ieee_write_debug_part(FILE *) {}
