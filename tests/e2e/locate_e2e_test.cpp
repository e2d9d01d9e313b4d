// Locating through the binary: sections of modules written by the module
// writer placed in small descriptions, seen through the map per cluster (the
// cluster's sections by address) and, when the output is written, the
// cluster's section there (its address and used size); addresses worked out
// by hand.
#include <gtest/gtest.h>

#include "e2e/e2e_run.h"
#include "e2e/map_rows.h"
#include "fixtures/boards.h"

using e2e::strings;

namespace {

// One run of qaven -M -d t.dsc m1.out and what it should show.
struct locate_case {
  const char *what;
  std::string dsc;
  std::vector<mw_section> sections;
  strings externals;  // of m1.out
  strings messages;
  std::string placement;  // map_cluster_lines of the map
  std::string used;       // "<cluster> <address> <size>" of the output, none after an error
  int exit_code;
};

void run_cases(const std::vector<locate_case> &cases) {
  for (const locate_case &c : cases) {
    SCOPED_TRACE(c.what);
    e2e::e2e_run r;
    r.write("t.dsc", c.dsc);
    mw_module m = e2e::module_of(c.sections, "m1.out");
    for (const std::string &name : c.externals) m.externals.push_back({.name = name});
    r.write_module("m1.out", m);
    r.run({"-M", "-d", "t.dsc", "m1.out"});
    e2e::expect_placed(r, c.messages, c.placement, c.used, c.exit_code);
  }
}

const std::string selection = "  layout { space lin { block ram { cluster c { amode far { section selection = w; } } } } }\n";

// The description of e2e_run.h with the mode's index 1: a section of mode 0
// (any mode) then finds no mode 0 for the unnamed statement, and the
// cluster search gives each section a statement of its own, in front of
// the one before it, so they are placed in the module's order.
std::string mode_one_dsc() {
  std::string text = boards::one_chip(selection);
  text.replace(text.find("attr Y0"), 7, "attr Y1");
  return text;
}

// Mode far (index 1) over [0, size) of space lin, the given chips on bus b,
// and one cluster c of the given statements.
std::string dsc_of(const std::string &size, const std::string &memory, const std::string &statements) {
  return boards::far_over_lin(1, size) +
         "memory {\n" + memory + "}\n"
         "software {\n"
         "  layout { space lin { block ram { cluster c { amode far {\n" + statements + "  } } } } }\n}\n";
}

// One chip of 0x1000 bytes seen by mode far (index 0) from src in pages of
// 0x100; the cluster's statements in order.
std::string paged_dsc(const std::string &statements, const std::string &src = "0") {
  return "cpu {\n"
         "  amode far { attr Y0; map src = " + src + " size = 0x1000 dst = 0 space = lin page = 0x100; }\n"
         "  space lin { map src = 0 size = 0x1000 dst = 0 bus = b; }\n"
         "}\n"
         "memory { chips ram size = 0x1000 attr = w; bus b { mem addr = 0 chips = ram; } }\n"
         "software {\n"
         "  layout { space lin { block ram { cluster c { amode far {\n" +
         statements + "  } } } } }\n}\n";
}

TEST(locate, one_chip) {
  run_cases({
      {"relocatable sections one after another",
       mode_one_dsc(),
       {{.name = "a", .letters = "W", .align = 4, .size = 0x20},
        {.name = "b", .letters = "W", .size = 0x10},
        {.name = "d", .letters = "W", .align = 8, .size = 0x30}},
       {},
       {},
       "cluster c\na 0 20\nb 20 10\nd 30 30\n",
       "c 0 60\n",
       0},
      {"an absolute section first, a relocatable one above it",
       mode_one_dsc(),
       {{.name = "a", .letters = "W", .size = 0x20}, {.name = "abs", .letters = "WA", .size = 0x10, .address = 0x10}},
       {},
       {},
       "cluster c\nabs 10 10\na 20 20\n",
       "c 10 30\n",
       0},
      {"a section too large for every gap: the smallest shortfall",
       mode_one_dsc(),
       {{.name = "a", .letters = "W", .size = 0x20},
        {.name = "abs", .letters = "WA", .size = 0x10, .address = 0x100},
        {.name = "big", .letters = "W", .size = 0x20000}},
       {},
       {"qaven E215 (0) m1.out: Available space within far exceeded by 65808 bytes for section big"},
       "cluster c\na 0 20\nbig not located\nabs 100 10\n",
       "",
       1},
      {"alignment and an odd address: a at 0, b aligned to 16, c at the odd 0x21",
       mode_one_dsc(),
       {{.name = "a", .letters = "W", .size = 3},
        {.name = "b", .letters = "W", .align = 16, .size = 0x10},
        {.name = "c", .letters = "W", .odd = true, .size = 4}},
       {},
       {},
       "cluster c\na 0 3\nb 10 10\nc 21 4\n",
       "c 0 25\n",
       0},
      {"two absolute sections over one another: the second is refused",
       mode_one_dsc(),
       {{.name = "abs1", .letters = "WA", .size = 0x10, .address = 0x100},
        {.name = "abs2", .letters = "WA", .size = 0x10, .address = 0x108}},
       {},
       {"qaven E200 (0) m1.out: Absolute address 0x108 occupied"},
       "cluster c\nabs1 100 10\nabs2 not located\n",
       "",
       1},
      // With the mode's index 0 a section of mode 0 is of that mode: the
      // unnamed statement takes all three, as copies that share its number
      // and so its node, where the larger alignment goes first: d (8) at 0,
      // a (4) at 0x30, b at 0x50.
      {"mode 0 is the description's mode 0",
       boards::one_chip(selection),
       {{.name = "a", .letters = "W", .align = 4, .size = 0x20},
        {.name = "b", .letters = "W", .size = 0x10},
        {.name = "d", .letters = "W", .align = 8, .size = 0x30}},
       {},
       {},
       "cluster c\nd 0 30\na 30 20\nb 50 10\n",
       "c 0 60\n",
       0},
  });
}

TEST(locate, memories_and_assertions) {
  const std::string one_ram = "  chips ram size = 0x100 attr = w;\n  bus b { mem addr = 0 chips = ram; }\n";
  run_cases({
      // Two chips one after the other make one free range: b runs over the
      // seam at 0x100.
      {"two chips",
       dsc_of("0x200", "  chips ram, ram2 size = 0x100 attr = w;\n  bus b { mem addr = 0 chips = ram, ram2; }\n",
              "    section selection = w;\n"),
       {{.name = "a", .letters = "W", .size = 0xF0},
        {.name = "b", .letters = "W", .size = 0x20},
        {.name = "c", .letters = "W", .size = 0x20}},
       {},
       {},
       "cluster c\na 0 f0\nb f0 20\nc 110 20\n",
       "c 0 130\n",
       0},
      {"a read-only section in writable memory",
       dsc_of("0x100", one_ram, "    section selection = w;\n"),
       {{.name = "ro", .letters = "R", .size = 0x10}},
       {},
       {"qaven W142 (2) m1.out: No room for ro in read-only memory, trying writable memory ..."},
       "cluster c\nro 0 10\n",
       "c 0 10\n",
       0},
      // The assertions stand after a, which takes [0, 0x10): each is placed
      // at 0x10 with no size.
      {"an assertion that holds and one that fails",
       dsc_of("0x100", one_ram, "    section a;\n    assert (1 < 2, fits);\n    assert (2 < 1, broken);\n"),
       {{.name = "a", .letters = "W", .size = 0x10}},
       {},
       {"qaven E261 (0) m1.out: User assert: broken"},
       "cluster c\na 0 10\n",
       "",
       1},
      // x takes [0, 0xE0); y would cross the page end at 0x100 and starts there.
      {"a page",
       paged_dsc("    section x;\n    section y;\n"),
       {{.name = "x", .letters = "W", .size = 0xE0}, {.name = "y", .letters = "W", .size = 0x40}},
       {},
       {},
       "cluster c\nx 0 e0\ny 100 40\n",
       "c 0 140\n",
       0},
  });
}

// A small-data mode in pages of 0x100 over 4 KB of a data RAM, as boards
// have it: the RAM seen at 0xD0000000, sitting at bus address 0x100000 (the
// flash at bus address 0). The sections go in by size: y (0x80) at the
// mode's start; x (0xC0) would cross the page end at 0xD0000100 and starts
// there; z (a whole page) would cross 0xD0000200 from x's end at
// 0xD00001C0 and takes that page. The map lists them by address; the
// output's cluster section starts at the lowest, 0xD0000000, and spans 0x300.
std::string board_paged_dsc() {
  return "cpu {\n"
         "  amode a { attr Y1; map src = 0x80000000 size = 0x20000 dst = 0x80000000 space = s; }\n"
         "  amode sda { attr Y2; map src = 0xD0000000 size = 0x1000 dst = 0xD0000000 space = s page = 0x100; }\n"
         "  space s { map src = 0x80000000 size = 0x20000 dst = 0 bus = b;\n"
         "            map src = 0xD0000000 size = 0x8000 dst = 0x100000 bus = b; }\n"
         "}\n"
         "memory {\n"
         "  chips pflash size = 0x20000 attr = r;\n"
         "  chips dspr size = 0x8000 attr = w;\n"
         "  bus b { mem addr = 0 chips = pflash; mem addr = 0x100000 chips = dspr; }\n"
         "}\n"
         "software { layout { space s { block dspr { cluster data { amode sda { section selection = w; } } } } } }\n";
}

TEST(locate, paged_mappings) {
  const std::vector<mw_section> sections = {{.name = "x", .letters = "WY2", .size = 0xC0},
                                            {.name = "y", .letters = "WY2", .size = 0x80},
                                            {.name = "z", .letters = "WY2", .size = 0x100}};
  const std::string placed = "cluster data\ny d0000000 80\nx d0000100 c0\nz d0000200 100\n";
  const std::string used = "data d0000000 300\n";
  // The description once stopped with 32 overlaps; its mode sda (there
  // with the bus at the same addresses) places the same way.
  const std::string fixture = boards::fixture("locate/paged.dsc");
  run_cases({
      {"a board's paged small-data mode", board_paged_dsc(), sections, {}, {}, placed, used, 0},
      {"the paged mapping of the finding", fixture, sections, {}, {}, placed, used, 0},
  });
}

TEST(locate, page_groups) {
  // Only the stack, heap and table statements keep a group name; the
  // stack's and heap's sections come with the labels that ask for them
  // (the stack last, so first in the load module's list).
  const std::vector<mw_section> x = {{.name = "x", .letters = "W", .size = 0xE0}};
  const strings labels = {"_qd_bh", "_qd_bs"};
  const std::string moving = "    section x;\n    heap length = 0x10 group = pg;\n    stack length = 0x40 group = pg;\n";
  run_cases({
      // x takes [0, 0xE0) and the heap 0xE0 in page 0; the stack would cross
      // 0x100 and lands there, page 1: the group moves there, the heap is
      // placed again at the group's base and the stack after it.
      {"a member in a later page moves the group",
       paged_dsc(moving),
       x,
       labels,
       {},
       "cluster c\nx 0 e0\nheap 100 10\nstack 110 40\n",
       "c 0 150\n",
       0},
      // The same seen by a mode from 0x8000: the group's base, 0x100 in the
      // space, is 0x8100 in the mode; the map shows space addresses.
      {"the group's base carried into the mode",
       paged_dsc(moving, "0x8000"),
       x,
       labels,
       {},
       "cluster c\nx 0 e0\nheap 100 10\nstack 110 40\n",
       "c 0 150\n",
       0},
      // The description fixes the page at 0x200: the heap goes to its base,
      // the stack asked for at 0x100 lies outside it (x, with no statement
      // of its own, is placed through the cluster search).
      {"an absolute member outside the group's fixed page",
       paged_dsc("    group pg addr = 0x200;\n    stack length = 0x40 addr = 0x100 group = pg;\n"
                 "    heap length = 0x10 group = pg;\n"),
       x,
       labels,
       {"qaven E270 (0) m1.out: Address 0x100 of absolute section, conflicts with absolute group pg with base "
        "address 0x200."},
       "cluster c\nx 0 e0\nstack not located\nheap 200 10\n",
       "",
       1},
  });
}

}  // namespace
