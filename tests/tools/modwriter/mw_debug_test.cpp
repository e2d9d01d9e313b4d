// Debug blocks of every type the reader knows, against bytes worked out by hand.
//   blocks:  each block form with its head, body, nested blocks and tail
//   module:  the debug part's place and its part pointer

#include <gtest/gtest.h>

#include "modwriter/modwriter.h"
#include "mw_bytes.h"

namespace {

bytes_t written(const mw_block &b) { return mw_write_records(mw_block_records(b)).bytes; }

struct block_case {
  const char *id;
  mw_block block;
  bytes_t want;
};

TEST(mw_debug, block_forms) {
  const mw_expr r1_plus_8 = {mw_var('R', 1), mw_num(8), mw_op(MW_ADD)};
  const block_case cases[] = {
      {"bb0", mw_bb0().add(mw_as('P', 1, {mw_num(0x10)})),
       hx("F8 00 00") + hx("E2 D0 01 10") + hx("F9")},
      {"bb1", mw_bb1("t").add(mw_nn(3, "x")).add(mw_ty(0x101, {mw_var('N', 3), mw_num(0x20), mw_var('T', 0x100)})),
       hx("F8 01 00 01") + tx("t") +                     // BB1 0 t
           hx("F0 03 01") + tx("x") +                    // NN 3 x
           hx("F2 82 01 01 CE 03 20 D4 82 01 00") +      // TY 0x101 N3 0x20 T0x100
           hx("F9")},
      {"bb2", mw_bb2("g").add(mw_ty(0x100, {mw_num(1)})),
       hx("F8 02 00 01") + tx("g") + hx("F2 82 01 00 01") + hx("F9")},
      {"bb3-bb4-bb6",
       mw_bb3("mod", {mw_num(1), mw_num(2)})
           .add(mw_bb4("f", {mw_var('R', 1)}, r1_plus_8)
                    .add(mw_bb6("blk", {mw_num(0)}, {mw_num(4)}))
                    .add(mw_at('N', 5, 0x102, {mw_num(1)}))
                    .add(mw_as('N', 5, {mw_num(0x20)}))),
       hx("F8 03 00 03") + tx("mod") + hx("01 02") +    // BB3 0 mod 1 2
           hx("F8 04 00 01") + tx("f") + hx("D2 01") +  //   BB4 0 f R1
           hx("F8 06 00 03") + tx("blk") + hx("00") +   //     BB6 0 blk 0
           hx("F9 04") +                                //     BE 4
           hx("F1 CE 05 82 01 02 01") +                 //     AT N5 0x102 1
           hx("E2 CE 05 20") +                          //     AS N5 0x20
           hx("F9 D2 01 08 A5") +                       //   BE R1 8 +
           hx("F9")},                                   // BE
      {"bb5", mw_bb5("src", {1, 2}).add(mw_bb5("inc")),
       hx("F8 05 00 03") + tx("src") + hx("01 02") + hx("F8 05 00 03") + tx("inc") + hx("F9") + hx("F9")},
      {"bb10-bb11",
       mw_bb10("m.c", "cc", 1, {mw_name("d"), mw_num(1952)})
           .add(mw_bb11("code", 0, 1, {mw_var('R', 1)}, {mw_var('R', 1), mw_num(4), mw_op(MW_ADD)})),
       hx("F8 0A 00 03") + tx("m.c") + hx("02") + tx("cc") + hx("01 01") + tx("d") + hx("82 07 A0") +
           hx("F8 0B 00 04") + tx("code") + hx("00 01 D2 01") + hx("F9 D2 01 04 A5") +  // BB11 .. BE end
           hx("F9")},
  };
  for (const block_case &c : cases) EXPECT_EQ(hex_of(written(c.block)), hex_of(c.want)) << c.id;
}

// The parts of a compilation unit: a function with a parameter, a static
// variable, line entries.
TEST(mw_debug, unit_parts) {
  const mw_expr l1 = {mw_var('L', 1)}, l1_plus_15 = {mw_var('L', 1), mw_num(15), mw_op(MW_ADD)};
  mw_block f = mw_function("main", l1, l1_plus_15, 0x101).add(mw_variable(33, "argc", 4, 8, 0x801));
  EXPECT_EQ(hex_of(written(f)),
            hex_of(hx("F8 04 00 04") + tx("main") + hx("00 10 D4 82 01 01 CC 01") +  // BB4 0 main 0 16 T0x101 L1
                   hx("F0 21 04") + tx("argc") +                                     //   NN 33 argc
                   hx("F1 CE 21 04 08 82 08 01") +                                   //   AT N33 4 8 0x801
                   hx("F9 CC 01 0F A5")));                                           // BE L1 15 +
  mw_block scope = mw_bb3("u").add(mw_variable(32, "n", 5, 0, 0, {mw_var('L', 2)}));
  EXPECT_EQ(hex_of(written(scope)), hex_of(hx("F8 03 00 01") + tx("u") +                    // BB3 0 u
                                           hx("F0 20 01") + tx("n") +                       //   NN 32 n
                                           hx("F1 CE 20 05 00 00") + hx("E2 CE 20 CC 02") +  //   AT, AS N32 L2
                                           hx("F9")));
  // A location-list entry: static at L2 + 4 from L1 + 12, opening a range.
  const mw_expr l1_plus_12 = {mw_var('L', 1), mw_num(12), mw_op(MW_ADD)},
                l2_plus_4 = {mw_var('L', 2), mw_num(4), mw_op(MW_ADD)};
  EXPECT_EQ(hex_of(written(mw_bb3("u").add(mw_list_entry(35, "i", 4, 0, 0xC0, l1_plus_12, l2_plus_4)))),
            hex_of(hx("F8 03 00 01") + tx("u") +                   // BB3 0 u
                   hx("F0 23 01") + tx("i") +                      //   NN 35 i
                   hx("F1 CE 23 04 00 81 C0 CC 02 04 A5") +        //   AT N35 4 0 0xC0 L2 4 +
                   hx("E2 CE 23 CC 01 0C A5") +                    //   AS N35 L1 12 +
                   hx("F9")));
  EXPECT_EQ(hex_of(written(mw_bb5("u.c").add(mw_line(10, l1)))),
            hex_of(hx("F8 05 00 03") + tx("u.c") + hx("E2 C8 0A CC 01") + hx("F9")));  // AS H10 L1
}

TEST(mw_debug, debug_part_after_the_names) {
  // The smallest module (version "v", no byte-order letter) with a BB2 and a
  // BB0 block: the debug part begins at 0x52, where ME stood before.
  mw_module m;
  m.version = "v";
  m.order = 0;
  m.debug = {mw_bb2("g"), mw_bb0()};
  bytes_t want = hx("E0 07") + tx("TRICORE") + hx("01") + tx("m") + hx("EC 08 04") +
                 part_pointers({0x4E, 0, 0, 0, 0x52, 0, 0, 0x5C}) + hx("EA 25 01") + tx("v") +
                 hx("F8 02 00 01") + tx("g") + hx("F9") +  // 0x52
                 hx("F8 00 00 F9") +                       // 0x58
                 hx("E1");                                 // 0x5C
  EXPECT_EQ(hex_of(mw_write(m)), hex_of(want));
}

} // namespace
