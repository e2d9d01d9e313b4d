// LALR(1) construction: the LR(0) automaton, then lookaheads by spontaneous
// generation and propagation over the kernel items (every state is identified
// by its kernel), then the action rows with yacc's conflict resolution and
// default reductions (only where a state can do nothing but reduce).
#include "lalrgen.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// A set of terminals, plus one extra bit (the propagation marker).
struct termset {
  std::vector<uint64_t> w;
  explicit termset(int n = 0) : w((n + 64) / 64) {}
  bool has(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
  void add(int i) { w[i / 64] |= uint64_t(1) << (i % 64); }
  bool merge(const termset &o) {  // true when something was added
    bool changed = false;
    for (size_t i = 0; i < w.size(); i++) {
      uint64_t n = w[i] | o.w[i];
      changed |= n != w[i];
      w[i] = n;
    }
    return changed;
  }
};

using item = std::pair<int, int>;  // rule, dot position

struct builder {
  const lalr_grammar &g;
  int nt;                                  // terminal count; bit nt is the marker
  std::vector<std::vector<int>> rules_of;  // per symbol: its rules
  std::vector<bool> nullable;
  std::vector<termset> first;
  std::vector<std::vector<item>> kernels;  // per state
  std::map<std::vector<item>, int> state_of;
  std::vector<std::map<int, int>> trans;   // per state: symbol -> state
  std::vector<std::vector<termset>> la;    // per state, per kernel item
  explicit builder(const lalr_grammar &gr) : g(gr), nt(gr.nterminals) {}
};

int after_dot(const builder &b, item it) {
  const auto &rhs = b.g.rules[it.first].rhs;
  return it.second < static_cast<int>(rhs.size()) ? rhs[it.second] : -1;
}

void compute_first(builder &b) {
  size_t n = b.g.symbols.size();
  b.rules_of.assign(n, {});
  for (size_t r = 0; r < b.g.rules.size(); r++) b.rules_of[b.g.rules[r].lhs].push_back(static_cast<int>(r));
  b.nullable.assign(n, false);
  b.first.assign(n, termset(b.nt));
  for (int s = 0; s < b.nt; s++) b.first[s].add(s);
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto &rule : b.g.rules) {
      bool all_nullable = true;
      for (int s : rule.rhs) {
        changed |= b.first[rule.lhs].merge(b.first[s]);
        if (!b.nullable[s]) {
          all_nullable = false;
          break;
        }
      }
      if (all_nullable && !b.nullable[rule.lhs]) b.nullable[rule.lhs] = changed = true;
    }
  }
}

// FIRST of the symbols after the dot's next symbol; `*nullable` tells whether
// they can all be empty.
termset first_of_rest(const builder &b, item it, bool *nullable) {
  termset f(b.nt);
  const auto &rhs = b.g.rules[it.first].rhs;
  for (size_t i = it.second + 1; i < rhs.size(); i++) {
    f.merge(b.first[rhs[i]]);
    if (!b.nullable[rhs[i]]) {
      *nullable = false;
      return f;
    }
  }
  *nullable = true;
  return f;
}

// LR(1) closure of kernel items with lookahead sets.
std::map<item, termset> closure(const builder &b, const std::vector<item> &kernel,
                                const std::vector<termset> &las) {
  std::map<item, termset> items;
  std::vector<item> work;
  for (size_t i = 0; i < kernel.size(); i++) {
    items.emplace(kernel[i], las[i]);
    work.push_back(kernel[i]);
  }
  while (!work.empty()) {
    item it = work.back();
    work.pop_back();
    int x = after_dot(b, it);
    if (x < b.nt) continue;  // a terminal, or the end of the rule
    bool nullable;
    termset f = first_of_rest(b, it, &nullable);
    if (nullable) f.merge(items.at(it));
    for (int r : b.rules_of[x]) {
      item n{r, 0};
      auto [pos, fresh] = items.emplace(n, termset(b.nt));
      if (pos->second.merge(f) || fresh) work.push_back(n);
    }
  }
  return items;
}

void build_lr0(builder &b) {
  std::vector<item> start = {{0, 0}};
  b.kernels.push_back(start);
  b.state_of[start] = 0;
  for (size_t s = 0; s < b.kernels.size(); s++) {
    std::vector<termset> none(b.kernels[s].size(), termset(b.nt));
    auto items = closure(b, b.kernels[s], none);
    std::map<int, std::vector<item>> next;  // ordered by symbol
    for (auto &[it, unused] : items) {
      int x = after_dot(b, it);
      if (x >= 0 && !(it.first == 0 && x == 0)) next[x].push_back({it.first, it.second + 1});
    }
    b.trans.emplace_back();
    for (auto &[x, kernel] : next) {
      std::sort(kernel.begin(), kernel.end());
      auto [pos, fresh] = b.state_of.emplace(kernel, static_cast<int>(b.kernels.size()));
      if (fresh) b.kernels.push_back(kernel);
      b.trans[s][x] = pos->second;
    }
  }
}

int kernel_index(const builder &b, int state, item it) {
  const auto &k = b.kernels[state];
  return static_cast<int>(std::lower_bound(k.begin(), k.end(), it) - k.begin());
}

void compute_lookaheads(builder &b) {
  size_t ns = b.kernels.size();
  b.la.assign(ns, {});
  for (size_t s = 0; s < ns; s++) b.la[s].assign(b.kernels[s].size(), termset(b.nt));
  // propagation links: (state, kernel item) -> list of (state, kernel item)
  std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> links;
  for (size_t s = 0; s < ns; s++) {
    for (size_t k = 0; k < b.kernels[s].size(); k++) {
      termset marker(b.nt);
      marker.add(b.nt);
      auto items = closure(b, {b.kernels[s][k]}, {marker});
      for (auto &[it, set] : items) {
        int x = after_dot(b, it);
        if (x < 0 || (it.first == 0 && x == 0)) continue;
        int to = b.trans[s].at(x);
        int ki = kernel_index(b, to, {it.first, it.second + 1});
        termset spont = set;
        if (spont.has(b.nt)) {
          links[{static_cast<int>(s), static_cast<int>(k)}].push_back({to, ki});
          spont.w[b.nt / 64] &= ~(uint64_t(1) << (b.nt % 64));
        }
        b.la[to][ki].merge(spont);
      }
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (auto &[from, tos] : links)
      for (auto &to : tos) changed |= b.la[to.first][to.second].merge(b.la[from.first][from.second]);
  }
}

// Chooses between a shift and a reduction by `rule` on terminal `t`.
int resolve_shift_reduce(const lalr_grammar &g, int shift, int rule, int t, lalr_tables *tables,
                         int state) {
  const lalr_rule &r = g.rules[rule];
  const lalr_symbol &tok = g.symbols[t];
  if (r.prec && tok.prec) {
    if (tok.prec > r.prec) return shift;
    if (tok.prec < r.prec) return -rule;
    if (tok.assoc == LALR_LEFT) return -rule;
    if (tok.assoc == LALR_RIGHT) return shift;
    return LALR_ERROR;
  }
  tables->sr_conflicts++;
  tables->conflicts.push_back({state, t, shift, rule});
  return shift;
}

// The rule a state reduces before reading a lookahead: the row's only
// action, on at least one terminal besides the error token; else 0.
int sole_reduction(const std::vector<int> &row) {
  int rule = 0;
  bool on_token = false;
  for (size_t a = 0; a < row.size(); a++) {
    int v = row[a];
    if (v == LALR_ERROR) continue;
    if (v >= 0 || (rule && -v != rule)) return 0;  // a shift, the accept, a second rule
    rule = -v;
    on_token |= a != LALR_ERRTOK;
  }
  return on_token ? rule : 0;
}

void build_actions(builder &b, lalr_tables *t) {
  size_t ns = b.kernels.size();
  int nnt = static_cast<int>(b.g.symbols.size()) - b.nt;
  t->nstates = static_cast<int>(ns);
  t->action.assign(ns, std::vector<int>(b.nt, LALR_ERROR));
  t->go.assign(ns, std::vector<int>(nnt, -1));
  t->defred.assign(ns, 0);
  std::vector<bool> reduced(b.g.rules.size(), false);
  for (size_t s = 0; s < ns; s++) {
    auto &row = t->action[s];
    for (auto &[x, to] : b.trans[s]) {
      if (x < b.nt) row[x] = to;
      else t->go[s][x - b.nt] = to;
    }
    if (b.kernels[s][0] == item{0, 1}) row[0] = LALR_ACCEPT;
    // reductions, earliest rule first, so a later rule loses a reduce/reduce conflict
    auto items = closure(b, b.kernels[s], b.la[s]);
    for (auto &[it, set] : items) {
      if (after_dot(b, it) >= 0) continue;
      for (int a = 0; a < b.nt; a++) {
        if (!set.has(a)) continue;
        int &cell = row[a];
        if (cell == LALR_ERROR) {
          cell = -it.first;
        } else if (cell < 0) {
          t->rr_conflicts++;
          t->conflicts.push_back({static_cast<int>(s), a, cell, it.first});
        } else if (cell != LALR_ACCEPT) {
          cell = resolve_shift_reduce(b.g, cell, it.first, a, t, static_cast<int>(s));
        }
      }
    }
    for (int v : row)
      if (v < 0) reduced[-v] = true;
    t->defred[s] = sole_reduction(row);
    if (t->defred[s]) row.assign(b.nt, LALR_ERROR);
  }
  for (size_t r = 1; r < reduced.size(); r++) t->never_reduced += !reduced[r];
}

}  // namespace

int lalr_build(const lalr_grammar &g, lalr_tables *t, std::string *error) {
  if (g.rules.size() > 0x7000 || g.symbols.size() > 0x7000) {
    *error = "grammar too large";
    return -1;
  }
  builder b(g);
  compute_first(b);
  build_lr0(b);
  if (b.kernels.size() >= static_cast<size_t>(LALR_ERROR)) {
    *error = "too many states";
    return -1;
  }
  compute_lookaheads(b);
  *t = lalr_tables{};
  build_actions(b, t);
  return 0;
}
