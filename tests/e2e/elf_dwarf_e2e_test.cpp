// Debug records of an object module through a whole locate into ELF's
// DWARF sections (-f4) and the IEEE 695 debug part (-f1): a unit with a
// type, a static variable, a function with a stack parameter and a
// register variable, and line entries, written by the module writer; the
// DWARF read by addr2line and by the tests' own reader, the addresses worked
// out by hand, in both byte orders.
//   elf_dwarf-1.*: the entries of ".debug"
//   elf_dwarf-2.*: ".line" and addr2line
//   elf_dwarf-3.*: the outside readers accept the file; the IEEE 695 output
//                  of the same run holds the same image and balanced blocks
#include <gtest/gtest.h>

#include "e2e/formats_run.h"
#include "output/dwarf_read.h"
#include "output/elf_read.h"

using e2e::strings;

namespace {

constexpr uint32_t CODE = formats::ROM, DATA = formats::RAM;  // each section first in its cluster
constexpr uint16_t TAG_UNIT = 0x11, TAG_FUNCTION = 0x06, TAG_GLOBAL = 0x07, TAG_PARAMETER = 0x05,
                   TAG_LOCAL = 0x0C, TAG_TYPEDEF = 0x16;
constexpr uint16_t AT_NAME = 0x38, AT_LOCATION = 0x23, AT_FUND_TYPE = 0x55, AT_USER_DEF_TYPE = 0x72,
                   AT_LOW_PC = 0x111, AT_HIGH_PC = 0x121;

mw_expr plus(mw_expr e, u64 n) {
  e.push_back(mw_num(n));
  e.push_back(mw_op(MW_ADD));
  return e;
}

// Code of 16 bytes and data of 8; the unit "main.c": type 256 "myint", a
// typedef of type 5; "counter" of type 256 at the data; "main" over the
// whole code with the parameter "argc" (type 4, 4 above the frame) and the
// variable "r" (type 7, register 3); lines 10, 11 and 12 at code + 0, 4, 8.
mw_module debug_module(char order) {
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .align = 2, .bytes = formats::ramp(0x10, 16)},
                                {.name = "data", .letters = "W", .bytes = formats::ramp(0xA0, 8)}},
                               "m.out");
  m.order = order;
  const mw_expr code = {mw_var('L', 1)}, data = {mw_var('L', 2)};
  m.debug = {mw_bb1("main.c").add(mw_nn(40, "myint")).add(mw_ty(256, {mw_var('N', 40), mw_num('T'), mw_var('T', 5)})),
             mw_bb3("main.c")
                 .add(mw_variable(32, "counter", 256, 0, 0, data))
                 .add(mw_function("main", code, plus(code, 15))
                          .add(mw_variable(33, "argc", 4, 4, 0x801))
                          .add(mw_variable(34, "r", 7, 3, 0x8))),
             mw_bb5("main.c").add(mw_line(10, code)).add(mw_line(11, plus(code, 4))).add(mw_line(12, plus(code, 8)))};
  return m;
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
    if (i > 0 && b.type != 4) EXPECT_GE(b.start, m.blocks[i - 1].end) << "BB" << b.type;
  }
  return out;
}

class ElfDwarf : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    r.write("t.dsc", formats::two_chip_dsc());
    r.write_module("m.out", debug_module(GetParam()));
    r.run({"-f4", "-o", "run.elf", "-d", "t.dsc", "m.out"});
    ASSERT_EQ(r.result.exit_code, 0);
    ASSERT_EQ(r.messages, strings{});
    elf = elfread::read(e2e::read_file(r.dir.at("run.elf")));
    ASSERT_TRUE(elf.ok);
  }
  std::string contents(const char *name) {
    const elfread::section *s = elf.find(name);
    return s ? elf.contents(*s) : "";
  }
  e2e::e2e_run r;
  elfread::file elf;
};

INSTANTIATE_TEST_SUITE_P(order, ElfDwarf, ::testing::Values('L', 'M'),
                         [](const auto &info) { return std::string(1, info.param); });

TEST_P(ElfDwarf, EntriesOfTheUnit) {
  char order = GetParam();
  dwarfread::debug_info info = dwarfread::read_debug(contents(".debug"), order == 'M', 4);
  ASSERT_EQ(info.error, "") << "elf_dwarf-1.1";
  ASSERT_EQ(info.units.size(), 1u) << "elf_dwarf-1.1";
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
}

TEST_P(ElfDwarf, LinesReadByAddr2line) {
  dwarfread::line_table lines = dwarfread::read_lines(contents(".line"), GetParam() == 'M', 0);
  EXPECT_EQ(lines.base, CODE) << "elf_dwarf-2.1";
  std::vector<std::pair<uint32_t, uint32_t>> rows;  // line, address offset
  for (const dwarfread::line_row &row : lines.rows) rows.push_back({row.line, row.delta});
  // The three entries, then the end entry at the unit's high address.
  EXPECT_EQ(rows, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 0}, {11, 4}, {12, 8}, {0, 16}}))
      << "elf_dwarf-2.1";
  OUTSIDE_NEED("addr2line", "binutils");
  outside::result found = outside::run(
      {"addr2line", "-f", "-e", r.dir.at("run.elf"), "0x80000004", "0x8000000a"}, r.dir.path);
  EXPECT_EQ(found.out, "main\nmain.c:11\nmain\nmain.c:12\n") << "elf_dwarf-2.2";
}

TEST_P(ElfDwarf, ReadersAcceptItAndIeee695Agrees) {
  OUTSIDE_NEED("readelf", "binutils");
  outside::result readelf = outside::run({"readelf", "-a", "-W", r.dir.at("run.elf")}, r.dir.path);
  EXPECT_EQ(readelf.exit_code, 0) << "elf_dwarf-3.1";
  EXPECT_EQ(readelf.err, "") << "elf_dwarf-3.1";
  OUTSIDE_NEED("eu-readelf", "elfutils");
  outside::result eu = outside::run({"eu-readelf", "-a", r.dir.at("run.elf")}, r.dir.path);
  EXPECT_EQ(eu.exit_code, 0) << "elf_dwarf-3.2";
  EXPECT_EQ(eu.err, "") << "elf_dwarf-3.2";
  outside::result lint = outside::run({"eu-elflint", r.dir.at("run.elf")}, r.dir.path);
  EXPECT_EQ(lint.out,
            "section [ 6] '.rodata' has wrong flags: expected ALLOC and possibly MERGE|STRINGS, is WRITE|ALLOC\n")
      << "elf_dwarf-3.3";

  r.run({"-f1", "-o", "run.abs", "-d", "t.dsc", "m.out"});
  i695::module ieee = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.abs"))));
  EXPECT_EQ(ieee.error, "") << "elf_dwarf-3.4";  // blocks balanced, sizes patched
  formats::image_t image;
  for (const char *name : {".text", ".rodata"}) {
    const elfread::section *s = elf.find(name);
    ASSERT_NE(s, nullptr);
    std::string bytes = elf.contents(*s);
    for (size_t i = 0; i < bytes.size(); i++) image[s->addr + i] = static_cast<uint8_t>(bytes[i]);
  }
  EXPECT_EQ(ieee.image, image) << "elf_dwarf-3.5";
  // The unit's blocks: BB1 and BB3 of main.c, BB4 of main inside, then BB5
  // of the lines; QUOB 695 copies them in the same order.
  const std::vector<std::pair<int, std::string>> unit_blocks = {
      {1, "main.c"}, {3, "main.c"}, {4, "main"}, {5, "main.c"}};
  EXPECT_EQ(blocks_of(ieee), unit_blocks) << "elf_dwarf-3.6";
  r.run({"-f0", "-o", "run.q", "-d", "t.dsc", "m.out"});
  i695::module quob = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("run.q"))));
  EXPECT_EQ(quob.error, "") << "elf_dwarf-3.7";
  EXPECT_EQ(blocks_of(quob), unit_blocks) << "elf_dwarf-3.7";
}

}  // namespace
