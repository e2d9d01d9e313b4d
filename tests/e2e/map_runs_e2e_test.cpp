/*
 * Whole runs of the binary on the locate fixtures (tests/fixtures/locate),
 * each in a folder of its own with the program named qaven: the map file
 * whole, the messages, and the output's memory image from its LD records.
 * Expected values are worked out by hand from the descriptions, the
 * modules' records and the map's column formats.
 *
 * debug.out: sections code (RX, 0x10 bytes, data 10..1f) and data (W, 8
 * bytes, data a0..a3), publics __START (code) and counter (data), debug
 * blocks without section blocks, module name m.out.
 * lmx.out: .text (RX, 0x20, data 00 11 22 33), abs1 (RX, absolute at 0x100,
 * 4, data aa bb cc dd), .rodata (R, 0x10), .data (WI, 8, data 01..08),
 * .bss (WB, 0x40); externals _qd_cp, _qd_bs, _qd_es, _qd_bh, _qd_eh,
 * _qd_b_.text, _qd_e_.text, _qd_cb_.data, _qd_u_res in that order.
 * Both are little-endian: an LD item reaches the output reversed end to end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_run.h"
#include "e2e/harness.h"
#include "fixtures/boards.h"
#include "output/ieee_decode.h"

namespace {

using strings = std::vector<std::string>;
using image = std::map<uint64_t, uint8_t>;

struct fixture_run {
  e2e::scratch_dir dir;
  e2e::run_result result;
  strings messages;

  fixture_run(const strings &files, const strings &args) {
    for (const std::string &f : files)
      e2e::write_file(dir.at(f), boards::fixture("locate/" + f));
    e2e::run_spec spec;
    spec.args = args;
    spec.env = {"COPYRIGHT=KORVANE"};
    result = e2e::run(spec, dir.path);
    messages = e2e::message_lines(result.out);
  }
  std::string map() const { return e2e::read_file(dir.at("a.map")); }
  i695::module output() const { return i695::decode(i695::bytes_of(e2e::read_file(dir.at("a.abs")))); }
};

// The image of pieces of bytes at their addresses.
image image_of(const std::vector<std::pair<uint64_t, std::vector<uint8_t>>> &pieces) {
  image out;
  for (const auto &[address, bytes] : pieces)
    for (size_t i = 0; i < bytes.size(); i++) out[address + i] = bytes[i];
  return out;
}

// The output's publics by name, with their values.
std::map<std::string, uint64_t> publics_of(const i695::module &m) {
  std::map<std::string, uint64_t> out;
  for (const auto &entry : m.publics) out[entry.second.name] = entry.second.value;
  return out;
}

// Bytes the LD records write, counted once per record: more than the
// image holds when an address is written twice.
size_t bytes_loaded(const i695::module &m) {
  size_t n = 0;
  for (const auto &load : m.loads) n += load.second.size();
  return n;
}

const std::vector<uint8_t> code_bytes = {0x1f, 0x1e, 0x1d, 0x1c, 0x1b, 0x1a, 0x19, 0x18,
                                         0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10};
const std::vector<uint8_t> data_bytes = {0xa3, 0xa2, 0xa1, 0xa0};

const std::string cluster_heading = "\n\nM a p   p e r   c l u s t e r\n=============================";
const std::string titles =
    "\nSection        \tAddress       Size          Type        Area        Offset        \n";
const std::string loadmod_heading = "\n\nM A P   p e r   L O A D _ M O D\n===============================\n";
const std::string w108 = "qaven W108 (6) debug.out: Object name (m.out) differs from filename";

// The map of debug.out: one cluster per section, each section the first
// of its chip (Area names the chip, Offset is 0), the publics, whose amode 0
// neither description has, in space "undefined" (longest name 7, so each
// column is 21 wide). type is the name of the mode; code and data are the
// addresses in hex digits.
std::string debug_map(const std::string &type, const std::string &code, const std::string &data) {
  const std::string field = type + std::string(12 - type.size(), ' ');
  return cluster_heading +
         "\n\nCluster: code\nChips:\t rom\n" + titles +
         "code           \t0x" + code + "    0x00000010    " + field + "rom         0x00000000    \n"
         "\n\nCluster: data\nChips:\t ram\n" + titles +
         "data           \t0x" + data + "    0x00000008    " + field + "ram         0x00000000    \n" +
         loadmod_heading +
         "\n\nLoad module debug.out:\n"
         "Section        \tAddress       Size          Offset        \n"
         "code           \t0x" + code + "    0x00000010    0x00000000    \n"
         "data           \t0x" + data + "    0x00000008    0x00000000    \n"
         " \nSymbols:  Space undefined\n"
         "     Sorted on symbol        Sorted on address\n"
         "     ----------------        -----------------\n"
         " __START - 0x" + code + "     __START - 0x" + code + "\n"
         " counter - 0x" + data + "     counter - 0x" + data + "\n";
}

// debug.out in two descriptions. bus-offset: space s sits on bus b at other
// addresses, the flash item 0x80000000 at 0 (chip rom), the RAM item
// 0xD0000000 at 0x10000 (chip ram). no-process: the file binds to load
// module debug, which names no process; it counts as one process, so the
// map is written whole and, the only module of one process, its publics
// are the output's.
TEST(MapRuns, DebugModule) {
  struct debug_case {
    const char *dsc;
    const char *type;
    uint64_t code, data;
  };
  const debug_case cases[] = {
      {"bus-offset.dsc", "a", 0x80000000, 0xD0000000},
      {"no-process.dsc", "lin", 0, 0x10000},
  };
  for (const debug_case &c : cases) {
    fixture_run r({c.dsc, "debug.out"}, {std::string("-d") + c.dsc, "debug.out", "-M"});
    EXPECT_EQ(r.messages, strings{w108}) << c.dsc;
    EXPECT_EQ(r.result.exit_code, 0) << c.dsc;
    EXPECT_EQ(r.result.term_signal, 0) << c.dsc;
    char code[9], data[9];
    std::snprintf(code, sizeof code, "%08llx", static_cast<unsigned long long>(c.code));
    std::snprintf(data, sizeof data, "%08llx", static_cast<unsigned long long>(c.data));
    EXPECT_EQ(r.map(), debug_map(c.type, code, data)) << c.dsc;
    i695::module out = r.output();
    EXPECT_EQ(out.image, image_of({{c.code, code_bytes}, {c.data, data_bytes}})) << c.dsc;
    EXPECT_EQ(publics_of(out), (std::map<std::string, uint64_t>{{"__START", c.code}, {"counter", c.data}})) << c.dsc;
  }
}

// Load module lmx of processes 1 and 2, placed once. In rom [0, 0x100)
// below the reserved area at 0x100: .text and .rodata from the bottom, the
// copy table (one clear and one copy entry and the terminator, 0x24) and
// the ROM copy of .data from the top (0xd4, 0xf8), the user area res grown
// over the gap between (0x30 to 0xd4); abs1 at its own address, over the
// reserved area. In ram the stack and the heap of the description, then
// .data and .bss; ram and the row lo|hi after it form one serial chain.
TEST(MapRuns, LoadModuleOfTwoProcesses) {
  fixture_run r({"two-processes.dsc", "lmx.out"}, {"-dtwo-processes.dsc", "lmx.out", "-M"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(r.result.exit_code, 0);
  EXPECT_EQ(r.map(),
            cluster_heading +
                "\n\nCluster: code\nChips:\t rom\n" + titles +
                ".text          \t0x00000000    0x00000020    a           rom         0x00000000    \n"
                ".rodata        \t0x00000020    0x00000010    a           rom         0x00000020    \n"
                "res            \t0x00000030    0x000000a4    a           rom         0x00000030    \n"
                "table          \t0x000000d4    0x00000024    a           rom         0x000000d4    \n"
                "[.data]        \t0x000000f8    0x00000008    a           rom         0x000000f8    \n"
                "<reserved>     \t0x00000100    0x00000010    (absolute)  rom         0x00000100    \n"
                "abs1           \t0x00000100    0x00000004    (absolute)  rom         0x00000100    \n"
                "\n\nCluster: data\nChips:\t ram, lo|hi\n" + titles +
                "stack          \t0x00010000    0x00000100    a           ram         0x00000000    \n"
                "heap           \t0x00010100    0x00000080    a           ram         0x00000100    \n"
                ".data          \t0x00010180    0x00000008    a           ram         0x00000180    \n"
                ".bss           \t0x00010188    0x00000040    a           ram         0x00000188    \n" +
                loadmod_heading +
                // An Offset title per process; one row per section, as
                // process 2 lies where process 1 does.
                "\n\nLoad module lmx.out:\n"
                "Section        \tAddress       Size          Offset        Offset        \n"
                ".text          \t0x00000000    0x00000020    0x00000000    \n"
                ".rodata        \t0x00000020    0x00000010    0x00000020    \n"
                "res            \t0x00000030    0x000000a4    0x00000030    \n"
                "table          \t0x000000d4    0x00000024    0x000000d4    \n"
                "abs1           \t0x00000100    0x00000004    0x00000100    \n"
                "stack          \t0x00010000    0x00000100    0x00000000    \n"
                "heap           \t0x00010100    0x00000080    0x00000100    \n"
                ".data          \t0x00010180    0x00000008    0x00000180    \n"
                ".bss           \t0x00010188    0x00000040    0x00000188    \n"
                // The labels take their sections' amode a, in space sp;
                // longest name 12, each column 26 wide. _qd_es and _qd_bh
                // share 0x10100 and keep the order they were entered in.
                " \nSymbols:  Space sp\n"
                "          Sorted on symbol             Sorted on address\n"
                "          ----------------             -----------------\n"
                "  _qd_b_.text - 0x00000000      _qd_b_.text - 0x00000000\n"
                "       _qd_bh - 0x00010100      _qd_e_.text - 0x00000020\n"
                "       _qd_bs - 0x00010000        _qd_u_res - 0x00000030\n"
                " _qd_cb_.data - 0x000000f8           _qd_cp - 0x000000d4\n"
                "       _qd_cp - 0x000000d4     _qd_cb_.data - 0x000000f8\n"
                "  _qd_e_.text - 0x00000020           _qd_bs - 0x00010000\n"
                "       _qd_eh - 0x00010180           _qd_es - 0x00010100\n"
                "       _qd_es - 0x00010100           _qd_bh - 0x00010100\n"
                "    _qd_u_res - 0x00000030           _qd_eh - 0x00010180\n"
                " \nSymbols:  Space undefined\n"
                "          Sorted on symbol             Sorted on address\n"
                "          ----------------             -----------------\n"
                "      __START - 0x00000000          __START - 0x00000000\n");
  // Each section's data once, at the address the locate gave it: the table
  // (entries newest section first: clear .bss, copy .data from its ROM
  // copy; each 4-byte field reversed), .text, abs1 at 0x100, and .data's
  // bytes in its ROM copy.
  i695::module out = r.output();
  const image want = image_of({
      {0xd4, {0x02, 0, 0, 0, 0x88, 0x01, 0x01, 0, 0, 0, 0, 0, 0x40, 0, 0, 0,
              0x01, 0, 0, 0, 0x80, 0x01, 0x01, 0, 0xf8, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}},
      {0, {0x33, 0x22, 0x11, 0x00}},
      {0x100, {0xdd, 0xcc, 0xbb, 0xaa}},
      {0xf8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
  });
  EXPECT_EQ(out.image, want);
  EXPECT_EQ(bytes_loaded(out), want.size()) << "an address written twice";
}

// The board of the map tests through the whole run (the flash as a serial
// chain f0, f1, the RAM as a parallel row lo|hi on a 16-bit bus). big fills
// f0, so mid and tail lie in f1, counted from its start; in the RAM more
// lies 0x40 bytes in, 0x20 units of the row. The data cluster counts sizes
// in s's bytes, as its addresses do.
TEST(MapRuns, SerialChainAndParallelRow) {
  e2e::e2e_run r;
  r.write("board.dsc", boards::flash_chain_and_ram_row() +
                           "software { layout { space s {\n"
                           "  block f0 { cluster code { amode a { section big; section mid; section tail; } } }\n"
                           "  block lo { cluster data { amode a { section buf; section more; } } }\n"
                           "} } }\n");
  r.write_module("m.out", e2e::module_of({{.name = "big", .letters = "RX", .size = 0x10000},
                                          {.name = "mid", .letters = "R", .size = 0x10},
                                          {.name = "tail", .letters = "R", .bytes = {1, 2, 3, 4}},
                                          {.name = "buf", .letters = "W", .size = 0x40},
                                          {.name = "more", .letters = "W", .size = 0x20}},
                                         "m.out"));
  r.run({"-M", "-dboard.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(r.result.exit_code, 0);
  std::string map = e2e::read_file(r.dir.at("a.map"));
  std::string clusters = map.substr(0, map.find(loadmod_heading));
  EXPECT_EQ(clusters, cluster_heading +
                          "\n\nCluster: code\nChips:\t f0, f1\n" + titles +
                          "big            \t0x80000000    0x00010000    a           f0          0x00000000    \n"
                          "mid            \t0x80010000    0x00000010    a           f1          0x00000000    \n"
                          "tail           \t0x80010010    0x00000004    a           f1          0x00000010    \n"
                          "\n\nCluster: data\nChips:\t lo|hi\n" + titles +
                          "buf            \t0xd0000000    0x00000040    a           lo          0x00000000    \n"
                          "more           \t0xd0000040    0x00000020    a           lo          0x00000020    \n");
  const std::string rows = "\n\nLoad module m.out:\n"
                           "Section        \tAddress       Size          Offset        \n"
                           "big            \t0x80000000    0x00010000    0x00000000    \n"
                           "mid            \t0x80010000    0x00000010    0x00000000    \n"
                           "tail           \t0x80010010    0x00000004    0x00000010    \n"
                           "buf            \t0xd0000000    0x00000040    0x00000000    \n"
                           "more           \t0xd0000040    0x00000020    0x00000020    \n";
  EXPECT_EQ(map.substr(clusters.size(), loadmod_heading.size() + rows.size()), loadmod_heading + rows);
}

}  // namespace
