// The module writer against bytes worked out by hand.
//   module:  one module with every part but debug, byte for byte, with its
//            part pointers and record offsets
//   fields:  the encodings of numbers, names, letters, operators and LR items
//   encoder: the encoder's hook and dialect are left as they were found

#include <gtest/gtest.h>

#include "ieee695/i3e_all1.h"
#include "modwriter/modwriter.h"
#include "mw_bytes.h"

namespace {

mw_module sample_module() {
  mw_module m;
  m.name = "m1";
  m.comments = {{53, "lab"}};
  m.date = std::vector<u64>{1952, 9, 15, 10, 15, 0};
  m.sections = {
      {.name = "code", .letters = "RXY3", .align = 2, .bytes = {1, 2, 3, 4}},
      {.name = "data", .letters = "WB", .mau_bits = 16, .page = 0x4000, .odd = true, .size = 0x100,
       .address = 0xD0000000},
  };
  m.externals = {{.name = "ext", .attr = mw_attr{.values = {mw_num(2)}}, .wx = true, .wx_size = 6}};
  m.publics = {
      {.name = "main", .value = {mw_var('R', 1), mw_num(4), mw_op(MW_ADD)}},
      {.name = "tbl", .index = 7, .attr = mw_attr{.type = 0x20, .values = {mw_num(0x1234), mw_num(5, 4)}}},
  };
  m.data = {mw_lr({
      mw_lr_value({mw_var('X', 1), mw_num(4), mw_op(MW_SUB)}),
      mw_lr_bytes({0xAA}),
      mw_lr_value({mw_var('R', 2)}, 2),
      mw_lr_bracket({mw_num(0x123456789)}),
  })};
  m.start = {mw_var('I', 1)};
  return m;
}

// Offsets of the parts in the bytes below: 0x50 version comment, 0x66 the
// other environment records, 0x75 sections, 0xA8 names, no debug, 0xD6
// data, 0xF4 module end, 0xF5 start address after it.
const bytes_t sample_bytes =
    hx("E0 07") + tx("TRICORE") + hx("02") + tx("m1") +   // MB processor module
    hx("EC 08 04 CC") +                                   // AD 8 bits, 4 MAUs, L
    hx("E2 D7 00 84 00 00 00 50") + hx("E2 D7 01 84 00 00 00 66") +
    hx("E2 D7 02 84 00 00 00 75") + hx("E2 D7 03 84 00 00 00 A8") +
    hx("E2 D7 04 84 00 00 00 00") + hx("E2 D7 05 84 00 00 00 D6") +
    hx("E2 D7 06 84 00 00 00 F5") + hx("E2 D7 07 84 00 00 00 F4") +
    hx("EA 25 13") + tx("Object version: 1.1") +          // 0x50 CO 37
    hx("EA 35 03") + tx("lab") +                          // 0x66 CO 53
    hx("EB 82 07 A0 09 0F 0A 0F 00") +                    // DT 1952-09-15 10:15:00
    hx("E6 01 D2 D8 D9 03 04") + tx("code") +             // 0x75 ST 1 R X Y3 code
    hx("E7 01 02") +                                      // SA 1 2
    hx("E2 D3 01 04") +                                   // AS S1 4 (from the bytes)
    hx("E6 02 D7 C2 04") + tx("data") +                   // ST 2 W B data
    hx("FB 02 10") +                                      // FB 2 16
    hx("E7 02 01 82 40 00 01") +                          // SA 2 1 0x4000 odd
    hx("E2 D3 02 82 01 00") +                             // AS S2 0x100
    hx("E2 CC 02 84 D0 00 00 00") +                       // AS L2 0xD0000000
    hx("E9 01 03") + tx("ext") +                          // 0xA8 NX 1 ext
    hx("F1 D8 01 80 02") +                                // AT X1 omitted 2
    hx("F4 01 06") +                                      // WX 1 6
    hx("E8 01 04") + tx("main") +                         // NI 1 main
    hx("E2 C9 01 D2 01 04 A5") +                          // AS I1 R1 4 +
    hx("E8 07 03") + tx("tbl") +                          // NI 7 tbl
    hx("F1 C9 07 20 82 12 34 84 00 00 00 05") +           // AT I7 0x20 0x1234 5
    hx("E5 01") +                                         // 0xD6 SB 1
    hx("ED 04 01 02 03 04") +                             // LD 4 bytes
    hx("E4 BE D8 01 04 A6 BF") +                          // LR (X1 4 -)
    hx("01 AA") +                                         //    1 raw byte
    hx("BE D2 02 02 BF") +                                //    (R2, width 2)
    hx("BA 85 01 23 45 67 89 BB") +                       //    [0x123456789]
    hx("E1") +                                            // 0xF4 ME
    hx("E2 C7 C9 01");                                    // 0xF5 AS G I1

TEST(mw_module, sample_module_byte_for_byte) {
  bytes_t got = mw_write(sample_module());
  EXPECT_EQ(hex_of(got), hex_of(sample_bytes));
}

TEST(mw_module, record_offsets_follow_the_records) {
  std::vector<mw_rec> records = mw_records(sample_module());
  mw_image image = mw_write_records(records);
  ASSERT_EQ(image.offsets.size(), records.size());
  // The first record of each part, as in the part pointers above.
  const struct { int code; size_t nth; size_t offset; } firsts[] = {
      {MW_CO, 0, 0x50}, {MW_CO, 1, 0x66}, {MW_ST, 0, 0x75}, {MW_NX, 0, 0xA8},
      {MW_SB, 0, 0xD6}, {MW_ME, 0, 0xF4},
  };
  for (const auto &f : firsts) {
    size_t i = mw_find(records, f.code, f.nth);
    ASSERT_LT(i, records.size());
    EXPECT_EQ(image.offsets[i], f.offset) << "record code " << f.code;
    EXPECT_EQ(image.bytes[image.offsets[i]], f.code);
  }
}

TEST(mw_module, smallest_module) {
  // No sections, names, data or start: header, the version comment, ME.
  mw_module m;
  m.version = "v";
  m.order = 0;
  bytes_t want = hx("E0 07") + tx("TRICORE") + hx("01") + tx("m") + hx("EC 08 04") +
                 part_pointers({0x4E, 0, 0, 0, 0, 0, 0, 0x52}) + hx("EA 25 01") + tx("v") + hx("E1");
  EXPECT_EQ(hex_of(mw_write(m)), hex_of(want));
}

struct field_case {
  const char *id;
  mw_field field;
  bytes_t want;
};

TEST(mw_module, field_encodings) {
  const std::string c200(200, 'c'), c300(300, 'c');
  const field_case cases[] = {
      {"num-small", mw_num(127), hx("7F")},
      {"num-1", mw_num(128), hx("81 80")},
      {"num-2", mw_num(300), hx("82 01 2C")},
      {"num-3", mw_num(0xFFFFFF), hx("83 FF FF FF")},
      {"num-4", mw_num(0x1000000), hx("84 01 00 00 00")},
      {"num-8", mw_num(~0ull), hx("88 FF FF FF FF FF FF FF FF")},
      {"num-width", mw_num(5, 2), hx("82 00 05")},
      {"num-width-0", mw_num(0, 1), hx("81 00")},
      {"omitted", mw_omitted(), hx("80")},
      {"name-empty", mw_name(""), hx("00")},
      {"name-200", mw_name(c200), hx("DE C8") + tx(c200)},
      {"name-300", mw_name(c300), hx("DF 01 2C") + tx(c300)},
      {"name-declared", mw_name_declared("ab", 10), hx("0A") + tx("ab")},
      {"name-declared-200", mw_name_declared("ab", 200), hx("DE C8") + tx("ab")},
      {"name-declared-300", mw_name_declared("ab", 300), hx("DF 01 2C") + tx("ab")},
      {"name-declared-long", mw_name_declared("ab", 0x10000), hx("83 01 00 00") + tx("ab")},
      {"letter", mw_letter('Z'), hx("DA")},
      {"var", mw_var('N', 0x1234), hx("CE 82 12 34")},
      {"op", mw_op(0xB9), hx("B9")},
      {"op-bare", mw_op(0xF3), hx("F3")},
      {"raw", mw_raw({0, 0xE1, 0xFF}), hx("00 E1 FF")},
  };
  for (const field_case &c : cases) {
    bytes_t got = mw_write_records({mw_record(MW_NO_CODE, {c.field})}).bytes;
    EXPECT_EQ(hex_of(got), hex_of(c.want)) << c.id;
  }
}

TEST(mw_module, section_bytes_in_records_of_1024) {
  // 1500 bytes: size 1500 (0x5DC), SB, LD 1024 and LD 476 (0x1DC).
  mw_module m;
  m.sections = {{.name = "s", .letters = "R", .bytes = bytes_t(1500, 0x5A)}};
  std::vector<mw_rec> records = mw_records(m);
  size_t size_at = mw_find(records, MW_AS, 8);  // after the eight part pointers
  size_t data_at = mw_find(records, MW_SB);
  ASSERT_LT(data_at, records.size());
  EXPECT_EQ(hex_of(mw_write_records({records[size_at]}).bytes), hex_of(hx("E2 D3 01 82 05 DC")));
  std::vector<mw_rec> data(records.begin() + static_cast<long>(data_at), records.end());
  bytes_t want = hx("E5 01") + hx("ED 82 04 00") + bytes_t(1024, 0x5A) + hx("ED 82 01 DC") + bytes_t(476, 0x5A) + hx("E1");
  EXPECT_TRUE(mw_write_records(data).bytes == want);
}

TEST(mw_module, lr_records_stay_apart) {
  // Two LR records in a row are two records, each with its own code.
  bytes_t got = mw_write_records({mw_lr({mw_lr_bytes({1})}), mw_lr({mw_lr_bytes({2})})}).bytes;
  EXPECT_EQ(hex_of(got), hex_of(hx("E4 01 01 E4 01 02")));
}

TEST(mw_module, encoder_settings_are_restored) {
  // In IEEE 695 mode the encoder cuts numbers to four bytes; the writer
  // writes full width and leaves the mode and hook as it found them.
  i3e_emit_fn hook = i3e_all1.i3e_emit_hook;
  i3e_set_ieee_mode(1);
  bytes_t got = mw_write_records({mw_record(MW_NO_CODE, {mw_num(0x123456789)})}).bytes;
  EXPECT_EQ(hex_of(got), hex_of(hx("85 01 23 45 67 89")));
  EXPECT_EQ(i3e_all1.i3e_ieee_mode, 1);
  EXPECT_EQ(i3e_all1.i3e_emit_hook, hook);
  i3e_set_ieee_mode(0);
}

} // namespace
