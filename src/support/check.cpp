/*
 * The one failure path of every consistency check. Standard output is
 * flushed first, so the messages printed before the failure stay in order.
 */
#include "support/check.h"

#include <cstdio>
#include <cstdlib>

void check_failed(const char *condition, const char *file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
  std::exit(3);
}
