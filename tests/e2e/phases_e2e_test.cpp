// The phases of a run through the binary: binding the input files, the map
// file, the output spaces, both passes over the modules, and where the run
// stops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "e2e/e2e_run.h"
#include "fixtures/boards.h"

using e2e::line74;
using e2e::strings;

namespace {

const std::string layout =
    "  layout { space lin { block ram { cluster c { amode far { section selection = w; } } } } }\n";

mw_module data_module(const std::string &name) {
  return e2e::module_of({{.name = "data", .letters = "W", .size = 0x20}}, name);
}

// A directory holding t.dsc and the modules m1.out and m2.out.
struct phases_run : e2e::e2e_run {
  explicit phases_run(const std::string &software = layout) {
    write("t.dsc", boards::one_chip(software));
    write_module("m1.out", data_module("m1.out"));
    write_module("m2.out", data_module("m2.out"));
  }
};

struct phase_case {
  const char *what;
  strings args;
  strings messages;
  int exit_code;
};

TEST(phases, messages_and_exit_codes) {
  const phase_case cases[] = {
      {"two modules", {"-d", "t.dsc", "m1.out", "m2.out"}, {}, 0},
      {"an input named like the output",
       {"-d", "t.dsc", "m1.out", "-o", "m1.out"},
       {"qaven F422 (0) m1.out: Input file m1.out same as output file"},
       2},
      {"an unknown space, a known one twice",
       {"-d", "t.dsc", "-Sfoo", "-Slin", "-Slin", "m1.out"},
       {"qaven W141 (2): Unknown space <foo> in -S option"},
       0},
      {"a map file that cannot be made, an output that cannot be opened",
       {"-d", "t.dsc", "-M", "-o", "nodir/a.abs", "m1.out"},
       {"qaven W101 (2): Cannot create map file nodir/a.map, turned off -M option",
        "qaven F401 (0) m1.out: Cannot open nodir/a.abs"},
       2},
      {"an input that is not there",
       {"-d", "t.dsc", "m1.out", "gone.out", "m2.out"},
       {"qaven F401 (0) gone.out: Cannot open gone.out"},
       2},
      {"no object module", {"-d", "t.dsc"}, {"qaven W113 (1): No .out files found to locate"}, 0},
      {"no object module, warnings as errors",
       {"-WAE", "-d", "t.dsc"},
       {"qaven W113 (1): No .out files found to locate"},
       1},
  };
  for (const phase_case &c : cases) {
    SCOPED_TRACE(c.what);
    phases_run r;
    r.run(c.args);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
  }
}

TEST(phases, passes_name_each_module_under_verbose) {
  phases_run r;
  r.run({"-v", "-d", "t.dsc", "m1.out", "m2.out"});
  // The writer's temporary file is named at exit, after the passes.
  const std::string passes = line74("qaven V001 (1): Output format: IEEE 695") +
                              line74("qaven V004 (1): Warning level 8") +
                              line74("qaven V002 (1): Starting pass 1") +
                              line74("qaven V000 (1): File currently in progress:") +
                              "            m1.out\n"
                              "            m2.out\n" +
                              line74("qaven V002 (1): Starting pass 2") +
                              line74("qaven V000 (1): File currently in progress:") +
                              "            m1.out\n"
                              "            m2.out\n";
  EXPECT_EQ(r.result.out.substr(0, passes.size()), passes);
  EXPECT_EQ(r.result.exit_code, 0);
  // The output file is opened in pass 1 (the writers add nothing yet).
  EXPECT_TRUE(e2e::file_exists(r.dir.at("a.abs")));
}

TEST(phases, load_module_without_file_is_named) {
  // The binding loop leaves the last file current, so it names the prefix.
  phases_run r("  load_mod m1 process = 1;\n  load_mod zz process = 1;\n" + layout);
  r.run({"-d", "t.dsc", "m1.out"});
  EXPECT_EQ(r.messages, strings{"qaven W140 (3) m1.out: File zz not found as a parameter"});
  EXPECT_EQ(r.result.exit_code, 0);
}

TEST(phases, input_reached_by_output_name_is_kept) {
  // The output name reaches an input through a link, or through the name
  // as given when the input was written in upper case.
  {
    phases_run r;
    ASSERT_EQ(symlink("m1.out", r.dir.at("out.abs").c_str()), 0);
    std::string before = e2e::read_file(r.dir.at("m1.out"));
    r.run({"-d", "t.dsc", "m1.out", "-o", "out.abs"});
    EXPECT_EQ(r.messages, strings{"qaven F422 (0) m1.out: Input file m1.out same as output file"});
    EXPECT_EQ(r.result.exit_code, 2);
    EXPECT_EQ(e2e::read_file(r.dir.at("m1.out")), before);
  }
  {
    phases_run r;
    ASSERT_EQ(rename(r.dir.at("m1.out").c_str(), r.dir.at("M1.OUT").c_str()), 0);
    r.run({"-d", "t.dsc", "M1.OUT", "-o", "M1.OUT"});
    EXPECT_EQ(r.messages, strings{"qaven F422 (0) m1.out: Input file m1.out same as output file"});
    EXPECT_EQ(r.result.exit_code, 2);
  }
}

TEST(phases, upper_case_input_is_read_under_its_given_name) {
  phases_run r;
  ASSERT_EQ(rename(r.dir.at("m1.out").c_str(), r.dir.at("M1.OUT").c_str()), 0);
  r.run({"-v", "-d", "t.dsc", "M1.OUT"});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_NE(r.result.out.find("            m1.out\n"), std::string::npos);
}

TEST(phases, preprocess_only_reads_no_module_and_opens_no_map) {
  phases_run r;
  r.run({"-E", "-M", "-d", "t.dsc", "gone.out"});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_NE(r.result.out.find("amode far"), std::string::npos);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.map")));
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
}

TEST(phases, empty_output_name_stops_where_the_output_is_opened) {
  // -o as the last word: the output name is empty and no default takes its
  // place; the map is named from it, and the output cannot be opened.
  phases_run r;
  r.run({"-M", "-d", "t.dsc", "m1.out", "-o"});
  EXPECT_EQ(r.messages, strings{"qaven F401 (0) m1.out: Cannot open"});
  EXPECT_EQ(r.result.exit_code, 2);
  EXPECT_TRUE(e2e::file_exists(r.dir.at(".map")));
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.map")));
}

TEST(phases, a_thousand_modules_are_bound_read_and_located) {
  // Each module is a load module of its own with one 0x20-byte data section;
  // together they fill the chip (0x7D00 bytes at bus address 0x10000, seen
  // from mode far through space lin at 0xD0000000) exactly, so each address
  // of space lin from 0xD0000000 to 0xD0007CE0 in steps of 0x20 holds one.
  e2e::e2e_run r;
  r.write("t.dsc",
          "cpu {\n"
          "  amode far { attr Y0; map src = 0 size = 0x7d00 dst = 0xd0000000 space = lin; }\n"
          "  space lin { map src = 0xd0000000 size = 0x7d00 dst = 0x10000 bus = b; }\n"
          "}\n"
          "memory {\n"
          "  chips ram size = 0x7d00 attr = w;\n"
          "  bus b { mem addr = 0x10000 chips = ram; }\n"
          "}\n"
          "software {\n" + layout + "}\n");
  const int modules = 1000;
  strings args = {"-M", "-d", "t.dsc"};
  for (int k = 0; k < modules; k++) {
    std::string name = "m" + std::to_string(k) + ".out";
    r.write_module(name, data_module(name));
    args.push_back(name);
  }
  r.run(args);
  EXPECT_EQ(r.messages, strings{});
  ASSERT_EQ(r.result.exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(r.dir.at("a.abs")));
  // The load-module parts come in the order of the command line.
  std::istringstream map(e2e::read_file(r.dir.at("a.map")));
  std::string line;
  int next = 0;
  std::vector<bool> taken(modules, false);
  while (std::getline(map, line)) {
    if (line.rfind("Load module ", 0) != 0) continue;
    ASSERT_EQ(line, "Load module m" + std::to_string(next) + ".out:");
    std::getline(map, line);  // the titles
    std::getline(map, line);
    unsigned address = 0, size = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "data \t0x%x 0x%x", &address, &size), 2) << line;
    EXPECT_EQ(size, 0x20u) << line;
    unsigned slot = (address - 0xd0000000u) / 0x20;
    ASSERT_TRUE(address >= 0xd0000000u && address % 0x20 == 0 && slot < unsigned(modules)) << line;
    EXPECT_FALSE(taken[slot]) << line;
    taken[slot] = true;
    next++;
  }
  EXPECT_EQ(next, modules);
}

TEST(phases, map_file_is_made_beside_the_output) {
  phases_run r;
  r.run({"-M", "-d", "t.dsc", "-o", "out.sub.abs", "m1.out"});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(r.dir.at("out.sub.map")));
}

// With QAVEN_PHASE_TIMES set the run names its six phases on standard error,
// one line each in the run's order, and writes what it writes without it;
// without the variable standard error stays empty.
TEST(phases, phase_times_are_printed_only_when_asked) {
  const strings args = {"-M", "-f2", "-d", "t.dsc", "-o", "a.sre", "m1.out", "m2.out"};
  phases_run plain, timed;
  plain.run(args);
  timed.run(args, {"QAVEN_PHASE_TIMES=1"});
  EXPECT_EQ(plain.result.err, "");
  std::istringstream err(timed.result.err);
  const std::regex line("phase (.*): [0-9]+\\.[0-9]{3} s");
  strings names;
  std::smatch m;
  for (std::string text; std::getline(err, text);) {
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    names.push_back(m[1]);
  }
  EXPECT_EQ(names, (strings{"description load", "pass 1", "locating", "value assignment", "pass 2", "writing"}));
  EXPECT_EQ(timed.result.out, plain.result.out);
  EXPECT_EQ(timed.result.exit_code, 0);
  for (const char *file : {"a.sre", "a.map"})
    EXPECT_EQ(e2e::read_file(timed.dir.at(file)), e2e::read_file(plain.dir.at(file))) << file;
  // An empty value asks for nothing.
  phases_run empty;
  empty.run(args, {"QAVEN_PHASE_TIMES="});
  EXPECT_EQ(empty.result.err, "");
}

}  // namespace

namespace {

TEST(phases, module_without_unit_size_is_fatal) {
  // A run that read no unit size has nothing it could locate.
  phases_run r;
  std::vector<mw_rec> records = mw_records(data_module("m1.out"));
  records.erase(records.begin() + static_cast<long>(mw_find(records, MW_AD)));
  std::vector<u8> bytes = mw_write_records(records).bytes;
  r.write("m1.out", std::string(bytes.begin(), bytes.end()));
  r.run({"-d", "t.dsc", "m1.out"});
  EXPECT_EQ(r.messages, strings{"qaven F413 (0) m1.out: Illegal object"});
  EXPECT_EQ(r.result.exit_code, 2);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
}

}  // namespace
