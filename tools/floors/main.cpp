// floors_check ROOT ALLOW_LIST [--upward]: the include check of the
// subsystems' floors (floors.h) on ROOT/src. Prints one line per problem and
// exits 1 when there is one; --upward prints every include against the
// order in the allow-list's form instead (to write the list when the order
// itself changes).
#include <cstdio>
#include <cstring>

#include "floors.h"

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--upward") != 0)) {
    std::fprintf(stderr, "usage: floors_check ROOT ALLOW_LIST [--upward]\n");
    return 2;
  }
  floors::report r = floors::check(argv[1], argv[2]);
  if (argc == 4) {
    for (const floors::include_line &include : r.upward) std::printf("%s\n", floors::allow_line(include).c_str());
    return 0;
  }
  for (const std::string &problem : r.problems) std::printf("%s\n", problem.c_str());
  return r.problems.empty() ? 0 : 1;
}
