// Hostile descriptions through the built program:
//   hostile-1.*: expansions that each give a little but together grow without
//                end stop at the load's bound (code 217), in bounded memory
//   hostile-2.*: a signal during preprocessing, a long expansion and the
//                parse is acted on there: newline, V003, exit 2, no files left
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "driver/e2e_harness.h"

namespace {

const std::string quiet = "COPYRIGHT=KORVANE";

std::string fixture(const std::string &name) {
  return e2e::read_file(std::string(QAVEN_FIXTURES) + "/hostile/" + name);
}

std::set<std::string> files_in(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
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
      std::set<std::string> inputs = files_in(dir.path);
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
      EXPECT_EQ(files_in(dir.path), inputs);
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

}  // namespace
