// lalrgen [-v] GRAMMAR OUTPUT TABLES_NAME: writes the parser tables and
// actions of a yacc-like grammar as C++ source; reports conflict counts as
// yacc does (-v: each conflict too).
#include "lalrgen.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char **argv) {
  bool verbose = argc > 1 && std::string(argv[1]) == "-v";
  if (verbose) argc--, argv++;
  if (argc != 4) {
    std::fprintf(stderr, "usage: lalrgen [-v] GRAMMAR OUTPUT TABLES_NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "lalrgen: cannot open %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  lalr_grammar g;
  lalr_tables t;
  std::string error;
  if (lalr_read_grammar(text.str(), argv[1], &g, &error) != 0 || lalr_build(g, &t, &error) != 0) {
    std::fprintf(stderr, "lalrgen: %s\n", error.c_str());
    return 1;
  }
  if (t.sr_conflicts || t.rr_conflicts)
    std::fprintf(stderr, "lalrgen: %s: %d shift/reduce, %d reduce/reduce conflicts\n", argv[1],
                 t.sr_conflicts, t.rr_conflicts);
  if (verbose)
    for (const auto &note : t.notes) std::fprintf(stderr, "lalrgen: %s\n", note.c_str());
  if (t.never_reduced) std::fprintf(stderr, "lalrgen: %s: %d rules never reduced\n", argv[1], t.never_reduced);
  std::ofstream out(argv[2], std::ios::binary);
  out << lalr_emit_cpp(g, t, argv[3]);
  out.close();
  if (!out) {
    std::fprintf(stderr, "lalrgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
