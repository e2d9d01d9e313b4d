#pragma once
// Printf-style formatting appended to a std::string, of any length.

#include <string>

// Appends the formatted text to out; a format error appends nothing.
void str_appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
