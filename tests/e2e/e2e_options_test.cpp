// Options, file words and exit codes through the real binary.
//   options-1.*: option letters, joined words, illegal letters, target options
//   options-2.*: file words and their classification
//   options-3.*: warning level, suppression and the exit code with -WAE
//   options-4.*: invocation files read by the option reader
//   options-5.*: the error file of -err
#include <gtest/gtest.h>

#include "e2e/harness.h"

using e2e::line74;

namespace {

const std::string quiet = "COPYRIGHT=KORVANE";

// A run that gets past its options loads the description: each directory
// holds a sound default description, so a run without object modules ends
// with W113.
const std::string no_objects = line74("qaven W113 (1): No .out files found to locate");

// The object modules named in these runs do not exist: pass 1 stops at the
// first one.
std::string not_there(const std::string &file) {
  return line74("qaven F401 (0) " + file + ": Cannot open " + file);
}

void describe(const e2e::scratch_dir &dir) { e2e::write_file(dir.at("tri.dsc"), "software { }\n"); }

std::string w122(const std::string &text) {
  return line74("qaven W122 (2): Illegal option: " + text + " (-H or -? for help)");
}

std::string verbose_tail(const std::string &format, int level) {
  return line74("qaven V001 (1): Output format: " + format) +
         line74("qaven V004 (1): Warning level " + std::to_string(level));
}

struct io_case {
  const char *id;
  std::vector<std::string> args;
  std::string out;
  int exit_code;
};

void expect_runs(const io_case *cases, size_t n, const e2e::scratch_dir &dir) {
  for (size_t i = 0; i < n; i++) {
    const io_case &c = cases[i];
    e2e::run_spec spec;
    spec.args = c.args;
    spec.env = {quiet};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(r.out, c.out) << c.id;
    EXPECT_EQ(r.err, "") << c.id;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.id;
  }
}

TEST(E2eOptions, OptionWords) {
  const io_case cases[] = {
      {"options-1.1 every plain letter", {"-MNcpstyv"}, verbose_tail("IEEE 695", 8) + no_objects, 0},
      {"options-1.2 illegal letters go on with the next", {"-xv"},
       w122("xv") + verbose_tail("IEEE 695", 8) + no_objects, 0},
      {"options-1.3 format selected", {"-v", "-f2"}, verbose_tail("Motorola S records", 8) + no_objects, 0},
      {"options-1.4 every format column", {"-f4", "-t"}, verbose_tail("ELF/DWARF", 8) + no_objects, 0},
      {"options-1.5 column 0", {"-f0", "-t"}, verbose_tail("QUOB 695", 8) + no_objects, 0},
      {"options-1.6 second -f2 names an invocation file", {"-f2", "-f2"},
       line74("qaven E207 (0): Cannot open 2") + no_objects, 1},
      {"options-1.7 -f12 names an invocation file", {"-f12"},
       line74("qaven E207 (0): Cannot open 12") + no_objects, 1},
      {"options-1.8 -o twice", {"-o", "x.abs", "-oy.abs"},
       line74("qaven W111 (6): Two -o options, output name will be x.abs") + no_objects, 0},
      {"options-1.9 -Mo joins the next word", {"-Mo", "x.abs", "-oy.abs"},
       line74("qaven W111 (6): Two -o options, output name will be x.abs") + no_objects, 0},
      {"options-1.10 -b takes its argument along", {"-b", "tmpl.x"}, w122("btmpl.x") + no_objects, 0},
      {"options-1.11 -D takes its argument along", {"-Dfoo"}, w122("Dfoo") + no_objects, 0},
      {"options-1.12 -r", {"-r"}, w122("r") + no_objects, 0},
      // -d as the last word names a description without a name: the default is not looked for
      {"options-1.14 -d without a name", {"-d"}, line74("qaven F401 (0): Cannot open description file "), 2},
      {"options-1.15 target options are taken", {"-WAE", "-map_to_qd"}, no_objects, 1},
      {"options-1.16 -g twice", {"-ga.out", "-gb.out"},
       line74("qaven W102 (3): Only one -g switch allowed, ignored -g before b.out") + not_there("a.out"), 2},
      {"options-1.17 -s before -g<file>", {"-s", "-gb.out"},
       line74("qaven W102 (3): Only one -g switch allowed, ignored -g before b.out") + not_there("b.out"), 2},
      {"options-1.18 -g<file> whose name has two dots", {"-ga.b.out", "-gc.out"},
       line74("qaven W102 (3): Only one -g switch allowed, ignored -g before c.out") + not_there("a.b.out"), 2},
      {"options-1.19 -g<file> without the object extension", {"-gprog.o"},
       line74("qaven F403 (0): Illegal filename (prog.o) detected "), 2},
      {"options-1.20 -em macro", {"-emX=1", "-emY", "-t"}, verbose_tail("IEEE 695", 8) + no_objects, 0},
  };
  e2e::scratch_dir dir;
  describe(dir);
  expect_runs(cases, std::size(cases), dir);
}

TEST(E2eOptions, FileWords) {
  const io_case cases[] = {
      {"options-2.1 object and description", {"PROG.OUT", "a.out", "Tri.DSC"}, not_there("prog.out"), 2},
      {"options-2.2 unknown extension", {"prog.o"},
       line74("qaven F403 (0): Illegal filename (prog.o) detected "), 2},
      {"options-2.3 no extension", {"Prog"},
       line74("qaven F403 (0): Illegal filename (prog) detected "), 2},
      {"options-2.4 a dot in a directory only", {"dir.out/prog"},
       line74("qaven F403 (0): Illegal filename (dir.out/prog) detected "), 2},
      {"options-2.5 two descriptions", {"a.dsc", "b.dsc"},
       line74("qaven F410 (0): Only one description file allowed"), 2},
      {"options-2.6 -d and a description word", {"-da.dsc", "b.dsc"},
       line74("qaven F410 (0): Only one description file allowed"), 2},
      {"options-2.7 fatal stops the reading", {"prog", "-x"},
       line74("qaven F403 (0): Illegal filename (prog) detected "), 2},
  };
  e2e::scratch_dir dir;
  describe(dir);
  expect_runs(cases, std::size(cases), dir);
}

TEST(E2eOptions, WarningLevelSuppressionAndExitCodes) {
  const io_case cases[] = {
      {"options-3.1 a later lower level does not count", {"-v", "-w5", "-w3"},
       verbose_tail("IEEE 695", 5) + no_objects, 0},
      {"options-3.2 negative level", {"-v", "-w-1"}, w122("w-1") + verbose_tail("IEEE 695", 8) + no_objects, 0},
      {"options-3.3 level from the next word", {"-t", "-w", "3"}, verbose_tail("IEEE 695", 3) + no_objects, 0},
      {"options-3.4 an E row is no warning", {"-w200"}, w122("w200") + no_objects, 0},
      {"options-3.5 no row of that number", {"-w999"}, w122("w999") + no_objects, 0},
      {"options-3.6 no number", {"-wae"}, w122("wae") + no_objects, 0},
      {"options-3.7 a warning exits 1 with -WAE", {"-WAE", "-x"}, w122("x") + no_objects, 1},
      {"options-3.8 a suppressed warning is not counted", {"-WAE", "-w122", "-w113", "-x"}, "", 0},
      {"options-3.9 a warning above the level is not counted", {"-WAE", "-w1", "-w113", "-x"}, "", 0},
      {"options-3.10 an error exits 1", {"-f12", "-x"},
       line74("qaven E207 (0): Cannot open 12") + w122("x") + no_objects, 1},
  };
  e2e::scratch_dir dir;
  describe(dir);
  expect_runs(cases, std::size(cases), dir);
}

TEST(E2eOptions, InvocationFiles) {
  e2e::scratch_dir dir;
  e2e::write_file(dir.at("12"), "-v\n");
  e2e::write_file(dir.at("13"), "  -x\r\n-fmore\n");
  e2e::write_file(dir.at("more"), "-o\nin.abs\n");
  e2e::write_file(dir.at("14"), "-f-\n");
  e2e::write_file(dir.at("15"), "-o\n");
  e2e::write_file(dir.at("inv_self"), e2e::read_file(QAVEN_FIXTURES "/options/inv_self"));
  const io_case cases[] = {
      // The closing steps run at the end of the file's words and again at the end.
      {"options-4.1 closing steps after the file", {"-f12"},
       verbose_tail("IEEE 695", 8) + verbose_tail("IEEE 695", 8) + no_objects, 0},
      // The closing steps of "more" set the default output name, so the
      // later -o is the second one.
      {"options-4.2 nested files and a later -o", {"-f13", "-ox.abs"},
       w122("x") +
           line74("qaven W111 (6): Two -o options, output name will be in.abs") + no_objects,
       0},
      // -o as the file's last word sets an empty name, which the file's
      // closing steps keep.
      {"options-4.6 -o as a file's last word", {"-f15", "-ox.abs"},
       line74("qaven W111 (6): Two -o options, output name will be ") + no_objects, 0},
      // A file naming itself: 25 files open at once, the 26th is fatal.
      {"options-4.4 a file naming itself", {"-vfinv_self"},
       line74("qaven F423 (0): Maximum nesting of invocation files reached"), 2},
      // A read error: as a file that cannot be opened, none of its words count.
      {"options-4.5 a file that cannot be read", {"-vf/proc/self/mem"},
       line74("qaven E207 (0): Cannot open /proc/self/mem") + verbose_tail("IEEE 695", 8) + no_objects, 1},
  };
  describe(dir);
  expect_runs(cases, std::size(cases), dir);

  e2e::run_spec spec;
  spec.args = {"-f14"};
  spec.env = {quiet};
  spec.input = "-x\r\n -v";
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(r.out, "Enter command line options:          \n" + w122("x") +
                       verbose_tail("IEEE 695", 8) + verbose_tail("IEEE 695", 8) +
                       verbose_tail("IEEE 695", 8) + no_objects)
      << "options-4.3 words from standard input";
  EXPECT_EQ(r.exit_code, 0);
}

TEST(E2eOptions, ErrorFile) {
  struct err_case {
    const char *id;
    std::vector<std::string> args;
    std::string file;       // the error file
    std::string contents;   // empty: the file must not be left
    std::string out;
    int exit_code;
  };
  e2e::scratch_dir dir;
  describe(dir);
  mkdir(dir.at("out").c_str(), 0755);
  mkdir(dir.at("sub.d").c_str(), 0755);
  const std::string verbose = verbose_tail("IEEE 695", 8) + no_objects;
  // Messages of the option reading come before the error file is opened.
  const err_case cases[] = {
      {"options-5.1 messages go to a.elc", {"-err", "-v"}, "a.elc", verbose, "", 0},
      {"options-5.2 an empty error file is removed", {"-err", "-x", "-w113"}, "a.elc", "", w122("x"), 0},
      {"options-5.3 named after the output", {"-ox.abs", "-err", "-v"}, "x.elc", verbose, "", 0},
      {"options-5.4 the extension of the base name", {"-osub.d/prog", "-err", "-v"},
       "sub.d/prog.elc", verbose, "", 0},
      {"options-5.5 a path without extension", {"-oout/prog", "-err", "-v", "-WAE", "-x"},
       "out/prog.elc", verbose, w122("x"), 1},
      {"options-5.6 cannot be created", {"-onodir/p.abs", "-err", "-x"}, "nodir/p.elc", "",
       w122("x") + line74("qaven W139 (2): Cannot create error file nodir/p.elc") + no_objects, 0},
  };
  for (const err_case &c : cases) {
    e2e::run_spec spec;
    spec.args = c.args;
    spec.env = {quiet};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(r.out, c.out) << c.id;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.id;
    std::string path = dir.at(c.file);
    if (c.contents.empty()) {
      EXPECT_FALSE(e2e::file_exists(path)) << c.id;
    } else {
      EXPECT_EQ(e2e::read_file(path), c.contents) << c.id;
    }
    unlink(path.c_str());
  }
}

TEST(E2eOptions, ErrorFileOpenedOnceAcrossInvocationFiles) {
  e2e::scratch_dir dir;
  describe(dir);
  e2e::write_file(dir.at("12"), "-x\n");
  e2e::write_file(dir.at("13"), "-y\n");
  e2e::run_spec spec;
  spec.args = {"-err", "-f12", "-z", "-f13", "-q"};
  spec.env = {quiet};
  e2e::run_result r = e2e::run(spec, dir.path);
  EXPECT_EQ(r.out, w122("x"));
  EXPECT_EQ(e2e::read_file(dir.at("a.elc")), w122("z") + w122("q") + no_objects);
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
