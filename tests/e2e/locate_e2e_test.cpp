// Locating through the binary: sections of modules written by the module
// writer placed in descriptions of one chip, seen through the placement
// dump of test builds; addresses worked out by hand.
#include <gtest/gtest.h>

#include "e2e/e2e_run.h"

using e2e::strings;

namespace {

const std::string layout =
    "  layout { space lin { block ram { cluster c { amode far { section selection = w; } } } } }\n";

// The description of e2e_run.h with the mode's index 1: a section of mode 0
// (any mode) then finds no mode 0 for the unnamed statement, and the
// cluster search gives each section a statement of its own, in front of
// the one before it.
std::string dsc() {
  std::string text = e2e::one_chip_dsc(layout);
  text.replace(text.find("attr Y0"), 7, "attr Y1");
  return text;
}

struct locate_case {
  const char *what;
  std::vector<mw_section> sections;
  strings messages;
  std::string placement;
  int exit_code;
};

TEST(locate, one_chip) {
  const locate_case cases[] = {
      {"relocatable sections one after another",
       {{.name = "a", .letters = "W", .align = 4, .size = 0x20},
        {.name = "b", .letters = "W", .size = 0x10},
        {.name = "d", .letters = "W", .align = 8, .size = 0x30}},
       {},
       "d m1.out 30 30\nb m1.out 20 10\na m1.out 0 20\ncluster c 0 60\n",
       0},
      {"an absolute section first, a relocatable one above it",
       {{.name = "a", .letters = "W", .size = 0x20}, {.name = "abs", .letters = "WA", .size = 0x10, .address = 0x10}},
       {},
       "abs m1.out 10 10\na m1.out 20 20\ncluster c 10 30\n",
       0},
      {"a section too large for every gap: the smallest shortfall",
       {{.name = "a", .letters = "W", .size = 0x20},
        {.name = "abs", .letters = "WA", .size = 0x10, .address = 0x100},
        {.name = "big", .letters = "W", .size = 0x20000}},
       {"qaven E215 (0) m1.out: Available space within far exceeded by 65808 bytes for section big"},
       "big m1.out not located\nabs m1.out 100 10\na m1.out 0 20\ncluster c 0 110\n",
       1},
  };
  for (const locate_case &c : cases) {
    SCOPED_TRACE(c.what);
    e2e::e2e_run r;
    r.write("t.dsc", dsc());
    r.write_module("m1.out", e2e::module_of(c.sections, "m1.out"));
    r.run({"-d", "t.dsc", "m1.out"}, {"QAVEN_TEST_PLACEMENT=" + r.dir.at("placed")});
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(e2e::read_file(r.dir.at("placed")), c.placement);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
    // After an error the run ends before the output exists.
    EXPECT_EQ(e2e::file_exists(r.dir.at("a.abs")), c.exit_code == 0);
  }
}

TEST(locate, mode_zero) {
  // With the mode's index 0 a section of mode 0 is of that mode: the unnamed
  // statement takes all three, as copies that share its number and so its
  // node, where the larger alignment goes first: d (8) at 0, a (4) at 0x30,
  // b at 0x50. The dump lists them in the cluster's order.
  e2e::e2e_run r;
  r.write("t.dsc", e2e::one_chip_dsc(layout));
  r.write_module("m1.out", e2e::module_of({{.name = "a", .letters = "W", .align = 4, .size = 0x20},
                                           {.name = "b", .letters = "W", .size = 0x10},
                                           {.name = "d", .letters = "W", .align = 8, .size = 0x30}},
                                          "m1.out"));
  r.run({"-d", "t.dsc", "m1.out"}, {"QAVEN_TEST_PLACEMENT=" + r.dir.at("placed")});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(e2e::read_file(r.dir.at("placed")), "d m1.out 0 30\nb m1.out 50 10\na m1.out 30 20\ncluster c 0 60\n");
  EXPECT_EQ(r.result.exit_code, 0);
}

// One chip of 0x1000 bytes seen by mode far from src in pages of 0x100; the
// cluster's statements in order.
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

TEST(locate, page_groups) {
  // Only the stack, heap and table statements keep a group name; the
  // stack's and heap's sections come with the labels that ask for them
  // (the stack last, so first in the load module's list and the dump's).
  struct group_case {
    const char *what;
    std::string statements;
    std::string src;  // where mode far starts
    strings messages;
    std::string placement;
    int exit_code;
  };
  const group_case cases[] = {
      // x takes [0, 0xE0) and the heap 0xE0 in page 0; the stack would cross
      // 0x100 and lands there, page 1: the group moves there, the heap is
      // placed again at the group's base and the stack after it.
      {"a member in a later page moves the group",
       "    section x;\n    heap length = 0x10 group = pg;\n    stack length = 0x40 group = pg;\n",
       "0",
       {},
       "stack m1.out 110 40\nheap m1.out 100 10\nx m1.out 0 e0\ncluster c 0 150\n",
       0},
      // The same seen by a mode from 0x8000: the group's base, 0x100 in the
      // space, is 0x8100 in the mode; the dump shows space addresses.
      {"the group's base carried into the mode",
       "    section x;\n    heap length = 0x10 group = pg;\n    stack length = 0x40 group = pg;\n",
       "0x8000",
       {},
       "stack m1.out 110 40\nheap m1.out 100 10\nx m1.out 0 e0\ncluster c 0 150\n",
       0},
      // The description fixes the page at 0x200: the heap goes to its base,
      // the stack asked for at 0x100 lies outside it (x, with no statement
      // of its own, is placed through the cluster search).
      {"an absolute member outside the group's fixed page",
       "    group pg addr = 0x200;\n    stack length = 0x40 addr = 0x100 group = pg;\n"
       "    heap length = 0x10 group = pg;\n",
       "0",
       {"qaven E270 (0) m1.out: Address 0x100 of absolute section, conflicts with absolute group pg with base "
        "address 0x200."},
       "stack m1.out not located\nheap m1.out 200 10\nx m1.out 0 e0\ncluster c 0 210\n",
       1},
  };
  for (const group_case &c : cases) {
    SCOPED_TRACE(c.what);
    e2e::e2e_run r;
    r.write("t.dsc", paged_dsc(c.statements, c.src));
    mw_module m = e2e::module_of({{.name = "x", .letters = "W", .size = 0xE0}}, "m1.out");
    m.externals = {{.name = "_qd_bh"}, {.name = "_qd_bs"}};
    r.write_module("m1.out", m);
    r.run({"-d", "t.dsc", "m1.out"}, {"QAVEN_TEST_PLACEMENT=" + r.dir.at("placed")});
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(e2e::read_file(r.dir.at("placed")), c.placement);
    EXPECT_EQ(r.result.exit_code, c.exit_code);
  }
}

}  // namespace
