// Text dump of the built tables, one line per state and symbol, in a form
// that a packaged yacc's verbose report can be brought to for comparison.
// Texts are built by appending: GCC 12 warns (-Wrestrict) about a literal put
// in front of a temporary string.
#include "lalrgen.h"

namespace {

std::string action_text(int action) {
  return action < 0 ? "reduce " + std::to_string(-action) : "shift " + std::to_string(action);
}

}  // namespace

std::string lalr_conflict_line(const lalr_grammar &g, const lalr_conflict &c) {
  std::string line = std::to_string(c.state);
  line += ' ';
  line += g.symbols[c.terminal].name;
  line += " conflict ";
  line += action_text(c.kept);
  line += " reduce ";
  line += std::to_string(c.lost_rule);
  return line;
}

std::string lalr_dump(const lalr_grammar &g, const lalr_tables &t) {
  std::string out;
  size_t next_conflict = 0;  // conflicts are met in ascending state order
  for (int s = 0; s < t.nstates; s++) {
    std::string head = std::to_string(s) + " ";
    for (; next_conflict < t.conflicts.size() && t.conflicts[next_conflict].state == s; next_conflict++)
      out += lalr_conflict_line(g, t.conflicts[next_conflict]) + "\n";
    for (int a = 0; a < g.nterminals; a++) {
      int v = t.action[s][a];
      if (v == LALR_ERROR) continue;
      out += head + g.symbols[a].name;
      out += v == LALR_ACCEPT ? std::string(" accept") : ' ' + action_text(v);
      out += '\n';
    }
    if (t.defred[s]) out += head + ". reduce " + std::to_string(t.defred[s]) + "\n";
    for (size_t n = 0; n < t.go[s].size(); n++)
      if (t.go[s][n] >= 0)
        out += head + g.symbols[g.nterminals + n].name + " goto " + std::to_string(t.go[s][n]) + "\n";
  }
  return out;
}
