// Debug records of an object module through a whole locate into ELF's
// DWARF sections (-f4) and the IEEE 695 debug part (-f1): a unit with a
// type, a static variable, a function with a stack parameter, a register
// variable and a variable with a location list, and line entries, written by
// the module writer; the DWARF read by addr2line and by the tests' own
// reader, the addresses worked out by hand, in both byte orders. The module
// is alone, or passes its debug information by -g<file> before one other
// module or between two, whose own debug information must not reach the
// output.
//   elf_dwarf-1.*: the entries of ".debug"
//   elf_dwarf-2.*: ".line" and addr2line
//   elf_dwarf-3.*: the outside readers accept the file; the IEEE 695 output
//                  of the same run holds the same image and balanced blocks
//   elf_dwarf-4.*: ".debug_loc_ext": the location lists, through the run's
//                  temporary file, which is gone afterwards
//   elf_dwarf-5.*: a write error on that temporary file; an output that cannot be opened
//   elf_dwarf-6.*: e_entry without a start label
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <tuple>

#include "e2e/formats_run.h"
#include "fixtures/boards.h"
#include "output/dwarf_read.h"
#include "output/elf_read.h"

using e2e::strings;

namespace {

constexpr uint32_t CODE = formats::ROM, DATA = formats::RAM;  // each section first in its cluster
constexpr uint16_t TAG_UNIT = 0x11, TAG_FUNCTION = 0x06, TAG_GLOBAL = 0x07, TAG_PARAMETER = 0x05,
                   TAG_LOCAL = 0x0C, TAG_TYPEDEF = 0x16;
constexpr uint16_t AT_NAME = 0x38, AT_LOCATION = 0x23, AT_FUND_TYPE = 0x55, AT_USER_DEF_TYPE = 0x72,
                   AT_LOW_PC = 0x111, AT_HIGH_PC = 0x121, AT_LOC_LIST = 0x2e26;

mw_expr plus(mw_expr e, u64 n) {
  e.push_back(mw_num(n));
  e.push_back(mw_op(MW_ADD));
  return e;
}

// Entry flags: 0x40 a list entry and 4 its location word, 0x80 it opens a
// range; 8 a register, 1 the stack, neither a static address.
// Code of 16 bytes and data of 8; the unit "main.c": type 256 "myint", a
// typedef of type 5; "counter" of type 256 at the data; "s" (type 5) known
// only by its list: register 4 over code + 4 to code + 8; "main" over the
// whole code with the parameter "argc" (type 4, 4 above the frame), the
// variable "r" (type 7, register 3) and "i" (type 4, in register 2) whose
// list says: register 2 from code + 0 (a pair at code + 2 that opens and
// closes register 5 cancels out), 8 above the frame from code + 6, the
// static data + 4 from code + 12 to code + 16; lines 10, 11 and 12 at
// code + 0, 4, 8.
mw_module debug_module(char order) {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .align = 2, .bytes = formats::ramp(0x10, 16)},
                                {.name = "data", .letters = "W", .bytes = formats::ramp(0xA0, 8)}},
                               "m.out");
  m.order = order;
  const mw_expr code = {mw_var('L', 1)}, data = {mw_var('L', 2)};
  m.debug = {mw_bb1("main.c").add(mw_nn(40, "myint")).add(mw_ty(256, {mw_var('N', 40), mw_num('T'), mw_var('T', 5)})),
             mw_bb3("main.c")
                 .add(mw_variable(32, "counter", 256, 0, 0, data))
                 .add(mw_list_entry(44, "s", 5, 4, 0xCC, plus(code, 4)))
                 .add(mw_list_entry(45, "s", 5, 4, 0x4C, plus(code, 8)))
                 .add(mw_function("main", code, plus(code, 15))
                          .add(mw_variable(33, "argc", 4, 4, 0x801))
                          .add(mw_variable(34, "r", 7, 3, 0x8))
                          .add(mw_variable(35, "i", 4, 2, 0x8))
                          .add(mw_list_entry(36, "i", 4, 2, 0xCC, code))
                          .add(mw_list_entry(37, "i", 4, 5, 0xCC, plus(code, 2)))
                          .add(mw_list_entry(38, "i", 4, 5, 0x4C, plus(code, 2)))
                          .add(mw_list_entry(39, "i", 4, 2, 0x4C, plus(code, 6)))
                          .add(mw_list_entry(40, "i", 4, 8, 0xC5, plus(code, 6)))
                          .add(mw_list_entry(41, "i", 4, 8, 0x45, plus(code, 12)))
                          .add(mw_list_entry(42, "i", 4, 0, 0xC4, plus(code, 12), plus(data, 4)))
                          .add(mw_list_entry(43, "i", 4, 0, 0x44, plus(code, 16)))),
             mw_bb5("main.c").add(mw_line(10, code)).add(mw_line(11, plus(code, 4))).add(mw_line(12, plus(code, 8)))};
  return m;
}

// Another module with a unit of its own ("<name>.c", a function "f_<name>"
// over its 4 bytes of code, a line 20), its code absolute at `at` so that
// the debug module's sections stay first in their clusters.
mw_module other_module(const std::string &name, uint32_t at, char order) {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RXA", .address = at, .bytes = formats::ramp(0x30, 4)}},
                               name + ".out");
  m.order = order;
  const mw_expr code = {mw_var('L', 1)};
  m.debug = {mw_bb1(name + ".c"), mw_bb3(name + ".c").add(mw_function("f_" + name, code, plus(code, 3))),
             mw_bb5(name + ".c").add(mw_line(20, code))};
  return m;
}

constexpr uint32_t BEFORE = CODE + 0x100, AFTER = CODE + 0x200;  // the other modules' code

// How the debug module comes among the inputs.
enum class layout { alone, first_of_two, middle_of_three };

std::string layout_name(layout l) {
  switch (l) {
    case layout::alone: return "alone";
    case layout::first_of_two: return "first_of_two";
    case layout::middle_of_three: return "middle_of_three";
  }
  return "";
}

// The input files of a run: the debug module by -g<file> unless alone.
strings inputs_of(layout l) {
  switch (l) {
    case layout::alone: return {"m.out"};
    case layout::first_of_two: return {"-gm.out", "after.out"};
    case layout::middle_of_three: return {"before.out", "-gm.out", "after.out"};
  }
  return {};
}

// A 32-bit word in the file's byte order, as block bytes.
std::string word(uint32_t v, char order) {
  std::string b;
  for (int i = 0; i < 4; i++) b += static_cast<char>(v >> (order == 'M' ? 24 - 8 * i : 8 * i));
  return b;
}

// The debug blocks of an IEEE 695 or QUOB 695 file in order, each one
// after the end of the one before unless nested in it.
std::vector<std::pair<int, std::string>> blocks_of(const i695::module &m) {
  std::vector<std::pair<int, std::string>> out;
  for (size_t i = 0; i < m.blocks.size(); i++) {
    const i695::block &b = m.blocks[i];
    out.push_back({b.type, b.name});
    // BB4 nests in BB3; every other block starts after the one before ends.
    if (i > 0 && b.type != 4) {
      EXPECT_GE(b.start, m.blocks[i - 1].end) << "BB" << b.type;
    }
  }
  return out;
}

// Whether an IEEE 695 file holds AS N x 3 followed by AS N x address, the
// address as a four-byte number.
bool has_static_entry(const std::string &file, uint32_t address) {
  const std::string as_n = "\xE2\xCE";
  std::string number = "\x84";
  for (int shift = 24; shift >= 0; shift -= 8) number += static_cast<char>(address >> shift);
  for (size_t at = file.find(number); at != std::string::npos; at = file.find(number, at + 1)) {
    if (at < 7) continue;
    const char index = file[at - 1];
    if (file.compare(at - 7, 2, as_n) == 0 && file[at - 5] == index && file[at - 4] == '\x03' &&
        file.compare(at - 3, 2, as_n) == 0)
      return true;
  }
  return false;
}

using param = std::tuple<char, layout>;

class ElfDwarf : public ::testing::TestWithParam<param> {
 protected:
  void SetUp() override {
    order = std::get<0>(GetParam());
    inputs = inputs_of(std::get<1>(GetParam()));
    r.write("t.dsc", boards::code_rom_and_data_ram());
    r.write_module("m.out", debug_module(order));
    r.write_module("before.out", other_module("before", BEFORE, order));
    r.write_module("after.out", other_module("after", AFTER, order));
    mkdir(r.dir.at("tmp").c_str(), 0777);
    run("-f4", "run.elf");
    ASSERT_EQ(r.result.exit_code, 0);
    ASSERT_EQ(r.messages, strings{});
    elf = elfread::read(e2e::read_file(r.dir.at("run.elf")));
    ASSERT_TRUE(elf.ok);
  }
  // A run of the inputs into one format, the temporary files in tmp/.
  void run(const std::string &format, const std::string &output) {
    strings args = {format, "-o", output, "-d", "t.dsc"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    r.run(args, {"TMPDIR=" + r.dir.at("tmp")});
  }
  std::string contents(const char *name) {
    const elfread::section *s = elf.find(name);
    return s ? elf.contents(*s) : "";
  }
  char order = 'L';
  strings inputs;
  e2e::e2e_run r;
  elfread::file elf;
};

INSTANTIATE_TEST_SUITE_P(runs, ElfDwarf,
                         ::testing::Combine(::testing::Values('L', 'M'),
                                            ::testing::Values(layout::alone, layout::first_of_two,
                                                              layout::middle_of_three)),
                         [](const auto &info) {
                           return std::string(1, std::get<0>(info.param)) + "_" + layout_name(std::get<1>(info.param));
                         });

TEST_P(ElfDwarf, EntriesOfTheUnit) {
  dwarfread::debug_info info = dwarfread::read_debug(contents(".debug"), order == 'M', 4);
  ASSERT_EQ(info.error, "") << "elf_dwarf-1.1";
  ASSERT_EQ(info.units.size(), 1u) << "elf_dwarf-1.1: the other modules' units stay out";
  const dwarfread::entry &unit = info.units[0];
  EXPECT_EQ(unit.tag, TAG_UNIT) << "elf_dwarf-1.2";
  EXPECT_EQ(unit.text(AT_NAME), "main.c") << "elf_dwarf-1.2";
  EXPECT_EQ(unit.value(AT_LOW_PC), CODE) << "elf_dwarf-1.2";
  EXPECT_EQ(unit.value(AT_HIGH_PC), CODE + 16) << "elf_dwarf-1.2";

  const dwarfread::entry *myint = dwarfread::find_entry(info.units, TAG_TYPEDEF, "myint");
  ASSERT_NE(myint, nullptr) << "elf_dwarf-1.3";
  EXPECT_EQ(myint->value(AT_FUND_TYPE), 0x06u) << "elf_dwarf-1.3";  // type 5

  const dwarfread::entry *counter = dwarfread::find_entry(info.units, TAG_GLOBAL, "counter");
  ASSERT_NE(counter, nullptr) << "elf_dwarf-1.4";
  EXPECT_EQ(counter->value(AT_USER_DEF_TYPE), myint->offset) << "elf_dwarf-1.4";
  EXPECT_EQ(counter->text(AT_LOCATION), "\x03" + word(DATA, order)) << "elf_dwarf-1.4";  // OP_ADDR

  const dwarfread::entry *main = dwarfread::find_entry(info.units, TAG_FUNCTION, "main");
  ASSERT_NE(main, nullptr) << "elf_dwarf-1.5";
  EXPECT_EQ(main->value(AT_LOW_PC), CODE) << "elf_dwarf-1.5";
  EXPECT_EQ(main->value(AT_HIGH_PC), CODE + 16) << "elf_dwarf-1.5";

  // argc: OP_BASEREG of the stack register 26, OP_CONST 4, OP_ADD.
  const dwarfread::entry *argc = dwarfread::find_entry(main->children, TAG_PARAMETER, "argc");
  ASSERT_NE(argc, nullptr) << "elf_dwarf-1.6";
  EXPECT_EQ(argc->value(AT_FUND_TYPE), 0x05u) << "elf_dwarf-1.6";  // type 4
  EXPECT_EQ(argc->text(AT_LOCATION), "\x02" + word(26, order) + "\x04" + word(4, order) + "\x07")
      << "elf_dwarf-1.6";
  // r: OP_REG 3.
  const dwarfread::entry *reg = dwarfread::find_entry(main->children, TAG_LOCAL, "r");
  ASSERT_NE(reg, nullptr) << "elf_dwarf-1.7";
  EXPECT_EQ(reg->value(AT_FUND_TYPE), 0x0Cu) << "elf_dwarf-1.7";  // type 7
  EXPECT_EQ(reg->text(AT_LOCATION), "\x01" + word(3, order)) << "elf_dwarf-1.7";

  // s and i: a list each, s's first (the unit's variables come before its
  // functions'): s's one range takes 10 + 5 bytes and 8 end bytes.
  const dwarfread::entry *s = dwarfread::find_entry(unit.children, TAG_LOCAL, "s");
  ASSERT_NE(s, nullptr) << "elf_dwarf-1.8";
  EXPECT_EQ(s->codes(), (std::vector<uint16_t>{0x12, AT_NAME, AT_FUND_TYPE, AT_LOC_LIST})) << "elf_dwarf-1.8";
  EXPECT_EQ(s->value(AT_FUND_TYPE), 0x06u) << "elf_dwarf-1.8";  // type 5
  EXPECT_EQ(s->value(AT_LOC_LIST), 0u) << "elf_dwarf-1.8";
  const dwarfread::entry *i = dwarfread::find_entry(main->children, TAG_LOCAL, "i");
  ASSERT_NE(i, nullptr) << "elf_dwarf-1.9";
  EXPECT_EQ(i->codes(), (std::vector<uint16_t>{0x12, AT_NAME, AT_FUND_TYPE, AT_LOC_LIST})) << "elf_dwarf-1.9";
  EXPECT_EQ(i->value(AT_FUND_TYPE), 0x05u) << "elf_dwarf-1.9";  // type 4
  EXPECT_EQ(i->value(AT_LOC_LIST), 23u) << "elf_dwarf-1.9";
  EXPECT_EQ(dwarfread::find_entry(info.units, TAG_FUNCTION, "f_after"), nullptr) << "elf_dwarf-1.10";
  EXPECT_EQ(dwarfread::find_entry(info.units, TAG_FUNCTION, "f_before"), nullptr) << "elf_dwarf-1.10";
}

TEST_P(ElfDwarf, LinesReadByAddr2line) {
  dwarfread::line_table lines = dwarfread::read_lines(contents(".line"), order == 'M', 0);
  EXPECT_EQ(lines.base, CODE) << "elf_dwarf-2.1";
  EXPECT_EQ(lines.length, contents(".line").size()) << "elf_dwarf-2.1: the unit's lines alone";
  std::vector<std::pair<uint32_t, uint32_t>> rows;  // line, address offset
  for (const dwarfread::line_row &row : lines.rows) rows.push_back({row.line, row.delta});
  // The three entries, then the end entry at the unit's high address.
  EXPECT_EQ(rows, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {11, 4}, {12, 8}, {0, 16}}))
      << "elf_dwarf-2.1";
  OUTSIDE_NEED("addr2line", "binutils");
  outside::result found = outside::run(
      {"addr2line", "-f", "-e", r.dir.at("run.elf"), "0x80000004", "0x8000000a", "0x80000101", "0x80000201"},
      r.dir.path);
  // The other modules' code has no lines.
  EXPECT_EQ(found.out, "main\nmain.c:11\nmain\nmain.c:12\n??\n??:0\n??\n??:0\n") << "elf_dwarf-2.2";
}

TEST_P(ElfDwarf, ReadersAcceptItAndIeee695Agrees) {
  OUTSIDE_NEED("readelf", "binutils");
  outside::run_clean({"readelf", "-a", "-W", r.dir.at("run.elf")}, r.dir.path, "elf_dwarf-3.1");
  OUTSIDE_NEED("eu-readelf", "elfutils");
  outside::run_clean({"eu-readelf", "-a", r.dir.at("run.elf")}, r.dir.path, "elf_dwarf-3.2");
  outside::result lint = outside::run({"eu-elflint", r.dir.at("run.elf")}, r.dir.path);
  const std::regex writable_rodata(
      "section \\[ *[0-9]+\\] '\\.rodata' has wrong flags: expected ALLOC and possibly MERGE\\|STRINGS, is "
      "WRITE\\|ALLOC\n");
  EXPECT_TRUE(std::regex_match(lint.out, writable_rodata)) << "elf_dwarf-3.3\n" << lint.out;

  run("-f1", "run.abs");
  i695::module ieee = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.abs"))));
  EXPECT_EQ(ieee.error, "") << "elf_dwarf-3.4";  // blocks balanced, sizes patched
  formats::image_t image;
  for (const elfread::section &s : elf.sections) {
    if (!(s.flags & 2) || s.type != 1) continue;  // allocated, with data
    std::string bytes = elf.contents(s);
    for (size_t i = 0; i < bytes.size(); i++) image[s.addr + i] = static_cast<uint8_t>(bytes[i]);
  }
  EXPECT_EQ(ieee.image, image) << "elf_dwarf-3.5";
  // The unit's blocks: BB1 and BB3 of main.c, BB4 of main inside, then BB5
  // of the lines; QUOB 695 copies them in the same order.
  const std::vector<std::pair<int, std::string>> unit_blocks = {
      {1, "main.c"}, {3, "main.c"}, {4, "main"}, {5, "main.c"}};
  EXPECT_EQ(blocks_of(ieee), unit_blocks) << "elf_dwarf-3.6";
  // i's static list entry in IEEE 695: after AS N x of its mode 3 (a static
  // address that opens a range), AS N x of that address located, data + 4.
  EXPECT_TRUE(has_static_entry(e2e::read_file(r.dir.at("run.abs")), DATA + 4)) << "elf_dwarf-3.8";
  run("-f0", "run.q");
  i695::module quob = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.q"))));
  EXPECT_EQ(quob.error, "") << "elf_dwarf-3.7";
  EXPECT_EQ(blocks_of(quob), unit_blocks) << "elf_dwarf-3.7";
}

// What readelf -a -W shows of a file: the allocated sections with data and
// the segments with file bytes, each {address, size, flags}, by address; the
// entry point; the symbol lines.
struct readelf_view {
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> sections, loads;
  uint32_t entry = 0;
  strings symbols;
};

readelf_view view_of(const std::string &out) {
  readelf_view v;
  const std::regex section(R"(\s*\[ *[0-9]+\] \S+ +PROGBITS +([0-9a-f]{8}) [0-9a-f]{6} ([0-9a-f]{6}) [0-9a-f]{2} (...) .*)");
  const std::regex load(R"(\s*LOAD +0x[0-9a-f]+ 0x([0-9a-f]{8}) 0x[0-9a-f]{8} 0x([0-9a-f]+) 0x[0-9a-f]+ (...) .*)");
  const std::regex entry(R"(\s*Entry point address: +0x([0-9a-f]+))");
  const std::regex symbol(R"(\s+[0-9]+: [0-9a-f]{8} .*)");
  auto number = [](const std::string &hex) { return static_cast<uint32_t>(std::stoul(hex, nullptr, 16)); };
  std::istringstream lines(out);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, section) && m[3].str().find('A') != std::string::npos)
      v.sections.push_back({number(m[1]), number(m[2]), m[3]});
    else if (std::regex_match(line, m, load) && number(m[2]) != 0)
      v.loads.push_back({number(m[1]), number(m[2]), m[3]});
    else if (std::regex_match(line, m, entry))
      v.entry = number(m[1]);
    else if (std::regex_match(line, symbol))
      v.symbols.push_back(line);
  }
  std::sort(v.sections.begin(), v.sections.end());
  std::sort(v.loads.begin(), v.loads.end());
  return v;
}

// readelf's sections, segments, entry and symbols as worked out by hand and
// as the IEEE 695 output of the same run places the image and the start.
TEST_P(ElfDwarf, ReadelfShowsTheLayoutOfTheIeee695Output) {
  OUTSIDE_NEED("readelf", "binutils");
  readelf_view v = view_of(outside::run({"readelf", "-a", "-W", r.dir.at("run.elf")}, r.dir.path).out);
  const layout l = std::get<1>(GetParam());
  using row = std::tuple<uint32_t, uint32_t, std::string>;
  std::vector<row> sections = {{CODE, 16, " AX"}, {DATA, 8, " WA"}}, loads = {{CODE, 16, "R E"}, {DATA, 8, "RW "}};
  if (l == layout::middle_of_three) {
    sections.push_back({BEFORE, 4, " AX"});
    loads.push_back({BEFORE, 4, "R E"});
  }
  if (l != layout::alone) {
    sections.push_back({AFTER, 4, " AX"});
    loads.push_back({AFTER, 4, "R E"});
  }
  std::sort(sections.begin(), sections.end());
  std::sort(loads.begin(), loads.end());
  EXPECT_EQ(v.sections, sections) << "elf_dwarf-3.9";
  EXPECT_EQ(v.loads, loads) << "elf_dwarf-3.9";
  // The run's start label is the last input's; the publics are global only
  // when there is one input.
  EXPECT_EQ(v.entry, l == layout::alone ? CODE : AFTER) << "elf_dwarf-3.10";
  const strings symbols = l == layout::alone
                              ? strings{"     0: 00000000     0 NOTYPE  LOCAL  DEFAULT  UND ",
                                        "     1: 80000000     0 FUNC    GLOBAL DEFAULT    6 __START"}
                              : strings{"     0: 00000000     0 NOTYPE  LOCAL  DEFAULT  UND "};
  EXPECT_EQ(v.symbols, symbols) << "elf_dwarf-3.10";

  run("-f1", "run.abs");
  i695::module ieee = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.abs"))));
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const row &s : sections) ranges.push_back({std::get<0>(s), std::get<0>(s) + std::get<1>(s)});
  EXPECT_EQ(formats::ranges(ieee.image), ranges) << "elf_dwarf-3.11";
  EXPECT_TRUE(ieee.has_start) << "elf_dwarf-3.11";
  EXPECT_EQ(ieee.start, v.entry) << "elf_dwarf-3.11";
}

// The names in a folder of the run's.
strings names_in(const e2e::e2e_run &r, const std::string &folder) {
  strings names;
  if (DIR *d = opendir(r.dir.at(folder).c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

using range = std::tuple<uint32_t, uint32_t, std::string>;  // low, high, location

std::vector<range> list_at(const std::string &data, bool big, uint32_t offset) {
  std::vector<range> out;
  for (const dwarfread::location_range &l : dwarfread::read_location_list(data, big, 4, offset))
    out.push_back({l.low, l.high, l.expression});
  return out;
}

TEST_P(ElfDwarf, LocationListsThroughTheTemporaryFile) {
  const elfread::section *loc = elf.find(".debug_loc_ext");
  ASSERT_NE(loc, nullptr) << "elf_dwarf-4.1";
  EXPECT_EQ(loc->type, 1u) << "elf_dwarf-4.1";  // PROGBITS, not allocated, at address 0
  EXPECT_EQ(loc->flags, 0u) << "elf_dwarf-4.1";
  EXPECT_EQ(loc->addr, 0u) << "elf_dwarf-4.1";
  // s: 10 + 5 + 8 bytes; i: three ranges of 10 + 5, 10 + 11 and 10 + 5 bytes and 8.
  const std::string data = elf.contents(*loc);
  EXPECT_EQ(data.size(), 23u + 59u) << "elf_dwarf-4.2";
  const bool big = order == 'M';
  EXPECT_EQ(list_at(data, big, 0), (std::vector<range>{{CODE + 4, CODE + 8, "\x01" + word(4, order)}}))
      << "elf_dwarf-4.3 s: register 4";
  EXPECT_EQ(data.substr(15, 8), std::string(8, '\0')) << "elf_dwarf-4.3 two zero addresses end s's list";
  EXPECT_EQ(list_at(data, big, 23),
            (std::vector<range>{
                {CODE, CODE + 6, "\x01" + word(2, order)},  // the pair at code + 2 cancelled
                {CODE + 6, CODE + 12, "\x02" + word(26, order) + "\x04" + word(8, order) + "\x07"},
                {CODE + 12, CODE + 16, "\x03" + word(DATA + 4, order)}}))
      << "elf_dwarf-4.4 i: register 2, the stack, the static address";
  EXPECT_EQ(data.substr(74), std::string(8, '\0')) << "elf_dwarf-4.4 two zero addresses end i's list";
  EXPECT_EQ(names_in(r, "tmp"), strings{}) << "elf_dwarf-4.5 the temporary file is removed";
}

// The location lists go to a temporary file while ".debug" is built; a
// variable "k" of 40 ranges (40 x 15 + 8 = 608 bytes) makes that file pass a
// file-size limit of 512 bytes, which the run's messages and the output's
// first 400 bytes stay below: F421 names the temporary file, exit 2, and
// with -e neither it nor the output is left.
TEST(ElfDwarfFault, LocationListFileWriteError) {
  mw_module m = debug_module('L');
  for (u64 n = 0; n < 40; n++) {
    const mw_expr from = {mw_var('L', 1), mw_num(2 * n), mw_op(MW_ADD)};
    m.debug[1].add(mw_list_entry(100 + 2 * n, "k", 4, 1, 0xCC, from)).add(mw_list_entry(101 + 2 * n, "k", 4, 1, 0x4C, plus(from, 1)));
  }
  e2e::e2e_run r;
  r.write("t.dsc", boards::code_rom_and_data_ram());
  r.write_module("m.out", m);
  mkdir(r.dir.at("tmp").c_str(), 0777);
  e2e::run_spec spec;
  spec.args = {"-e", "-f4", "-o", "run.elf", "-d", "t.dsc", "m.out"};
  spec.env = {"COPYRIGHT=KORVANE", "TMPDIR=" + r.dir.at("tmp")};
  spec.file_size_limit = 512;
  spec.ignore_signal = SIGXFSZ;
  e2e::run_result res = e2e::run(spec, r.dir.path);
  const strings lines = e2e::message_lines(res.out);
  ASSERT_EQ(lines.size(), 1u) << "elf_dwarf-5.1\n" << res.out;
  const std::regex temp_error("qaven F421 \\(0\\) m\\.out: Error writing file " + r.dir.at("tmp") +
                              "/qd[0-9a-f]+\\.tld");
  EXPECT_TRUE(std::regex_match(lines[0], temp_error)) << "elf_dwarf-5.1\n" << res.out;
  EXPECT_EQ(res.err, "") << "elf_dwarf-5.1";
  EXPECT_EQ(res.exit_code, 2) << "elf_dwarf-5.1";
  EXPECT_FALSE(e2e::file_exists(r.dir.at("run.elf"))) << "elf_dwarf-5.2";
  EXPECT_EQ(names_in(r, "tmp"), strings{}) << "elf_dwarf-5.2";
}

// An ELF output that cannot be opened: F401 at the end of pass 1, exit 2.
TEST(ElfDwarfFault, OutputThatCannotBeOpened) {
  e2e::e2e_run r;
  r.write("t.dsc", boards::code_rom_and_data_ram());
  r.write_module("m.out", debug_module('L'));
  r.run({"-f4", "-o", "nodir/run.elf", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{"qaven F401 (0) m.out: Cannot open nodir/run.elf"}) << "elf_dwarf-5.3";
  EXPECT_EQ(r.result.exit_code, 2) << "elf_dwarf-5.3";
}

// A run without a start label: W114, and e_entry 0.
TEST(ElfEntry, NoStartLabelGivesEntryZero) {
  mw_module m = debug_module('M');
  m.publics.clear();
  e2e::e2e_run r;
  r.write("t.dsc", boards::code_rom_and_data_ram());
  r.write_module("m.out", m);
  r.run({"-f4", "-o", "run.elf", "-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.result.exit_code, 0) << "elf_dwarf-6.1";
  EXPECT_EQ(r.messages, strings{"qaven W114 (1) m.out: Cannot find start label __START"}) << "elf_dwarf-6.1";
  elfread::file elf = elfread::read(e2e::read_file(r.dir.at("run.elf")));
  ASSERT_TRUE(elf.ok) << "elf_dwarf-6.1";
  EXPECT_EQ(elf.entry, 0u) << "elf_dwarf-6.1";
}

}  // namespace
