#pragma once
// Copy table: which sections get entries, the table's size, its contents
// and their hand-over to the output.

#include <cstddef>
#include <cstdint>

struct file_rec;
struct sect;

// Field widths in bytes (0: the field is absent), set by the target set-up.
struct copytab_layout {
  uint32_t amode_width, mau_width, base_amode_width;
  uint32_t action_width, dest_width, source_width, length_width;
  uint32_t terminator_width;
  uint32_t entry_size;   // bytes per entry, for sizing
  const char *text;      // item widths in MAUs, one digit per item; or none
};
extern copytab_layout copytab_fields;

// Whether section s gets an entry.
int copytab_section_selected(const sect *s);
// Bytes of the per-process area of file's module: processes x per-process
// labels x MAUs per address.
size_t copytab_process_area(const file_rec *file);

// The built table of the current module: zeroed, then the entries after the
// per-process area and the terminator; its size in full width.
extern uint8_t *copytab_buffer;
extern size_t copytab_buffer_size;

// Pass 2, at the end of a module's external part: allocates and fills the buffer.
void copytab_build(sect *table);
// Pass 2, at the start of a module's data part: the table's bytes go to the output.
void copytab_emit();
// Pass 2, after copytab_emit: with -c, zero data for the blank sections.
void sect_emit_blank_zeros();
