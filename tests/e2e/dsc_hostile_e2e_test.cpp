// Hostile descriptions through the built program:
//   hostile-1.*: expansions that each give a little but together grow without
//                end stop at the load's bound (code 217), in bounded memory
//   hostile-2.*: a signal during preprocessing, a long expansion, the parse
//                and a read of standard input is acted on there: newline,
//                V003, exit 2, no files left
//   hostile-3.*: 100,000 levels of conditionals, parentheses, unary
//                operators, calls and braces end with their numbered messages
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.h"
#include "fixtures/boards.h"

namespace {

const std::string quiet = "COPYRIGHT=KORVANE";

std::string fixture(const std::string &name) {
  return boards::fixture("hostile/" + name);
}

// Forty macros, each the one before twice: A40 stands for 2^40 words.
TEST(dsc_hostile, doubling_macros_stop_at_the_bound_of_the_load) {  // hostile-1.1
  e2e::scratch_dir dir;
  for (const char *name : {"macro-doubling.dsc", "m.out"}) e2e::write_file(dir.at(name), fixture(name));
  e2e::run_spec spec;
  spec.args = {"macro-doubling.dsc", "m.out"};
  spec.env = {quiet, "TMPDIR=" + dir.path};
  spec.memory_limit = 3000000LL << 10;
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(e2e::message_lines(r.out),
            std::vector<std::string>{"qaven E264 (0) macro-doubling.dsc: sorry, more than 268435456 "
                                     "characters of macro expansions"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.term_signal, 0);
}

// What a run wrote before the abort: its output up to the newline and V003
// that end it (the whole output when they do not).
struct aborted_run {
  bool aborted;
  std::string before;
};

aborted_run split_abort(const std::string &out) {
  const std::string tail = "\n" + e2e::line74("qaven V003 (0): Abort !");
  if (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail) != 0)
    return {false, out};
  return {true, out.substr(0, out.size() - tail.size())};
}

// A call whose one expansion is long: 16 doublings give 2^16 words "y",
// built in one text before any of it is read (some 2 million characters
// read, the inner calls' expansions included).
const std::string long_call = "#define D(x) x x\n" + [] {
  std::string calls;
  for (int i = 0; i < 16; i++) calls += "D(";
  return calls + "y" + std::string(16, ')') + "\n";
}();

TEST(dsc_hostile, signal_is_acted_on_inside_expansions) {
  E2E_NEEDS_TEST_HOOKS();
  struct abort_case {
    const char *id;
    std::vector<std::string> args;
    std::string top;                     // the description, with its text
    std::string text;
    int poll;                            // the safe point that meets the signal
    // what the run wrote before the abort: only text of the expansion read
    // so far, or nothing of it
    std::string allowed;
  };
  // The description's lines are read by poll 50; a poll comes every 16384
  // characters read after that, so poll 200 falls well inside the words.
  const std::string doubling = fixture("macro-doubling.dsc");
  const abort_case cases[] = {
      {"hostile-2.1", {"-E", "macro-doubling.dsc"}, "macro-doubling.dsc", doubling, 200, "x \n"},
      {"hostile-2.2", {"macro-doubling.dsc", "m.out"}, "macro-doubling.dsc", doubling, 200, ""},
      {"hostile-2.3", {"-E", "t.dsc"}, "t.dsc", long_call, 20, "\n"},
  };
  for (const abort_case &c : cases) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.id) + " signal " + std::to_string(sig));
      e2e::scratch_dir dir;
      e2e::write_file(dir.at(c.top), c.text);
      e2e::write_file(dir.at("m.out"), fixture("m.out"));
      std::vector<std::string> inputs = e2e::files_in(dir.path);
      e2e::run_spec spec;
      spec.args = c.args;
      spec.env = {quiet, "TMPDIR=" + dir.path,
                  "QAVEN_TEST_SIGNAL_AT_POLL=" + std::to_string(c.poll) + "," + std::to_string(sig)};
      spec.memory_limit = 3000000LL << 10;
      e2e::run_result r = e2e::run(spec, dir.path);
      aborted_run a = split_abort(r.out);
      EXPECT_TRUE(a.aborted) << r.out.substr(0, 300);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_EQ(r.err, "");
      if (c.args.front() == "-E") {          // the line mark, the empty lines of the directives
        const std::string head = "\n#line\t1\t\"" + c.top + "\"\n";
        ASSERT_EQ(a.before.compare(0, head.size(), head), 0) << a.before.substr(0, 300);
        a.before.erase(0, head.size());
      }
      EXPECT_EQ(a.before.find_first_not_of(c.allowed), std::string::npos) << a.before.substr(0, 300);
      EXPECT_EQ(e2e::files_in(dir.path), inputs);
    }
  }
  // Without a signal the long call gives its words in full.
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("t.dsc"), long_call);
  e2e::run_spec spec;
  spec.args = {"-E", "t.dsc"};
  spec.env = {quiet};
  e2e::run_result clean = e2e::run(spec, dir.path);
  EXPECT_EQ(std::count(clean.out.begin(), clean.out.end(), 'y'), 1 << 16);
  EXPECT_EQ(clean.exit_code, 0);
}

// A description read from standard input that waits for its next line:
// the signal leaves the read at once (hostile-2.4). The second "#error"
// shows the first one's message (a preprocessor message flushes what came
// before it); the run then reads on.
TEST(dsc_hostile, signal_leaves_a_read_of_standard_input) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    e2e::scratch_dir dir;
    e2e::run_spec spec;
    spec.args = {"-E", "-d-"};
    spec.env = {quiet};
    spec.input = "#error ready\n#error flushed\n";
    spec.keep_input_open = true;
    spec.wait_for = "ready";
    spec.send_signal = sig;
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_TRUE(split_abort(r.out).aborted) << r.out;
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "");
  }
}

std::string times(const std::string &text, int n) {
  std::string s;
  s.reserve(text.size() * n);
  for (int i = 0; i < n; i++) s += text;
  return s;
}

TEST(dsc_hostile, deep_nesting_ends_with_its_messages) {
  constexpr int N = 100000;
  const std::string E = "qaven E264 (0) t.dsc: ";
  const std::string too_deep = E + "conditional directives nested too deep";
  // 20 operators fit the "#if" evaluator; the 21st ends the condition (false),
  // and the rest of the line is text after the directive.
  const std::vector<std::string> if_stack_full = {E + "cannot hold that many operators", E + "missing operand",
                                                  "qaven W139 (2) t.dsc: unexpected text after control"};
  struct nest_case {
    const char *id;
    std::string text;
    std::vector<std::string> want;       // message lines
  };
  const nest_case cases[] = {
      // 49 levels nest; the 50th and all inside it are refused and skipped, in balance
      {"hostile-3.1", "cpu { }\n" + times("#if 1\n", N) + "cpu { x }\n" + times("#endif\n", N), {too_deep}},
      {"hostile-3.2", "cpu { }\n" + times("#ifdef X\n#else\n", N) + "cpu { x }\n" + times("#endif\n", N),
       {too_deep}},
      {"hostile-3.3", "cpu { }\n" + times("#if 0\n#elif 1\n", N) + "cpu { x }\n" + times("#endif\n", N),
       {too_deep}},
      {"hostile-3.4", "#if " + std::string(N, '(') + "1" + std::string(N, ')') + "\ncpu { x }\n#endif\ncpu { }\n",
       if_stack_full},
      {"hostile-3.5", "#if " + times("!~-+", N / 4) + "1\ncpu { x }\n#endif\ncpu { }\n", if_stack_full},
      // the parser's stack holds 500 entries: an expression nested deeper stops the parse
      {"hostile-3.6", "cpu {\namode a { mau " + std::string(N, '(') + "8" + std::string(N, ')') + "; } }\n",
       {E + "Cannot synchronize any more line 2"}},
      {"hostile-3.7", "cpu {\namode a { mau " + times("!~-", N / 3) + "8; } }\n",
       {E + "Cannot synchronize any more line 2"}},
      // a "{" among the items is an error; recovery passes over the others up
      // to the first "}", and the next "}" at the top stops the parse
      {"hostile-3.8", "cpu " + times("{ ", N) + "\n" + times("} ", N) + "\n",
       {E + "Illegal character '{' at line 1", E + "Cannot synchronize any more line 2"}},
      // an argument of nested parentheses is one argument; the expansion is
      // text that no part begins with
      {"hostile-3.9", "#define F(x) x\n\nF(" + std::string(N, '(') + std::string(N, ')') + ")\n",
       {E + "Cannot synchronize any more line 3"}},
      // 64 calls nest; the rest stay text: the name F, then "(" ends the parse
      {"hostile-3.10", "#define F(x) x\n\n" + times("F(", N) + "1" + std::string(N, ')') + "\n",
       {E + "macro calls nested too deep", E + "Cannot synchronize any more line 3"}},
  };
  for (const nest_case &c : cases) {
    e2e::scratch_dir dir;
    e2e::write_file(dir.at("t.dsc"), c.text);
    e2e::run_spec spec;
    spec.args = {"-dt.dsc"};
    spec.env = {quiet};
    spec.memory_limit = 3000000LL << 10;
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(e2e::message_lines(r.out), c.want) << c.id;
    EXPECT_EQ(r.err, "") << c.id;
    EXPECT_EQ(r.exit_code, 1) << c.id;
  }
}

// Overlay groups nest in the grammar: each is refused with its message
// until the parser's stack is full, 3 entries a level, and the parse stops.
TEST(dsc_hostile, nested_groups_stop_at_the_parser_stack) {  // hostile-3.11
  constexpr int N = 100000;
  std::string text = "software { layout { space s { block b { cluster c {\n" + times("overlay { ", N) +
                     "section x; " + times("} ", N) + "} } } } }\n";
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("t.dsc"), text);
  e2e::run_spec spec;
  spec.args = {"-dt.dsc"};
  spec.env = {quiet};
  spec.memory_limit = 3000000LL << 10;
  e2e::run_result r = e2e::run(spec, dir.path);
  std::vector<std::string> lines = e2e::message_lines(r.out);
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 500u / 3);
  for (const std::string &line : lines) EXPECT_EQ(line, "qaven E264 (0) t.dsc: No support for overlay keyword (line 2)");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
