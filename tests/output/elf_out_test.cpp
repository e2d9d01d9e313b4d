// The ELF column of the format table on section records, clusters and
// public symbols of the tests' own: begin, a module's debug sections, data
// items as the image layer hands them over, and the end.
//   elf_out-1.*: segments, headers, contents, symbols and entry, both byte orders
//   elf_out-2.*: readelf, eu-readelf and eu-elflint on the file
//   elf_out-3.*: addr2line finds the function and line of the module's debug sections
//   elf_out-4.*: objcopy's S records of the file, cut by srec_cat, hold the section data
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "description/qor_model.h"
#include "e2e/harness.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "output/dbg_tree.h"
#include "output/elf.h"
#include "output/elf_read.h"
#include "output/fmt.h"
#include "output/fmt_writers.h"
#include "output/image.h"
#include "output/out_settings.h"
#include "output/outside_reader.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/options.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/qd_sect.h"
#include "sections/read_emit_data.h"
#include "support/alloc.h"
#include "support/vec.h"

namespace {

constexpr int ELF = 4;

void free_value(MUFOM *var) {
  i3e_expr_free(var->user);
  var->user = nullptr;
}

// Cluster "a" maps from 0x1000, cluster "b" from 0x8000; located addresses
// are offsets in them. Module 1 (m1.out) has the sections
//   1 code  X R, 8 MAUs at a+0x10 = 0x1010, alignment 2
//   2 init  W I, 4 MAUs at b+0x00 = 0x8000, its ROM copy init_rom at a+0x30 = 0x1030
//     zero  W B, 16 MAUs at a+0x40 = 0x1040, no data
// and module 2 (m2.out), again numbering from 1:
//   1 tab   R, 6 MAUs at b+0x20 = 0x8020
class ElfRun : public ::testing::Test {
 protected:
  e2e::scratch_dir dir;
  qor_cluster *clusters[2] = {};
  qor_mapping *mappings[2] = {};
  qor_section *statements[2] = {};
  cluster_udata members[2] = {};
  file_rec *inputs[2] = {};  // on the run's file list
  qor_loadmod loadmods[2] = {};
  loadmod_udata lists[2] = {};
  std::vector<sect *> records;
  sect *code = nullptr, *init = nullptr, *init_rom = nullptr, *zero = nullptr, *tab = nullptr;

  void SetUp() override {
    run_exit_set_prog_name("qaven");
    run_exit_set_streams(stderr, run_exit.listing_stream);
    if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
      i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
    i3e_dbg_init(0, nullptr, 0, nullptr);
    elf_set_target(44, 26);
    const uint32_t bases[2] = {0x1000, 0x8000};
    for (int i = 0; i < 2; i++) {
      clusters[i] = qor_new_cluster(QOR_CK_CLUSTER);
      mappings[i] = qor_new_mapping();
      i3e_num_set_ulong(bases[i], &mappings[i]->src);
      clusters[i]->mappings = mappings[i];
      clusters[i]->client = &members[i];
      members[i].members = vec_create(10);
      statements[i] = qor_new_section();
      statements[i]->sec_segm = clusters[i];
      lists[i] = {};
      loadmods[i].client = &lists[i];
      loadmods[i].pid_count = 1;
      inputs[i] = file_rec_new();
      inputs[i]->name = alloc_text(i == 0 ? "m1.out" : "m2.out");
      inputs[i]->loadmod = &loadmods[i];
      inputs[i]->kind = FILE_KIND_OBJECT;
      file_rec_append(inputs[i]);
    }
    clusters[0]->next = clusters[1];
    qor_append_cluster(clusters[0]);

    code = section(0, 0, "code", 1, 0x0012, 8, 0x10);
    code->align = 1;
    init_rom = section(0, 0, "init_rom", 2, 0x0002, 4, 0x30);
    init_rom->flags |= SECT_IS_ROM_COPY;
    init = section(0, 1, "init", 2, 0x0041, 4, 0x00);
    init->rom_copy = init_rom;
    zero = section(0, 0, "zero", 0, 0x0009, 0x10, 0x40);
    tab = section(1, 1, "tab", 1, 0x0002, 6, 0x20);

    run_set_units(8, 4, 0);
    outset::sub_options(ELF, "");  // records of 4048 bytes
  }

  void TearDown() override {
    i3e_dbg_free_all();
    mufom_vars_release_pages();
    i3e_var_release_all(free_value);
    i3e_names_reset(free_value);
    sect_clear_index_map();
    for (sect *s : records) sect_free(s);
    records.clear();
    for (int i = 0; i < 2; i++) {
      vec_destroy(members[i].members);
      qor_free_section(statements[i]);
      qor_free_mapping(mappings[i]);
    }
    run_reset();  // the clusters go with the model, the input files with their list
  }

  // A section of module file at offset in cluster, newest first on the
  // module's list and on the cluster's members.
  sect *section(int file, int cluster, const char *name, int16_t index, uint16_t type,
                uint32_t size, uint64_t offset) {
    sect *s = sect_new(1);
    s->name = const_cast<char *>(name);
    s->index = index;
    s->type = type;
    s->size = size;
    s->file = inputs[file];
    s->descr = statements[cluster];
    s->proc_addr[0].count = offset;
    s->next = lists[file].sections;
    lists[file].sections = s;
    vec_append(members[cluster].members, s);
    records.push_back(s);
    return s;
  }

  MUFOM *symbol(const char *name, EXPR *value, uint16_t flags = 0) {
    MUFOM *var = i3e_var_name_i(name, nullptr);
    var->user = value;
    var->attr_flags = flags;
    return var;
  }

  // The debug tree of module 1: a unit with the function main over
  // 0x1010..0x1017 and the lines 5 at 0x1010 and 6 at 0x1014 of main.c.
  void debug_tree() {
    i3e_dbg_open_block("m1.out", DB_GLOB, nullptr);
    i3e_dbg_open_block("cu", DB_GLOB, nullptr);
    dbgtree::open_function("main", DB_GLOB, 0x1010);
    i3e_dbg_close_block(dbgtree::num(0x1017));
    i3e_dbg_open_block("main.c", DB_LINS, nullptr);
    dbgtree::add_line(5, 0x1010);
    dbgtree::add_line(6, 0x1014);
    i3e_dbg_close_block(nullptr);
    i3e_dbg_close_block(nullptr);
    i3e_dbg_close_block(nullptr);
  }

  // One data item of the current module as the reader and the image layer
  // hand it over: the section's SB, then the item at its address.
  void item(uint32_t index, uint32_t address, std::string bytes) {
    read_emit_section_begin(index);
    outset::item_at(address);
    fmt_elf_write_data(static_cast<uint32_t>(bytes.size()), reinterpret_cast<uint8_t *>(bytes.data()),
                       0, 1);
  }

  void enter_module(int file) {
    sect_clear_index_map();
    file_rec_set_current(inputs[file]);
  }

  // The whole run: begin, module 1's debug part and data, module 2's data, end.
  elfread::file write_elf(const std::string &path, int order) {
    run_set_units(8, 4, order);
    MUFOM *main_symbol = symbol("main", dbgtree::num(0x1010));
    symbol("k", dbgtree::num(5), 0x10);
    symbol("tab_last", dbgtree::num(0x8025));
    symbol("tab_end", dbgtree::num(0x8026));
    symbol("buf", dbgtree::num(0x1048));
    i3e_exp_push_var('X', 77);   // a value that does not fold
    symbol("ext", i3e_exp_pop());
    run_set_start_record(main_symbol);

    outset::option("o" + path);
    run_set_out_stream(fopen(path.c_str(), "wb"));
    fmt_elf_begin();
    enter_module(0);
    debug_tree();
    fmt_elf_write_module();
    item(1, 0x1010, "\x10\x11\x12\x13");
    item(2, 0x1030, "\x01\x02\x03\x04");
    item(1, 0x1014, "\x14\x15\x16\x17");
    enter_module(1);
    item(1, 0x8022, "\xAA\xBB\xCC\xDD");
    fmt_elf_end();
    fclose(run.out_stream);
    run_set_out_stream(nullptr);
    return elfread::read(e2e::read_file(path));
  }
};

struct header_want {
  const char *name;
  uint32_t type, flags, addr, size, align;
  std::string contents;   // PROGBITS sections of the located data
};

// Headers 1-3 are ".debug", ".debug_sfnames" and ".debug_srcinfo" (module 1
// writes them as it is read), 4 ".line" (its list is made first), then the
// data lists in the order they were made: code, init (at its ROM copy), tab;
// then the walk's sections without data, cluster by cluster: zero, then
// init's own memory (code brought data, init_rom is a ROM copy, tab's
// header came with its data).
const header_want headers[] = {
    {".text", 1, 6, 0x1010, 8, 2, "\x10\x11\x12\x13\x14\x15\x16\x17"},
    {".rodata", 1, 3, 0x1030, 4, 1, "\x01\x02\x03\x04"},
    {".rodata", 1, 2, 0x8020, 6, 1, std::string("\0\0\xAA\xBB\xCC\xDD", 6)},
    {".bss", 8, 3, 0x1040, 0x10, 1, ""},
    {".data", 8, 3, 0x8000, 4, 1, ""},
};

TEST_F(ElfRun, SectionsSegmentsAndSymbols) {
  for (int order : {'L', 'M'}) {
    std::string id = order == 'L' ? " L" : " M";
    elfread::file f = write_elf(dir.at(order == 'L' ? "run_l.elf" : "run_m.elf"), order);
    ASSERT_TRUE(f.ok) << "elf_out-1.1" << id;
    EXPECT_EQ(f.big, order != 'L') << "elf_out-1.1" << id;
    EXPECT_EQ(f.machine, 44) << "elf_out-1.1" << id;
    EXPECT_EQ(f.entry, 0x1010u) << "elf_out-1.2" << id;

    ASSERT_EQ(f.sections.size(), 13u) << "elf_out-1.3" << id;
    const char *debug_names[] = {".debug", ".debug_sfnames", ".debug_srcinfo", ".line"};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(f.sections[1 + i].name, debug_names[i]) << "elf_out-1.3" << id;
      EXPECT_EQ(f.sections[1 + i].type, 1u) << "elf_out-1.3" << id;
      EXPECT_EQ(f.sections[1 + i].flags, 0u) << "elf_out-1.3" << id;
    }
    for (size_t i = 0; i < std::size(headers); i++) {
      const header_want &w = headers[i];
      const elfread::section &s = f.sections[5 + i];
      std::string at = "elf_out-1.4 [" + std::to_string(5 + i) + "]" + id;
      EXPECT_EQ(s.name, w.name) << at;
      EXPECT_EQ(s.type, w.type) << at;
      EXPECT_EQ(s.flags, w.flags) << at;
      EXPECT_EQ(s.addr, w.addr) << at;
      EXPECT_EQ(s.size, w.size) << at;
      EXPECT_EQ(s.align, w.align) << at;
      if (w.type == 1) {
        EXPECT_EQ(f.contents(s), w.contents) << at;
      }
    }
    EXPECT_EQ(f.sections[10].name, ".symtab") << "elf_out-1.3" << id;

    // One segment per section: the data ones at their data's address, those
    // without data with no file bytes. Flags: code 5, writable 6, read-only 4.
    struct segment_want {
      uint32_t vaddr, filesz, memsz, flags;
    };
    const segment_want segments[] = {
        {0x1010, 8, 8, 5}, {0x1030, 4, 4, 6}, {0x8020, 6, 6, 4}, {0x1040, 0, 0x10, 6}, {0x8000, 0, 4, 6},
    };
    ASSERT_EQ(f.segments.size(), std::size(segments)) << "elf_out-1.5" << id;
    for (size_t i = 0; i < std::size(segments); i++) {
      const elfread::segment &s = f.segments[i];
      std::string at = "elf_out-1.5 [" + std::to_string(i) + "]" + id;
      EXPECT_EQ(s.type, 1u) << at;
      EXPECT_EQ(s.vaddr, segments[i].vaddr) << at;
      EXPECT_EQ(s.paddr, segments[i].vaddr) << at;
      EXPECT_EQ(s.filesz, segments[i].filesz) << at;
      EXPECT_EQ(s.memsz, segments[i].memsz) << at;
      EXPECT_EQ(s.flags, segments[i].flags) << at;
      if (i < 3) {
        EXPECT_EQ(s.offset, f.sections[5 + i].offset) << at;
      }
    }

    // The I variables in index order; "ext" does not fold and is left out.
    struct symbol_want {
      const char *name;
      uint32_t value;
      uint8_t info;
      uint32_t shndx;
    };
    const symbol_want symbols[] = {
        {"main", 0x1010, 0x12, 5},      {"k", 5, 0x10, 0xFFF1},
        {"tab_last", 0x8025, 0x11, 7},  {"tab_end", 0x8026, 0x11, 0xFFF1},
        {"buf", 0x1048, 0x11, 8},
    };
    ASSERT_EQ(f.symbols.size(), 1 + std::size(symbols)) << "elf_out-1.6" << id;
    for (size_t i = 0; i < std::size(symbols); i++) {
      const elfread::symbol &s = f.symbols[1 + i];
      std::string at = std::string("elf_out-1.6 ") + symbols[i].name + id;
      EXPECT_EQ(s.name, symbols[i].name) << at;
      EXPECT_EQ(s.value, symbols[i].value) << at;
      EXPECT_EQ(s.info, symbols[i].info) << at;
      EXPECT_EQ(s.shndx, symbols[i].shndx) << at;
    }
    TearDown();
    SetUp();
  }
}

// Each line of want (a regular expression) is on a line of text.
void expect_lines(const std::string &text, const std::vector<std::string> &want, const char *id) {
  for (const std::string &line : want)
    EXPECT_TRUE(std::regex_search(text, std::regex("\n" + line + "\n"))) << id << ": " << line;
}

TEST_F(ElfRun, OutsideReaders) {
  std::string path = dir.at("run.elf");
  write_elf(path, 'M');
  OUTSIDE_NEED("readelf", "binutils");
  outside::result r = outside::run_clean({"readelf", "-a", "-W", path}, dir.path, "elf_out-2.1");
  const std::string off = "[0-9a-f]{6}";
  expect_lines(r.out,
               {
                   "  Entry point address: +0x1010",
                   "  \\[ 5\\] \\.text +PROGBITS +00001010 " + off + " 000008 00  AX  0   0  2",
                   "  \\[ 6\\] \\.rodata +PROGBITS +00001030 " + off + " 000004 00  WA  0   0  1",
                   "  \\[ 7\\] \\.rodata +PROGBITS +00008020 " + off + " 000006 00   A  0   0  1",
                   "  \\[ 8\\] \\.bss +NOBITS +00001040 " + off + " 000010 00  WA  0   0  1",
                   "  \\[ 9\\] \\.data +NOBITS +00008000 " + off + " 000004 00  WA  0   0  1",
                   "  LOAD +0x" + off + " 0x00001010 0x00001010 0x00008 0x00008 R E 0x1",
                   "  LOAD +0x" + off + " 0x00001030 0x00001030 0x00004 0x00004 RW  0x1",
                   "  LOAD +0x" + off + " 0x00008020 0x00008020 0x00006 0x00006 R   0x1",
                   "  LOAD +0x" + off + " 0x00001040 0x00001040 0x00000 0x00010 RW  0x1",
                   "  LOAD +0x" + off + " 0x00008000 0x00008000 0x00000 0x00004 RW  0x1",
                   "     1: 00001010     0 FUNC    GLOBAL DEFAULT    5 main",
                   "     2: 00000005     0 NOTYPE  GLOBAL DEFAULT  ABS k",
                   "     3: 00008025     0 OBJECT  GLOBAL DEFAULT    7 tab_last",
                   "     4: 00008026     0 OBJECT  GLOBAL DEFAULT  ABS tab_end",
                   "     5: 00001048     0 OBJECT  GLOBAL DEFAULT    8 buf",
               },
               "elf_out-2.2");

  OUTSIDE_NEED("eu-readelf", "elfutils");
  r = outside::run_clean({"eu-readelf", "-a", path}, dir.path, "elf_out-2.3");

  // Besides what the sections without data draw (a NOBITS ".data", segments
  // without file bytes), the writable initialised data named ".rodata" draws
  // a flag message: the names follow the type flags only.
  OUTSIDE_NEED("eu-elflint", "elfutils");
  r = outside::run({"eu-elflint", path}, dir.path);
  const char *expected[] = {
      "section [ 6] '.rodata' has wrong flags: expected ALLOC and possibly MERGE|STRINGS, is WRITE|ALLOC",
      "section [ 9] '.data' has wrong type: expected PROGBITS, is NOBITS",
      "loadable segment [3] is writable but contains no writable sections",
      "loadable segment [4] is writable but contains no writable sections",
  };
  std::string want;
  for (const char *line : expected) want += std::string(line) + "\n";
  EXPECT_EQ(r.out, want) << "elf_out-2.4";
}

TEST_F(ElfRun, Addr2lineFindsFunctionAndLine) {
  OUTSIDE_NEED("addr2line", "binutils");
  for (int order : {'L', 'M'}) {
    std::string path = dir.at(order == 'L' ? "a2l_l.elf" : "a2l_m.elf");
    write_elf(path, order);
    outside::result r = outside::run({"addr2line", "-f", "-e", path, "0x1016"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << "elf_out-3.1";
    EXPECT_EQ(r.out, "main\nmain.c:6\n") << "elf_out-3.1" << (order == 'L' ? " L" : " M");
    TearDown();
    SetUp();
  }
}

TEST_F(ElfRun, SRecordsHoldTheSectionData) {
  std::string path = dir.at("run.elf");
  write_elf(path, 'L');
  OUTSIDE_NEED("objcopy", "binutils");
  OUTSIDE_NEED("srec_cat", "srecord");
  std::string srec = dir.at("run.sre");
  outside::result r = outside::run({"objcopy", "-O", "srec", path, srec}, dir.path);
  ASSERT_EQ(r.exit_code, 0) << "elf_out-4.1 " << r.err;
  struct range_want {
    const char *low, *high;
    std::string bytes;
  };
  const range_want ranges[] = {
      {"0x1010", "0x1018", "\x10\x11\x12\x13\x14\x15\x16\x17"},
      {"0x1030", "0x1034", "\x01\x02\x03\x04"},
      {"0x8020", "0x8026", std::string("\0\0\xAA\xBB\xCC\xDD", 6)},
  };
  for (const range_want &w : ranges) {
    std::string cut = dir.at("cut.bin");
    r = outside::run({"srec_cat", srec, "-crop", w.low, w.high, "-offset", std::string("-") + w.low,
                      "-o", cut, "-binary"},
                     dir.path);
    EXPECT_EQ(r.exit_code, 0) << "elf_out-4.2 " << w.low << " " << r.err;
    EXPECT_EQ(e2e::read_file(cut), w.bytes) << "elf_out-4.2 " << w.low;
  }
}

}  // namespace
