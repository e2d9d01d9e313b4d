// The debug parts of the IEEE 695 and QUOB 695 outputs, from small debug
// trees built through the tree's own operations; the files read back by the
// tests' decoder (balanced blocks, each patched size its block's length) and
// one tree worked out by hand.
//   dbg-1.*: IEEE 695: a unit with a variable, a function and line numbers, byte for byte
//   dbg-2.*: IEEE 695: nesting and sizes of a larger tree; E221
//   dbg-3.*: QUOB 695: a unit copied block for block, the debug-part pointer after data
//   dbg-4.*: both: an assembler block with a section block
#include <gtest/gtest.h>

#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_var.h"
#include "output/abs_run.h"
#include "output/fmt_writers.h"
#include "run/run_exit.h"
#include "support/alloc.h"

namespace {

using absrun::abs_run;
using absrun::hex;
constexpr int QUOB = 0, IEEE = 1;

EXPR *number(uint32_t v) {
  EXPR *e = i3e_expr_new();
  i3e_num_set_ulong(v, &e->num);
  return e;
}

// A list of expressions as an EXPR_NOP tree, leaves from left to right.
EXPR *list(std::vector<EXPR *> items) {
  EXPR *tail = nullptr;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!tail) {
      tail = *it;
      continue;
    }
    EXPR *nop = i3e_expr_new();
    nop->op.kind = EXPR_NOP;
    nop->op.a = *it;
    nop->op.b = tail;
    tail = nop;
  }
  return tail;
}

// An N variable with a name, attributes and a value, for kind-3 items.
MUFOM *variable(const char *name, uint16_t flags, uint32_t attr2, uint32_t value) {
  MUFOM *v = i3e_mufom_new();
  v->name = alloc_text(name);
  i3e_var_make_n(v);
  v->attr_flags = flags;
  v->attr2 = attr2;
  v->user = number(value);
  return v;
}

using tree = absrun::debug_tree;

std::vector<uint8_t> write_with_debug(abs_run &run) {
  run.format.begin();
  run.format.module();
  run.put({1, 0x1000, "\x55"});
  run.format.end();
  return run.close_and_read();
}

void expect_sizes(const i695::module &m) {
  for (const i695::block &b : m.blocks) EXPECT_EQ(b.size, b.end - b.start) << "BB" << b.type << " at " << b.start;
}

// module m: unit "u.c" (list 1 2 3) with variable a (kind 4), then its
// line-number block with one line.
// With `nested` the line-number block is the unit's last child, as the
// object reader builds it from a BB5 that follows the unit's BB3.
void unit_with_a_variable_and_lines(bool nested = false) {
  i3e_dbg_open_block("m", 0, nullptr);
  i3e_dbg_open_block("u.c", 0, list({number(1), number(2), number(3)}));
  i3e_dbg_add_k3(variable("a", 4, 0x10, 0x1000));
  if (!nested) i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block("u.c", DB_LINS, nullptr);
  I3E_NUMBER address;
  i3e_num_set_ulong(0x80000000u, &address);
  i3e_dbg_add_k4(&address, 10);
  i3e_dbg_close_block(nullptr);
  if (nested) i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
}

class IeeeDebugUnit : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(lines, IeeeDebugUnit, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "InTheUnit" : "AfterTheUnit"); });

TEST_P(IeeeDebugUnit, UnitVariableAndLinesByHand) {
  abs_run run(IEEE);
  tree t;
  unit_with_a_variable_and_lines(GetParam());  // a is N32; the writer's parts take N33 and N34
  std::vector<uint8_t> file = write_with_debug(run);
  i695::module m = i695::decode(file);
  ASSERT_EQ(m.error, "");
  std::string expected =
      // BB1 "u.c", empty
      "F8 01 84 00 00 00 0C 03 75 2E 63 F9 "
      // BB3 "u.c": NN N35 "", ATN N35 0 64 1 2, ASN N35 3
      "F8 03 84 00 00 00 2A 03 75 2E 63 F0 23 00 F1 CE 23 00 40 01 02 E2 CE 23 03 "
      // a: NN N32 "a", ATN N32 0 3 0x10, ASN N32 0x1000; BE
      "F0 20 01 61 F1 CE 20 00 03 10 E2 CE 20 82 10 00 F9 "
      // BB5 "u.c": NN N36 "", ATN N36 0 7 10 1, ASN N36 0x80000000, BE
      "F8 05 84 00 00 00 1E 03 75 2E 63 F0 24 00 F1 CE 24 00 07 0A 01 E2 CE 24 84 80 00 00 00 F9";
  EXPECT_EQ(hex(file, m.part[4], m.part[5]), expected);
  expect_sizes(m);
}

TEST(IeeeDebugBlocks, NestedFunctionsGiveBalancedBlocksWithTheirSizes) {
  abs_run run(IEEE);
  tree t;
  i3e_dbg_open_block("m", 0, nullptr);
  i3e_dbg_open_block("u.c", 0, list({number(1), number(2)}));
  i3e_dbg_add_k3(variable("g", 4, 0, 0x2000));
  i3e_dbg_open_block("f", DB_GLOB, list({number(0), number(0x80000000u), number(0x20), number(0x80000010u)}));
  i3e_dbg_add_k3(variable("x", 5, 0, 4));
  i3e_dbg_open_block("inner", 0, list({number(0), number(0x80000004u), number(0x21), number(0x80000008u)}));
  i3e_dbg_close_block(number(0x80000008u));
  i3e_dbg_close_block(number(0x80000040u));
  for (int i = 0; i < 3000; i++) i3e_dbg_add_k3(variable("v", 4, 0, static_cast<uint32_t>(i)));  // past the window
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  std::vector<uint8_t> file = write_with_debug(run);
  i695::module m = i695::decode(file);
  ASSERT_EQ(m.error, "");
  std::vector<int> types;
  for (const i695::block &b : m.blocks) types.push_back(b.type);
  EXPECT_EQ(types, (std::vector<int>{1, 3, 4, 6}));
  expect_sizes(m);
  ASSERT_EQ(m.blocks.size(), 4u);
  EXPECT_GT(m.blocks[1].end - m.blocks[1].start, 32768u);
  EXPECT_LT(m.blocks[2].end, m.blocks[1].end);  // the function inside the unit
  EXPECT_LT(m.blocks[3].end, m.blocks[2].end);
  EXPECT_EQ(m.image.at(0x1000), 0x55);
}

TEST(IeeeDebugBlocks, TheSameVariableTwiceIsE221AndThePartIsCompleted) {
  abs_run run(IEEE);
  tree t;
  i3e_dbg_open_block("m", 0, nullptr);
  i3e_dbg_open_block("u.c", 0, nullptr);
  MUFOM *a = variable("a", 4, 0, 1), *again = variable("a", 4, 0, 2);
  u32 own_index = again->index;  // its slot in the page table
  again->index = a->index;
  i3e_dbg_add_k3(a);
  i3e_dbg_add_k3(again);
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
  int32_t errors = run_exit.error_count;
  testing::internal::CaptureStdout();
  std::vector<uint8_t> file = write_with_debug(run);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("E221 (0): Illegal object, multi assignment on N20"), std::string::npos) << printed;
  again->index = own_index;
  EXPECT_EQ(run_exit.error_count, errors + 1);
  i695::module m = i695::decode(file);
  EXPECT_EQ(m.error, "");
  expect_sizes(m);
}

TEST(IeeeDebugBlocks, AModuleWithoutDebugInformationHasNoBlocks) {
  abs_run run(IEEE);
  tree t;
  std::vector<uint8_t> file = write_with_debug(run);
  i695::module m = i695::decode(file);
  EXPECT_EQ(m.error, "");
  EXPECT_TRUE(m.blocks.empty());
  EXPECT_EQ(m.part[4], 0u);
}

class QuobDebug : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(lines, QuobDebug, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "InTheUnit" : "AfterTheUnit"); });

TEST_P(QuobDebug, CopiesBlockForBlock) {
  abs_run run(QUOB);
  tree t;
  unit_with_a_variable_and_lines(GetParam());
  std::vector<uint8_t> file = write_with_debug(run);
  i695::module m = i695::decode(file);
  ASSERT_EQ(m.error, "");
  std::vector<int> types;
  for (const i695::block &b : m.blocks) types.push_back(b.type);
  // BB1 without types, BB3 for the unit, then its line-number block
  EXPECT_EQ(types, (std::vector<int>{1, 3, 5}));
  ASSERT_EQ(m.blocks.size(), 3u);
  EXPECT_GE(m.blocks[2].start, m.blocks[1].end);  // BB5 follows BB3: the reader's order
  expect_sizes(m);
  EXPECT_NE(m.part[4], 0u);
}

// The debug part written after data records (a later module's) is still
// reached through its pointer.
TEST(QuobDebug, PointerAfterData) {
  abs_run run(QUOB);
  tree t;
  unit_with_a_variable_and_lines();
  run.format.begin();
  run.put({1, 0x1000, "\x55"});
  run.format.module();
  run.format.end();
  std::vector<uint8_t> file = run.close_and_read();
  i695::module m = i695::decode(file);
  ASSERT_GT(m.part[4], m.part[5]);
  EXPECT_EQ(file[m.part[4]], 0xF8);
}

}  // namespace

namespace {

// A unit with a variable, followed by its assembler block with one section.
void unit_with_an_assembler_block() {
  i3e_dbg_open_block("m", 0, nullptr);
  i3e_dbg_open_block("u.c", 0, nullptr);
  i3e_dbg_add_k3(variable("a", 4, 0, 1));
  i3e_dbg_close_block(nullptr);
  i3e_dbg_open_block("u.asm", DB_ASMD, nullptr);
  i3e_dbg_add_k6("text", 1, 2, number(0x80000000u), number(0x80000100u));
  i3e_dbg_close_block(nullptr);
  i3e_dbg_close_block(nullptr);
}

class AssemblerBlocks : public ::testing::TestWithParam<int> {};

TEST_P(AssemblerBlocks, SectionsGoIntoBB11InsideBB10) {
  abs_run run(GetParam());
  tree t;
  unit_with_an_assembler_block();
  std::vector<uint8_t> file = write_with_debug(run);
  i695::module m = i695::decode(file);
  ASSERT_EQ(m.error, "");
  std::vector<int> types;
  for (const i695::block &b : m.blocks) types.push_back(b.type);
  EXPECT_EQ(types, (std::vector<int>{1, 3, 10, 11}));
  ASSERT_EQ(m.blocks.size(), 4u);
  EXPECT_EQ(m.blocks[3].name, "text");
  EXPECT_LT(m.blocks[3].end, m.blocks[2].end);
  expect_sizes(m);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, AssemblerBlocks, ::testing::Values(QUOB, IEEE));

}  // namespace
