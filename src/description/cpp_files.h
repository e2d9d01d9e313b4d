#pragma once
// Description preprocessor: the stack of open source files and the reading of their lines.

#include <cstdint>
#include <cstdio>

constexpr int CPP_MAX_FILES = 50;

void cpp_files_init();                  // no file open
// Pushes a source file; stream null: opens open_name ("r"). 1, or 0 when the
// file cannot be opened or the stack is full (code 11; the stream is closed).
int cpp_push_file(const char *open_name, const char *shown, FILE *stream);
void cpp_pop_file();                    // with the frames that share its stream
// The current file's next line gets number; with a name differing from the
// file's, a frame for that name is pushed over the same stream. Line numbers
// are 32-bit and wrap.
void cpp_set_line(uint32_t number, const char *name);
// The next line of the innermost open file, ending in a newline: "#\n" right
// after a push, "\n#\n" after a file ended, "" with no file open (end of input).
// Valid until the next call.
const char *cpp_read_line();
// Reads one whole line (any length) into text; a carriage return before its
// newline is dropped and a last line gets a newline. 0 at the end of the
// file, -1 on a read error.
int cpp_fgets_line(FILE *stream, char **text, size_t *capacity);
void cpp_files_close();                 // closes every open file

int cpp_file_depth();                   // open files
uint32_t cpp_file_line();               // the innermost file's current line number, 0 with none
const char *cpp_file_name();            // its name for messages; with none, the first file's
// First physical line of the logical line read last; 0 for "#\n", "\n#\n" and "".
uint32_t cpp_file_line_first();
// Counts every push and pop of a file.
unsigned cpp_file_changes();
// Counts every physical line read from any file; it only grows in a run.
uint64_t cpp_file_lines_read();
// 1 once the last open file has ended: nothing more comes from the files.
int cpp_input_ended();
// Closes every open file; the stack and its counts as at start-up.
void cpp_files_reset();
