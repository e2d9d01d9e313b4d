// Sizes and addresses at the bounds of the address space, through the binary.
//   bounds-1.*: the finding of a section of size 0xFFFFFFFF in a 64 KB chip
//   bounds-2.*: sections of the module writer in a flash of 64 KB at the top
//               of the 32-bit space (on its bus at 0), and in a cluster over
//               the whole space, seen through the map and the output
//   bounds-3.*: the data of a section that ends at the top, followed by data
//               at address 0, in the text formats and in chip files
// Addresses, figures and records worked out by hand.
#include <gtest/gtest.h>

#include "e2e/e2e_run.h"
#include "e2e/map_rows.h"
#include "fixtures/boards.h"

using e2e::strings;

namespace {

TEST(bounds, finding_size_ffffffff) {  // bounds-1.1
  // .text (4 bytes) takes the ROM chip's first bytes; .big, read-only, then
  // meets 0x10000 - 4 free bytes and exceeds them by 0xFFFFFFFF - 0xFFFC =
  // 0xFFFF0003, more than a 32-bit long holds: the figure is the largest it
  // holds. Nothing is placed at 0x80000004, and no output is written.
  e2e::e2e_run r;
  for (const char *name : {"t.dsc", "size-ffffffff.out"})
    r.write(name, boards::fixture(std::string("hostile/") + name));
  r.run({"-dt.dsc", "size-ffffffff.out", "-M"});
  EXPECT_EQ(r.messages,
            (strings{"qaven W108 (6) size-ffffffff.out: Object name (size_ffffffff.out) differs from filename",
                     "qaven W142 (2) size-ffffffff.out: No room for .big in read-only memory, trying writable memory ...",
                     "qaven E215 (0) size-ffffffff.out: Available space within a exceeded by 2147483647 bytes for "
                     "section .big"}));
  EXPECT_EQ(r.result.exit_code, 1);
  EXPECT_FALSE(e2e::file_exists(r.dir.at("a.abs")));
}

// Mode far (index 0) over the top 64 KB of the 32-bit space, which lies in
// the chip flash at bus address 0; one cluster of the writable sections.
const std::string top_dsc =
    "cpu {\n"
    "  amode far { attr Y0; map src = 0xFFFF0000 size = 0x10000 dst = 0xFFFF0000 space = lin; }\n"
    "  space lin { map src = 0xFFFF0000 size = 0x10000 dst = 0 bus = b; }\n"
    "}\n"
    "memory { chips flash size = 0x10000 attr = w; bus b { mem addr = 0 chips = flash; } }\n"
    "software { layout { space lin { block flash { cluster top { amode far { section selection = w; } } } } } }\n";

struct bound_case {
  const char *what;
  mw_section section;
  strings messages;
  std::string placement;  // the map's rows of the cluster
  std::string used;       // the output's cluster section: its address and used size, none after an error
  int exit_code;
};

TEST(bounds, sizes_and_addresses_at_the_top) {  // bounds-2.1
  const std::string none = "cluster top\nbig not located\n";
  const std::string too_large = "qaven E215 (0) m1.out: Available space within far exceeded by 2147483647 bytes for section big";
  const bound_case cases[] = {
      {"0x7FFFFFFF: 0x7FFFFFFF - 0x10000 too large",
       {.name = "big", .letters = "W", .size = 0x7FFFFFFF},
       {"qaven E215 (0) m1.out: Available space within far exceeded by 2147418111 bytes for section big"},
       none,
       "",
       1},
      {"0xFFFFFFFF: too large, never 1 byte", {.name = "big", .letters = "W", .size = 0xFFFFFFFF}, {too_large},
       none, "", 1},
      {"2^32: too large, never 0 bytes", {.name = "big", .letters = "W", .size = u64(1) << 32}, {too_large},
       none, "", 1},
      {"2^64 - 1: too large", {.name = "big", .letters = "W", .size = ~u64(0)}, {too_large},
       none, "", 1},
      {"the whole chip: it ends at the top",
       {.name = "big", .letters = "W", .size = 0x10000},
       {},
       "cluster top\nbig ffff0000 10000\n",
       "top ffff0000 10000\n",
       0},
      {"one byte more than the chip",
       {.name = "big", .letters = "W", .size = 0x10001},
       {"qaven E215 (0) m1.out: Available space within far exceeded by 1 bytes for section big"},
       none,
       "",
       1},
      {"absolute, ending at the top",
       {.name = "abs", .letters = "WA", .size = 0x10, .address = 0xFFFFFFF0},
       {},
       "cluster top\nabs fffffff0 10\n",
       "top fffffff0 10\n",
       0},
      {"absolute, one byte past the top",
       {.name = "abs", .letters = "WA", .size = 0x11, .address = 0xFFFFFFF0},
       {"qaven E200 (0) m1.out: Absolute address 0xfffffff0 occupied"},
       "cluster top\nabs not located\n",
       "",
       1},
      {"absolute, its end past 2^32 (0x10 in 32 bits)",
       {.name = "abs", .letters = "WA", .size = 0x20, .address = 0xFFFFFFF0},
       {"qaven E200 (0) m1.out: Absolute address 0xfffffff0 occupied"},
       "cluster top\nabs not located\n",
       "",
       1},
      // 2^64 - 0x10 lies behind no memory; its end 0x10 in 64 bits would
      // lie in none either. The address shows as a 32-bit long.
      {"absolute, its end past 2^64",
       {.name = "abs", .letters = "WA", .size = 0x20, .address = ~u64(0) - 0xF},
       {"qaven E201 (0) m1.out: No physical memory available for section abs at address 0xfffffff0"},
       "cluster top\nabs not located\n",
       "",
       1},
  };
  for (const bound_case &c : cases) {
    SCOPED_TRACE(c.what);
    e2e::e2e_run r;
    r.write("t.dsc", top_dsc);
    r.write_module("m1.out", e2e::module_of({c.section}, "m1.out"));
    r.run({"-M", "-d", "t.dsc", "m1.out"});
    e2e::expect_placed(r, c.messages, c.placement, c.used, c.exit_code);
  }
}

TEST(bounds, a_cluster_over_the_whole_space) {  // bounds-2.2
  // One cluster over the space's one mapping [0, 2^32): hi at 0xFFFFFFF0 is
  // 0xFFFFFFF0 above the cluster's start, not 16 below it (the cluster's
  // used size, 2^32, is checked by Locating.AClusterOverTheWholeSpace).
  e2e::e2e_run r;
  r.write("t.dsc", boards::whole_space_dsc("0", "section selection = w;"));
  r.write_module("m1.out", e2e::module_of({{.name = "low", .letters = "W", .size = 4},
                                           {.name = "hi", .letters = "WA", .size = 0x10, .address = 0xFFFFFFF0}},
                                          "m1.out"));
  r.run({"-M", "-d", "t.dsc", "m1.out"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(e2e::map_cluster_lines(e2e::read_file(r.dir.at("a.map"))), "cluster c\nlow 0 4\nhi fffffff0 10\n");
  EXPECT_EQ(r.result.exit_code, 0);
}

// Section hi (16 bytes A0..AF) absolute at 0xFFFFFFF0 in flash, the top of
// the space; section lo (B0..B3) in ram at 0, written after it.
const std::string top_and_bottom_dsc =
    "cpu {\n"
    "  amode far { attr Y0;\n"
    "    map src = 0 size = 0x1000 dst = 0 space = lin;\n"
    "    map src = 0xFFFF0000 size = 0x10000 dst = 0xFFFF0000 space = lin; }\n"
    "  space lin {\n"
    "    map src = 0 size = 0x1000 dst = 0x10000 bus = b label = bottom;\n"
    "    map src = 0xFFFF0000 size = 0x10000 dst = 0 bus = b label = top; }\n"
    "}\n"
    "memory {\n"
    "  chips flash size = 0x10000 attr = w;\n"
    "  chips ram size = 0x1000 attr = w;\n"
    "  bus b { mem addr = 0 chips = flash; mem addr = 0x10000 chips = ram; }\n"
    "}\n"
    "software { layout { space lin {\n"
    "  block top { cluster top { amode far { section hi; } } }\n"
    "  block bottom { cluster bottom { amode far { section lo; } } } } } }\n";

mw_module top_and_bottom() {
  mw_section hi{.name = "hi", .letters = "WA", .address = 0xFFFFFFF0};
  for (u8 b = 0xA0; b < 0xB0; b++) hi.bytes.push_back(b);
  mw_module m = e2e::module_of({hi, {.name = "lo", .letters = "W", .bytes = {0xB0, 0xB1, 0xB2, 0xB3}}}, "m.out");
  m.order = 'M';  // the bytes as they are
  return m;
}

struct written_case {
  const char *what;
  strings options;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
};

TEST(bounds, data_that_ends_at_the_top_of_the_address_space) {  // bounds-3.1
  // The space's top is 2^32: addresses of 4 bytes (S3, S7). The record of
  // hi ends at 2^32; lo at 0 starts a record of its own. In chip files hi
  // lies at flash's 0xFFF0 and lo at ram's 0. The start label is hi's start.
  const std::string s0 = "S0120000547269436F7265206C6F6361746F7221\n";
  const std::string hi_s3 = "S315FFFFFFF0A0A1A2A3A4A5A6A7A8A9AAABACADAEAF85\n";
  const std::string lo_s3 = "S30900000000B0B1B2B330\n";
  const written_case cases[] = {
      {"S records", {"-f2"}, {{"a.sre", s0 + hi_s3 + lo_s3 + "S705FFFFFFF00D\n"}}},
      {"S records per chip",
       {"-f2c"},
       {{"a.sre", s0},
        {"flash.sre", "S3150000FFF0A0A1A2A3A4A5A6A7A8A9AAABACADAEAF83\nS70500000000FA\n"},
        {"ram.sre", lo_s3 + "S70500000000FA\n"}}},
      {"Intel hex",
       {"-f3"},
       {{"a.hex", ":02000004FFFFFC\n:10FFF000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF89\n:020000040000FA\n"
                  ":04000000B0B1B2B336\n:00000001FF\n"}}},
  };
  for (const written_case &c : cases) {
    SCOPED_TRACE(c.what);
    e2e::e2e_run r;
    r.write("t.dsc", top_and_bottom_dsc);
    r.write_module("m.out", top_and_bottom());
    strings args = c.options;
    args.insert(args.end(), {"-d", "t.dsc", "m.out"});
    r.run(args);
    EXPECT_EQ(r.messages, strings{});
    EXPECT_EQ(r.result.exit_code, 0);
    for (const auto &[name, text] : c.files) EXPECT_EQ(e2e::read_file(r.dir.at(name)), text) << name;
  }
}

}  // namespace
