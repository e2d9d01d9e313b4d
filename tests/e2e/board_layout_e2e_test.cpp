// A board laid out as TriCore boards are, through the binary: two program
// flash banks seen at 0x80000000 and 0x80200000 sit one after the other at
// bus address 0, so they form one row of chips; the data scratch-pad and an
// SRAM after it, seen at 0xD0000000, sit at 0x1000000 of that bus, reached
// through a local bus. Each block is named after the chip of its range, the
// second chip of each row included. Addresses worked out by hand.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "e2e/e2e_run.h"
#include "output/ieee_decode.h"

using e2e::strings;

namespace {

const std::string board_dsc =
    "cpu {\n"
    "  amode far { attr Y0;\n"
    "    map src = 0x80000000 size = 0x400000 dst = 0x80000000 space = lin;\n"
    "    map src = 0xD0000000 size = 0x20000 dst = 0xD0000000 space = lin; }\n"
    "  space lin {\n"
    "    map src = 0x80000000 size = 0x200000 dst = 0 bus = fpi;\n"
    "    map src = 0x80200000 size = 0x200000 dst = 0x200000 bus = fpi;\n"
    "    map src = 0xD0000000 size = 0x10000 dst = 0 bus = lmb;\n"
    "    map src = 0xD0010000 size = 0x10000 dst = 0x10000 bus = lmb;\n"
    "  }\n"
    "}\n"
    "memory {\n"
    "  chips pf0, pf1 size = 0x200000 attr = R;\n"
    "  chips dspr size = 0x10000 attr = w;\n"
    "  chips sram size = 0x10000 attr = w;\n"
    "  bus fpi { mem addr = 0 chips = pf0, pf1; mem addr = 0x1000000 chips = dspr; mem addr = 0x1010000 chips = sram; }\n"
    "  bus lmb { map src = 0 size = 0x20000 dst = 0x1000000 bus = fpi; }\n"
    "}\n"
    "software {\n"
    "  layout {\n"
    "    space lin {\n"
    "      block pf0 { cluster code { amode far { section code; } } }\n"
    "      block pf1 { cluster consts { amode far { section consts; } } }\n"
    "      block dspr { cluster data { amode far { section data; } } }\n"
    "      block sram { cluster bufs { amode far { section buf; } } }\n"
    "    }\n"
    "  }\n"
    "}\n";

mw_module board_program() {
  return e2e::module_of({{.name = "code", .letters = "RX", .size = 8},
                         {.name = "consts", .letters = "R", .size = 4},
                         {.name = "data", .letters = "W", .size = 0x10},
                         {.name = "buf", .letters = "W", .size = 8}},
                        "m.out");
}

// Without a warning, each cluster's section lies at the start of its own
// chip: the second bank's at 0x80200000, the SRAM's at 0xD0010000, not in
// the first chip of their rows.
TEST(board_layout, blocks_named_after_the_second_chip_of_a_row) {
  e2e::e2e_run r;
  r.write("t.dsc", board_dsc);
  r.write_module("m.out", board_program());
  r.run({"-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(r.result.exit_code, 0);
  i695::module out = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("a.abs"))));
  ASSERT_EQ(out.error, "");
  std::map<std::string, std::pair<uint64_t, uint64_t>> placed;
  for (const auto &[index, s] : out.sections) placed[s.name] = {s.l, s.s};
  EXPECT_EQ(placed, (std::map<std::string, std::pair<uint64_t, uint64_t>>{{"code", {0x80000000, 8}},
                                                                         {"consts", {0x80200000, 4}},
                                                                         {"data", {0xD0000000, 0x10}},
                                                                         {"bufs", {0xD0010000, 8}}}));
}

// The proposal names each block as the layout that it describes does, so
// it reads back as the same layout.
TEST(board_layout, proposal_names_the_blocks_after_their_chips) {
  e2e::e2e_run r;
  r.write("t.dsc", board_dsc);
  r.write_module("m.out", board_program());
  r.run({"-p", "-err", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.result.exit_code, 0);
  strings heads;
  std::istringstream lines(r.result.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("\t\t\tblock ", 0) == 0 || line.rfind("\t\t\t\tcluster ", 0) == 0) heads.push_back(line);
  EXPECT_EQ(heads, (strings{"\t\t\tblock pf0 {", "\t\t\t\tcluster code {", "\t\t\tblock pf1 {", "\t\t\t\tcluster consts {",
                            "\t\t\tblock dspr {", "\t\t\t\tcluster data {", "\t\t\tblock sram {",
                            "\t\t\t\tcluster bufs {"}));
}

}  // namespace
