/*
 * Input-file and section records. file_list keeps the command line's order:
 * records are only ever appended, and never freed during a run. A section
 * record carries three arrays with one entry per process of its load module.
 */
#include "driver/file_rec.h"

#include "driver/phases.h"
#include "support/mmi.h"

file_rec *file_list = nullptr;
file_rec *cur_file = nullptr;

file_rec *file_rec_new() {
  return static_cast<file_rec *>(mmi_calloc(sizeof(file_rec)));
}

void file_rec_append(file_rec *rec) {
  file_rec **link = &file_list;
  while (*link) link = &(*link)->next;
  *link = rec;
}

template <class T> static T *per_process(uint32_t processes) {
  return static_cast<T *>(mmi_calloc_sized(static_cast<int64_t>(sizeof(T)) * processes));
}

sect *sect_new(uint32_t processes) {
  sect *s = static_cast<sect *>(mmi_calloc(sizeof(sect)));
  if (!s) return nullptr;
  s->flags = SECT_PER_PROCESS;
  s->mau = mau_bits;
  s->proc_addr = per_process<bitaddr>(processes);
  s->addr = per_process<I3E_NUMBER>(processes);
  s->bit_off = per_process<int16_t>(processes);
  return s;
}

void sect_free(sect *section) {
  mmi_free_sized(section->proc_addr);
  mmi_free_sized(section->addr);
  mmi_free_sized(section->bit_off);
  mmi_free(section, sizeof(sect));
}

void *loadmod_udata_new() { return mmi_calloc(sizeof(loadmod_udata)); }
void *chip_udata_new() { return mmi_calloc(sizeof(chip_udata)); }
void *cluster_udata_new() { return mmi_calloc(sizeof(cluster_udata)); }
