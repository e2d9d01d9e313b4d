// Debug types of written modules, read as the passes read them.
//   types-11.*: BB2 blocks of two modules in pass 1: names through the global name table,
//               numbers as the lexer normalises them, symbols remapped
//   types-12.*: BB1 blocks in pass 2 against the global types, the reset at BB0
#include <gtest/gtest.h>

#include <string>

#include "driver/run_reset.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "obj_test_util.h"
#include "sections/qd_sect.h"
#include "sections/qd_types.h"

using namespace objtest;

namespace {

// A module whose debug part is the given blocks.
mw_module with_debug(const char *name, std::vector<mw_block> blocks) {
  mw_module m;
  m.name = name;
  m.debug = std::move(blocks);
  return m;
}

u16 mapped(file_rec *f, u16 index) {
  file_rec_set_current(f);
  u16 out = types_map_index(index);
  file_rec_set_current(nullptr);
  return out;
}

std::vector<u8> merged(u32 index) {
  const type_rec *r = type_table_at(index);
  return r ? std::vector<u8>(type_body(r), type_body(r) + r->length) : std::vector<u8>{};
}

// The reader takes the types apart with its files.
class TypesRead : public ::testing::Test {
 protected:
  void SetUp() override { run_reset(); }
};

TEST_F(TypesRead, GlobalTypesOfTwoModules) {
  direct_reader reader("a.out");
  // types-11.1: one name, under N40 in a.out and N77 in b.out, gives one type;
  // another name another type. types-11.2: 0x82 0x00 0x05 arrives as 0x05.
  mw_module a = with_debug("a.out", {mw_bb2("g")
                                         .add(mw_nn(40, "point"))
                                         .add(mw_ty(256, {mw_var('N', 40), mw_num(0x20)}))
                                         .add(mw_ty(257, {mw_num(5, 2), mw_var('T', 256)}))});
  mw_public p{.name = "origin", .index = 32, .attr = mw_attr{.type = 257, .values = {mw_num(0)}}};
  a.publics = {p};
  ASSERT_EQ(reader.parse(mw_write(a), 1, true), 0);
  file_rec_set_current(reader.file());
  types_remap_symbols();
  file_rec_set_current(nullptr);
  // types-11.3: the public's type 257 became output type 258.
  EXPECT_EQ(mufom_var_find('I', 32)->attr1, 258);
  mufom_vars_clear();
  sect_clear_index_map();
  EXPECT_EQ(mapped(reader.file(), 256), 257);
  EXPECT_EQ(mapped(reader.file(), 257), 258);
  EXPECT_EQ(merged(258), std::vector<u8>({0x05, 0xD4, 0x82, 0x01, 0x01}));

  file_rec *b = reader.add_file("b.out");
  reader.use(b);
  mw_module bm = with_debug("b.out", {mw_bb2("g")
                                          .add(mw_nn(77, "point"))
                                          .add(mw_nn(78, "other"))
                                          .add(mw_ty(300, {mw_num(5), mw_var('T', 301)}))
                                          .add(mw_ty(301, {mw_var('N', 77), mw_num(0x20)}))
                                          .add(mw_ty(302, {mw_var('N', 78), mw_num(0x20)}))});
  ASSERT_EQ(reader.parse(mw_write(bm), 1), 0);
  EXPECT_EQ(mapped(b, 300), 258);
  EXPECT_EQ(mapped(b, 301), 257);
  EXPECT_EQ(mapped(b, 302), 259);
  EXPECT_EQ(mapped(reader.file(), 300), 0);  // a.out has no type 300
}

TEST_F(TypesRead, ModuleTypesOfPassTwo) {
  direct_reader reader("a.out");
  mw_module m = with_debug("a.out", {mw_bb2("g").add(mw_ty(256, {mw_num(0x10)})),
                                     mw_bb1("one").add(mw_ty(300, {mw_num(0x10)})).add(mw_ty(301, {mw_num(0x30)})),
                                     mw_bb0(),
                                     mw_bb1("two").add(mw_ty(302, {mw_num(0x31)}))});
  std::vector<u8> bytes = mw_write(m);
  ASSERT_EQ(reader.parse(bytes, 1), 0);
  types_mark_base();  // the end of pass 1: module types from 258 on
  ASSERT_EQ(reader.parse(bytes, 2), 0);
  // types-12.1: 300 met the global type and 301 got 258 until BB0 forgot it;
  // types-12.2: the second block's type took 258 again.
  EXPECT_EQ(mapped(reader.file(), 256), 257);
  EXPECT_EQ(mapped(reader.file(), 300), 0);
  EXPECT_EQ(mapped(reader.file(), 301), 0);
  EXPECT_EQ(mapped(reader.file(), 302), 258);
  EXPECT_EQ(merged(258), std::vector<u8>({0x31}));
  EXPECT_EQ(type_table_at(259), nullptr);
}

TEST_F(TypesRead, ReadInsideACallLeavesNoTypes) {
  // types-12.3: both passes of a module with global and module types, then nothing is left.
  mw_module m = with_debug("a.out", {mw_bb2("g").add(mw_ty(256, {mw_num(0x10)})),
                                     mw_bb1("one").add(mw_ty(300, {mw_num(0x30)}))});
  run_result r = read_module(mw_write(m), 2, "a.out");
  EXPECT_EQ(r.status, 0) << r.joined();
  EXPECT_EQ(type_table_at(257), nullptr);
  EXPECT_EQ(type_table_at(258), nullptr);
}

}  // namespace
