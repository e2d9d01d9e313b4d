// QUOB 695 output, driven as pass 1 and pass 2 drive it, the file compared
// with bytes worked out by hand.
//   quob-1.*: the data part's records (LR items joined, LD, gaps, sections)
//   quob-2.*: one small module byte for byte
#include <gtest/gtest.h>

#include "output/abs_run.h"
#include "output/fmt_writers.h"

namespace {

using absrun::abs_run;
using absrun::hex;
using absrun::item;
using absrun::pattern;
constexpr int QUOB = 0;
constexpr uint32_t LR = 0, LD = 1;

struct data_case {
  const char *name;
  std::vector<item> items;
  std::string data_part;  // hex, worked out by hand
};

class QuobData : public ::testing::TestWithParam<data_case> {};

TEST_P(QuobData, RecordsAsWorkedOut) {
  const data_case &c = GetParam();
  abs_run run(QUOB);
  std::vector<uint8_t> file = run.write(c.items);
  i695::module m = i695::decode(file);
  ASSERT_NE(m.part[5], 0u);
  EXPECT_EQ(m.part[4], 0u);  // no debug part
  EXPECT_EQ(hex(file, m.part[5], m.part[7]), c.data_part);
}

std::string twenty_lr_items() {
  std::string s = "E5 01 E2 D0 01 00 E4";
  for (int i = 0; i < 20; i++) s += " 01 " + hex(std::vector<uint8_t>{static_cast<uint8_t>(i)}, 0, 1);
  return s;
}

std::vector<item> twenty_items() {
  std::vector<item> v;
  for (uint32_t i = 0; i < 20; i++) v.push_back({1, i, pattern(1, static_cast<int>(i)), LR});
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    quob1, QuobData,
    ::testing::Values(
        data_case{"consecutive_lr_items_share_one_record",
                  {{1, 0x1000, "\x01\x02\x03\x04", LR}, {1, 0x1004, "\x05\x06\x07\x08", LR}},
                  "E5 01 E2 D0 01 82 10 00 E4 04 01 02 03 04 04 05 06 07 08"},
        data_case{"an_ld_item_ends_the_lr_record",
                  {{1, 0x1000, "\x01\x02\x03\x04", LR}, {1, 0x1004, "\xAA\xBB", LD}, {1, 0x1006, "\x05\x06", LR}},
                  "E5 01 E2 D0 01 82 10 00 E4 04 01 02 03 04 ED 02 AA BB E4 02 05 06"},
        data_case{"a_gap_ends_the_lr_record",
                  {{1, 0x1000, "\x01\x02", LR}, {1, 0x1010, "\x03\x04", LR}},
                  "E5 01 E2 D0 01 82 10 00 E4 02 01 02 E2 D0 01 82 10 10 E4 02 03 04"},
        data_case{"a_new_section_gives_sb_and_as_p",
                  {{1, 0x10, "\xAA", LD}, {2, 0x20, "\xBB", LD}},
                  "E5 01 E2 D0 01 10 ED 01 AA E5 02 E2 D0 02 20 ED 01 BB"},
        data_case{"bytes_stay_as_the_objects_held_them",
                  {{1, 0, "\x78\x56\x34\x12", LR}},
                  "E5 01 E2 D0 01 00 E4 04 78 56 34 12"},
        data_case{"more_than_sixteen_items_stay_in_one_record", twenty_items(), twenty_lr_items()}),
    [](const auto &info) { return std::string(info.param.name); });

std::string text_hex(const std::string &t) { return hex(i695::bytes_of(t), 0, t.size()); }

TEST(QuobWholeModule, SmallModuleByteForByte) {
  abs_run run(QUOB);
  run.set_start(0x80000000u);
  std::vector<uint8_t> file = run.write({{1, 0x1000, "\x11\x22", LR}});
  std::string expected =
      "E0 07 54 52 49 43 4F 52 45 05 74 2E 61 62 73 EC 08 04 CC "
      "E2 D7 00 84 00 00 00 53 E2 D7 01 84 00 00 00 83 E2 D7 02 84 00 00 00 00 "
      "E2 D7 03 84 00 00 00 00 E2 D7 04 84 00 00 00 00 E2 D7 05 84 00 00 00 AA "
      "E2 D7 06 84 00 00 00 B6 E2 D7 07 84 00 00 00 BD "
      // part 0: CO 37 "Object version: 1.1", CO 38 "Object format: Absolute"
      "EA 25 13 " + text_hex("Object version: 1.1") + " EA 26 17 " + text_hex("Object format: Absolute") +
      // part 1: date 1952-09-15 10:15:00, CO 53 host, CO 54 tool
      " EB 82 07 A0 09 0F 0A 0F 00 EA 35 09 " + text_hex("Qual_host") + " EA 36 0F " +
      text_hex("TriCore locator") +
      // part 5: SB 1, AS P1 0x1000, LR 2 bytes; part 6: AS G 0x80000000; part 7: ME
      " E5 01 E2 D0 01 82 10 00 E4 02 11 22 E2 C7 84 80 00 00 00 E1";
  EXPECT_EQ(hex(file, 0, file.size()), expected);
}

}  // namespace
