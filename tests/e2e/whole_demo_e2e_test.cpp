// The bundled example of `make demo`: its module is what the module writer
// makes of its text, and locating it with the bundled description writes
// the absolute file worked out here by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_run.h"
#include "modwriter/mw_text.h"
#include "output/ieee_decode.h"

namespace {

const std::string examples = QAVEN_EXAMPLES;

TEST(whole_demo, the_module_is_the_writers_text) {
  mw_text text;
  ASSERT_EQ(mw_text_read(e2e::read_file(examples + "/demo.mw"), &text), "");
  std::vector<u8> written = mw_write(text.module);
  EXPECT_EQ(e2e::read_file(examples + "/demo.out"), std::string(written.begin(), written.end()))
      << "examples/demo.out is qmodw's output for examples/demo.mw";
}

// Four-byte values least significant byte first: 'L' objects reverse every
// item the image layer hands over.
void put_words(std::map<uint64_t, uint8_t> &image, uint64_t address, const std::vector<uint32_t> &words) {
  for (uint32_t w : words)
    for (int k = 0; k < 4; k++) image[address++] = static_cast<uint8_t>(w >> (8 * k));
}

TEST(whole_demo, locating_it_writes_the_image) {
  e2e::e2e_run r;
  for (const char *name : {"tri.dsc", "tc_cpu.dsc", "demo.out"}) r.write(name, e2e::read_file(examples + "/" + name));
  r.run({"-d", "tri.dsc", "demo.out"}, {"VRD_KORVANE="});
  EXPECT_EQ(r.messages, e2e::strings{});
  ASSERT_EQ(r.result.exit_code, 0);
  i695::module out = i695::decode(i695::bytes_of(e2e::read_file(r.dir.at("a.abs"))));
  ASSERT_EQ(out.error, "");
  // Cluster code (pflash, 0x80000000) places its sections in the order of
  // its statements: .text (selection x, 12 bytes), the ROM copy of .data
  // (read-only: selection r, 4 bytes) at 0x8000000C, the copy table (two
  // entries and the terminator, 0x24 bytes) at 0x80000010. Cluster data
  // (dspr, 0xD0000000): .data, then .bss (0x10 bytes) at 0xD0000004.
  std::map<std::string, std::pair<uint64_t, uint64_t>> sections;
  for (const auto &[index, s] : out.sections) sections[s.name] = {s.l, s.s};
  EXPECT_EQ(sections, (std::map<std::string, std::pair<uint64_t, uint64_t>>{
                          {"code", {0x80000000, 0x34}}, {"data", {0xD0000000, 0x14}}}));
  std::map<std::string, uint64_t> publics;
  for (const auto &[index, p] : out.publics) publics[p.name] = p.value;
  EXPECT_EQ(publics, (std::map<std::string, uint64_t>{{"_START", 0x80000000}, {"main", 0x80000004}}));
  EXPECT_TRUE(out.has_start);
  EXPECT_EQ(out.start, 0x80000000u);
  // .text's eight bytes as one item, reversed, then the copy-table label's
  // value; .data's bytes at its ROM copy only; the table, newest section
  // first: clear .bss, copy .data from its ROM copy, the terminator.
  std::map<uint64_t, uint8_t> want;
  for (int k = 0; k < 8; k++) want[0x80000000 + k] = static_cast<uint8_t>(8 - k);
  put_words(want, 0x80000008, {0x80000010});
  for (int k = 0; k < 4; k++) want[0x8000000C + k] = static_cast<uint8_t>(0x44 - 0x11 * k);
  put_words(want, 0x80000010, {2, 0xD0000004, 0, 0x10, 1, 0xD0000000, 0x8000000C, 4, 0});
  EXPECT_EQ(out.image, want);
}

}  // namespace
