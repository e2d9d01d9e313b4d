// TY records of the IEEE 695 and QUOB 695 debug parts, from type records of
// the tests' own in a module-level type group, worked out by hand.
//   types-1.*: IEEE 695: the kinds rewritten (Q, n, t, g), long numbers cut, E247
//   types-2.*: QUOB 695: bodies as stored, N names first
#include <gtest/gtest.h>

#include <cstring>

#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_var.h"
#include "output/abs_run.h"
#include "output/fmt_writers.h"
#include "run/run_exit.h"
#include "sections/qd_types.h"
#include "support/incomplete_type_match.h"

namespace {

using absrun::abs_run;
using absrun::hex;
constexpr int QUOB = 0, IEEE = 1;

// Type records live as long as the test.
struct type_store {
  std::vector<std::vector<u8>> blocks;
  type_rec *make(u16 index, std::vector<u8> body) {
    blocks.emplace_back(sizeof(type_rec) + body.size());
    type_rec *r = reinterpret_cast<type_rec *>(blocks.back().data());
    *r = type_rec{};
    r->index = index;
    r->length = static_cast<u32>(body.size());
    std::memcpy(type_body(r), body.data(), body.size());
    return r;
  }
};

using type_tree = absrun::debug_tree;

// The module block holds one type group; gives the debug part's bytes.
std::string debug_part_of(abs_run &run, const std::vector<type_rec *> &types) {
  type_tree t;
  i3e_dbg_open_block("m", 0, nullptr);
  for (type_rec *r : types) i3e_dbg_add_k1(r);
  i3e_dbg_close_block(nullptr);
  run.format.begin();
  run.format.module();
  run.format.end();
  std::vector<uint8_t> file = run.close_and_read();
  i695::module m = i695::decode(file);
  EXPECT_EQ(m.error, "");
  for (const i695::block &b : m.blocks) EXPECT_EQ(b.size, b.end - b.start);
  return hex(file, m.part[4], m.part[5] ? m.part[5] : m.part[7]);
}

struct type_case {
  const char *name;
  std::vector<u8> body;
  std::string records;  // after NN N35 "" and TY 0x101 N35
};

class IeeeTypes : public ::testing::TestWithParam<type_case> {};

// The parts take N32 and N33; the type's nameless N is N34 (0x22).
TEST_P(IeeeTypes, BodyRewritten) {
  abs_run run(IEEE);
  type_store store;
  std::string part = debug_part_of(run, {store.make(0x101, GetParam().body)});
  std::string records = "F0 22 00 F2 82 01 01 CE 22 " + GetParam().records;
  size_t bb2 = 7 + 1 + (records.size() + 1) / 3 + 1;  // F8 02 size, name, records, F9
  std::string size = hex(std::vector<uint8_t>{static_cast<uint8_t>(bb2)}, 0, 1);
  EXPECT_EQ(part, "F8 02 84 00 00 00 " + size + " 00 " + records + " F9");
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, IeeeTypes,
    ::testing::Values(type_case{"other_kinds_copied", {'S', 0x04, 0x20}, "53 04 20"},
                      type_case{"q_with_a_size_becomes_n_3", {'Q', 0x04, 0x20}, "6E 03 20 04"},
                      type_case{"q_without_a_size", {'Q', 0x20}, "6E 20"},
                      type_case{"n_gets_3", {'n', 0x20}, "6E 03 20"},
                      type_case{"t_becomes_T", {'t', 0x10}, "54 10"},
                      type_case{"bit_field_two_numbers", {'g', 0x01, 0x05, 0x07}, "67 01 05"},
                      type_case{"long_numbers_cut_to_four_bytes",
                                {'S', 0x88, 0, 0, 0, 1, 0, 0, 0, 2, 0x82, 0x12, 0x34},
                                "53 84 00 00 00 02 82 12 34"},
                      type_case{"type_markers_dropped", {'P', 0xD4, 0x20}, "50 20"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IeeeTypeRecords, EachTypeOnceAndBuiltInIndexesNot) {
  abs_run run(IEEE);
  type_store store;
  type_rec *r = store.make(0x101, {'S', 0x04});
  std::string part = debug_part_of(run, {r, r, store.make(0x20, {'S', 0x01})});
  EXPECT_EQ(part, "F8 02 84 00 00 00 14 00 F0 22 00 F2 82 01 01 CE 22 53 04 F9");
}

// The second variant (o) keeps the module's types for the units' BB1 and
// writes the types a body refers to first; one that is missing is E247.
TEST(IeeeTypeRecords, AMissingReferredTypeIsE247InTheSecondVariant) {
  abs_run run(IEEE);
  type_store store;
  type_tree t;
  fmt_set_ieee_o_option(1);
  i3e_dbg_open_block("m", 0, nullptr);
  i3e_dbg_add_k1(store.make(0x101, {'P', 0xD4, 0x82, 0x01, 0x05}));
  i3e_dbg_open_block("u.c", 0, nullptr);
  MUFOM *a = i3e_mufom_new();
  i3e_var_make_n(a);
  a->attr_flags = 4;
  i3e_dbg_add_k3(a);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  int32_t errors = run_exit.error_count;
  testing::internal::CaptureStdout();
  run.format.begin();
  run.format.module();
  run.format.end();
  std::string printed = testing::internal::GetCapturedStdout();
  fmt_set_ieee_o_option(0);
  std::vector<uint8_t> file = run.close_and_read();
  EXPECT_EQ(run_exit.error_count, errors + 1);
  EXPECT_TRUE(std::regex_search(printed, incomplete_type("E247 \\(0\\): ", "T105"))) << printed;
  i695::module m = i695::decode(file);
  EXPECT_EQ(m.error, "");
  ASSERT_FALSE(m.blocks.empty());
  EXPECT_EQ(m.blocks[0].type, 1);  // the unit's BB1 holds the module's types
}

TEST(QuobTypeRecords, BodiesAsStored) {
  abs_run run(QUOB);
  type_store store;
  std::string part = debug_part_of(run, {store.make(0x101, {'S', 0x88, 0, 0, 0, 1, 0, 0, 0, 2})});
  EXPECT_EQ(part, "F8 02 84 00 00 00 17 00 F2 82 01 01 53 88 00 00 00 01 00 00 00 02 F9");
}

}  // namespace
