// The benchmark's generator on a small program (10 modules of 10 sections),
// located by qaven in both description styles and written as S records:
// every section placed once in its chip at its alignment, none overlapping,
// each initialised section with a ROM copy; the image holds each code
// section's words with its references resolved to the located labels, the
// ROM copies' bytes, and each module's copy table. The modules' byte order
// is L, so each item handed to the image (an LD record, an LR item, a
// copy-table field) lands with its bytes reversed: words are little-endian.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "bench_gen.h"
#include "e2e/harness.h"
#include "e2e/map_rows.h"

namespace {

using image = std::map<uint64_t, uint8_t>;

struct placed {
  uint64_t address;
  uint32_t size;
};

// Where each section lies, by file and name, from the map: its row in the
// map per load module, and the row "[name]" of its ROM copy in the map per
// cluster (the generator's section names differ from module to module).
std::map<std::pair<std::string, std::string>, std::vector<placed>> read_placement(const std::string &map) {
  std::map<std::pair<std::string, std::string>, std::vector<placed>> rows;
  std::map<std::string, std::string> file_of;
  const std::vector<e2e::map_section_row> all = e2e::map_section_rows(map);
  const std::string loadmod = "load module ";
  for (const e2e::map_section_row &r : all) {
    if (r.table.rfind(loadmod, 0) != 0) continue;
    const std::string file = r.table.substr(loadmod.size());
    rows[{file, r.name}].push_back({r.address, static_cast<uint32_t>(r.size)});
    file_of[r.name] = file;
  }
  for (const e2e::map_section_row &r : all) {
    if (r.table.rfind("cluster ", 0) != 0 || r.name.size() < 3 || r.name[0] != '[') continue;
    const std::string name = r.name.substr(1, r.name.size() - 2);
    rows[{file_of[name], name}].push_back({r.address, static_cast<uint32_t>(r.size)});
  }
  return rows;
}

// The data bytes of S1, S2 and S3 records by address.
image read_srecords(const std::string &text) {
  image bytes;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3') continue;
    const size_t address_bytes = line[1] - '0' + 1;
    auto byte_at = [&](size_t i) { return static_cast<uint8_t>(std::stoul(line.substr(2 + 2 * i, 2), nullptr, 16)); };
    const size_t count = byte_at(0);
    uint64_t address = 0;
    for (size_t i = 1; i <= address_bytes; i++) address = address << 8 | byte_at(i);
    for (size_t i = address_bytes + 1; i < count; i++) bytes[address++] = byte_at(i);
  }
  return bytes;
}

// A little-endian word; 0xDEADBEEF where the image has a hole.
uint32_t word_at(const image &bytes, uint64_t address) {
  uint32_t w = 0;
  for (uint64_t i = 4; i-- > 0;) {
    auto it = bytes.find(address + i);
    if (it == bytes.end()) return 0xDEADBEEF;
    w = w << 8 | it->second;
  }
  return w;
}

std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) {
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

std::vector<uint8_t> bytes_at(const image &bytes, uint64_t address, uint32_t n) {
  std::vector<uint8_t> out;
  for (uint64_t i = 0; i < n; i++) {
    auto it = bytes.find(address + i);
    out.push_back(it == bytes.end() ? 0xEE : it->second);
  }
  return out;
}

bool in_chip(const placed &p, uint64_t base, uint64_t size) {
  return p.address >= base && p.address + p.size <= base + size;
}

TEST(bench_smoke, a_small_program_located_in_both_styles) {
  const bench_program program = bench_generate(10, 10, 21);
  for (bench_style style : {bench_style::wildcard, bench_style::per_section}) {
    SCOPED_TRACE(bench_style_name(style));
    e2e::scratch_dir dir;
    ASSERT_EQ(bench_write_inputs(program, dir.path), 0);
    ASSERT_EQ(bench_write_descriptions(program, style, dir.path), 0);
    e2e::run_spec spec;
    spec.args = {"-M", "-f2", "-d", std::string(bench_style_name(style)) + ".dsc", "-o", "a.sre"};
    for (const bench_module &m : program.modules) spec.args.push_back(m.name + ".out");
    spec.env = {"COPYRIGHT=KORVANE"};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(e2e::message_lines(r.out), std::vector<std::string>{});
    ASSERT_EQ(r.exit_code, 0);
    auto placement = read_placement(e2e::read_file(dir.at("a.map")));
    const image out = read_srecords(e2e::read_file(dir.at("a.sre")));

    std::vector<placed> all;
    for (const bench_module &m : program.modules) {
      const std::string file = m.name + ".out";
      // Where each section runs (its label's value) and where its ROM copy lies.
      std::vector<placed> run(m.sections.size()), copy(m.sections.size());
      for (size_t i = 0; i < m.sections.size(); i++) {
        const bench_section &s = m.sections[i];
        SCOPED_TRACE(s.name);
        std::vector<placed> rows = placement[{file, s.name}];
        std::sort(rows.begin(), rows.end(), [](placed a, placed b) { return a.address > b.address; });
        ASSERT_EQ(rows.size(), s.kind == bench_kind::data ? 2u : 1u);
        for (const placed &p : rows) {
          EXPECT_EQ(p.size, s.size);
          EXPECT_EQ(p.address % s.align, 0u);
          all.push_back(p);
        }
        run[i] = rows[0];
        if (s.kind == bench_kind::data) copy[i] = rows[1];
        EXPECT_TRUE(s.kind == bench_kind::code ? in_chip(run[i], BENCH_ROM_BASE, program.rom_size)
                                               : in_chip(run[i], BENCH_RAM_BASE, program.ram_size));
        if (s.kind == bench_kind::data) {
          EXPECT_TRUE(in_chip(copy[i], BENCH_ROM_BASE, program.rom_size));
        }
      }
      std::vector<placed> tables = placement[{file, "table"}];
      ASSERT_EQ(tables.size(), 1u) << file;
      const placed table = tables[0];
      EXPECT_TRUE(in_chip(table, BENCH_ROM_BASE, program.rom_size));
      all.push_back(table);

      for (size_t i = 0; i < m.sections.size(); i++) {
        const bench_section &s = m.sections[i];
        SCOPED_TRACE(s.name);
        if (s.kind == bench_kind::data) {
          EXPECT_EQ(bytes_at(out, copy[i].address, s.size), reversed(s.bytes));
        }
        if (s.kind != bench_kind::code) continue;
        for (size_t w = 0; w < s.refs.size(); w++) {
          const int32_t ref = s.refs[w];
          const uint64_t at = run[i].address + 4 * w;
          if (ref == -1)
            EXPECT_EQ(bytes_at(out, at, 4), reversed({s.bytes.begin() + 4 * w, s.bytes.begin() + 4 * w + 4}));
          else
            EXPECT_EQ(word_at(out, at), ref == -2 ? table.address : run[ref].address) << "word " << w;
        }
      }
      // The copy table: newest section first, copy (1) or clear (2), then a zero word.
      uint64_t at = table.address;
      for (size_t i = m.sections.size(); i-- > 0;) {
        const bench_section &s = m.sections[i];
        if (s.kind == bench_kind::code) continue;
        SCOPED_TRACE(s.name);
        const bool blank = s.kind == bench_kind::bss;
        EXPECT_EQ(word_at(out, at), blank ? 2u : 1u);
        EXPECT_EQ(word_at(out, at + 4), run[i].address);
        EXPECT_EQ(word_at(out, at + 8), blank ? 0u : copy[i].address);
        EXPECT_EQ(word_at(out, at + 12), s.size);
        at += 16;
      }
      EXPECT_EQ(word_at(out, at), 0u);
      EXPECT_EQ(table.size, at + 4 - table.address) << file;
    }
    std::sort(all.begin(), all.end(), [](placed a, placed b) { return a.address < b.address; });
    for (size_t i = 1; i < all.size(); i++)
      EXPECT_LE(all[i - 1].address + all[i - 1].size, all[i].address) << std::hex << all[i].address;
  }
}

}  // namespace
