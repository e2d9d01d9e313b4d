#pragma once
// Copy table: which sections get an entry, the table's layout and size, its
// contents and their hand-over to the output.

#include <cstddef>
#include <cstdint>

struct file_rec;
struct sect;

// Field widths in bytes (0: the field is absent), the bytes per entry and the
// item widths in MAUs for handing the bytes over, one digit per item. The
// target set-up writes them; while the entry size is 0, sizing gives every
// field run.maus_per_address bytes.
struct copytab_layout {
  uint32_t amode_width;
  uint32_t mau_width;
  uint32_t base_amode_width;
  uint32_t action_width;        // 1 copy, 2 clear
  uint32_t dest_width;
  uint32_t source_width;
  uint32_t length_width;
  uint32_t terminator_width;    // one zero field after the last entry
  uint32_t entry_size;
  const char *text;             // null: items derived from the widths
};

// 1 when s gets an entry: it has an index, is no ROM copy, has a size, has a
// ROM copy (and is not initialised and overlaid) or is blank, and -c is not given.
int copytab_section_selected(const sect *s);
// Bytes of the per-process area of file's table: processes of its load
// module x its per-process labels x MAUs per address.
size_t copytab_process_area(const file_rec *file);
// Sets the table's size in MAUs: per-process area, n entries, terminator.
void sect_copytab_size(sect *table, uint32_t n);
// The same for a table that no label references: the per-process area alone.
void sect_copytab_size_area(sect *table);

struct qd_copytab_state {
  copytab_layout copytab_fields = {};
  // The built table of the current module: zeroed, then the entries after
  // the per-process area and the terminator; its size in full width.
  uint8_t *copytab_buffer = nullptr;
  size_t copytab_buffer_size = 0;
};
extern qd_copytab_state qd_copytab;

// The target's layout of the table's entries.
void copytab_set_layout(const copytab_layout &layout);

// The buffer of the built table from here on, size bytes of the heap; the
// module frees it, and the buffer it replaces.
void copytab_set_buffer(uint8_t *bytes, size_t size);
// Pass 2, at the end of a module's external part: allocates and fills the buffer.
void copytab_build(sect *table);
// Pass 2, at the start of a module's data part: the table's bytes go to the output.
void copytab_emit();
// Pass 2, after copytab_emit: with -c, zero data for the blank sections.
void sect_emit_blank_zeros();

// No layout and no table: the buffer given back.
void qd_copytab_reset();
