// A whole locate through the binary on a board as real ones are laid out
// (board_run.h, fixtures/board/tricore.dsc): spaces mapped onto buses at
// other addresses, chips at a non-zero bus address, a serial chain and a
// parallel row, a load module of two processes, one without a process
// list, and a paged mapping. Every expected value is worked out by hand in
// board_run.h.
//   board-1.*: the map: clusters, load modules, chips, offsets, symbols
//   board-2.*: the copy table and the linker-defined labels in the image
//   board-3.*: every output format holds the image, each address once
//   board-4.*: the ELF sections at the located addresses
//   board-5.*: the outside readers accept the outputs
//   board-6.*: the chip-level files of the flash chain
//   board-7.*: without ROM copies, the data written to the RAM
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "e2e/board_run.h"

using board::placed;
using e2e::strings;

namespace {

// A row of the map per cluster: name, address, size, mode, chip, offset.
std::string cluster_row(const placed &p, const char *mode, const char *chip, uint32_t offset) {
  char row[160];
  std::snprintf(row, sizeof row, "%-15s\t0x%08x    0x%08x    %-12s%-12s0x%08x    \n", p.name, p.address, p.size, mode,
                chip, offset);
  return row;
}

// A row of the map per load module: name, address, size, offset.
std::string module_row(const placed &p, uint32_t offset) {
  char row[160];
  std::snprintf(row, sizeof row, "%-15s\t0x%08x    0x%08x    0x%08x    \n", p.name, p.address, p.size, offset);
  return row;
}

const std::string cluster_titles =
    "\nSection        \tAddress       Size          Type        Area        Offset        \n";

// Flash: the offset in flash1 is the bus address less flash0's 0x4000.
// RAM: the offset in the row is half the distance from 0xD0000000, and the
// row is named by its first chip, ram0. Sizes count the space's bytes.
const std::string cluster_part =
    "\n\nM a p   p e r   c l u s t e r\n=============================" +
    std::string("\n\nCluster: code\nChips:\t flash0, flash1\n") + cluster_titles +
    cluster_row(board::TEXT, "far", "flash0", 0) + cluster_row(board::STARTUP, "far", "flash0", 0x3FF0) +
    cluster_row(board::TABLE, "far", "flash1", 0) + cluster_row(board::DATA_COPY, "far", "flash1", 0x3C) +
    "\n\nCluster: data\nChips:\t ram0|ram1\n" + cluster_titles + cluster_row(board::DATA, "near", "ram0", 0) +
    cluster_row(board::SBSS, "near", "ram0", 3) + cluster_row(board::BSS, "near", "ram0", 0x80) +
    cluster_row(board::STACK, "far", "ram0", 0xE0) + cluster_row(board::HEAP, "far", "ram0", 0x160) +
    cluster_row(board::TRACE, "far", "ram0", 0x1A0);

// boot.out: one process; its start label is its only symbol.
const std::string boot_part =
    "\n\nLoad module boot.out:\nSection        \tAddress       Size          Offset        \n" +
    module_row(board::STARTUP, 0x3FF0) +
    " \nSymbols:  Space linear\n"
    "    Sorted on symbol       Sorted on address\n"
    "    ----------------       -----------------\n"
    " _reset - 0x80003ff0     _reset - 0x80003ff0\n";

// app.out: an offset title per process, one row per section (no ROM
// copy); its labels and publics, the longest name 12 characters wide.
const std::string app_part =
    "\n\nLoad module app.out:\nSection        \tAddress       Size          Offset        Offset        \n" +
    module_row(board::TEXT, 0) + module_row(board::TABLE, 0) + module_row(board::DATA, 0) +
    module_row(board::SBSS, 3) + module_row(board::BSS, 0x80) + module_row(board::STACK, 0xE0) +
    module_row(board::HEAP, 0x160) + module_row(board::TRACE, 0x1A0) +
    " \nSymbols:  Space linear\n"
    "          Sorted on symbol             Sorted on address\n"
    "          ----------------             -----------------\n"
    "       _START - 0x80000000     _qd_ul_trace - 0x00000040\n"
    "  _qd_b__data - 0xd0000000           _START - 0x80000000\n"
    "       _qd_bh - 0xd00002c0             main - 0x80000008\n"
    "       _qd_bs - 0xd00001c0          _qd_bsi - 0x80004000\n"
    "      _qd_bsi - 0x80004000           _qd_cp - 0x80004008\n"
    " _qd_cb__data - 0x8000403c     _qd_cb__data - 0x8000403c\n"
    " _qd_ce__data - 0x80004042     _qd_ce__data - 0x80004042\n"
    "       _qd_cp - 0x80004008      _qd_b__data - 0xd0000000\n"
    "   _qd_e__bss - 0xd00001be      _qd_e__data - 0xd0000006\n"
    "  _qd_e__data - 0xd0000006       _qd_e__bss - 0xd00001be\n"
    "       _qd_eh - 0xd000033e           _qd_bs - 0xd00001c0\n"
    "       _qd_es - 0xd00002be           _qd_es - 0xd00002be\n"
    " _qd_ub_trace - 0xd0000340           _qd_bh - 0xd00002c0\n"
    " _qd_ue_trace - 0xd0000380           _qd_eh - 0xd000033e\n"
    " _qd_ul_trace - 0x00000040     _qd_ub_trace - 0xd0000340\n"
    "         main - 0x80000008     _qd_ue_trace - 0xd0000380\n";

TEST(BoardE2e, MapShowsEachSectionOnceInItsChip) {
  board::board_run r;
  r.locate({"-M", "-o", "board.abs"});
  EXPECT_EQ(r.messages, strings{}) << "board-1.1";
  EXPECT_EQ(r.result.exit_code, 0) << "board-1.1";
  std::string map = e2e::read_file(r.dir.at("board.map"));
  const std::string loadmod_heading = "\n\nM A P   p e r   L O A D _ M O D\n===============================\n";
  size_t at = map.find(loadmod_heading);
  ASSERT_NE(at, std::string::npos) << map;
  EXPECT_EQ(map.substr(0, at), cluster_part) << "board-1.2";
  EXPECT_EQ(map.substr(at), loadmod_heading + boot_part + app_part) << "board-1.3";
}

// A four-byte word of an 'L' image, least significant byte first.
uint32_t word_at(const formats::image_t &im, uint64_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; k--) {
    auto b = im.find(at + k);
    v = v << 8 | (b == im.end() ? 0 : b->second);
  }
  return v;
}

TEST(BoardE2e, CopyTableAndLabelsAsTheImageHoldsThem) {
  board::board_run r;
  r.locate({"-o", "board.abs"});
  EXPECT_EQ(r.messages, strings{});
  ASSERT_EQ(r.result.exit_code, 0);
  formats::read_back out = formats::read_ieee(e2e::read_file(r.dir.at("board.abs")));
  ASSERT_EQ(out.error, "");
  // board-2.1: each label's value in its LR word of the code.
  uint32_t at = board::TEXT.address + 4;
  for (const board::label &l : board::labels()) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(word_at(out.bytes, at), l.value) << "board-2.1";
    at += 4;
  }
  // board-2.2: the per-process slots hold the stack's begin for both
  // processes, then the entries and the terminator.
  at = board::TABLE.address;
  std::vector<uint32_t> table;
  for (size_t i = 0; i < board::table_words().size(); i++, at += 4) table.push_back(word_at(out.bytes, at));
  EXPECT_EQ(table, board::table_words()) << "board-2.2";
  // board-2.3: the initialised data at its ROM copy only.
  EXPECT_FALSE(out.bytes.count(board::DATA.address)) << "board-2.3";
  EXPECT_TRUE(out.has_start) << "board-2.4";
  EXPECT_EQ(out.start, board::START) << "board-2.4";
  // board-2.5: one absolute section per cluster, at the start of its range,
  // as long as its sections reach, in the space's bytes.
  i695::module m = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("board.abs"))));
  std::map<std::string, i695::section> sections;
  for (const auto &[index, s] : m.sections) sections[s.name] = s;
  ASSERT_EQ(sections.size(), 2u) << "board-2.5";
  EXPECT_EQ(sections["code"].l, board::FLASH) << "board-2.5";
  EXPECT_EQ(sections["code"].s, board::DATA_COPY.address + board::DATA_COPY.size - board::FLASH) << "board-2.5";
  EXPECT_EQ(sections["data"].l, board::RAM) << "board-2.5";
  EXPECT_EQ(sections["data"].s, board::TRACE.address + board::TRACE.size - board::RAM) << "board-2.5";
}

struct format_case {
  const char *option, *file;
  formats::read_back (*reader)(const std::string &);
  bool as_objects;  // QUOB 695 keeps the objects' byte order
};

// Every format: the image worked out by hand, every address written once,
// the run's start address. ELF's segments hold whole sections: the code's
// bytes beyond its given ones are zeros.
TEST(BoardE2e, EveryFormatHoldsTheImageOnce) {
  const format_case cases[] = {{"-f0", "board.q", formats::read_ieee, true},
                               {"-f1", "board.abs", formats::read_ieee, false},
                               {"-f2", "board.sre", formats::read_srec, false},
                               {"-f2a", "sorted.sre", formats::read_srec, false},
                               {"-f3s", "board.hex", formats::read_ihex, false},
                               {"-f3as", "sorted.hex", formats::read_ihex, false},
                               {"-f4", "board.elf", formats::read_elf, false}};
  board::board_run r;
  for (const format_case &c : cases) {
    SCOPED_TRACE(c.option);
    r.locate({c.option, "-o", c.file});
    EXPECT_EQ(r.messages, strings{}) << "board-3.1";
    EXPECT_EQ(r.result.exit_code, 0) << "board-3.1";
    formats::read_back got = c.reader(e2e::read_file(r.dir.at(c.file)));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.written, got.bytes.size()) << "board-3.2 an address written twice";
    formats::image_t want = board::image(c.as_objects);
    if (c.reader == formats::read_elf)
      for (uint32_t i = 0; i < board::TEXT.size; i++) want.emplace(board::TEXT.address + i, 0);
    EXPECT_EQ(formats::image_diff(got.bytes, want), "") << "board-3.3";
    EXPECT_TRUE(got.has_start) << "board-3.4";
    EXPECT_EQ(got.start, board::START) << "board-3.4";
  }
}

// Without ROM copies (-c) the initialised data and the blank data's zeros
// go to the RAM, the one place the parallel row receives data: every
// address of .data, .sbss and .bss once, nothing between them.
TEST(BoardE2e, WithoutRomCopiesTheRamGetsItsData) {
  const format_case cases[] = {{"-f1", "board.abs", formats::read_ieee, false},
                               {"-f2", "board.sre", formats::read_srec, false}};
  board::board_run r(false);
  for (const format_case &c : cases) {
    SCOPED_TRACE(c.option);
    r.locate({"-c", c.option, "-o", c.file});
    EXPECT_EQ(r.messages, strings{}) << "board-7.1";
    EXPECT_EQ(r.result.exit_code, 0) << "board-7.1";
    formats::read_back got = c.reader(e2e::read_file(r.dir.at(c.file)));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.written, got.bytes.size()) << "board-7.2 an address written twice";
    EXPECT_EQ(formats::image_diff(got.bytes, board::image(false, false)), "") << "board-7.3";
  }
}

struct chip_files_case {
  const char *option, *output, *extension;
  formats::read_back (*reader)(const std::string &);
};

// Chip-level files: the flash banks get their data at addresses in the
// chip: flash0 the code from 0 and the start-up code at 0x3FF0, flash1 the
// table from 0 and the ROM copy after it. The RAM chips, without data, get
// no file; the output file itself holds nothing but the S records' header.
TEST(BoardE2e, ChipFilesOfTheFlashChain) {
  const chip_files_case cases[] = {{"-f2c", "board.sre", ".sre", formats::read_srec},
                                   {"-f3c", "board.hex", ".hex", formats::read_ihex}};
  const formats::image_t all = board::image(false);
  formats::image_t flash0, flash1;
  for (const auto &[at, byte] : all) (at < board::FLASH1 ? flash0[at - board::FLASH] : flash1[at - board::FLASH1]) = byte;
  for (const chip_files_case &c : cases) {
    SCOPED_TRACE(c.option);
    board::board_run r;
    r.locate({c.option, "-o", c.output});
    EXPECT_EQ(r.messages, strings{}) << "board-6.1";
    EXPECT_EQ(r.result.exit_code, 0) << "board-6.1";
    EXPECT_EQ(e2e::read_file(r.dir.at(c.output)),
              c.reader == formats::read_srec ? "S0120000547269436F7265206C6F6361746F7221\n" : "")
        << "board-6.2";
    for (const auto &[chip, want] : {std::pair{"flash0", flash0}, std::pair{"flash1", flash1}}) {
      SCOPED_TRACE(chip);
      formats::read_back got = c.reader(e2e::read_file(r.dir.at(chip + std::string(c.extension))));
      ASSERT_EQ(got.error, "");
      EXPECT_EQ(got.written, got.bytes.size()) << "board-6.3 an address written twice";
      EXPECT_EQ(formats::image_diff(got.bytes, want), "") << "board-6.3";
    }
    EXPECT_FALSE(e2e::file_exists(r.dir.at("ram0" + std::string(c.extension)))) << "board-6.4";
    EXPECT_FALSE(e2e::file_exists(r.dir.at("ram1" + std::string(c.extension)))) << "board-6.4";
  }
}

struct elf_section_case {
  const char *name;
  placed where;
  uint32_t type, flags;
};

constexpr uint32_t PROGBITS = 1, NOBITS = 8, SHF_WA = 3, SHF_A = 2, SHF_AX = 6;

// Data sections at their addresses; the initialised data's at its ROM
// copy, with a NOBITS header at its own address; the blank data, the stack,
// the heap and the area without data.
TEST(BoardE2e, ElfSectionsAtTheLocatedAddresses) {
  board::board_run r;
  r.locate({"-f4", "-o", "board.elf"});
  ASSERT_EQ(r.result.exit_code, 0);
  elfread::file f = elfread::read(e2e::read_file(r.dir.at("board.elf")));
  ASSERT_TRUE(f.ok);
  EXPECT_FALSE(f.big) << "board-4.1";
  EXPECT_EQ(f.entry, board::START) << "board-4.1";
  const elf_section_case cases[] = {
      {".text", board::TEXT, PROGBITS, SHF_AX},     {".text", board::STARTUP, PROGBITS, SHF_AX},
      {".initdat", board::TABLE, PROGBITS, SHF_A},  {".rodata", board::DATA_COPY, PROGBITS, SHF_WA},
      {".data", board::DATA, NOBITS, SHF_WA},       {".bss", board::SBSS, NOBITS, SHF_WA},
      {".bss", board::BSS, NOBITS, SHF_WA},         {".stack", board::STACK, NOBITS, SHF_WA},
      {".data", board::HEAP, NOBITS, SHF_WA},       {".data", board::TRACE, NOBITS, SHF_WA}};
  for (const elf_section_case &c : cases) {
    SCOPED_TRACE(c.where.name);
    const elfread::section *found = nullptr;
    for (const elfread::section &s : f.sections)
      if (s.name == c.name && s.addr == c.where.address) found = &s;
    ASSERT_NE(found, nullptr) << "board-4.2 " << c.name;
    EXPECT_EQ(found->size, c.where.size) << "board-4.2";
    EXPECT_EQ(found->type, c.type) << "board-4.2";
    EXPECT_EQ(found->flags, c.flags) << "board-4.2";
  }
}

// srec_info's verdict on a file: exit 0; on standard error at most its
// warning on the order of unsorted records (wrapped over two lines).
void expect_accepted(const outside::result &info, const std::string &what) {
  EXPECT_EQ(info.exit_code, 0) << what << info.err;
  std::string err = std::regex_replace(info.err, std::regex("\\s+"), " ");
  const std::regex order(".*: warning: data records not in strictly ascending order \\(expected >= 0x[0-9A-F]+, got 0x[0-9A-F]+\\) ");
  if (std::regex_match(err, order)) err.clear();
  EXPECT_EQ(err, "") << what;
}

TEST(BoardE2e, OutsideReadersAcceptTheOutputs) {
  board::board_run r;
  const formats::image_t want = board::image(false);
  struct text_case {
    const char *option, *file;
    strings format;
  };
  OUTSIDE_NEED("srec_info", "srecord");
  for (const text_case &c : {text_case{"-f2", "board.sre", {}}, text_case{"-f3", "board.hex", {"-Intel"}}}) {
    SCOPED_TRACE(c.option);
    r.locate({c.option, "-o", c.file});
    ASSERT_EQ(r.result.exit_code, 0);
    strings info = {"srec_info", r.dir.at(c.file)};
    info.insert(info.end(), c.format.begin(), c.format.end());
    expect_accepted(outside::run(info, r.dir.path), "board-5.1");
    EXPECT_EQ(formats::image_diff(formats::srec_image(r.dir.path, r.dir.at(c.file), want, c.format), want), "")
        << "board-5.2";
  }
  r.locate({"-f4", "-o", "board.elf"});
  ASSERT_EQ(r.result.exit_code, 0);
  OUTSIDE_NEED("readelf", "binutils");
  outside::run_clean({"readelf", "-a", "-W", r.dir.at("board.elf")}, r.dir.path, "board-5.3");
  OUTSIDE_NEED("eu-readelf", "elfutils");
  outside::run_clean({"eu-readelf", "-a", r.dir.at("board.elf")}, r.dir.path, "board-5.4");
  // objcopy's S records of the ELF file hold the image (and the code's zeros).
  OUTSIDE_NEED("objcopy", "binutils");
  outside::result copy = outside::run({"objcopy", "-O", "srec", r.dir.at("board.elf"), r.dir.at("elf.sre")}, r.dir.path);
  EXPECT_EQ(copy.exit_code, 0) << copy.err;
  EXPECT_EQ(formats::image_diff(formats::srec_image(r.dir.path, r.dir.at("elf.sre"), want), want), "") << "board-5.5";
}

}  // namespace
