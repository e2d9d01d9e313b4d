// The software-part proposal (-p) through the binary: the whole standard
// output of located runs (messages go to the error file of -err), also when
// the run then stops for errors, and a standard output that cannot be
// written.
#include <gtest/gtest.h>

#include <unistd.h>

#include "e2e/e2e_run.h"
#include "fixtures/boards.h"

using e2e::strings;

namespace {

const std::string layout =
    "  layout {\n"
    "    space lin {\n"
    "      block rom {\n"
    "        cluster code { amode far { section selection = x; copy; table; } }\n"
    "        cluster consts { attr R; amode far { section selection = r; } }\n"
    "        cluster spare;\n"
    "      }\n"
    "      block ram {\n"
    "        cluster data {\n"
    "          amode far { section selection = w; stack length = 0x100; heap; reserved label = area length = 0x40;\n"
    "                      reserved addr = 0x18000 length = 0x20; }\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "  }\n";

const std::string head = "// Suggested software part:\n\nsoftware {\n\n";

// Code, a name of 20 characters, initialised data with its ROM copy, a
// name of 26 characters, an empty and an absolute section; the labels ask
// for the stack, the heap, the copy table and the user area "area".
mw_module app_module() {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .size = 0x10},
                                {.name = "abcdefghijklmnopqrst", .letters = "RX", .size = 4},
                                {.name = "a_very_long_section_name_x", .letters = "W", .size = 8},
                                {.name = "nil", .letters = "W", .size = 0},
                                {.name = "init", .letters = "WI", .bytes = {1, 2, 3, 4, 5, 6}},
                                {.name = "abs_tab", .letters = "RA", .size = 8, .address = 0x400}},
                               "app.out");
  m.externals = {{.name = "_qd_bs"}, {.name = "_qd_bh"}, {.name = "_qd_cp"}, {.name = "_qd_u_area"}};
  return m;
}

// The module's sections are bound newest first, each label's section after
// the module's own, newest first as well; a ROM copy joins its cluster when
// its section is bound; the reserved area at an address is put first when
// locating starts.
TEST(ProposalE2e, EveryKindOfLineWithTheDescriptionsLoadModule) {
  e2e::e2e_run r;
  r.write("t.dsc", boards::rom_and_ram_of_64k("  load_mod app start = _main;\n" + layout));
  r.write_module("app.out", app_module());
  r.run({"-p", "-err", "-d", "t.dsc", "app.out"});
  EXPECT_EQ(r.result.out, head +
                              "\tload_mod app\tstart = _main;\n"
                              "\n\tlayout {\n"
                              "\t\tspace lin {\n"
                              "\t\t\tblock rom {\n"
                              "\t\t\t\tcluster code {\n"
                              "\t\t\t\t\tattribute r;\n"
                              "\t\t\t\t\tamode far {\n"
                              "\t\t\t\t\t\ttable;\n"
                              "\t\t\t\t\t\tcopy    init;                \t//Length: 0x6\n"
                              "\t\t\t\t\t\tsection abcdefghijklmnopqrst;\t//Length: 0x4\n"
                              "\t\t\t\t\t\tsection code;                \t//Length: 0x10\n"
                              "\t\t\t\t\t}\n"
                              "\t\t\t\t}\n"
                              "\t\t\t\tcluster consts {\n"
                              "\t\t\t\t\tattribute r;\n"
                              "\t\t\t\t\tamode far;\n"
                              "\t\t\t\t}\n"
                              "\t\t\t\tcluster spare;\n"
                              "\t\t\t}\n"
                              "\t\t\tblock ram {\n"
                              "\t\t\t\tcluster data {\n"
                              "\t\t\t\t\tattribute w;\n"
                              "\t\t\t\t\tamode far {\n"
                              "\t\t\t\t\t\treserved addr=0x18000 leng=0x20;\n"
                              "\t\t\t\t\t\treserved label=area length=0x40;\n"
                              "\t\t\t\t\t\theap;\n"
                              "\t\t\t\t\t\tstack length=0x100;\n"
                              "\t\t\t\t\t\tsection init;                \t//Length: 0x6\n"
                              "\t\t\t\t\t\tsection a_very_long_section_name_x;      \t//Length: 0x8\n"
                              "\t\t\t\t\t}\n"
                              "\t\t\t\t}\n"
                              "\t\t\t}\n"
                              "\t\t}\n"
                              "\t}\n}\n\n");
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(r.dir.at("a.abs")));
}

// A section that does not fit: the proposal is written all the same, with
// the section in it, and the run stops without an output file.
TEST(ProposalE2e, WrittenBeforeTheRunStopsForErrors) {
  e2e::e2e_run r;
  e2e::write_does_not_fit(r);
  r.run({"-p", "-err", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.result.out, head +
                              "\tload_mod\tstart = __START;\n"
                              "\n\tlayout {\n"
                              "\t\tspace lin {\n"
                              "\t\t\tblock ram {\n"
                              "\t\t\t\tcluster data {\n"
                              "\t\t\t\t\tattribute w;\n"
                              "\t\t\t\t\tamode far {\n"
                              "\t\t\t\t\t\tsection small;               \t//Length: 0x10\n"
                              "\t\t\t\t\t\tsection big;                 \t//Length: 0x20000\n"
                              "\t\t\t\t\t}\n"
                              "\t\t\t\t}\n"
                              "\t\t\t}\n"
                              "\t\t}\n"
                              "\t}\n}\n\n");
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
}

// Standard output on a full device: the lost proposal is a write error;
// without -p nothing goes there and the run succeeds.
TEST(ProposalE2e, StandardOutputThatCannotBeWritten) {
  struct full_case {
    strings args;
    bool write_error;
    int exit_code;
  };
  const full_case cases[] = {
      {{"-p", "-err", "-d", "t.dsc", "app.out"}, true, 2},
      {{"-err", "-d", "t.dsc", "app.out"}, false, 0},
  };
  for (const full_case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    e2e::e2e_run r;
    r.write("t.dsc", boards::rom_and_ram_of_64k(layout));
    r.write_module("app.out", app_module());
    ASSERT_EQ(symlink("/dev/full", r.dir.at("full").c_str()), 0);
    e2e::run_spec spec;
    spec.args = c.args;
    spec.env = {"COPYRIGHT=KORVANE"};
    spec.stdout_path = r.dir.at("full");
    e2e::run_result result = e2e::run(spec, r.dir.path);
    EXPECT_EQ(result.err.find("Error writing file stdout \n") != std::string::npos, c.write_error) << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
}

}  // namespace
