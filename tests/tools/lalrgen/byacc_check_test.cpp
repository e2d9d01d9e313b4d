// The generator measured against a packaged one: every grammar under src/ is
// read by byacc -v, whose report is brought to the form of our table dump
// (one line per state and symbol) and compared state by state. byacc numbers
// states and rules as we do; its mid-rule symbols are $$n where ours are $@n.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lalrgen.h"

namespace {

namespace fs = std::filesystem;

bool byacc_installed() {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/byacc").c_str(), X_OK) == 0) return true;
  return false;
}

std::vector<fs::path> project_grammars() {
  std::vector<fs::path> found;
  for (const auto &entry : fs::recursive_directory_iterator(QAVEN_SOURCE_DIR "/src"))
    if (entry.is_regular_file() && entry.path().extension() == ".y") found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A report's lines per state, as sets, and its state count.
struct report {
  std::map<int, std::set<std::string>> lines;
  int nstates = 0;
};

std::string our_symbol(std::string name) {
  if (name.rfind("$$", 0) == 0) name.replace(0, 2, "$@");
  return name;
}

// "42: shift/reduce conflict (shift 3, reduce 146) on NAME" and the same for
// reduce/reduce become "42 NAME conflict shift 3 reduce 146".
void read_conflict(const std::string &line, report *r) {
  std::istringstream in(line);
  std::string state, kind, word, kept, kept_n, lost, lost_n, on, sym;
  in >> state >> kind >> word >> kept >> kept_n >> lost >> lost_n >> on >> sym;
  state.pop_back();      // ':'
  kept.erase(0, 1);      // '('
  kept_n.pop_back();     // ','
  lost_n.pop_back();     // ')'
  int s = std::stoi(state);
  r->lines[s].insert(state + " " + sym + " conflict " + kept + " " + kept_n + " " + lost + " " + lost_n);
}

// Reads byacc's verbose report: conflict lines before a state, then
// "state N", its items (which we skip) and its actions and gotos.
report read_byacc_report(const std::string &text) {
  report r;
  std::istringstream in(text);
  int state = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find(": shift/reduce conflict (") != std::string::npos ||
        line.find(": reduce/reduce conflict (") != std::string::npos) {
      read_conflict(line, &r);
      continue;
    }
    if (line.rfind("state ", 0) == 0) {
      state = std::stoi(line.substr(6));
      r.lines[state];
      continue;
    }
    size_t at = line.find(" grammar rules, ");
    if (at != std::string::npos) r.nstates = std::stoi(line.substr(at + 16));
    if (state < 0 || line.empty() || line[0] != '\t') continue;
    std::istringstream words(line);
    std::string sym, what, target;
    words >> sym >> what >> target;
    std::string head = std::to_string(state) + " " + our_symbol(sym) + " " + what;
    if (what == "accept") r.lines[state].insert(head);
    else if (what == "shift" || what == "reduce" || what == "goto") r.lines[state].insert(head + " " + target);
  }
  return r;
}

report read_dump(const std::string &dump, int nstates) {
  report r;
  r.nstates = nstates;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) r.lines[std::stoi(line)].insert(line);
  for (int s = 0; s < nstates; s++) r.lines[s];
  return r;
}

// Lines of `a` missing from `b`, per state, as text.
std::string missing(const report &a, const report &b) {
  std::string out;
  for (const auto &[state, lines] : a.lines) {
    auto other = b.lines.find(state);
    for (const auto &l : lines)
      if (other == b.lines.end() || !other->second.count(l)) out += "  " + l + "\n";
  }
  return out;
}

TEST(LalrByacc, EveryGrammarBuildsTheSameAutomaton) {
  if (!byacc_installed()) {
    const char *ci = getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "byacc is missing (Debian package byacc)";
    GTEST_SKIP() << "byacc is not installed (Debian package byacc): the generator is not checked";
  }
  std::vector<fs::path> grammars = project_grammars();
  ASSERT_FALSE(grammars.empty());
  char dir_template[] = "/tmp/qaven-byacc-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  fs::path dir = dir_template;
  for (const auto &grammar : grammars) {
    SCOPED_TRACE(grammar.string());
    std::string text = read_file(grammar);
    lalr_grammar g;
    lalr_tables t;
    std::string error;
    ASSERT_EQ(lalr_read_grammar(text, grammar.string(), &g, &error), 0) << error;
    ASSERT_EQ(lalr_build(g, &t, &error), 0) << error;
    report ours = read_dump(lalr_dump(g, t), t.nstates);

    fs::path base = dir / grammar.stem();
    std::string command = "byacc -v -b " + quoted(base.string()) + " " + quoted(grammar.string()) + " 2>" +
                          quoted(base.string() + ".err");
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(base.string() + ".err");
    report theirs = read_byacc_report(read_file(base.string() + ".output"));

    EXPECT_EQ(ours.nstates, theirs.nstates);
    EXPECT_EQ(missing(theirs, ours), "") << "byacc's actions that our tables lack";
    EXPECT_EQ(missing(ours, theirs), "") << "our actions that byacc's tables lack";
  }
  fs::remove_all(dir);
}

}  // namespace
