// A board whose data RAM sits on an external bus wider than the space's
// byte: a row of x8 chips side by side, two on a 16-bit bus or four on a
// 32-bit one, at bus address 0x1000 bytes in. The RAM's clusters count in
// the space's bytes as their addresses do, so the map, the output sections
// and the data records agree with the addresses. On the same board, the
// labels of a reserved area in that RAM and the words that hold labels of
// another mode, where a near mode sees the RAM from near address 0. Every
// expected value is worked out by hand from the description below.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_run.h"
#include "e2e/format_readers.h"

namespace {

using e2e::strings;
using formats::image_t;

struct bus_case {
  unsigned width;         // bits of bus ebu
  unsigned chips;         // x8 chips in its row
  const char *address;    // of the row on ebu, in its units: byte 0x1000
};

// Mode far sees the whole space; mode near sees the RAM from 0. The flash
// (space 0x80000000) sits at address 0 of the 8-bit bus fpi; the RAM
// (space 0xD0000000, 0x1000 bytes) on ebu, each chip holding one byte lane.
std::string board(const bus_case &c) {
  std::string row, names;
  for (unsigned i = 0; i < c.chips; i++) {
    row += (i ? " | ram" : "ram") + std::to_string(i);
    names += (i ? ", ram" : "ram") + std::to_string(i);
  }
  char lane[16];  // each chip's bytes: the RAM's 0x1000 over the row
  std::snprintf(lane, sizeof lane, "0x%x", 0x1000 / c.chips);
  return "cpu {\n"
         "  amode far { attr Y0; map src = 0 size = 0x100000000 dst = 0 space = linear; }\n"
         "  amode near { attr Y1; map src = 0 size = 0x1000 dst = 0xD0000000 space = linear; }\n"
         "  space linear {\n"
         "    map src = 0x80000000 size = 0x4000 dst = 0 bus = fpi label = pflash;\n"
         "    map src = 0xD0000000 size = 0x1000 dst = " + std::string(c.address) + " bus = ebu label = dram;\n"
         "  }\n"
         "}\n"
         "memory {\n"
         "  chips flash size = 0x4000 attr = r;\n"
         "  chips " + names + " size = " + std::string(lane) + " attr = w;\n"
         "  bus fpi { mem addr = 0 chips = flash; }\n"
         "  bus ebu { mau " + std::to_string(c.width) + "; mem addr = " + c.address + " chips = " + row + "; }\n"
         "}\n"
         "software { layout { space linear {\n"
         "  block pflash { cluster code { amode far { section selection = x; table; copy; } } }\n"
         "  block dram { cluster data { amode near { section selection = w; }\n"
         "                              amode far { reserved length = 0x40 label = trace; } }\n"
         "               cluster fdata { amode far { section selection = w; } } }\n"
         "} } }\n";
}

const bus_case buses[] = {{16, 2, "0x800"}, {32, 4, "0x400"}};

// Where everything goes. Cluster code: .text (0x14), the table aligned to
// the four MAUs of an address, then .data's ROM copy. Cluster data: the
// near group first (0x1000 bytes of memory against far's 4G), its sections
// smallest first: .data (0xA), .sbss, .bss; then the far group's trace,
// aligned to 4 from 0x18A. Cluster fdata follows it in the block: .fdata.
// The table (with ROM copies): four entries and the terminator, 0x44
// bytes; without them the terminator only.
constexpr uint32_t TEXT = 0x80000000, TABLE = 0x80000014, DATA_COPY = 0x80000058;
constexpr uint32_t DATA = 0xD0000000, SBSS = 0xD000000A, BSS = 0xD000008A, TRACE = 0xD000018C,
                   FDATA = 0xD00001CC;
constexpr uint32_t DATA_SIZE = 0xA, SBSS_SIZE = 0x80, BSS_SIZE = 0x100, TRACE_SIZE = 0x40, FDATA_SIZE = 0x10;

// .text: four bytes, then an LR word of each of the copy table's first
// entry and the begin, end and length of trace, whose labels take mode near
// (trace's cluster's). .data (near): six bytes and an LR word of the begin
// of .fdata, a label of mode far. .fdata: blank, far.
mw_module program() {
  mw_module m = e2e::module_of({{.name = ".text", .letters = "RX", .size = 0x14, .bytes = {1, 2, 3, 4}},
                                {.name = ".data", .letters = "WIY1", .size = DATA_SIZE,
                                 .bytes = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
                                {.name = ".sbss", .letters = "WBY1", .size = SBSS_SIZE},
                                {.name = ".bss", .letters = "WBY1", .size = BSS_SIZE},
                                {.name = ".fdata", .letters = "WB", .size = FDATA_SIZE}},
                               "m.out");
  m.externals = {{.name = "_qd_cp"},
                 {.name = "_qd_ub_trace"},
                 {.name = "_qd_ue_trace"},
                 {.name = "_qd_ul_trace"},
                 {.name = "_qd_b__fdata"}};
  m.data = {mw_sb(1),
            mw_as('P', 1, {mw_var('L', 1), mw_num(4), mw_op(MW_ADD)}),
            mw_lr({mw_lr_value({mw_var('X', 1)}), mw_lr_value({mw_var('X', 2)}), mw_lr_value({mw_var('X', 3)}),
                   mw_lr_value({mw_var('X', 4)})}),
            mw_sb(2),
            mw_as('P', 2, {mw_var('L', 2), mw_num(6), mw_op(MW_ADD)}),
            mw_lr({mw_lr_value({mw_var('X', 5)})})};
  return m;
}

// An item's bytes at `at`: reversed as the 'L' objects' items (an LD
// record, an LR word, a field of the table) reach every format but QUOB 695.
void put(image_t &im, uint32_t at, std::vector<uint8_t> bytes, bool reversed = true) {
  if (reversed) bytes = std::vector<uint8_t>(bytes.rbegin(), bytes.rend());
  for (uint8_t b : bytes) im[at++] = b;
}

std::vector<uint8_t> word(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// The located bytes, as the objects hold them (QUOB 695) or reversed.
// Without ROM copies (-c) .data is written where it runs and the blank
// sections as zeros.
image_t image(bool as_objects, bool rom_copies) {
  image_t im;
  bool reversed = !as_objects;
  put(im, TEXT, {1, 2, 3, 4}, reversed);
  uint32_t at = TEXT + 4;
  for (uint32_t v : {TABLE, TRACE, TRACE + TRACE_SIZE, TRACE_SIZE}) put(im, at, word(v), reversed), at += 4;
  std::vector<uint32_t> table = {0};
  if (rom_copies)
    table = {2, FDATA, 0, FDATA_SIZE, 2, BSS, 0, BSS_SIZE, 2, SBSS, 0, SBSS_SIZE, 1, DATA, DATA_COPY, DATA_SIZE, 0};
  at = TABLE;
  for (uint32_t v : table) put(im, at, word(v), reversed), at += 4;
  uint32_t data_at = rom_copies ? DATA_COPY : DATA;
  put(im, data_at, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, reversed);
  put(im, data_at + 6, word(FDATA), reversed);
  if (!rom_copies) {
    put(im, SBSS, std::vector<uint8_t>(SBSS_SIZE));
    put(im, BSS, std::vector<uint8_t>(BSS_SIZE));
    put(im, FDATA, std::vector<uint8_t>(FDATA_SIZE));
  }
  return im;
}

struct board_run : e2e::e2e_run {
  explicit board_run(const bus_case &c) {
    write("board.dsc", board(c));
    write_module("m.out", program());
  }
  void locate(strings args) {
    args.insert(args.end(), {"-d", "board.dsc", "m.out"});
    run(args);
    EXPECT_EQ(messages, strings{});
    EXPECT_EQ(result.exit_code, 0);
  }
};

// The rows of a cluster in the map's cluster part: name, address, size.
strings cluster_rows(const std::string &map, const std::string &cluster) {
  strings rows;
  size_t at = map.find("\nCluster: " + cluster + "\n");
  if (at == std::string::npos) return rows;
  std::istringstream lines(map.substr(map.find("Section", at)));
  std::string line;
  std::getline(lines, line);  // the titles
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream words(line);
    std::string name, address, size;
    words >> name >> address >> size;
    rows.push_back(name + " " + address + " " + size);
  }
  return rows;
}

// Each entry of a symbol list ("name - value") is in the map.
void expect_symbols(const std::string &map, const strings &entries) {
  for (const std::string &entry : entries) EXPECT_NE(map.find(entry), std::string::npos) << entry;
}

class WideBus : public ::testing::TestWithParam<bus_case> {};

TEST_P(WideBus, MapSizesCountInTheSpacesBytes) {
  board_run r(GetParam());
  r.locate({"-M"});
  std::string map = e2e::read_file(r.dir.at("a.map"));
  EXPECT_EQ(cluster_rows(map, "code"), (strings{".text 0x80000000 0x00000014", "table 0x80000014 0x00000044",
                                                "[.data] 0x80000058 0x0000000a"}));
  EXPECT_EQ(cluster_rows(map, "data"), (strings{".data 0xd0000000 0x0000000a", ".sbss 0xd000000a 0x00000080",
                                                ".bss 0xd000008a 0x00000100", "trace 0xd000018c 0x00000040"}));
  EXPECT_EQ(cluster_rows(map, "fdata"), strings{".fdata 0xd00001cc 0x00000010"});
}

// The absolute section of each cluster spans its sections: code to the
// end of .data's ROM copy, data to the end of trace. The near word of the
// far label keeps the label's address.
TEST_P(WideBus, OutputSectionsAndImageInIeeeAndQuob695) {
  struct format_case {
    const char *option;
    bool as_objects;
  };
  for (const format_case &f : {format_case{"-f1", false}, format_case{"-f0", true}}) {
    SCOPED_TRACE(f.option);
    board_run r(GetParam());
    r.locate({f.option});
    i695::module out = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("a.abs"))));
    ASSERT_EQ(out.error, "");
    std::map<std::string, std::pair<uint64_t, uint64_t>> sections;
    for (const auto &[index, s] : out.sections) sections[s.name] = {s.l, s.s};
    EXPECT_EQ(sections, (std::map<std::string, std::pair<uint64_t, uint64_t>>{
                            {"code", {TEXT, DATA_COPY + DATA_SIZE - TEXT}},
                            {"data", {DATA, TRACE + TRACE_SIZE - DATA}},
                            {"fdata", {FDATA, FDATA_SIZE}}}));
    image_t want = image(f.as_objects, true);
    EXPECT_EQ(formats::image_diff(out.image, want), "");
    EXPECT_EQ(out.written, want.size()) << "an address written twice";
  }
}

// Without ROM copies the RAM on the wide bus gets its data: every byte of
// .data and the zeros of the blank sections, each address once, in the
// text formats as in IEEE 695.
TEST_P(WideBus, WithoutRomCopiesEveryByteOfTheRam) {
  struct format_case {
    const char *option, *file;
    formats::read_back (*reader)(const std::string &);
  };
  const image_t want = image(false, false);
  for (const format_case &f : {format_case{"-f2", "a.sre", formats::read_srec},
                               format_case{"-f3", "a.hex", formats::read_ihex},
                               format_case{"-f1", "a.abs", formats::read_ieee}}) {
    SCOPED_TRACE(f.option);
    board_run r(GetParam());
    r.locate({"-c", f.option});
    formats::read_back got = f.reader(e2e::read_file(r.dir.at(f.file)));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(formats::image_diff(got.bytes, want), "");
    EXPECT_EQ(got.written, want.size()) << "an address written twice";
  }
}

// The labels of trace, in the map's symbol list: its begin and end are
// addresses of the RAM, its length a size, 0x40, though the label takes
// mode near, whose range holds 0x40 as an address.
TEST_P(WideBus, ReservedAreaLabelsInTheMap) {
  board_run r(GetParam());
  r.locate({"-M"});
  expect_symbols(e2e::read_file(r.dir.at("a.map")),
                 {" _qd_ub_trace - 0xd000018c ", " _qd_ue_trace - 0xd00001cc ", " _qd_ul_trace - 0x00000040 "});
}

// A reserved area under a mode of index 8, which sees the RAM from 0: its
// labels take that mode, and the target's set-up has words of mode 8 in a
// section of mode 1 take mode 1. The begin and end, addresses of the RAM,
// stay as they are; the length, a size, is no address of mode 8 to carry.
TEST(ReservedAreaLabels, LengthStaysASizeWhereTheTargetConvertsTheMode) {
  e2e::e2e_run r;
  r.write("board.dsc",
          "cpu {\n"
          "  amode far { attr Y1; map src = 0 size = 0x100000000 dst = 0 space = linear; }\n"
          "  amode abs { attr Y8; map src = 0 size = 0x1000 dst = 0xD0000000 space = linear; }\n"
          "  space linear {\n"
          "    map src = 0x80000000 size = 0x1000 dst = 0 bus = fpi label = pflash;\n"
          "    map src = 0xD0000000 size = 0x1000 dst = 0 bus = lmb label = dram;\n"
          "  }\n"
          "}\n"
          "memory {\n"
          "  chips flash size = 0x1000 attr = r;\n"
          "  chips ram size = 0x1000 attr = w;\n"
          "  bus fpi { mem addr = 0 chips = flash; }\n"
          "  bus lmb { mem addr = 0 chips = ram; }\n"
          "}\n"
          "software { layout { space linear {\n"
          "  block pflash { cluster code { amode far { section selection = x; } } }\n"
          "  block dram { cluster data { amode abs { reserved length = 0x40 label = trace; } } }\n"
          "} } }\n");
  mw_module m = e2e::module_of({{.name = ".text", .letters = "RX", .size = 12}}, "m.out");
  m.externals = {{.name = "_qd_ub_trace"}, {.name = "_qd_ue_trace"}, {.name = "_qd_ul_trace"}};
  m.data = {mw_sb(1), mw_lr({mw_lr_value({mw_var('X', 1)}), mw_lr_value({mw_var('X', 2)}),
                             mw_lr_value({mw_var('X', 3)})})};
  r.write_module("m.out", m);
  r.run({"-M", "-f2", "-d", "board.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(r.result.exit_code, 0);
  // trace at the start of the RAM; each word reversed.
  formats::read_back got = formats::read_srec(e2e::read_file(r.dir.at("a.sre")));
  ASSERT_EQ(got.error, "");
  image_t want;
  put(want, 0x80000000, word(0xD0000000));
  put(want, 0x80000004, word(0xD0000040));
  put(want, 0x80000008, word(0x40));
  EXPECT_EQ(formats::image_diff(got.bytes, want), "");
  expect_symbols(e2e::read_file(r.dir.at("a.map")),
                 {" _qd_ub_trace - 0xd0000000 ", " _qd_ue_trace - 0xd0000040 ", " _qd_ul_trace - 0x00000040 "});
}

INSTANTIATE_TEST_SUITE_P(Buses, WideBus, ::testing::ValuesIn(buses),
                         [](const ::testing::TestParamInfo<bus_case> &i) {
                           return "bits" + std::to_string(i.param.width);
                         });

}  // namespace
