/*
 * Stand-ins for what placement records need from modules that are being
 * written: the page size of a section and whether a page group's page is
 * fixed. Each follows the behaviour its
 * module will have, as far as the records need it.
 */
#include "locate/standin.h"

#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "driver/file_rec.h"

uint32_t place_sect_page_size(const sect *s) {
  uint64_t p = s->page;
  qor_amode *mode = s->amode ? qor_amode_by_index(s->amode) : nullptr;
  I3E_NUMBER n;
  uint64_t m = uint64_t(qor_num_value(qor_mapping_page_size(&n, mode ? qor_amode_mappings(mode) : nullptr)));
  if (m != 0 && (p == 0 || m < p)) p = m;
  if (p == 0 && mode) {
    qor_amode_end(mode, &n);
    const I3E_NUMBER *start = qor_amode_start(mode);
    p = uint64_t(qor_num_value(&n) - (start ? qor_num_value(start) : 0));
  }
  if (p == 0 || (p & (p - 1)) != 0) {
    int top = -1;
    for (uint64_t v = p; v; v >>= 1) top++;
    p = top < 0 ? 1 : uint64_t(1) << (top + 1);
  }
  return uint32_t(p);
}

int place_group_page_fixed(const char *) { return 0; }
