// Packing of the tables into the driver's rows. A state whose only action is
// a reduction by a rule of one symbol without an action is left at once, for
// the goto of the rule's left side from the state below it, with nothing the
// lexer or the actions could see (no token read, no action run, the value and
// the depth of the stack kept). The rows send every shift and goto into such a
// state straight to where that chain of reductions ends.
#include <map>

#include "lalrgen.h"

namespace {

bool passed_over(const lalr_grammar &g, int rule) {
  return rule != 0 && g.rules[rule].rhs.size() == 1 && g.rules[rule].action.empty();
}

// The state entered above `below` through `to` once the chain is followed.
int chain_end(const lalr_grammar &g, const lalr_tables &t, int below, int to) {
  for (int steps = 0; steps < t.nstates && passed_over(g, t.defred[to]); steps++) {
    int next = t.go[below][g.rules[t.defred[to]].lhs - g.nterminals];
    if (next < 0) break;
    to = next;
  }
  return to;
}

// The gotos with every chain followed, -1 where the grammar never goes; then
// each of those gets the nonterminal's most frequent target.
std::vector<std::vector<int>> chained_gotos(const lalr_grammar &g, const lalr_tables &t, int nnt) {
  std::vector<std::vector<int>> go(t.nstates, std::vector<int>(nnt, -1));
  for (int s = 0; s < t.nstates; s++)
    for (int n = 0; n < nnt; n++)
      if (t.go[s][n] >= 0) go[s][n] = chain_end(g, t, s, t.go[s][n]);
  for (int n = 0; n < nnt; n++) {
    std::map<int, int> count;
    for (int s = 0; s < t.nstates; s++)
      if (go[s][n] >= 0) count[go[s][n]]++;
    int usual = -1, best = 0;
    for (auto &[to, c] : count)
      if (c > best) usual = to, best = c;
    for (int s = 0; s < t.nstates; s++)
      if (go[s][n] < 0) go[s][n] = usual;
  }
  return go;
}

}  // namespace

void lalr_pack(const lalr_grammar &g, const lalr_tables &t, lalr_packed *p) {
  *p = lalr_packed{};
  int nnt = static_cast<int>(g.symbols.size()) - g.nterminals;
  p->nnonterminals = nnt;
  p->row_length = 1 + g.nterminals + nnt;
  std::vector<std::vector<int>> go = chained_gotos(g, t, nnt);
  for (int s = 0; s < t.nstates; s++) {
    p->rows.push_back(static_cast<int16_t>(t.defred[s]));
    for (int a = 0; a < g.nterminals; a++) {
      int act = t.action[s][a];
      bool shift = act >= 0 && act < LALR_ERROR;
      p->rows.push_back(static_cast<int16_t>(shift ? chain_end(g, t, s, act) : act));
    }
    for (int n = 0; n < nnt; n++) p->rows.push_back(static_cast<int16_t>(go[s][n]));
  }
  for (const auto &r : g.rules)
    p->rules.push_back({static_cast<int16_t>(1 + r.lhs), static_cast<int16_t>(r.rhs.size()),
                        static_cast<int16_t>(r.action.empty() ? 0 : 1)});
}
