/*
 * Printf-style formatting appended to a std::string: the text is measured
 * first, then written in place, so no length limit applies.
 */
#include "support/strfmt.h"

#include <cstdarg>
#include <cstdio>

void str_appendf(std::string &out, const char *format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, again);
    out.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}
