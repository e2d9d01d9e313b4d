/*
 * TY records of the absolute-module writers: the records of the debug
 * types are not part of the program yet, so a type group writes nothing.
 */
#include "output/ieee_out.h"

void ieee_write_type_group(const I3E_DBG_BLOCK *, const I3E_DBG_BLOCK *, FILE *) {}
void quob_write_type_group(const I3E_DBG_BLOCK *, FILE *, std::vector<u32> &) {}
