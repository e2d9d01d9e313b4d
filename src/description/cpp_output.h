#pragma once
// Description preprocessor: the preprocessed description (option -E) on standard output.

#include <cstdint>

struct cpp_output_state {
  int cpp_preprocess_only = 0;   // set while qor_cpp_output runs
  // The module's own:
  uint32_t out_line = 0;         // wraps with the line numbers it follows
  uint64_t lines_before = 0;     // physical lines read when the last line of text began
};
extern cpp_output_state cpp_output;

// Copies the whole expanded text to standard output, with line marks.
void qor_cpp_output();
// Writes a line mark: "#line", a tab, number, a tab and the file's name quoted.
void cpp_emit_line(uint32_t number);
// Writes a newline that stands for a consumed line (directives, comments, skipped text).
void cpp_out_newline();
// A line of text begins. from_source: the newline before it was read from the
// file, so blank lines are added until the output stands at the line's number
// again (after joined lines or a macro call spread over lines), at most as
// many as the lines read since the last line of text began.
void cpp_out_line_start(int from_source);
// The current file's numbering moved by delta ("#line" without a name).
void cpp_out_shift(uint32_t delta);
void cpp_output_reset();
