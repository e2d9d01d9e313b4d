/*
 * Copy table: the selection of the sections that get an entry and the size
 * of the table section, worked out in pass 1 so that the table is located
 * like any other section.
 */
#include "sections/qd_copytab.h"

#include <cstdlib>

#include "run/file_rec.h"
#include "run/options.h"
#include "run/run_state.h"
#include "sections/qd_sect.h"

qd_copytab_state qd_copytab;

int copytab_section_selected(const sect *s) {
  if (!s || s->index == 0 || s->index == -1) return 0;
  if ((s->flags & SECT_IS_ROM_COPY) || s->size == 0 || options.no_rom_copy) return 0;
  if (s->rom_copy) return (s->flags & SECT_INIT_OVERLAY) ? 0 : 1;
  return (s->type & SECT_TYPE_B) ? 1 : 0;
}

size_t copytab_process_area(const file_rec *file) {
  uint64_t processes = sect_process_count(file);
  return processes * file->process_labels * run.maus_per_address;
}

void copytab_set_layout(const copytab_layout &layout) { qd_copytab.copytab_fields = layout; }

// Without a layout of the target's, every field is one address wide.
static void default_layout() {
  uint32_t w = run.maus_per_address;
  copytab_layout &f = qd_copytab.copytab_fields;
  f.action_width = w;
  f.dest_width = w;
  f.source_width = w;
  f.length_width = w;
  f.entry_size = 4 * w;
  f.terminator_width = 4 * w;
}

// The table's size: that many bytes in the table's MAUs, rounded up.
static void set_size(sect *table, uint64_t bytes) {
  uint64_t mau = table->mau ? table->mau : 8;
  table->size = static_cast<uint32_t>((bytes * 8 + mau - 1) / mau);
}

void sect_copytab_size(sect *table, uint32_t n) {
  const copytab_layout &f = qd_copytab.copytab_fields;
  if (f.entry_size == 0) default_layout();
  set_size(table, copytab_process_area(table->file) + uint64_t{f.entry_size} * n + f.terminator_width);
}

void sect_copytab_size_area(sect *table) { set_size(table, copytab_process_area(table->file)); }

void copytab_set_buffer(uint8_t *bytes, size_t size) {
  std::free(qd_copytab.copytab_buffer);
  qd_copytab.copytab_buffer = bytes;
  qd_copytab.copytab_buffer_size = size;
}

void qd_copytab_reset() {
  std::free(qd_copytab.copytab_buffer);
  qd_copytab = qd_copytab_state{};
}
