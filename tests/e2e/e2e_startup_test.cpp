// Start-up through the real binary.
//   startup-1.*: banner, usage and version, with and without COPYRIGHT
//   startup-2.*: argument files and their errors
//   startup-3.*: the program name taken from the invocation path
//   startup-4.*: a write error on standard output
//   startup-5.*: the abort path on interrupt and termination
#include <gtest/gtest.h>

#include "driver/open_count.h"
#include "e2e/harness.h"

using e2e::banner;
using e2e::line74;

namespace {

// The exact text the binary prints for -H, -? or no arguments, compared byte for byte, so the
// trailing blanks after "external part" and "any order." are part of what is checked.
const char usage_text[] =
    "Usage:\n"
    "       qaven [option]... [file]...\n"
    "\n"
    "Summary of options:\n"
    "       -H or ?          display options\n"
    "       -M[n]            generate a locate map file (.map) with maximum width 'n' (n > 132)\n"
    "       -N               Generate external part \n"
    "       -V               display version information\n"
    "       -S<spc>          generate specific space\n"
    "       -c               don't generate ROM copy for re-initializing data memory\n"
    "       -d<file>         name of descriptor file, '-' means stdin\n"
    "       -e               clean up if erroneous result\n"
    "       -em<mac>[=<def>] define QOR preprocessor macro\n"
    "       -err             redirect errors to a file with extension .elc\n"
    "       -f<file>         name of invocation file, '-' means stdin\n"
    "       -f<n>            output format:\n"
    "                        0 - QUOB 695\n"
    "                        1 - IEEE 695  (Default)\n"
    "                        2 - Motorola S records\n"
    "                        3 - Intel hex\n"
    "                        4 - ELF/DWARF\n"
    "       -g               pass debuginfo to the output\n"
    "       -o<name>         name of the resulting absolute file\n"
    "       -p               make a proposal for a software part on stdout\n"
    "       -s               strip debuginfo from the input\n"
    "       -v               print filename when processed\n"
    "       -w<n>            suppress warning 'n', or messages above warning level 'n'\n"
    "\n"
    "       -WAE             treat all warnings as if an error has occured\n"
    "\n"
    "       file             any file with .out or .dsc extension\n"
    "\n"
    "       Options and files may appear in any order. \n";

const std::string quiet = "COPYRIGHT=KORVANE";

// A run that gets past its options loads the description: each directory
// holds a sound default description, so such a run ends with W113.
const std::string no_objects = line74("qaven W113 (1): No .out files found to locate");

// Must run before any case that expects no_objects, because such runs get past their options and
// load this description.
void describe(const e2e::scratch_dir &dir) { e2e::write_file(dir.at("tri.dsc"), "software { }\n"); }

struct io_case {
  const char *id;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string out, err;
  int exit_code;
};

// The run gets no variables other than c.env. It uses EXPECT rather than ASSERT and tags each
// failure with the case id, so one wrong case does not hide the rest of the table.
void expect_run(const io_case &c, const e2e::scratch_dir &dir) {
  e2e::run_spec spec;
  spec.args = c.args;
  spec.env = c.env;
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(r.out, c.out) << c.id;
  EXPECT_EQ(r.err, c.err) << c.id;
  EXPECT_EQ(r.exit_code, c.exit_code) << c.id;
}

TEST(E2eStartup, BannerUsageAndVersion) {
  const std::string usage = usage_text;
  const std::string illegal_x = line74("qaven W122 (2): Illegal option: x (-H or -? for help)");
  const io_case cases[] = {
      {"startup-1.1 no arguments", {}, {}, usage, banner(), 0},
      {"startup-1.2 no arguments, COPYRIGHT set", {}, {quiet}, usage, banner(), 0},
      {"startup-1.3 -?", {"-?"}, {quiet}, usage, banner(), 0},
      {"startup-1.4 -? after a wrong option", {"-x", "-?"}, {quiet}, usage, banner(), 0},
      {"startup-1.5 -H follows the COPYRIGHT rule", {"-H"}, {quiet}, usage, "", 0},
      {"startup-1.6 -H without COPYRIGHT", {"-H"}, {}, usage, banner(), 0},
      {"startup-1.7 -V alone", {"-V"}, {quiet}, "", banner(), 0},
      {"startup-1.8 -V wins over wrong words", {"-x", "prog", "-V"}, {quiet}, "", banner(), 0},
      {"startup-1.9 -vV prints the banner twice", {"-vV"}, {}, "", banner() + banner(), 0},
      {"startup-1.10 COPYRIGHT other than the brand", {"-x"}, {"COPYRIGHT=korvane"}, illegal_x + no_objects,
       banner(), 0},
      {"startup-1.11 COPYRIGHT is the brand", {"-x"}, {quiet}, illegal_x + no_objects, "", 0},
      {"startup-1.12 -H ends after earlier messages", {"-x", "-H"}, {quiet}, illegal_x + usage, "",
       0},
  };
  // One directory serves every case; it needs the description because startup-1.10 and
  // startup-1.11 reach W113.
  e2e::scratch_dir dir;
  describe(dir);
  for (const io_case &c : cases) expect_run(c, dir);
}

TEST(E2eStartup, ArgumentFiles) {
  e2e::scratch_dir dir;
  describe(dir);
  // "-V" is quoted in the file, and the expansion strips the quotes, so startup-2.1 sees -V.
  // warn's leading blanks and CRLF are dropped around -x, quote never closes its quote, and self
  // names itself.
  e2e::write_file(dir.at("args"), "-x\n\"-V\"\n");
  e2e::write_file(dir.at("warn"), "  -x\r\n");
  e2e::write_file(dir.at("quote"), "-v \"open");
  e2e::write_file(dir.at("self"), "-fself");
  e2e::write_file(dir.at("argf_double"), e2e::read_file(QAVEN_FIXTURES "/options/argf_double"));
  const std::string illegal_x = line74("qaven W122 (2): Illegal option: x (-H or -? for help)");
  // Errors of argument-file expansion come from qlb_argfile on standard error, with exit code 1
  // and nothing on standard output. In startup-2.5, -f9 is read as a file name here, not as the
  // output format.
  const io_case cases[] = {
      {"startup-2.1 -V from an argument file", {"-fargs"}, {quiet}, "", banner(), 0},
      {"startup-2.2 file name as the next word", {"-f", "warn"}, {quiet}, illegal_x + no_objects, "", 0},
      {"startup-2.3 -f as the last word", {"-v", "-f"}, {quiet}, "",
       "qlb_argfile: option -f used without file\n", 1},
      {"startup-2.4 missing file", {"-fnone"}, {quiet}, "",
       "qlb_argfile: error for file \"none\"\n", 1},
      {"startup-2.5 -f9 names an argument file", {"-f9"}, {quiet}, "",
       "qlb_argfile: error for file \"9\"\n", 1},
      {"startup-2.6 missing quote", {"-fquote"}, {quiet}, "",
       "qlb_argfile: missing terminating quote\n", 1},
      {"startup-2.7 a file naming itself", {"-fself"}, {quiet}, "",
       "qlb_argfile: maximum nesting of command files reached\n", 1},
      // Naming itself twice doubles the words each sweep, up to the bound of a vector.
      {"startup-2.8 a file naming itself twice", {"-fargf_double"}, {quiet}, "",
       "qlb_argfile: too many arguments\n", 1},
  };
  for (const io_case &c : cases) expect_run(c, dir);
}

// After sweep k the vector holds the program name and 2^k namings of the
// file, so the bound of 500,000 words is passed in sweep 19; each sweep
// opens the file once.
TEST(E2eStartup, FileNamingItselfTwiceIsOpenedOncePerSweep) {
  e2e::scratch_dir dir;
  describe(dir);
  e2e::write_file(dir.at("argf_double"), e2e::read_file(QAVEN_FIXTURES "/options/argf_double"));
  // Opens of argf_double are counted from here on; the ASSERT stops the test if the counter is not
  // active.
  open_count opens(dir.at("argf_double"));
  ASSERT_TRUE(opens.watching());
  expect_run({"startup-2.9 the file of the finding", {"-fargf_double"}, {quiet}, "",
              "qlb_argfile: too many arguments\n", 1},
             dir);
  // Each sweep opens the file once, so 19 sweeps give 19 opens. Opening it once per naming would
  // give 1 + 2 + ... + 2^18 = 524,287 instead.
  EXPECT_EQ(opens.opens(), 19) << "startup-2.9";
}

// -f- on the command line reads words from standard input after printing a prompt padded with
// blanks. Here that input is -x, which yields W122.
TEST(E2eStartup, ArgumentFileFromStandardInput) {
  e2e::scratch_dir dir;
  e2e::run_spec spec;
  spec.args = {"-f-"};
  spec.env = {quiet};
  spec.input = "-x\n";
  // Only the run needs the description, so writing it after the spec is filled is enough.
  describe(dir);
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(r.out, "Enter command line options:          \n" +
                       line74("qaven W122 (2): Illegal option: x (-H or -? for help)") + no_objects);
  EXPECT_EQ(r.exit_code, 0);
}

TEST(E2eStartup, ProgramNameFromInvocationPath) {
  struct name_case {
    const char *id, *argv0, *prefix;
  };
  const name_case cases[] = {
      {"startup-3.1", "./qaven", "qaven"},
      {"startup-3.2", "/opt/x.y/bin/QAVEN.EXE", "qaven"},
      {"startup-3.3", "tools\\Loc.exe", "loc"},
      {"startup-3.4", "c:qv", "qv"},
  };
  e2e::scratch_dir dir;
  describe(dir);
  for (const name_case &c : cases) {
    e2e::run_spec spec;
    spec.argv0 = c.argv0;
    spec.args = {"-x"};
    spec.env = {quiet};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(r.out, line74(std::string(c.prefix) + " W122 (2): Illegal option: x (-H or -? for help)") +
                         line74(std::string(c.prefix) + " W113 (1): No .out files found to locate"))
        << c.id;
  }
}

TEST(E2eStartup, WriteErrorOnStandardOutputIsFatal) {
  e2e::scratch_dir dir;
  const std::vector<std::string> runs[] = {{"-?"}, {"-x"}};
  for (const auto &args : runs) {
    e2e::run_spec spec;
    spec.args = args;
    spec.env = {quiet};
    // Every write to /dev/full fails, so both the usage run and the warning run exit with 2. Only
    // the word stdout is checked in standard error, not the full message.
    spec.stdout_path = "/dev/full";
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_NE(r.err.find("stdout"), std::string::npos) << args[0] << ": " << r.err;
  }
}

// An invocation file read by the option reader ("-f12" names the file "12"),
// which reads further words from standard input: the run waits there.
struct waiting_run {
  e2e::scratch_dir dir;
  e2e::run_spec spec;
  waiting_run() {
    e2e::write_file(dir.at("12"), "-f-\n");
    spec.args = {"-f12"};
    spec.env = {quiet};
    // The prompt marks the point where the run is reading standard input, so the test acts only
    // once the run has reached that read.
    spec.wait_for = "Enter command line options:";
    spec.keep_input_open = true;
  }
};

// Both signals must end the same way. An empty line follows the prompt, then V003, then exit code
// 2 with term_signal 0: the process exits through its abort path instead of being killed by the
// signal.
TEST(E2eStartup, SignalTakesTheAbortPath) {
  for (int sig : {SIGINT, SIGTERM}) {
    waiting_run w;
    w.spec.send_signal = sig;
    e2e::run_result r = e2e::run(w.spec, w.dir.path);
    EXPECT_EQ(r.out, "Enter command line options:          \n\n" +
                         line74("qaven V003 (0): Abort !"))
        << sig;
    EXPECT_EQ(r.err, "") << sig;  // a sanitizer's report would change the exit code
    EXPECT_EQ(r.exit_code, 2) << sig;
    EXPECT_EQ(r.term_signal, 0) << sig;
  }
}

// A SIGINT ignored from the start stays ignored, so the one sent has no effect. The run reads -x
// after the invocation file and ends with W113 and exit 0. It needs describe, unlike the abort
// test, because this run gets past its options.
TEST(E2eStartup, SignalIgnoredAtStartStaysIgnored) {
  waiting_run w;
  w.spec.ignore_signal = SIGINT;
  w.spec.send_signal = SIGINT;
  w.spec.args = {"-f12", "-x"};
  describe(w.dir);
  e2e::run_result r = e2e::run(w.spec, w.dir.path);
  EXPECT_EQ(r.out, "Enter command line options:          \n" +
                       line74("qaven W122 (2): Illegal option: x (-H or -? for help)") + no_objects);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
