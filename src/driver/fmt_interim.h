#pragma once
// Output-format table as the option reader sees it, until the output writers
// take it over: the five columns' names, sub-option handlers and file modes.

#include <cstdint>

using fmt_void_fn = void (*)();

struct out_format {                     // one column of the format table
  const char *(*name)();                // null: the column does not exist
  void (*options)(const char *text);    // sets the record size, may set the default name
  const char *(*mode)();                // fopen mode of the output file
  fmt_void_fn begin, module, end;
  void (*data)(uint32_t length, uint8_t *bytes, uint32_t osect_index, uint32_t ld_flag);
};

constexpr int OUT_FORMAT_COLUMNS = 6;   // column 5 is empty and ends the table
extern const out_format out_format_table[OUT_FORMAT_COLUMNS];
extern int32_t out_record_size;         // 0 until a format's handler has run
