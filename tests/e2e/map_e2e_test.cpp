// The map file (-M) through the binary: whole map files of small located
// runs worked out by hand from the column formats and the locating rules
// (statement order, the copy table's size, the stack's alignment to the
// MAUs per address), a run that stops for a section that does not fit, a
// map that cannot be created, and one that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "e2e/e2e_run.h"
#include "fixtures/boards.h"

using e2e::strings;

namespace {

const std::string rom_and_ram_layout =
    "  layout { space lin {\n"
    "    block rom { cluster code { amode far { section code; table; copy; } } }\n"
    "    block ram { cluster data { amode far { section init; section zero; stack length = 0x100; } } }\n"
    "  } }\n";

// Code, initialised data (its ROM copy goes to the copy statement) and
// blank data; the labels ask for the stack and the copy table.
mw_module app_module() {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .size = 0x10},
                                {.name = "init", .letters = "WI", .bytes = {1, 2, 3, 4, 5, 6}},
                                {.name = "zero", .letters = "WB", .size = 0x20}},
                               "m.out");
  m.externals = {{.name = "_qd_bs"}, {.name = "_qd_cp"}};
  m.publics = {{.name = "__START", .value = {mw_var('L', 1)}},
               {.name = "main", .value = {mw_var('L', 1), mw_num(4), mw_op(MW_ADD)}}};
  return m;
}

const std::string cluster_heading = "\n\nM a p   p e r   c l u s t e r\n=============================";
const std::string titles =
    "\nSection        \tAddress       Size          Type        Area        Offset        \n";
const std::string loadmod_heading = "\n\nM A P   p e r   L O A D _ M O D\n===============================\n";

// Code at 0; the table after it at 0x10 (aligned to 4) holds one copy and
// one clear entry and the terminator: 36 bytes; the ROM copy of init
// follows at 0x34. In the RAM init, zero and the stack at 0x10028.
const std::string app_cluster_part =
    cluster_heading + "\n\nCluster: code\nChips:\t rom\n" + titles +
    "code           \t0x00000000    0x00000010    far         rom         0x00000000    \n"
    "table          \t0x00000010    0x00000024    far         rom         0x00000010    \n"
    "[init]         \t0x00000034    0x00000006    far         rom         0x00000034    \n"
    "\n\nCluster: data\nChips:\t ram\n" + titles +
    "init           \t0x00010000    0x00000006    far         ram         0x00000000    \n"
    "zero           \t0x00010006    0x00000020    far         ram         0x00000006    \n"
    "stack          \t0x00010028    0x00000100    far         ram         0x00000028    \n";

TEST(MapE2e, WholeMapOfARomAndRamRun) {
  e2e::e2e_run r;
  r.write("t.dsc", boards::rom_and_ram_of_64k(rom_and_ram_layout));
  r.write_module("m.out", app_module());
  r.run({"-M", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(r.dir.at("a.abs")));
  // The load module's own rows (no ROM copy), then the labels (the stack's
  // begin, the copy table's entries) and the publics in space lin.
  EXPECT_EQ(e2e::read_file(r.dir.at("a.map")),
            app_cluster_part + loadmod_heading +
                "\n\nLoad module m.out:\n"
                "Section        \tAddress       Size          Offset        \n"
                "code           \t0x00000000    0x00000010    0x00000000    \n"
                "table          \t0x00000010    0x00000024    0x00000010    \n"
                "init           \t0x00010000    0x00000006    0x00000000    \n"
                "zero           \t0x00010006    0x00000020    0x00000006    \n"
                "stack          \t0x00010028    0x00000100    0x00000028    \n"
                " \nSymbols:  Space lin\n"
                "     Sorted on symbol        Sorted on address\n"
                "     ----------------        -----------------\n"
                " __START - 0x00000000     __START - 0x00000000\n"
                "  _qd_bs - 0x00010028        main - 0x00000004\n"
                "  _qd_cp - 0x00000010      _qd_cp - 0x00000010\n"
                "    main - 0x00000004      _qd_bs - 0x00010028\n");
}

// A section that does not fit: the cluster part is written with the error
// mark in its row, then the run stops without an output file.
TEST(MapE2e, SectionThatDoesNotFit) {
  e2e::e2e_run r;
  e2e::write_does_not_fit(r);
  r.run({"-M", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
  EXPECT_EQ(e2e::read_file(r.dir.at("a.map")),
            cluster_heading + "\n\nCluster: data\nChips:\t ram\n" + titles +
                "big            \t0x00000000    0x00020000    <==ERROR                0x00010000    \n"
                "small          \t0x00010000    0x00000010    far         ram         0x00000000    \n");
}

// A map that cannot be created: W101, and the run goes on without -M.
TEST(MapE2e, MapThatCannotBeCreated) {
  e2e::e2e_run r;
  r.write("t.dsc", boards::rom_and_ram_of_64k(rom_and_ram_layout));
  r.write_module("m.out", app_module());
  ASSERT_EQ(mkdir(r.dir.at("a.map").c_str(), 0755), 0);  // a folder of the map's name
  r.run({"-M", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{"qaven W101 (2): Cannot create map file a.map, turned off -M option"});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_TRUE(e2e::file_exists(r.dir.at("a.abs")));
}

// A map on a regular file that may not grow past 1000 bytes (the output
// file stays below that): the write error at exit, and exit code 2.
TEST(MapE2e, MapThatCannotBeWritten) {
  e2e::e2e_run r;
  r.write("t.dsc", boards::rom_and_ram_of_64k(rom_and_ram_layout));
  r.write_module("m.out", app_module());
  e2e::run_spec spec;
  spec.args = {"-M", "-d", "t.dsc", "m.out"};
  spec.env = {"COPYRIGHT=KORVANE"};
  spec.ignore_signal = SIGXFSZ;
  spec.file_size_limit = 1000;
  e2e::run_result result = e2e::run(spec, r.dir.path);
  EXPECT_EQ(result.out, "Error writing file a.map \n");
  EXPECT_EQ(result.exit_code, 2);
}

// A module with debug information: the section references of the assembler
// block in the module's block (named as the file) make the "Sections:" part.
TEST(MapE2e, SectionsPartOfAModuleWithDebugInformation) {
  e2e::e2e_run r;
  r.write("t.dsc", boards::rom_and_ram_of_64k(rom_and_ram_layout));
  mw_module m = app_module();
  m.debug = {mw_bb1("m.out"), mw_bb10("m.out", "asm", 0, {})
                 .add(mw_bb11("code", 0, 1, {mw_var('L', 1)}, {mw_num(0x10)}))
                 .add(mw_bb11("init", 0, 2, {mw_var('L', 2)}, {mw_num(6)}))};
  r.write_module("m.out", m);
  r.run({"-M", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{});
  std::string map = e2e::read_file(r.dir.at("a.map"));
  size_t at = map.find("\n\nSections:");
  ASSERT_NE(at, std::string::npos) << map;
  // The module block is the BB1 block (named as the file), its section
  // block the BB10 block (kind 0x22, named by its first name) and its items
  // the two BB11 references (a group of kind 0x26). Name width: the widest
  // name plus one, 5 (below the limit 121 - 4 x 4); the title "Section" is
  // cut to it and followed by three blanks, then "Address" and "Size" in
  // fields of 2 x 4 + 6 = 14. A row: the name right-aligned in 5, " - ", the
  // folded start (L1 = code at 0, L2 = init's run address 0x10000), the four
  // blanks that end a value without a bit part, the folded end (the length),
  // and its four blanks cut as trailing blanks; rows sorted by name.
  EXPECT_EQ(map.substr(at),
            "\n\nSections:\n"
            "\nm.out:\nSecti   Address       Size          \n"
            " code - 0x00000000    0x00000010\n"
            " init - 0x00010000    0x00000006\n");
}

// The symbol lists fit 132 columns, or n with -M<n> above 132: with a name
// of 60 characters an entry is 62 wide (the name cut to 48 after a blank),
// with -M200 74 wide, the whole name right-aligned.
TEST(MapE2e, SymbolListWidth) {
  const std::string name = "begin_" + std::string(54, 'n');
  struct width_case {
    const char *option;
    size_t width, name_width;
  };
  for (const width_case &c : {width_case{"-M", 62, 48}, width_case{"-M200", 74, 60}}) {
    SCOPED_TRACE(c.option);
    e2e::e2e_run r;
    r.write("t.dsc", boards::rom_and_ram_of_64k(rom_and_ram_layout));
    mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .size = 0x10}}, "m.out");
    m.publics = {{.name = "__START", .value = {mw_var('L', 1)}},
                 {.name = name, .value = {mw_var('L', 1), mw_num(8), mw_op(MW_ADD)}}};
    r.write_module("m.out", m);
    r.run({c.option, "-d", "t.dsc", "m.out"});
    EXPECT_EQ(r.result.exit_code, 0);
    auto field = [&](const std::string &text) { return std::string(c.width - text.size(), ' ') + text; };
    std::string start = std::string(c.name_width + 1 - 7, ' ') + "__START - 0x00000000";
    std::string longer = " " + name.substr(0, c.name_width) + " - 0x00000008";
    std::string want = " \nSymbols:  Space lin\n" + field("Sorted on symbol") + "    " + field("Sorted on address") +
                       "\n" + field(std::string(16, '-')) + "    " + field(std::string(17, '-')) + "\n" + start +
                       "    " + start + "\n" + longer + "    " + longer + "\n";
    std::string map = e2e::read_file(r.dir.at("a.map"));
    size_t at = map.find(" \nSymbols:");
    ASSERT_NE(at, std::string::npos) << map;
    EXPECT_EQ(map.substr(at), want);
  }
}

}  // namespace
