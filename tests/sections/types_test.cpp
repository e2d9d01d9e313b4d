// Debug types across modules, driven at the entry points the object reader calls.
//   types-1.*: the hash of a body
//   types-2.*: pooling: bodies kept across block moves and growth, the block size, one record per index
//   types-3.*: unification across modules in pass 1: equal structures, numbers by value,
//              N references through the module's variables, self and mutual reference
//   types-4.*: E247 once per missing index, the reference counted as 0
//   types-5.*: comparisons: a failed one leaves no entry, bodies must end together
//   types-6.*: pass 2: module types against global and own ones, the reset at BB0, one map per file
//   types-7.*: growth of the map and the table, attaching to the debug block, index order
//   types-8.*: long chains of references
//   types-9.*: symbols remapped after a module
#include "sections/qd_types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_dbgs.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/types_test_util.h"
#include "support/incomplete_type_match.h"

using namespace typestest;

namespace {

class TypesTest : public ::testing::Test {
 protected:
  void SetUp() override { env.start(); }
  void TearDown() override { env.stop(); }
  types_env env;
};

/* ---- types-1 ---- */

struct hash_case {
  const char *id;
  bytes_t body;
  u16 want;
};

TEST(TypesHash, Vectors) {
  bytes_t ff300(300, 0xFF);
  const hash_case cases[] = {
      {"types-1.1", {0xD4, 0x05, 0x20}, 60},             // (0xD4 + 0x05 + 0x20) mod 63
      {"types-1.2", {0xCE, 0x05, 0x20}, 49},             // N's short index is not added
      {"types-1.3", {0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 34}, // 0x84 + 4 * 0xFF + 0x400
      {"types-1.4", {0x82, 0x01, 0x00}, 5},              // 0x83 mod 63
      {"types-1.5", {0xD4, 0x82, 0x01, 0x00}, 23},       // a long index is passed: 0xD4 mod 63
      {"types-1.6", {0xD4, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 23}, // no 0x400 for an index
      {"types-1.7", {0x84, 0xFF, 0xFF}, 12},             // cut short: 0x84 + 2 * 0xFF, no 0x400
      {"types-1.8", ff300, 2},                           // 300 * 0xFF = 76500, 16 bits 10964
      {"types-1.9", {0x80, 0x90, 0xCE}, 37},             // 0x80 + 0x90 + 0xCE = 478
      {"types-1.10", {}, 0},
  };
  for (const hash_case &c : cases)
    EXPECT_EQ(types_hash(c.body.data(), static_cast<u32>(c.body.size())), c.want) << c.id;
}

/* ---- types-2 ---- */

// Whether b was pooled right behind a, in the same block.
static bool follows(const type_rec *a, const type_rec *b) {
  size_t bytes = (sizeof(type_rec) + a->length + alignof(type_rec) - 1) & ~(alignof(type_rec) - 1);
  return reinterpret_cast<const u8 *>(a) + bytes == reinterpret_cast<const u8 *>(b);
}

TEST_F(TypesTest, PooledBodiesSurviveMovesAndGrowth) {
  // types-2.1: records of 200 bytes fill blocks of 1024 and move to the
  // next; one of 1500 bytes doubles the block size to 2048, which then
  // holds it and two more; every body comes out unchanged.
  std::vector<bytes_t> bodies;
  for (int i = 0; i < 12; i++) {
    bytes_t b;
    for (int k = 0; k < (i == 7 ? 1500 : 200); k++) b.push_back(static_cast<u8>(0x90 + (k + i) % 16));
    bodies.push_back(b);
  }
  for (size_t i = 0; i < bodies.size(); i++) pool(static_cast<u16>(256 + i), bodies[i]);
  std::vector<type_rec *> r;
  for (size_t i = 0; i < bodies.size(); i++) {
    r.push_back(types_find_record(static_cast<u16>(256 + i)));
    ASSERT_NE(r[i], nullptr) << i;
    EXPECT_EQ(body_of(r[i]), bodies[i]) << "types-2.1 record " << i;
  }
  const bool same_block[11] = {true, true, true, false, true, true, false, true, true, false, true};
  for (size_t i = 0; i + 1 < r.size(); i++)
    EXPECT_EQ(follows(r[i], r[i + 1]), same_block[i]) << "types-2.1 records " << i << " and " << i + 1;
  typepool_merge_all();
  // types-2.2: the size stays after the pool is freed (1800 and 100 bytes
  // share a block); a body of 3000 doubles it again to 4096 (it and 900
  // bytes share a block, 200 more do not fit).
  pool(256, bytes_t(1800, 0x91));
  pool(257, bytes_t(100, 0x91));
  EXPECT_TRUE(follows(types_find_record(256), types_find_record(257))) << "types-2.2";
  pool(258, bytes_t(3000, 0x92));
  pool(259, bytes_t(900, 0x92));
  pool(260, bytes_t(200, 0x92));
  EXPECT_FALSE(follows(types_find_record(257), types_find_record(258))) << "types-2.2";
  EXPECT_TRUE(follows(types_find_record(258), types_find_record(259))) << "types-2.2";
  EXPECT_FALSE(follows(types_find_record(259), types_find_record(260))) << "types-2.2";
  EXPECT_EQ(body_of(types_find_record(258)), bytes_t(3000, 0x92));
  typepool_free();
  EXPECT_EQ(printed(), "");
}

TEST_F(TypesTest, FirstRecordOfAnIndexCounts) {
  // types-2.3
  pool(256, {0x01});
  pool(256, {0x02});
  typepool_merge_all();
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(merged(257), bytes_t({0x01}));
  EXPECT_EQ(type_table_at(258), nullptr);
}

TEST_F(TypesTest, AnEmptyBodyIsMergedAsOne) {
  // types-2.4: a record with no items, the first to be copied, becomes an
  // empty merged record of its own.
  pool(256, {});
  typepool_merge_all();
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(merged(257), bytes_t{});
}

/* ---- types-3 ---- */

TEST_F(TypesTest, EqualStructuresOfTwoModulesBecomeOneType) {
  // types-3.1: a pointer to a two-field record, under other indexes and in
  // the other order in the second module.
  env.use(0);
  merge({{256, {0x10, 0x20}}, {257, bytes_t{0x11} + tref(256)}});
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(types_map_index(257), 258);
  EXPECT_EQ(merged(258), bytes_t({0x11, 0xD4, 0x82, 0x01, 0x01}));
  env.use(1);
  merge({{300, bytes_t{0x11} + tref(301)}, {301, {0x10, 0x20}}});
  EXPECT_EQ(types_map_index(300), 258);
  EXPECT_EQ(types_map_index(301), 257);
  EXPECT_EQ(type_table_at(259), nullptr);
  // types-3.2: another structure stays a type of its own.
  env.use(2);
  merge({{256, {0x10, 0x21}}});
  EXPECT_EQ(types_map_index(256), 259);
  EXPECT_EQ(printed(), "");
}

TEST_F(TypesTest, NumbersCompareByValue) {
  // types-3.3: both values are 5 in 32 bits, and both bodies hash to 13; the
  // copy holds the shortest form.
  env.use(0);
  merge({{256, {0x85, 0x01, 0x00, 0x00, 0x00, 0x05}}});
  EXPECT_EQ(merged(257), bytes_t({0x05}));
  env.use(1);
  merge({{256, {0x85, 0x40, 0x00, 0x00, 0x00, 0x05}}, {257, {0x83, 0x01, 0x00, 0x00}}});
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(merged(258), bytes_t({0x83, 0x01, 0x00, 0x00}));
  // types-3.4: an all-ones 32-bit value is written in nine bytes.
  merge({{258, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}}});
  EXPECT_EQ(merged(259), bytes_t({0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TypesTest, NameReferencesGoThroughTheModulesVariables) {
  // Each module's N variable has its own index 40 or 41, or is missing.
  struct module_case {
    const char *id;
    u32 n_index;      // N<n_index> of the body
    int own;          // its own index, or -1 for no variable
    u16 want;         // output type
    bytes_t copy;     // the merged body when it is new
  };
  const module_case cases[] = {
      {"types-3.5", 5, 40, 257, {0xCE, 0x28, 0x01}},
      {"types-3.6", 9, 40, 257, {}},                  // another N, the same own index
      {"types-3.7", 9, 41, 258, {0xCE, 0x29, 0x01}},
      {"types-3.8", 7, -1, 259, {0xCE, 0x00, 0x01}},  // no variable: the copy has 0
      {"types-3.9", 0, -1, 259, {}},                  // N0 without variable equals that 0
      {"types-3.10", 300, 40, 257, {}},               // a long index
  };
  int file = 0;
  for (const module_case &c : cases) {
    env.use(file++);
    if (c.own >= 0) env.define_name(c.n_index, static_cast<u32>(c.own));
    merge({{256, nref(c.n_index) + bytes_t{0x01}}});
    EXPECT_EQ(types_map_index(256), c.want) << c.id;
    if (!c.copy.empty()) {
      EXPECT_EQ(merged(c.want), c.copy) << c.id;
    }
    env.clear_vars();
  }
}

TEST_F(TypesTest, SelfReferenceUnifiesAcrossModules) {
  // types-3.11: a list node pointing to itself.
  env.use(0);
  merge({{256, bytes_t{0x12} + tref(256)}});
  EXPECT_EQ(merged(257), bytes_t({0x12, 0xD4, 0x82, 0x01, 0x01}));
  env.use(1);
  merge({{400, bytes_t{0x12} + tref(400)}});
  EXPECT_EQ(types_map_index(400), 257);
  // types-3.12: two types pointing at each other, met from the other end.
  env.use(2);
  merge({{256, bytes_t{0x20} + tref(257)}, {257, bytes_t{0x21} + tref(256)}});
  EXPECT_EQ(types_map_index(256), 258);
  EXPECT_EQ(types_map_index(257), 259);
  EXPECT_EQ(merged(258), bytes_t({0x20, 0xD4, 0x82, 0x01, 0x03}));
  EXPECT_EQ(merged(259), bytes_t({0x21, 0xD4, 0x82, 0x01, 0x02}));
  env.use(3);
  merge({{300, bytes_t{0x21} + tref(301)}, {301, bytes_t{0x20} + tref(300)}});
  EXPECT_EQ(types_map_index(300), 259);
  EXPECT_EQ(types_map_index(301), 258);
  // types-3.13: a node pointing to a node that points to itself is, unrolled,
  // the same endless list as the first module's.
  env.use(4);
  merge({{256, bytes_t{0x12} + tref(257)}, {257, bytes_t{0x12} + tref(257)}});
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(types_map_index(257), 257);
  EXPECT_EQ(type_table_at(260), nullptr);
  EXPECT_EQ(printed(), "");
}

TEST_F(TypesTest, BuiltInReferencesCompareExactly) {
  // types-3.14
  env.use(0);
  merge({{256, bytes_t{0x01} + tref(0x20)}, {257, bytes_t{0x01} + tref(0x21)}});
  EXPECT_EQ(merged(257), bytes_t({0x01, 0xD4, 0x20}));
  EXPECT_EQ(merged(258), bytes_t({0x01, 0xD4, 0x21}));
  env.use(1);
  merge({{256, bytes_t{0x01} + tref(0x21)}});
  EXPECT_EQ(types_map_index(256), 258);
}

/* ---- types-4 ---- */

TEST_F(TypesTest, MissingTypeIsReportedOnceAndCountsAsZero) {
  // types-4.1: two records refer to T300, which the block lacks.
  env.use(0);
  merge({{256, tref(300)}, {257, bytes_t{0x01} + tref(300)}});
  EXPECT_EQ(merged(257), bytes_t({0xD4, 0x00}));
  EXPECT_EQ(merged(258), bytes_t({0x01, 0xD4, 0x00}));
  EXPECT_EQ(types_map_index(300), 0);
  EXPECT_EQ(count(printed(), "E247"), 1);
  EXPECT_TRUE(std::regex_search(printed(), incomplete_type("a\\.out: ", "T12c")));
  // types-4.2: another file's T300 is its own, and is reported for it.
  env.use(1);
  merge({{256, tref(300)}});
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(count(printed(), "E247"), 2);
  EXPECT_TRUE(std::regex_search(printed(), incomplete_type("b\\.out: ", "T12c")));
}

TEST_F(TypesTest, MissingTypeMetInAComparison) {
  // types-4.3: the second module's T300 is missing; the comparison with the
  // first module's pointer reports it and fails, the copy refers to 0.
  env.use(0);
  merge({{256, bytes_t{0x05} + tref(257)}, {257, {0x06}}});
  EXPECT_EQ(merged(257), bytes_t({0x05, 0xD4, 0x82, 0x01, 0x02}));
  env.use(1);
  merge({{256, bytes_t{0x05} + tref(300)}});
  EXPECT_EQ(types_map_index(256), 259);
  EXPECT_EQ(merged(259), bytes_t({0x05, 0xD4, 0x00}));
  EXPECT_EQ(count(printed(), "E247"), 1);
  // types-4.4: a type with a missing reference equals a copy that refers to 0.
  env.use(2);
  merge({{256, bytes_t{0x05} + tref(301)}});
  EXPECT_EQ(types_map_index(256), 259);
  EXPECT_EQ(count(printed(), "E247"), 2);
}

/* ---- types-5 ---- */

TEST_F(TypesTest, FailedComparisonLeavesNoEntry) {
  env.use(0);
  merge({{256, tref(257) + bytes_t{0x01, 0x02}}, {257, {0x07}}});
  ASSERT_EQ(merged(257), bytes_t({0xD4, 0x82, 0x01, 0x02, 0x01, 0x02}));
  env.use(1);
  // types-5.1: T257 compares equal (and is mapped meanwhile), then 0x02 and
  // 0x01 differ: the entry made for 257 goes again.
  pool(256, tref(257) + bytes_t{0x02, 0x01});
  pool(257, {0x07});
  pool(258, tref(257) + bytes_t{0x01, 0x02});
  EXPECT_EQ(types_equal(types_find_record(256), type_table_at(257)), 0);
  EXPECT_EQ(types_map_index(257), 0) << "types-5.1";
  // types-5.2: an equal one keeps it.
  EXPECT_EQ(types_equal(types_find_record(258), type_table_at(257)), 1);
  EXPECT_EQ(types_map_index(257), 258) << "types-5.2";
  typepool_free();
  EXPECT_EQ(printed(), "");
}

TEST_F(TypesTest, BodiesMustEndTogether) {
  env.use(0);
  merge({{256, {0x01, 0x02}}});
  env.use(1);
  pool(256, {0x01});
  pool(257, {0x01, 0x02, 0x03});
  pool(258, {0x01, 0x02});
  EXPECT_EQ(types_equal(types_find_record(256), type_table_at(257)), 0) << "types-5.3 shorter";
  EXPECT_EQ(types_equal(types_find_record(257), type_table_at(257)), 0) << "types-5.4 longer";
  EXPECT_EQ(types_equal(types_find_record(258), type_table_at(257)), 1) << "types-5.5";
  typepool_free();
}

/* ---- types-6 ---- */

TEST_F(TypesTest, ModuleTypesOfPassTwo) {
  env.use(0);
  merge({{256, {0x10}}});
  env.use(1);
  merge({{256, {0x11}}});
  types_mark_base();  // highest slot 0: the base is the next index, 259
  env.use(0);
  // types-6.1: a global type, a new one, one pointing to it, and two equal
  // ones, the second found among the module's own.
  merge({{300, {0x10}}, {301, {0x30}}, {302, bytes_t{0x31} + tref(301)}, {303, {0x40}}, {304, {0x40}}});
  EXPECT_EQ(types_map_index(300), 257);
  EXPECT_EQ(types_map_index(301), 259);
  EXPECT_EQ(types_map_index(302), 260);
  EXPECT_EQ(merged(260), bytes_t({0x31, 0xD4, 0x82, 0x01, 0x03}));
  EXPECT_EQ(types_map_index(303), 261);
  EXPECT_EQ(types_map_index(304), 261);
  // types-6.2: BB0 forgets them, keeps the entries of pass 1, and the next
  // block numbers from the base again.
  types_reset_module();
  typepool_free();
  EXPECT_EQ(type_table_at(259), nullptr);
  EXPECT_EQ(types_map_index(301), 0);
  EXPECT_EQ(types_map_index(303), 0);
  EXPECT_EQ(types_map_index(256), 257);
  merge({{305, {0x40}}, {256, {0x99}}});  // 256 keeps its entry of pass 1
  EXPECT_EQ(types_map_index(305), 259);
  EXPECT_EQ(types_map_index(256), 257);
  EXPECT_EQ(type_table_at(260), nullptr);
  // types-6.3: the other file's 256 is its own.
  env.use(1);
  EXPECT_EQ(types_map_index(256), 258);
  EXPECT_EQ(types_map_index(305), 0);
}

TEST_F(TypesTest, BaseAboveTheHighestMappedIndex) {
  // types-6.4: input index 1000 is slot 744: the base is 744 + 257 = 1001.
  env.use(0);
  merge({{1000, {0x10}}});
  types_mark_base();
  merge({{300, {0x50}}});
  EXPECT_EQ(types_map_index(300), 1001);
  EXPECT_EQ(types_next_index(), 1002u);
}

/* ---- types-7 ---- */

TEST_F(TypesTest, MapAndTableGrow) {
  // types-7.1: slot 0xF000 - 256 lies far beyond the first 100 entries (100
  // doubled ten times); as 16-bit numbers 0x8000 and 0xF000 are negative and
  // come first.
  env.use(0);
  merge({{0xF000, {0x01}}, {0x8000, {0x02}}, {256, {0x03}}});
  EXPECT_EQ(types_map_index(0x8000), 257);
  EXPECT_EQ(types_map_index(0xF000), 258);
  EXPECT_EQ(types_map_index(256), 259);
  EXPECT_EQ(files.cur_file->types.capacity, 102400u);
  // types-7.2: 150 new types fill the table beyond its first 100 slots.
  env.use(1);
  std::vector<std::pair<u16, bytes_t>> records;
  for (u16 i = 0; i < 150; i++) records.push_back({static_cast<u16>(256 + i), nref(i) + bytes_t{0x93}});
  env.define_name(0, 0);  // N0 .. N149 own themselves, so no two are equal
  for (u32 i = 1; i < 150; i++) env.define_name(i, i);
  merge(records);
  EXPECT_EQ(types_map_index(256 + 149), 259 + 150);
  EXPECT_NE(type_table_at(409), nullptr);
  EXPECT_EQ(type_table_at(410), nullptr);
  env.clear_vars();
}

TEST_F(TypesTest, AttachAddsTypesUpToTheFirstEmptySlot) {
  env.start_debug_tree();
  env.use(0);
  merge({{256, {0x01}}, {257, {0x02}}});
  types_attach_all();
  env.use(1);
  merge({{256, {0x03}}});
  types_attach_all();  // types-7.3: all of them again: 257, 258, 259
  EXPECT_EQ(attached(), std::vector<u32>({257, 258, 257, 258, 259}));
  types_mark_base();
  merge({{300, {0x01}}, {301, {0x04}}, {302, {0x05}}});
  types_attach_module();  // types-7.4: from the base: 260, 261
  EXPECT_EQ(attached(), std::vector<u32>({257, 258, 257, 258, 259, 260, 261}));
}

/* ---- types-8 ---- */

TEST_F(TypesTest, LongChainsNeedNoDeepStack) {
  // types-8.1: 65000 types, each pointing to the next in index order (0x8000
  // to 0xFFFF, which are negative, then 256 upward), are copied; the same
  // chain in a second module is found equal in one comparison 65000 deep.
  const u32 n = 65000;
  std::vector<u16> order;
  for (u32 t = 0x8000; t <= 0xFFFF; t++) order.push_back(static_cast<u16>(t));
  for (u32 t = 256; order.size() < n; t++) order.push_back(static_cast<u16>(t));
  std::vector<std::pair<u16, bytes_t>> chain;
  for (u32 k = 0; k < n; k++) chain.push_back({order[k], k + 1 < n ? (bytes_t{0x01} + tref(order[k + 1])) : bytes_t{0x02}});
  for (int file = 0; file < 2; file++) {
    env.use(file);
    merge(chain);
    bool all = true;
    for (u32 k = 0; k < n; k++) all = all && types_map_index(order[k]) == 257 + k;
    EXPECT_TRUE(all) << "file " << file;
  }
  EXPECT_EQ(merged(257 + n - 2), bytes_t({0x01, 0xD4, 0x82, 0xFE, 0xE8}));
  EXPECT_EQ(type_table_at(257 + n), nullptr);
}

/* ---- types-9 ---- */

TEST_F(TypesTest, SymbolsTakeTheirOutputTypes) {
  env.use(0);
  merge({{256, {0x01}}, {257, {0x02}}});
  MUFOM *i40 = env.define('I', 40, 257), *i41 = env.define('I', 41, 5);
  MUFOM *x3 = env.define('X', 3, 300);
  MUFOM *x4 = env.define('X', 4, 256);
  x4->letter_code = 0xC9;  // a public that also sits under X
  types_remap_symbols();
  EXPECT_EQ(i40->attr1, 258) << "types-9.1";
  EXPECT_EQ(i41->attr1, 5) << "types-9.2 built-in";
  EXPECT_EQ(x3->attr1, 0) << "types-9.3 missing";
  EXPECT_EQ(x4->attr1, 256) << "types-9.4 passed over";
  EXPECT_TRUE(std::regex_search(printed(), incomplete_type("", "T12c")));
  x4->letter_code = 0;
  env.clear_vars();
}

}  // namespace
