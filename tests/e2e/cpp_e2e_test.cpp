// Test plan:
//   cpp_e2e-1.*: qaven -E through the built program: output, messages, exit codes
//   cpp_e2e-2.*: inputs that once crashed or never ended (tests/fixtures/cpp)
#include <gtest/gtest.h>

#include <functional>

#include "e2e/harness.h"
#include "fixtures/boards.h"

namespace {

struct e2e_case {
  const char *id;
  std::vector<std::pair<std::string, std::string>> files;  // written into the run's directory
  std::vector<std::string> args;
  std::string want_out;                  // standard output: text and message lines
  int want_exit;
};

const std::string HEAD = "\n#line\t1\t\"t.dsc\"\n";

std::string msg(const std::string &text) { return e2e::line74(text); }  // with its newline

const e2e_case e2e_cases[] = {
    {"cpp_e2e-1.1", {{"t.dsc", "#define N 4\nsize N\n"}}, {"-E", "t.dsc"}, HEAD + "\nsize 4\n\n\n", 0},
    {"cpp_e2e-1.2", {{"t.dsc", "#define N 4\nsize N\n"}}, {"-E", "-dt.dsc"}, HEAD + "\nsize 4\n\n\n", 0},
    {"cpp_e2e-1.3", {{"T.DSC", "x\n"}, {"t.dsc", "lower\n"}}, {"-E", "T.DSC"}, HEAD + "lower\n\n\n", 0},
    // Only the name as given exists: it is opened under that name.
    {"cpp_e2e-1.11", {{"T.DSC", "upper\n"}}, {"-E", "T.DSC"}, "\n#line\t1\t\"T.DSC\"\nupper\n\n\n", 0},
    {"cpp_e2e-1.4", {{"t.dsc", "FOO BAR\n"}}, {"-E", "-emFOO=3", "-emBAR", "t.dsc"},
     HEAD + "3 1\n\n\n", 0},
    {"cpp_e2e-1.5", {{"t.dsc", "a\n#error boom\nb\n"}}, {"-E", "t.dsc"},
     HEAD + "a\n" + msg("qaven E264 (0) t.dsc: #error boom") + "\nb\n\n\n", 1},
    {"cpp_e2e-1.6", {{"t.dsc", "#if 1\n#endif x\n"}}, {"-E", "t.dsc"},
     HEAD + "\n" + msg("qaven W139 (2) t.dsc: unexpected text after control") + "\n\n\n", 0},
    {"cpp_e2e-1.7", {}, {"-E"}, msg("qaven F401 (0): Cannot open default description file tri"), 2},
    {"cpp_e2e-1.8", {}, {"-E", "gone.dsc"}, msg("qaven F401 (0): Cannot open description file gone.dsc"), 2},
    {"cpp_e2e-1.9", {{"t.dsc", "a\n#include \"nope.dsc\"\nb\n"}}, {"-E", "t.dsc"},
     HEAD + "a\n" + msg("qaven F401 (0): Cannot open description file nope.dsc"), 2},
    {"cpp_e2e-1.10", {{"tri.dsc", "default\n"}}, {"-E"}, "\n#line\t1\t\"tri.dsc\"\ndefault\n\n\n", 0},
    // A read error is reported as a file that cannot be opened.
    {"cpp_e2e-1.12", {}, {"-E", "-d/proc/self/mem"},
     "\n#line\t1\t\"mem\"\n" + msg("qaven F401 (0): Cannot open description file /proc/self/mem"), 2},
};

TEST(cpp_e2e, preprocess_only) {
  for (const e2e_case &c : e2e_cases) {
    e2e::scratch_dir dir;
    for (const auto &f : c.files) e2e::write_file(dir.at(f.first), f.second);
    e2e::run_spec spec;
    spec.args = c.args;
    spec.env = {"COPYRIGHT=KORVANE", "PATH=/usr/bin:/bin"};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(r.out, c.want_out) << c.id;
    EXPECT_EQ(r.err, "") << c.id;
    EXPECT_EQ(r.exit_code, c.want_exit) << c.id;
  }
}

TEST(cpp_e2e, standard_input) {
  e2e::scratch_dir dir;
  e2e::run_spec spec;
  spec.args = {"-E", "-d-"};
  spec.env = {"COPYRIGHT=KORVANE"};
  spec.input = "#define X y\nX\n";
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(r.out, "\n#line\t1\t\"<stdin>\"\n\ny\n\n\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Every message line of a -E output, in order; a message may follow text
// that has no newline yet.
std::vector<std::string> message_lines(const std::string &out) {
  std::vector<std::string> lines;
  for (size_t at = out.find("qaven "); at != std::string::npos; at = out.find("qaven ", at)) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size() - 1;
    lines.push_back(out.substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

// The messages of a file that includes itself twice: its inclusions form a
// binary tree; a file at depth 50 cannot push a child (file stack overflow),
// and the 1001st inclusion ends them all, once. overflows_out, when given,
// receives the number of refused pushes.
std::vector<std::string> fanout_messages(const std::string &file, int *overflows_out = nullptr) {
  int inclusions = 0, overflows = 0;
  std::function<void(int)> visit = [&](int depth) {
    for (int i = 0; i < 2; i++) {
      if (++inclusions > 1000) return;
      if (depth == 50)
        overflows++;
      else
        visit(depth + 1);
    }
  };
  visit(1);
  std::vector<std::string> msgs;
  for (int i = 1; i <= overflows; i++) {
    msgs.push_back(msg("qaven E264 (0) " + file + ": file stack overflow"));
    if (i == 41) msgs.push_back(msg("qaven E264 (0) " + file + ": sorry, more than 40 errors"));
  }
  msgs.push_back(msg("qaven E264 (0) " + file + ": sorry, more than 1000 files included"));
  if (overflows_out) *overflows_out = overflows;
  return msgs;
}

// line-jump-in-call.dsc includes itself 50 deep (copy 50 cannot push a
// 51st: file stack overflow); each copy then sets its next line to 10G (2^31)
// and calls R00, whose "(" takes the rest of its copy and the next outer
// copy's "#line" as its argument up to that copy's ")". The outer copies'
// numbering stays small while the output's ran on from 2^31: from copy 48 on
// the gap looks ahead by almost 2^31 lines, and only the 4 lines read since
// the last line of text (L2 to L5 of that copy) become blank lines. The
// call in copy 1 meets the end of input.
std::string line_jump_output() {
  const std::string mark = "#line\t1\t\"t.dsc\"\n";
  std::string out = "\n";
  for (int copy = 1; copy < 50; copy++) out += mark + "\n";   // the mark, the "#include" line
  out += mark + msg("qaven E264 (0) t.dsc: file stack overflow");
  out += "\n\n)\n";                          // copy 50: "#include", "#line", ")"
  out += "\n\n\n\n";                          // its "#define" and call, copy 49's "#define" and call
  for (int copy = 48; copy >= 1; copy--) out += std::string(copy > 1 ? 6 : 5, '\n');
  return out + msg("qaven E264 (0) t.dsc: argument mismatch for macro \"R00\"");
}

const std::string line_jump_out = line_jump_output();

struct fault_case {
  const char *id;
  const char *fixture;                   // in tests/fixtures/cpp
  std::vector<std::string> want_msgs;    // message lines
  int want_exit;
  const char *want_out = nullptr;        // the whole output when given
  const char *run_as = "t.dsc";          // the name it is run under
};

const fault_case fault_cases[] = {
    // A macro removed or redefined while its expansion is still being read.
    {"cpp_e2e-2.1", "undef-during-call.dsc", {msg("qaven E264 (0) t.dsc: argument mismatch for macro \"S0\"")}, 1},
    {"cpp_e2e-2.2", "redefine-during-call.dsc",
     {msg("qaven E264 (0) t.dsc: argument mismatch for macro \"R00\""),
      msg("qaven W139 (2) t.dsc: illegal redefinition of macro \"R00\"")}, 1},
    // The 50th file includes itself, then "#line" renames it: two refused frames.
    {"cpp_e2e-2.3", "self-include-line.dsc",
     {msg("qaven E264 (0) t.dsc: file stack overflow"), msg("qaven E264 (0) t.dsc: file stack overflow")}, 1},
    {"cpp_e2e-2.4", "rescan-stack-overflow.dsc", {msg("qaven E264 (0) t.dsc: argument mismatch for macro \"S0\"")}, 1},
    // Calls cut by the end of input: each macro expands once, then stays text.
    {"cpp_e2e-2.5", "endless-expansion.dsc",
     {msg("qaven E264 (0) t.dsc: argument mismatch for macro \"S0\""),
      msg("qaven E264 (0) t.dsc: argument mismatch for macro \"S00\"")}, 1,
     "\n#line\t1\t\"t.dsc\"\n\n\n"
     "qaven E264 (0) t.dsc: argument mismatch for macro \"S0\"                    \n"
     "qaven E264 (0) t.dsc: argument mismatch for macro \"S00\"                   \nS0("},
    {"cpp_e2e-2.6", "endless-expansion-2.dsc",
     {msg("qaven E264 (0) t.dsc: argument mismatch for macro \"R00\""),
      msg("qaven E264 (0) t.dsc: argument mismatch for macro \"T00\"")}, 1},
    // Line numbers of 2^31 and beyond.
    {"cpp_e2e-2.7", "line-overflow.dsc", {}, 0, "\n#line\t1\t\"t.dsc\"\n\nx\n\nx\n\nx\n\n\n"},
    // 3000 nested calls: the 65th and all inside it stay text.
    {"cpp_e2e-2.8", "nested-calls.dsc", {msg("qaven E264 (0) t.dsc: macro calls nested too deep")}, 1},
    {"cpp_e2e-2.9", "include-fanout.dsc", fanout_messages("include_fanout.dsc"), 1, nullptr,
     "include_fanout.dsc"},
    // Once 2 GB of blank lines, padding the output up to a line number that a
    // "#line" read inside a call's arguments had moved.
    {"cpp_e2e-2.10", "line-jump-in-call.dsc",
     {msg("qaven E264 (0) t.dsc: file stack overflow"),
      msg("qaven E264 (0) t.dsc: argument mismatch for macro \"R00\"")}, 1, line_jump_out.c_str()},
};

TEST(cpp_e2e, regression_inputs) {
  for (const fault_case &c : fault_cases) {
    e2e::scratch_dir dir;
    e2e::write_file(dir.at(c.run_as), boards::fixture(std::string("cpp/") + c.fixture));
    e2e::run_spec spec;
    spec.args = {"-E", c.run_as};
    spec.env = {"COPYRIGHT=KORVANE", "PATH=/usr/bin:/bin"};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(message_lines(r.out), c.want_msgs) << c.id;
    if (c.want_out) {
      EXPECT_EQ(r.out, c.want_out) << c.id;
    }
    EXPECT_EQ(r.err, "") << c.id;
    EXPECT_EQ(r.exit_code, c.want_exit) << c.id;
  }
}

// Every copy of a self-including file holds a call nested 60 deep: each
// file that is read (the first and every pushed one) gives one "x", however
// many copies came before it.
TEST(cpp_e2e, nested_calls_in_every_included_copy) {
  const std::string name = "nested.dsc";
  e2e::scratch_dir dir;
  e2e::write_file(dir.at(name), boards::fixture("cpp/include-fanout-nested.dsc"));
  e2e::run_spec spec;
  spec.args = {"-E", name};
  spec.env = {"COPYRIGHT=KORVANE", "PATH=/usr/bin:/bin"};
  e2e::run_result r = e2e::run(spec, dir.path);
  int overflows = 0;
  EXPECT_EQ(message_lines(r.out), fanout_messages(name, &overflows));
  size_t expanded = 0;
  for (size_t at = r.out.find("\nx\n"); at != std::string::npos; at = r.out.find("\nx\n", at + 2)) expanded++;
  EXPECT_EQ(expanded, static_cast<size_t>(1 + 1000 - overflows));
  EXPECT_EQ(r.exit_code, 1);
}

} // namespace
