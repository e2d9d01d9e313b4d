// lalrgen [-v] [-p PREFIX] [-d DUMP] GRAMMAR OUTPUT TABLES_NAME: writes the
// parser tables and actions of a yacc grammar as C++ source; reports conflict
// counts as yacc does (-v: each conflict too). -p gives the prefix of the
// lexer's names for the tokens declared without a number; -d writes the
// tables as text, one line per state and symbol.
#include "lalrgen.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct options {
  bool verbose = false;
  std::string prefix, dump;
  const char *grammar = nullptr, *output = nullptr, *tables_name = nullptr;
};

bool read_options(int argc, char **argv, options *o) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    if (std::strcmp(argv[i], "-v") == 0) {
      o->verbose = true;
    } else if ((std::strcmp(argv[i], "-p") == 0 || std::strcmp(argv[i], "-d") == 0) && i + 1 < argc) {
      (argv[i][1] == 'p' ? o->prefix : o->dump) = argv[i + 1];
      i++;
    } else {
      return false;
    }
  }
  if (argc - i != 3) return false;
  o->grammar = argv[i];
  o->output = argv[i + 1];
  o->tables_name = argv[i + 2];
  return true;
}

bool write_file(const std::string &name, const std::string &text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "lalrgen: cannot write %s\n", name.c_str());
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  if (!read_options(argc, argv, &o)) {
    std::fprintf(stderr, "usage: lalrgen [-v] [-p PREFIX] [-d DUMP] GRAMMAR OUTPUT TABLES_NAME\n");
    return 2;
  }
  std::ifstream in(o.grammar, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "lalrgen: cannot open %s\n", o.grammar);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  lalr_grammar g;
  lalr_tables t;
  std::string error;
  if (lalr_read_grammar(text.str(), o.grammar, &g, &error) != 0 || lalr_build(g, &t, &error) != 0) {
    std::fprintf(stderr, "lalrgen: %s\n", error.c_str());
    return 1;
  }
  if (t.sr_conflicts || t.rr_conflicts)
    std::fprintf(stderr, "lalrgen: %s: %d shift/reduce, %d reduce/reduce conflicts\n", o.grammar,
                 t.sr_conflicts, t.rr_conflicts);
  if (o.verbose)
    for (const auto &c : t.conflicts) std::fprintf(stderr, "lalrgen: state %s\n", lalr_conflict_line(g, c).c_str());
  if (t.never_reduced) std::fprintf(stderr, "lalrgen: %s: %d rules never reduced\n", o.grammar, t.never_reduced);
  if (!o.dump.empty() && !write_file(o.dump, lalr_dump(g, t))) return 1;
  return write_file(o.output, lalr_emit_cpp(g, t, o.tables_name, o.prefix)) ? 0 : 1;
}
