// The choice of the space whose data is written, made from the modules'
// counted sections (neither blank nor F) when no option chose one.
//   sect_space-1.*

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind_test_util.h"
#include "run_setup.h"
#include "run/run_state.h"
#include "sections/qd_sect.h"

using namespace objtest;

namespace {

// Two spaces, each reached only through its own amode, Y1 for a and Y2 for b. The clusters in both
// spaces select w and b sections.
const char *const two_spaces_dsc = R"(
cpu {
  amode ma { attr Y1; map src=0 size=0x1000 dst=0 space=a; }
  amode mb { attr Y2; map src=0 size=0x1000 dst=0 space=b; }
  space a { map src=0 size=0x1000 dst=0 bus=m label=ra; }
  space b { map src=0 size=0x1000 dst=0x1000 bus=m label=rb; }
}
memory { chips r size=0x2000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout {
  space a { block ra { cluster ca { amode ma { section selection = w; section selection = b; } } } }
  space b { block rb { cluster cb { amode mb { section selection = w; section selection = b; } } } }
} }
)";

// Builds one input file's module and returns its written bytes.
bytes_t module(const char *name, std::vector<mw_section> sections) {
  mw_module m;
  m.name = name;
  m.sections = std::move(sections);
  return mw_write(m);
}

// A file's modules are read in order, and run.space_mask is checked after each one and after
// sect_space_choice_end.
struct space_case {
  const char *id;
  std::vector<std::vector<mw_section>> modules;  // one input file each
  u32 after_each[3];                             // run.space_mask after each module
  u32 at_end;                                    // after the last
};

// In these cases, a mask of 1 goes with the Y1 sections' space and 2 with the Y2 sections' space.
// A mask of 0 means no choice has been made yet.
const space_case cases[] = {
    {"sect_space-1.1 the space with more sections",
     {{{.name = "x", .letters = "WY1", .size = 1}, {.name = "y", .letters = "WY2", .size = 1}, {.name = "z", .letters = "WY2", .size = 1}}},
     {2},
     2},
    {"sect_space-1.2 a tie goes to the higher index",
     {{{.name = "x", .letters = "WY1", .size = 1}, {.name = "y", .letters = "WY2", .size = 1}}},
     {2},
     2},
    {"sect_space-1.3 blank and F sections do not count",
     {{{.name = "x", .letters = "WY1", .size = 1}, {.name = "y", .letters = "WBY2", .size = 1}, {.name = "z", .letters = "WFY2", .size = 1}}},
     {1},
     1},
    {"sect_space-1.4 a blank-only first module leaves the choice to the next",
     {{{.name = "y", .letters = "WBY2", .size = 1}}, {{.name = "x", .letters = "WY1", .size = 1}}, {{.name = "z", .letters = "WY2", .size = 1}}},
     {0, 1, 1},
     1},
    {"sect_space-1.5 nothing counted: 1 << 15 after the last module",
     {{{.name = "y", .letters = "WBY2", .size = 1}}, {}},
     {0, 0},
     0x8000},
};

TEST(SectSpace, ChoiceFromTheCountedSections) {
  for (const space_case &c : cases) {
    // Each case reloads the description, so no counts carry over from the previous case.
    bindtest::load_description(two_spaces_dsc);
    {
      // The reader lives only inside this block, so its files are gone before the next case
      // starts.
      direct_reader reader("f0.out");
      for (size_t i = 0; i < c.modules.size(); i++) {
        std::string name = "f" + std::to_string(i) + ".out";
        // Every module after the first is read as a new input file.
        if (i > 0) reader.use(reader.add_file(name.c_str()));
        bindtest::read(reader, module(name.c_str(), c.modules[i]), 1);  // blank sections give W125
        EXPECT_EQ(run.space_mask, c.after_each[i]) << c.id << " after module " << i;
      }
      // When no module counted a section, this call sets the mask to 0x8000, as case 1.5 shows.
      sect_space_choice_end();
      EXPECT_EQ(run.space_mask, c.at_end) << c.id;
    }
  }
}

// -f1: the IEEE 695 output asks for every space (1) before any module is read.
TEST(SectSpace, AnOptionsChoiceStays) {
  bindtest::load_description(two_spaces_dsc);
  {
    direct_reader reader;
    // The option sets the mask before any module is read.
    setup::command_line({"-f1"});
    bindtest::read(reader, module("m.out", {{.name = "y", .letters = "WY2", .size = 1}}), 1);
    // The mask stays 1 even though the only counted section is a Y2 one.
    EXPECT_EQ(run.space_mask, 1u) << "sect_space-1.6";
  }
}

}  // namespace
