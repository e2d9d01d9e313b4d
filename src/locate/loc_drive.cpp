/*
 * The locating driver: the one entry point of the engine, run once in
 * pass 1 after every module is read and its sections are bound.
 */
#include "locate/loc_drive.h"

#include "description/qor_query.h"
#include "driver/file_rec.h"
#include "driver/opt.h"
#include "sections/standin.h"

int section_desc_log2(const sect *section) {
  uint16_t unit = static_cast<uint16_t>(qor_section_space_mau(section->descr));
  if (unit == 0) return -1;
  int bit = 15;
  while (!(unit & (1u << bit))) bit--;
  return bit;
}

void locate_sections() {
  pagegrp_apply_labels();
  if (map_enabled) map_write_cluster_part();
}
