// The ELF writer, on section records of the tests' own through its layout seam.
//   elf-1.*: the file header in both byte orders
//   elf-2.*: one file of every kind of section: segments, headers, contents
//   elf-3.*: symbols and the section that holds them
//   elf-4.*: the symbols' section choice against the plain first-holder search
//   elf-5.*: more sections than the header's 16-bit counts take
//   elf-6.*: outside readers on the file of elf-2; eu-elflint on the data-less layout alone
//   elf-7.*: write errors
//   elf-8.*: headers named after the input sections
#include "output/elf.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "output/elf_read.h"
#include "output/outside_reader.h"
#include "run/msg.h"
#include "run/run_exit.h"

namespace {

// One section record of a test: what the layout seam tells the writer.
struct test_section {
  const char *name;
  uint16_t type;
  uint16_t align;
  uint32_t state;
  uint32_t address;
  uint32_t size;
  int copy = -1;           // the test section holding its ROM copy
};

struct data_put {
  int section;
  uint32_t start;
  std::string bytes;
};

struct symbol_put {
  const char *name;
  uint32_t value;
  uint8_t info;
};

// The sections of the run being written; keys are their addresses here.
std::vector<test_section> sections;
std::vector<int> walk_order;     // the sections the data-less walk visits, in order

void describe(const void *key, elf_section_info *info) {
  const test_section *s = static_cast<const test_section *>(key);
  const test_section *last = s->copy >= 0 ? &sections[s->copy] : s;
  *info = {key,         s->name,        last->name,    s->type,          s->align,
           s->state,    s->address,     s->size,       s->copy >= 0,     last->address,
           last->size,  last->state};
}

void walk(elf_visit_fn visit, void *arg) {
  for (int i : walk_order) {
    elf_section_info info;
    describe(&sections[i], &info);
    visit(&info, arg);
  }
}

const elf_layout test_layout = {describe, walk};

struct run_input {
  int byte_order = 'L';
  std::vector<data_put> data;
  std::vector<symbol_put> symbols;
  uint32_t entry = 0;
};

std::string write_elf(const std::string &path, const run_input &in) {
  FILE *f = fopen(path.c_str(), "wb");
  elf_writer *w = elf_writer_new(f, path.c_str(), in.byte_order, 1);
  for (const symbol_put &s : in.symbols) elf_symbol_add(w, s.name, s.value, s.info);
  for (const data_put &d : in.data)
    elf_add_data(w, &sections[d.section], d.start, reinterpret_cast<const uint8_t *>(d.bytes.data()),
                 static_cast<uint32_t>(d.bytes.size()));
  elf_finish(w, &test_layout, in.entry);
  elf_writer_free(w);
  fclose(f);
  return e2e::read_file(path);
}

class ElfTest : public ::testing::Test {
 protected:
  e2e::scratch_dir dir;
  void SetUp() override {
    run_exit_set_prog_name("qaven");
    sections.clear();
    walk_order.clear();
    elf_set_target(44, 26);
  }
};

TEST_F(ElfTest, HeaderInBothByteOrders) {
  // No data: the null symbol, one constant, headers .symtab .strtab .shstrtab.
  // .symtab at 52 (2 symbols, 32 bytes), .strtab at 84 ("\0k\0", 3 bytes),
  // .shstrtab at 87 ("\0.symtab\0.strtab\0.shstrtab\0", 27 bytes), section
  // headers at 114; e_phoff is the position after the data: 52.
  struct header_case {
    const char *id;
    int order;
    std::string want;   // the 52 header bytes
  };
  const header_case cases[] = {
      {"elf-1.1", 'L',
       std::string("\x7f" "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0", 16) +
           std::string("\x02\x00\x2c\x00\x01\x00\x00\x00\x78\x56\x34\x12\x34\x00\x00\x00"
                       "\x72\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x00\x00\x28\x00"
                       "\x04\x00\x03\x00", 36)},
      {"elf-1.2", 'M',
       std::string("\x7f" "ELF\x01\x02\x01\0\0\0\0\0\0\0\0\0", 16) +
           std::string("\x00\x02\x00\x2c\x00\x00\x00\x01\x12\x34\x56\x78\x00\x00\x00\x34"
                       "\x00\x00\x00\x72\x00\x00\x00\x00\x00\x34\x00\x20\x00\x00\x00\x28"
                       "\x00\x04\x00\x03", 36)},
  };
  for (const header_case &c : cases) {
    run_input in;
    in.byte_order = c.order;
    in.symbols = {{"k", 5, ELF_INFO_CONSTANT}};
    in.entry = 0x12345678;
    std::string bytes = write_elf(dir.at("h.elf"), in);
    ASSERT_GE(bytes.size(), 52u) << c.id;
    EXPECT_EQ(bytes.substr(0, 52), c.want) << c.id;
    EXPECT_EQ(bytes.size(), 114u + 4 * 40) << c.id;
    elfread::file f = elfread::read(bytes);
    ASSERT_EQ(f.sections.size(), 4u) << c.id;
    EXPECT_EQ(f.sections[1].name, ".symtab") << c.id;
    EXPECT_EQ(f.sections[1].link, 2u) << c.id;
    EXPECT_EQ(f.sections[1].info, 1u) << c.id;
    EXPECT_EQ(f.sections[1].entsize, 16u) << c.id;
    EXPECT_EQ(f.sections[2].name, ".strtab") << c.id;
    EXPECT_EQ(f.contents(f.sections[2]), std::string("\0k\0", 3)) << c.id;
    EXPECT_EQ(f.sections[3].name, ".shstrtab") << c.id;
    ASSERT_EQ(f.symbols.size(), 2u) << c.id;
    EXPECT_EQ(f.symbols[1].value, 5u) << c.id;
    EXPECT_EQ(f.symbols[1].info, 0x10) << c.id;
    EXPECT_EQ(f.symbols[1].shndx, 0xFFF1u) << c.id;
  }
}

// The sections of elf-2 and elf-3. Type flags: w 0x1, R 0x2, b 0x8, x 0x10,
// i 0x40, f 0x80, stack 0x1000, table 0x8000; state 0x20000 is letter D.
enum {
  S_GAPS, S_CODE, S_INIT, S_INIT_ROM, S_INIT_HERE, S_BLANK_ZEROS, S_NOT_ALLOC, S_OUTSIDE,
  S_REVERSED, S_DATA, S_TABLE, S_FIRST_1, S_SECOND_1, S_BLANK, S_STACK, S_CODE_NODATA,
  S_NO_NAME, S_NO_SIZE, S_COUNT
};

void make_sections() {
  sections.assign(S_COUNT, {});
  sections[S_GAPS] = {"gaps", 0x0002, 2, 0, 0x1000, 40};
  sections[S_CODE] = {"code", 0x0011, 0, 0, 0x8000, 4};
  sections[S_INIT] = {"init", 0x0041, 3, 0, 0xD0000000, 8, S_INIT_ROM};
  sections[S_INIT_ROM] = {"init_rom", 0x0002, 0, 0, 0x80001000, 8};
  sections[S_INIT_HERE] = {"inithere", 0x0041, 0, 0, 0xD0000100, 4};
  sections[S_BLANK_ZEROS] = {"bz", 0x0009, 0, 0, 0xD0000200, 4};
  sections[S_NOT_ALLOC] = {"notalloc", 0x0002, 0, 0x20000, 0x9000, 2};
  sections[S_OUTSIDE] = {"outside", 0x0002, 0, 0, 0x2000, 4};
  sections[S_REVERSED] = {"rev", 0x0002, 0, 0, 0x3000, 6};
  sections[S_DATA] = {"data", 0x0081, 1, 0, 0xD0000300, 2};
  sections[S_TABLE] = {"table", 0x8002, 2, 0, 0x80000000, 4};
  sections[S_FIRST_1] = {"sec1", 0x0002, 0, 0, 0x4000, 2};
  sections[S_SECOND_1] = {"sec1", 0x0002, 0, 0, 0x5000, 2};
  sections[S_BLANK] = {"bss", 0x0009, 2, 0, 0xD000, 0x100};
  sections[S_STACK] = {"stack", 0x1001, 3, 0, 0xD0001000, 0x400};
  sections[S_CODE_NODATA] = {"code2", 0x0010, 0, 0, 0x8100, 8};
  sections[S_NO_NAME] = {"", 0x0001, 0, 0, 0xD0002000, 8};
  sections[S_NO_SIZE] = {"empty", 0x0001, 0, 0, 0xD0003000, 0};
  // The walk: every section placed in the clusters, the stack twice (two
  // clusters sharing a mapping list), the ROM copy left out.
  walk_order = {S_GAPS, S_CODE, S_BLANK, S_INIT, S_INIT_HERE, S_BLANK_ZEROS, S_NOT_ALLOC,
                S_STACK, S_DATA, S_TABLE, S_CODE_NODATA, S_NO_NAME, S_NO_SIZE, S_STACK,
                S_OUTSIDE, S_REVERSED, S_FIRST_1, S_SECOND_1};
}

run_input every_kind(int order) {
  run_input in;
  in.byte_order = order;
  in.entry = 0x8000;
  in.data = {
      {S_GAPS, 0x1010, std::string(16, 'a')},
      {S_CODE, 0x8000, "\x01\x02\x03\x04"},
      {S_INIT, 0x80001000, "initdata"},
      {S_INIT_HERE, 0xD0000100, "here"},
      {S_BLANK_ZEROS, 0xD0000200, std::string(4, '\0')},
      {S_NOT_ALLOC, 0x9000, "na"},
      {S_OUTSIDE, 0x1FFE, "wxyz"},          // two bytes below its base
      {S_OUTSIDE, 0x2003, "pqr"},           // two bytes past its end
      {S_REVERSED, 0x3004, "ef"},
      {S_REVERSED, 0x3000, "a"},
      {S_REVERSED, 0x3001, "b"},            // continues the chunk before
      {S_DATA, 0xD0000300, "dd"},
      {S_TABLE, 0x80000000, "\x00\x00\x00\x00"},
      {S_FIRST_1, 0x4000, "AA"},
      {S_SECOND_1, 0x5000, "BB"},
  };
  in.symbols = {
      {"konst", 0x1234, ELF_INFO_CONSTANT},
      {"main", 0x8000, ELF_INFO_BY_SECTION},
      {"gaps_last", 0x1027, ELF_INFO_BY_SECTION},     // last byte of "gaps"
      {"gaps_past", 0x1028, ELF_INFO_BY_SECTION},     // just past it: no section
      {"stack_top", 0xD0001000, ELF_INFO_BY_SECTION},
      {"in_d", 0x9000, ELF_INFO_BY_SECTION},          // not allocated: absolute
      {"in_bss", 0xD0FF, ELF_INFO_BY_SECTION},
      {"ram_init", 0xD0000007, ELF_INFO_BY_SECTION},
      {"rom_init", 0x80001000, ELF_INFO_BY_SECTION},
      {"here", 0xD0000100, ELF_INFO_BY_SECTION},      // two headers: the first one
      {"nowhere", 0x77777777, ELF_INFO_BY_SECTION},
  };
  return in;
}

struct want_header {
  const char *name;
  uint32_t type, flags, addr, offset, size, align;
  std::string contents;   // PROGBITS only
};

struct want_segment {
  uint32_t offset, vaddr, filesz, memsz, flags;
};

TEST_F(ElfTest, EveryKindOfSection) {
  make_sections();
  std::string bytes = write_elf(dir.at("every.elf"), every_kind('L'));
  elfread::file f = elfread::read(bytes);
  ASSERT_TRUE(f.ok);

  // The data lists in the order they were made, each at the file position
  // after the one before (52 + sizes), then the sections without data at the
  // position after the last (134).
  const want_header want[] = {
      {"", 0, 0, 0, 0, 0, 0, ""},
      {".rodata", 1, 2, 0x1000, 52, 40, 4,
       std::string(16, '\0') + std::string(16, 'a') + std::string(8, '\0')},
      {".text", 1, 7, 0x8000, 92, 4, 1, "\x01\x02\x03\x04"},
      {".rodata", 1, 3, 0x80001000, 96, 8, 8, "initdata"},
      {".rodata", 1, 3, 0xD0000100, 104, 4, 1, "here"},
      {".rodata", 1, 0, 0x9000, 112, 2, 1, "na"},
      {".rodata", 1, 2, 0x2000, 114, 4, 1, std::string("yz\0p", 4)},
      {".rodata", 1, 2, 0x3000, 118, 6, 1, std::string("ab\0\0ef", 6)},
      {".data", 1, 3, 0xD0000300, 124, 2, 2, "dd"},
      {".initdat", 1, 2, 0x80000000, 126, 4, 4, std::string(4, '\0')},
      {".rodata", 1, 2, 0x4000, 130, 2, 1, "AA"},
      {".rodata", 1, 2, 0x5000, 132, 2, 1, "BB"},
      {".bss", 8, 3, 0xD000, 134, 0x100, 4, ""},
      {".data", 8, 3, 0xD0000000, 134, 8, 8, ""},
      {".data", 8, 3, 0xD0000100, 134, 4, 1, ""},
      {".bss", 8, 3, 0xD0000200, 134, 4, 1, ""},
      {".stack", 8, 3, 0xD0001000, 134, 0x400, 8, ""},
  };
  const size_t n = sizeof want / sizeof want[0];
  ASSERT_EQ(f.sections.size(), n + 3);
  for (size_t i = 0; i < n; i++) {
    const elfread::section &s = f.sections[i];
    const want_header &h = want[i];
    SCOPED_TRACE("elf-2.1 header " + std::to_string(i));
    EXPECT_EQ(s.name, h.name);
    EXPECT_EQ(s.type, h.type);
    EXPECT_EQ(s.flags, h.flags);
    EXPECT_EQ(s.addr, h.addr);
    EXPECT_EQ(s.offset, h.offset);
    EXPECT_EQ(s.size, h.size);
    EXPECT_EQ(s.align, h.align);
    EXPECT_EQ(s.link, 0u);
    EXPECT_EQ(s.entsize, 0u);
    if (h.type == 1) {
      EXPECT_EQ(f.contents(s), h.contents);
    }
  }
  EXPECT_EQ(f.sections[n].name, ".symtab");
  EXPECT_EQ(f.sections[n + 1].name, ".strtab");
  EXPECT_EQ(f.sections[n + 2].name, ".shstrtab");
  EXPECT_EQ(f.shstrndx, n + 2);
  EXPECT_EQ(bytes.substr(108, 4), std::string(4, '\0')) << "elf-2.2 the blank zeros";

  // One segment per data list that is allocated, then one per section
  // without data whose memory no data segment loads.
  const want_segment segments[] = {
      {52, 0x1000, 40, 40, 4},         {92, 0x8000, 4, 4, 7},     {96, 0x80001000, 8, 8, 6},
      {104, 0xD0000100, 4, 4, 6},      {108, 0xD0000200, 4, 4, 6}, {114, 0x2000, 4, 4, 4},
      {118, 0x3000, 6, 6, 4},          {124, 0xD0000300, 2, 2, 6}, {126, 0x80000000, 4, 4, 4},
      {130, 0x4000, 2, 2, 4},          {132, 0x5000, 2, 2, 4},     {134, 0xD000, 0, 0x100, 6},
      {134, 0xD0000000, 0, 8, 6},      {134, 0xD0001000, 0, 0x400, 6},
  };
  const size_t m = sizeof segments / sizeof segments[0];
  ASSERT_EQ(f.segments.size(), m);
  for (size_t i = 0; i < m; i++) {
    const elfread::segment &p = f.segments[i];
    SCOPED_TRACE("elf-2.3 segment " + std::to_string(i));
    EXPECT_EQ(p.type, 1u);
    EXPECT_EQ(p.offset, segments[i].offset);
    EXPECT_EQ(p.vaddr, segments[i].vaddr);
    EXPECT_EQ(p.paddr, segments[i].vaddr);
    EXPECT_EQ(p.filesz, segments[i].filesz);
    EXPECT_EQ(p.memsz, segments[i].memsz);
    EXPECT_EQ(p.flags, segments[i].flags);
    EXPECT_EQ(p.align, 1u);
  }
  EXPECT_EQ(f.phoff, 134u) << "elf-2.4";
  EXPECT_EQ(f.entry, 0x8000u) << "elf-2.4";
}

TEST_F(ElfTest, HeadersTakeTheSectionsOwnNames) {
  // The headers of elf-2 in their order; data reached through a ROM copy is
  // named after the copy, the same section without data after itself.
  make_sections();
  elf_set_section_naming(1);
  std::string bytes = write_elf(dir.at("named.elf"), every_kind('L'));
  elf_set_section_naming(0);
  elfread::file f = elfread::read(bytes);
  ASSERT_TRUE(f.ok);
  const std::vector<std::string> want = {
      "",         "gaps", "code", "init_rom", "inithere", "notalloc", "outside", "rev",   "data", "table",
      "sec1",     "sec1", "bss",  "init",     "inithere", "bz",       "stack",   ".symtab", ".strtab",
      ".shstrtab"};
  std::vector<std::string> names;
  for (const elfread::section &s : f.sections) names.push_back(s.name);
  EXPECT_EQ(names, want) << "elf-8.1";
  EXPECT_EQ(f.sections[3].addr, 0x80001000u) << "elf-8.1 the copy's header keeps its place";
}

TEST_F(ElfTest, SymbolsTakeTheFirstHeaderHoldingThem) {
  // Header indexes of elf-2: 1 gaps, 2 .text, 3 the ROM copy's .rodata, 4
  // inithere's .rodata, 5 not allocated, 12 .bss, 13 init's .data, 14
  // inithere's .data, 16 .stack.
  struct symbol_case {
    const char *id;
    const char *name;
    uint32_t value;
    uint8_t info;
    uint32_t shndx;
  };
  const symbol_case cases[] = {
      {"elf-3.1", "konst", 0x1234, 0x10, 0xFFF1},      // a constant stays absolute
      {"elf-3.2", "main", 0x8000, 0x12, 2},            // in code: a function
      {"elf-3.3", "gaps_last", 0x1027, 0x11, 1},       // a section's last byte
      {"elf-3.4", "gaps_past", 0x1028, 0x11, 0xFFF1},  // just past it: no section
      {"elf-3.5", "stack_top", 0xD0001000, 0x11, 16},  // a section without data
      {"elf-3.6", "in_d", 0x9000, 0x11, 0xFFF1},       // not allocated: absolute
      {"elf-3.7", "in_bss", 0xD0FF, 0x11, 12},
      {"elf-3.8", "ram_init", 0xD0000007, 0x11, 13},
      {"elf-3.9", "rom_init", 0x80001000, 0x11, 3},
      {"elf-3.10", "here", 0xD0000100, 0x11, 4},       // held by 4 and 14: the first
      {"elf-3.11", "nowhere", 0x77777777, 0x11, 0xFFF1},
  };
  for (int order : {'L', 'M'}) {
    make_sections();
    elfread::file f = elfread::read(write_elf(dir.at("sym.elf"), every_kind(order)));
    ASSERT_EQ(f.symbols.size(), 1 + sizeof cases / sizeof cases[0]);
    EXPECT_EQ(f.symbols[0].name, "");
    EXPECT_EQ(f.symbols[0].info, 0);
    EXPECT_EQ(f.symbols[0].shndx, 0u);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
      const symbol_case &c = cases[i];
      const elfread::symbol &s = f.symbols[i + 1];
      std::string id = std::string(c.id) + (order == 'L' ? " L" : " M");
      EXPECT_EQ(s.name, c.name) << id;
      EXPECT_EQ(s.value, c.value) << id;
      EXPECT_EQ(s.size, 0u) << id;
      EXPECT_EQ(s.info, c.info) << id;
      EXPECT_EQ(s.other, 0) << id;
      EXPECT_EQ(s.shndx, c.shndx) << id;
    }
  }
}

// The first allocated header in header order whose range holds the value,
// as a plain search: the reference for the writer's sweep.
void first_holder(const elfread::file &f, uint32_t value, uint8_t *info, uint32_t *shndx) {
  for (uint32_t i = 1; i < f.sections.size(); i++) {
    const elfread::section &h = f.sections[i];
    if ((h.flags & 2) && h.addr <= value && value - h.addr < h.size) {
      *info = (h.flags & 4) ? 0x12 : 0x11;
      *shndx = i;
      return;
    }
  }
  *info = 0x11;
  *shndx = 0xFFF1;
}

TEST_F(ElfTest, SweepAgreesWithThePlainSearch) {
  std::mt19937 random(20);
  for (int round = 0; round < 40; round++) {
    // Sections that overlap, touch, nest and sit at the top of the space.
    int count = 1 + static_cast<int>(random() % 60);
    sections.clear();
    walk_order.clear();
    run_input in;
    for (int i = 0; i < count; i++) {
      uint32_t address = (random() % 4 == 0) ? 0xFFFFFF00u + random() % 0x100 : random() % 0x400;
      uint32_t size = random() % 3 == 0 ? 0 : 1 + random() % 0x80;
      static const uint16_t types[] = {0x0002, 0x0010, 0x0009, 0x0041, 0x0081};
      uint32_t state = random() % 7 == 0 ? 0x20000 : 0;
      sections.push_back({"s", types[random() % 5], 0, state, address, size});
    }
    for (int i = 0; i < count; i++) {
      if (random() % 2)
        walk_order.push_back(i);
      else if (sections[i].size)
        in.data.push_back({i, sections[i].address, std::string(1, 'x')});
    }
    for (int i = 0; i < 200; i++) {
      uint32_t value = random() % 3 == 0 ? 0xFFFFFF00u + random() % 0x100 : random() % 0x500;
      in.symbols.push_back({"v", value, ELF_INFO_BY_SECTION});
    }
    elfread::file f = elfread::read(write_elf(dir.at("sweep.elf"), in));
    ASSERT_EQ(f.symbols.size(), in.symbols.size() + 1);
    for (size_t i = 1; i < f.symbols.size(); i++) {
      uint8_t info;
      uint32_t shndx;
      first_holder(f, f.symbols[i].value, &info, &shndx);
      ASSERT_EQ(f.symbols[i].shndx, shndx) << "elf-4.1 round " << round << " value "
                                           << f.symbols[i].value;
      ASSERT_EQ(f.symbols[i].info, info) << "elf-4.1 round " << round;
    }
  }
}

TEST_F(ElfTest, CountsBeyondTheHeaderFields) {
  // 70000 sections with data: 70000 segments, 70004 headers. The counts
  // and the string table's index go to the null header; a symbol in a
  // section above 0xFEFF has its index in .symtab_shndx.
  const int count = 70000;
  sections.resize(count);
  run_input in;
  for (int i = 0; i < count; i++) {
    sections[i] = {"s", 0x0002, 0, 0, 0x100000u + 4u * i, 4};
    in.data.push_back({i, 0x100000u + 4u * i, "abcd"});
  }
  in.symbols = {{"low", 0x100000, ELF_INFO_BY_SECTION},
                {"high", 0x100000u + 4u * 69999 + 3, ELF_INFO_BY_SECTION}};
  std::string path = dir.at("many.elf");
  elfread::file f = elfread::read(write_elf(path, in));
  EXPECT_EQ(f.raw_phnum, 0xFFFF) << "elf-5.1";
  EXPECT_EQ(f.raw_shnum, 0) << "elf-5.1";
  EXPECT_EQ(f.raw_shstrndx, 0xFFFF) << "elf-5.1";
  EXPECT_EQ(f.phnum, 70000u) << "elf-5.1";
  EXPECT_EQ(f.shnum, 70005u) << "elf-5.1 with .symtab_shndx";
  EXPECT_EQ(f.shstrndx, 70004u) << "elf-5.1";
  ASSERT_EQ(f.sections.size(), 70005u);
  EXPECT_EQ(f.sections[70001].name, ".symtab") << "elf-5.2";
  EXPECT_EQ(f.sections[70002].name, ".symtab_shndx") << "elf-5.2";
  EXPECT_EQ(f.sections[70002].link, 70001u) << "elf-5.2";
  EXPECT_EQ(f.sections[70003].name, ".strtab") << "elf-5.2";
  EXPECT_EQ(f.sections[70004].name, ".shstrtab") << "elf-5.2";
  ASSERT_EQ(f.symbols.size(), 3u);
  EXPECT_EQ(f.symbols[1].shndx, 1u) << "elf-5.3";
  EXPECT_EQ(f.symbols[2].shndx, 70000u) << "elf-5.3 through .symtab_shndx";
  OUTSIDE_NEED("readelf", "binutils");
  outside::result r = outside::run({"readelf", "-h", "-S", "-s", "-W", path}, dir.path);
  EXPECT_EQ(r.exit_code, 0) << "elf-5.4";
  // readelf takes the count from the null header and then warns that the
  // null header's sh_info is set: that one line is readelf's own.
  EXPECT_EQ(r.err, "readelf: Warning: [ 0]: Unexpected value (70000) in info field.\n")
      << "elf-5.4";
  EXPECT_NE(r.out.find("Number of program headers:         65535 (70000)"), std::string::npos)
      << "elf-5.4";
  EXPECT_NE(r.out.find("Number of section headers:         0 (70005)"), std::string::npos)
      << "elf-5.4";
}

TEST_F(ElfTest, OutsideReaders) {
  make_sections();
  std::string path = dir.at("every.elf");
  write_elf(path, every_kind('M'));

  OUTSIDE_NEED("readelf", "binutils");
  outside::result r = outside::run_clean({"readelf", "-a", "-W", path}, dir.path, "elf-6.1");
  const char *lines[] = {
      "  Data:                              2's complement, big endian\n",
      "  Type:                              EXEC (Executable file)\n",
      "  Entry point address:               0x8000\n",
      "  [ 1] .rodata           PROGBITS        00001000 000034 000028 00   A  0   0  4\n",
      "  [ 2] .text             PROGBITS        00008000 00005c 000004 00 WAX  0   0  1\n",
      "  [ 3] .rodata           PROGBITS        80001000 000060 000008 00  WA  0   0  8\n",
      "  [13] .data             NOBITS          d0000000 000086 000008 00  WA  0   0  8\n",
      "  LOAD           0x000060 0x80001000 0x80001000 0x00008 0x00008 RW  0x1\n",
      "  LOAD           0x000086 0xd0000000 0xd0000000 0x00000 0x00008 RW  0x1\n",
      "     2: 00008000     0 FUNC    GLOBAL DEFAULT    2 main\n",
      "     3: 00001027     0 OBJECT  GLOBAL DEFAULT    1 gaps_last\n",
      "     4: 00001028     0 OBJECT  GLOBAL DEFAULT  ABS gaps_past\n",
  };
  for (const char *line : lines) EXPECT_NE(r.out.find(line), std::string::npos) << "elf-6.2 " << line;

  OUTSIDE_NEED("eu-readelf", "elfutils");
  r = outside::run_clean({"eu-readelf", "-a", path}, dir.path, "elf-6.3");

  // eu-elflint knows what a section of a special name should be. Besides the
  // messages that sections without data draw (a NOBITS ".data", NOBITS
  // sections at one file offset, segments without file bytes), this file's
  // code in writable memory, writable initialised data and a section that is
  // not allocated draw flag messages: the names follow the type flags only.
  OUTSIDE_NEED("eu-elflint", "elfutils");
  r = outside::run({"eu-elflint", path}, dir.path);
  const char *expected[] = {
      "section [ 2] '.text' has wrong flags: expected ALLOC|EXECINSTR, is WRITE|ALLOC|EXECINSTR",
      "section [ 2] '.text' is both executable and writable",
      "section [ 3] '.rodata' has wrong flags: expected ALLOC and possibly MERGE|STRINGS, is WRITE|ALLOC",
      "section [ 4] '.rodata' has wrong flags: expected ALLOC and possibly MERGE|STRINGS, is WRITE|ALLOC",
      "section [ 5] '.rodata' has wrong flags: expected ALLOC and possibly MERGE|STRINGS, is none",
      "section [13] '.data' has wrong type: expected PROGBITS, is NOBITS",
      "section [14] '.data' has wrong type: expected PROGBITS, is NOBITS",
      "section [16] '.stack' not fully contained in segment of program header entry 11",
      "loadable segment [4] is writable but contains no writable sections",
      "loadable segment [11] is writable but contains no writable sections",
      "loadable segment [12] is writable but contains no writable sections",
      "loadable segment [13] is writable but contains no writable sections",
  };
  std::string want;
  for (const char *line : expected) want += std::string(line) + "\n";
  EXPECT_EQ(r.out, want) << "elf-6.4";
}

// The layout of sections without data alone, with names whose flags
// eu-elflint expects (read-only code; writable data, blank data and a stack,
// none with data): it draws no message but the three kinds that this layout
// gives: a data-less ".data" of type NOBITS, a NOBITS section at a file
// offset that another segment starts at, segments with no file bytes that
// are writable.
TEST_F(ElfTest, NobitsLayoutDrawsOnlyItsThreeLintMessages) {
  sections = {{"code", 0x0012, 0, 0, 0x8000, 4},
              {"var", 0x0001, 2, 0, 0xD0000000, 8},
              {"bss", 0x0009, 2, 0, 0xD000, 0x100},
              {"stack", 0x1001, 3, 0, 0xD0001000, 0x400}};
  walk_order = {0, 2, 1, 3};
  run_input in;
  in.data = {{0, 0x8000, "\x01\x02\x03\x04"}};
  std::string path = dir.at("nobits.elf");
  elfread::file f = elfread::read(write_elf(path, in));
  ASSERT_TRUE(f.ok);
  std::vector<std::string> names;
  for (const elfread::section &s : f.sections) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"", ".text", ".bss", ".data", ".stack", ".symtab", ".strtab",
                                             ".shstrtab"}))
      << "elf-6.5";
  OUTSIDE_NEED("eu-elflint", "elfutils");
  outside::result r = outside::run({"eu-elflint", path}, dir.path);
  const std::regex kinds[] = {
      std::regex("section \\[ *[0-9]+\\] '\\.data' has wrong type: expected PROGBITS, is NOBITS"),
      std::regex("section \\[ *[0-9]+\\] '[.a-z]+' not fully contained in segment of program header entry [0-9]+"),
      std::regex("loadable segment \\[[0-9]+\\] is writable but contains no writable sections")};
  bool seen[3] = {false, false, false};
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    int kind = 0;
    while (kind < 3 && !std::regex_match(line, kinds[kind])) kind++;
    EXPECT_LT(kind, 3) << "elf-6.5 a message of another kind: " << line;
    if (kind < 3) seen[kind] = true;
  }
  for (int kind = 0; kind < 3; kind++) EXPECT_TRUE(seen[kind]) << "elf-6.5 kind " << kind << "\n" << r.out;
}

// A file of elf-2 written on path; the messages go to standard error.
void write_every_kind(const std::string &path) {
  run_exit_set_streams(stderr, run_exit.listing_stream);
  make_sections();
  write_elf(path, every_kind('L'));
  exit(0);
}

void write_under_a_size_limit(const std::string &path) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = {100, 100};
  setrlimit(RLIMIT_FSIZE, &small);
  write_every_kind(path);
}

TEST_F(ElfTest, WriteErrors) {
  // The stream reports a full disk only when its buffer goes out: at a seek
  // or at the end, which are checked as every write is.
  std::string full = dir.at("full.elf");
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  EXPECT_EXIT(write_every_kind(full), ::testing::ExitedWithCode(2),
              "qaven F421 \\(0\\): Error writing file " + full)
      << "elf-7.1";
  std::string limited = dir.at("limited.elf");
  EXPECT_EXIT(write_under_a_size_limit(limited), ::testing::ExitedWithCode(2),
              "qaven F421 \\(0\\): Error writing file " + limited)
      << "elf-7.2";
}

}  // namespace
