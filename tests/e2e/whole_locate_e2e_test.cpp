// Whole locates through the binary (the module and description of
// whole_run.h) written as an absolute IEEE 695 module and read back by the
// tests' own decoder. Every expected address and byte is worked out by hand
// from the description.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/whole_run.h"

using e2e::strings;

namespace {

using e2e::located_run;

using image = std::map<uint64_t, uint8_t>;

// The bytes at address, in address order.
void put(image &m, uint64_t address, const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) m[address++] = b;
}

// Four-byte fields, least significant byte first: 'L' objects reverse every
// item the image layer hands over, the copy table's fields included.
std::vector<uint8_t> fields(const std::vector<uint32_t> &values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values)
    for (int k = 0; k < 4; k++) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  return bytes;
}

TEST(whole_locate, ieee695_image_sections_symbols_and_start) {
  located_run r({"-d", "t.dsc", "m.out"});
  EXPECT_EQ(r.messages, strings{});
  EXPECT_EQ(r.result.exit_code, 0);
  ASSERT_EQ(r.out.error, "");
  EXPECT_EQ(r.out.processor, "TRICORE");
  EXPECT_EQ(r.out.name, "a.abs");

  // One absolute section per cluster, named after it, at the start of its
  // range; the table holds two entries of 16 bytes and the terminator.
  struct want_section {
    const char *name;
    uint64_t l, s;
  };
  const want_section sections[] = {{"code", 0x1000, 8},     {"ctab", 0x2000, 0x24}, {"ccopy", 0x3000, 4},
                                   {"data", 0x10000, 4},    {"bss", 0x11000, 8}};
  std::map<std::string, i695::section> by_name;
  for (const auto &[index, s] : r.out.sections) by_name[s.name] = s;
  ASSERT_EQ(by_name.size(), std::size(sections));
  for (const want_section &w : sections) {
    SCOPED_TRACE(w.name);
    const i695::section &s = by_name[w.name];
    EXPECT_EQ(s.letters, "AS");
    EXPECT_TRUE(s.has_l && s.has_s);
    EXPECT_EQ(s.l, w.l);
    EXPECT_EQ(s.s, w.s);
  }

  std::map<std::string, uint64_t> publics;
  for (const auto &[index, p] : r.out.publics) {
    EXPECT_TRUE(p.has_value) << p.name;
    publics[p.name] = p.value;
  }
  EXPECT_EQ(publics, (std::map<std::string, uint64_t>{{"main", 0x1002}, {"__START", 0x1004}}));
  EXPECT_TRUE(r.out.has_start);
  EXPECT_EQ(r.out.start, 0x1004u);

  // The code's LD item of four bytes and its relocated value (the address of
  // the copy table's first entry, 0x2000) each reversed; the initialised
  // data only at its ROM copy; the copy table, newest section first: clear
  // bss, copy data from its ROM copy, the terminator. Blank data has no bytes.
  image want;
  put(want, 0x1000, {4, 3, 2, 1});
  put(want, 0x1004, fields({0x2000}));
  put(want, 0x2000, fields({2, 0x11000, 0, 8, 1, 0x10000, 0x3000, 4, 0}));
  put(want, 0x3000, {0xDD, 0xCC, 0xBB, 0xAA});
  EXPECT_EQ(r.out.image, want);

  // The data part's temporary file is gone with the run.
  EXPECT_EQ(e2e::files_in(r.dir.at("tmp")), strings{});
  EXPECT_EQ(e2e::files_in(r.dir.path), (strings{"a.abs", "m.out", "t.dsc", "tmp"}));
}

// The copy table's hand-over point: its bytes start where the table was
// located, and the table label's value is the address of its first entry.
TEST(whole_locate, copy_table_hand_over) {
  located_run r({"-d", "t.dsc", "m.out"});
  ASSERT_EQ(r.out.error, "");
  uint32_t table_section = 0;
  for (const auto &[index, s] : r.out.sections)
    if (s.name == "ctab") table_section = index;
  ASSERT_NE(table_section, 0u);
  // The first SB of the data part is the table's: the hand-over comes first.
  ASSERT_FALSE(r.out.sb_order.empty());
  EXPECT_EQ(r.out.sb_order.front(), table_section);
  uint32_t label = 0;
  for (int k = 0; k < 4; k++) label |= static_cast<uint32_t>(r.out.image[0x1004 + k]) << (8 * k);
  EXPECT_EQ(label, r.out.sections[table_section].l);
}

TEST(whole_locate, the_same_image_under_f1_and_another_name) {
  located_run plain({"-d", "t.dsc", "m.out"});
  located_run named({"-f1", "-d", "t.dsc", "-o", "prog.abs", "m.out"}, "prog.abs");
  EXPECT_EQ(named.result.exit_code, 0);
  ASSERT_EQ(named.out.error, "");
  EXPECT_EQ(named.out.name, "prog.abs");
  EXPECT_EQ(named.out.image, plain.out.image);
  EXPECT_FALSE(e2e::file_exists(named.dir.at("a.abs")));
}

}  // namespace
