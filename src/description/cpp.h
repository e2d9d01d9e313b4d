#pragma once
// Description preprocessor: its interface to the loader, the lexer and the grammar.

#include <cstdio>

// Begins preprocessing one description file: stream is open; name is the
// path that was opened (may be null), shown the name for messages, "__FILE__"
// and line marks. With preprocess_only the whole expanded text is then written
// to standard output.
void qor_cpp_start(const char *name, const char *shown, FILE *stream, int preprocess_only);
// Reports conditionals still open.
void qor_cpp_finish();
// Line number of the innermost open source file (0 while none is open).
int qor_cpp_line();
// That file's name; while none is open, the name of the first file pushed.
const char *qor_cpp_file();
// Opens a file that "#include" names, or none; the loader installs its search.
using qor_find_fn = FILE *(*)(const char *name);
void qor_cpp_set_finder(qor_find_fn find);
// Searches the named file and pushes it as a source file: 1. A file not
// found (or no search installed) stops the description load with result 2
// and returns 0, as does a file that cannot be pushed (cpp_push_file).
// Beyond CPP_MAX_INCLUSIONS in one description no file is included (code
// 215, once) and the result is 0.
constexpr int CPP_MAX_INCLUSIONS = 1000;
int qor_cpp_include(const char *name);
// Stops the description load at once (qor_load_stop) and ends the input:
// every open file is closed, so every reader returns at once.
void qor_cpp_stop(int result, const char *name);
// The -em option: defines a macro before the description is read. name may
// carry a parameter list ("F(a,b)"); kind 0 for the option's macros.
void qor_define_macro(const char *name, const char *body, int kind);
// No finder, no inclusion counted.
void cpp_reset();
