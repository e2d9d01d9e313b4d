#pragma once
// Output-format driver table: per format its name, sub-option handler, file
// mode and the writer's begin, module, data and end operations.

#include <cstdint>
#include <cstdio>

using fmt_void_fn = void (*)();

struct out_format {                     // one column of the format table
  const char *(*name)();                // null: the column does not exist
  void (*options)(const char *text);    // reads the sub-options after "-f<digit>"
  const char *(*mode)();                // fopen mode of the output file
  fmt_void_fn begin;                    // output file open: header parts
  fmt_void_fn module;                   // end of a module's debug part (pass 2)
  // One item of section data; flag 1 for data of LD records, 0 for LR items
  // and copy-table data.
  void (*data)(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
  fmt_void_fn end;                      // after the last module: completes the file
  bool keeps_byte_order = false;        // data items in the objects' byte order, never reversed
};

// Columns 0 QUOB 695, 1 IEEE 695, 2 Motorola S records, 3 Intel hex,
// 4 ELF/DWARF; column 5 is {} and ends the table.
constexpr int OUT_FORMAT_COLUMNS = 6;
extern const out_format out_format_table[OUT_FORMAT_COLUMNS];

// Settings the handlers make for the writers; a chip mode is the image
// layer's: 0 one stream on the output file, 1 one file per chip, 2 both.
struct fmt_state {
  uint32_t ieee_o_option = 1;           // o: the second variant of the debug part; the TriCore set-up switches it off
  uint8_t *ieee_ld_buffer = nullptr;    // IEEE 695 data buffer of run.out_record_size bytes
  uint8_t *ieee_ld_fill = nullptr;      // its fill pointer
  int32_t srec_sorted = 0;              // a: records in address order
  int32_t srec_addr_bytes = 0;          // S<n>: n + 1; 0 = worked out at begin
  int32_t srec_chip_mode = 0;           // c
  int32_t ihex_sorted = 0;              // a
  int32_t ihex_chip_mode = 0;           // c
  int32_t ihex_start_record = 0;        // s, unless c is given too
};
extern fmt_state fmt;

// The second variant of the IEEE 695 debug part on (1) or off (0), as the
// TriCore set-up leaves it.
void fmt_set_ieee_o_option(uint32_t on);
// The handlers' settings as at start-up; frees the IEEE 695 data buffer.
void fmt_reset();

// The file modes of the columns, for the writers that open per-chip files.
const char *fmt_quob_mode();            // "wb"
const char *fmt_ieee_mode();            // "wb"
const char *fmt_srec_mode();            // "w"
const char *fmt_ihex_mode();            // "w"
const char *fmt_elf_mode();             // "wb"
