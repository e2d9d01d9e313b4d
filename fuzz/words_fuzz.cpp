/*
 * Fuzz target: one input read word by word as an argument file and again as
 * an invocation file. The argument-file errors go to a reporter that
 * returns, so the reader goes on past each one.
 */
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/argf.h"
#include "driver/opt.h"
#include "run/options.h"

static void keep_reading(int, const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;               // fmemopen wants at least one byte
  argf_set_reporter(keep_reading, "fuzz");
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!f) std::abort();
  while (argf_read_word(f))
    if (std::strlen(argf_word()) > static_cast<size_t>(ARGF_WORD_MAX)) std::abort();
  std::rewind(f);
  while (opt_read_invocation_word(f)) {
    const char *word = opt_invocation_word();   // a zero byte ends it early, as for "%s"
    for (const char *p = word; *p; p++)
      if (std::isspace(static_cast<unsigned char>(*p))) std::abort();
  }
  std::fclose(f);
  return 0;
}
