// Damaged forms of the smallest module (version "v", no byte-order letter),
// each against bytes worked out by hand.
//   forms:  wrong or omitted processor, other unit sizes, a wrong code, a
//           misplaced record, a cut, a name running past the end
//   deep:   an expression that holds more than 500 operands at once

#include <gtest/gtest.h>

#include <functional>

#include "modwriter/modwriter.h"
#include "mw_bytes.h"

namespace {

mw_module small_module() {
  mw_module m;
  m.version = "v";
  m.order = 0;
  return m;
}

std::vector<mw_rec> small_records() { return mw_records(small_module()); }

bytes_t write(const std::vector<mw_rec> &records) { return mw_write_records(records).bytes; }

const bytes_t small_mb = hx("E0 07") + tx("TRICORE") + hx("01") + tx("m");  // 11 bytes
const bytes_t small_ad = hx("EC 08 04");
const bytes_t small_co = hx("EA 25 01") + tx("v");

struct damage_case {
  const char *id;
  std::function<bytes_t()> make;
  bytes_t want;
};

TEST(mw_damage, forms) {
  const damage_case cases[] = {
      {"wrong-processor",
       [] {
         mw_module m = small_module();
         m.processor = "M68K";
         return mw_write(m);
       },
       hx("E0 04") + tx("M68K") + hx("01") + tx("m") + small_ad + part_pointers({0x4B, 0, 0, 0, 0, 0, 0, 0x4F}) +
           small_co + hx("E1")},
      {"omitted-processor",
       [] {
         std::vector<mw_rec> r = small_records();
         r[0].fields[0] = mw_omitted();
         return write(r);
       },
       hx("E0 80 01") + tx("m") + small_ad + part_pointers({0x47, 0, 0, 0, 0, 0, 0, 0x4B}) + small_co + hx("E1")},
      {"other-units",
       [] {
         mw_module m = small_module();
         m.mau_bits = 16;
         m.maus_per_address = 2;
         return mw_write(m);
       },
       small_mb + hx("EC 10 02") + part_pointers({0x4E, 0, 0, 0, 0, 0, 0, 0x52}) + small_co + hx("E1")},
      {"wrong-code",
       [] {
         std::vector<mw_rec> r = small_records();
         r[mw_find(r, MW_CO)].code = 0xF3;
         return write(r);
       },
       small_mb + small_ad + part_pointers({0x4E, 0, 0, 0, 0, 0, 0, 0x52}) + hx("F3 25 01") + tx("v") + hx("E1")},
      {"misplaced-record",  // ME between AD and the part pointers
       [] {
         std::vector<mw_rec> r = small_records();
         mw_move(r, mw_find(r, MW_ME), 2);
         return write(r);
       },
       small_mb + small_ad + hx("E1") + part_pointers({0x4F, 0, 0, 0, 0, 0, 0, 0x0E}) + small_co},
      {"cut-in-name", [] { return mw_cut(mw_write(small_module()), 5); }, hx("E0 07") + tx("TRI")},
      {"name-past-end",  // NX 1 with a length of 10 and two characters, in place of ME
       [] {
         std::vector<mw_rec> r = small_records();
         r.back() = mw_record(MW_NX, {mw_num(1), mw_name_declared("ab", 10)});
         return write(r);
       },
       small_mb + small_ad + part_pointers({0x4E, 0, 0, 0, 0, 0, 0, 0}) + small_co + hx("E9 01 0A") + tx("ab")},
  };
  for (const damage_case &c : cases) EXPECT_EQ(hex_of(c.make()), hex_of(c.want)) << c.id;
}

TEST(mw_damage, cut_past_the_end_keeps_everything) {
  bytes_t whole = mw_write(small_module());
  EXPECT_EQ(mw_cut(whole, whole.size() + 3), whole);
  EXPECT_TRUE(mw_cut(whole, 0).empty());
}

TEST(mw_damage, deep_expression) {
  EXPECT_EQ(hex_of(write({mw_as('I', 1, mw_deep_expr(3))})), hex_of(hx("E2 C9 01 01 01 01 A5 A5")));
  // 501 operands are pending before the first addition.
  bytes_t deep = write({mw_record(MW_NO_CODE, mw_deep_expr(501))});
  ASSERT_EQ(deep.size(), 1001u);
  EXPECT_EQ(bytes_t(deep.begin(), deep.begin() + 501), bytes_t(501, 0x01));
  EXPECT_EQ(bytes_t(deep.begin() + 501, deep.end()), bytes_t(500, 0xA5));
}

} // namespace
