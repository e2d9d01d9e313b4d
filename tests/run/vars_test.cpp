// The locator's variable table.
//   vars-1.*: slots by letter and index, their bounds, emptying the table
//   vars-2.*: bounded folding of variable values
//   vars-3.*: the placeholder hooks

#include <gtest/gtest.h>

#include <cstring>

#include "driver/run_reset.h"
#include "ieee695/expr_nodes.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/vars.h"

namespace {

// A fresh run whose library makes records of the locator's size; the reset
// frees the records, their names and values, and the table's pages.
class VarTable : public ::testing::Test {
 protected:
  void SetUp() override {
    run_reset();
    i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
  }
  void TearDown() override { run_reset(); }
};

TEST_F(VarTable, SlotsByLetterAndIndex) {
  EXPECT_EQ(mufom_var_define('X', 5, nullptr), 0);
  MUFOM *x5 = mufom_var_find('X', 5);
  ASSERT_NE(x5, nullptr);
  EXPECT_EQ(qd_var_of(x5)->letter, 0xD8u);
  EXPECT_EQ(qd_var_of(x5)->index, 5u);
  EXPECT_EQ(mufom_var_define('X', 5, nullptr), 1);  // taken: nothing changes
  EXPECT_EQ(mufom_var_find('X', 5), x5);
  EXPECT_EQ(mufom_var_get('X', 5, nullptr), x5);
  EXPECT_EQ(mufom_var_find('I', 5), nullptr);        // another letter, another row
  MUFOM *s = mufom_var_get('S', 1025, nullptr);      // the second page
  EXPECT_EQ(mufom_var_find('S', 1025), s);
  EXPECT_EQ(qd_var_of(s)->letter, 0xD3u);
}

TEST_F(VarTable, IndexesUpTo0x7FFFFHaveSlots) {
  EXPECT_EQ(mufom_var_define('N', 0x7FFFF, nullptr), 0);
  EXPECT_NE(mufom_var_find('N', 0x7FFFF), nullptr);
  EXPECT_EQ(mufom_var_define('N', 0x80000, nullptr), 1);
  EXPECT_EQ(mufom_var_get('N', 0x80000, nullptr), nullptr);
  EXPECT_EQ(mufom_var_find('N', 0xFFFFFFFF), nullptr);
}

TEST_F(VarTable, EmptyingKeepsWhatTheLibraryHolds) {
  int made;
  MUFOM *shared = i3e_var_define('N', 40, nullptr, &made);
  i3e_name_rename(shared, "shared");   // in the name table, whose reset frees it
  ASSERT_EQ(mufom_var_define('N', 3, shared), 0);
  MUFOM *own = mufom_var_get('X', 2, nullptr);
  own->name = strdup("own");
  own->user = op_node(I3E_OP_ADD, ulong_node(1), ulong_node(2));
  mufom_vars_clear();
  EXPECT_EQ(mufom_var_find('N', 3), nullptr);
  EXPECT_EQ(mufom_var_find('X', 2), nullptr);
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'N', 40), shared);
  EXPECT_STREQ(shared->name, "shared");
  EXPECT_EQ(qd_var_of(shared)->letter, 0u);
  EXPECT_EQ(qd_var_of(shared)->index, 0u);
  // The slots are free again.
  EXPECT_EQ(mufom_var_define('N', 3, nullptr), 0);
}

// I1 = I2 I2 +, I2 = I3 I3 +, ..., the last one on an external without a
// value: written out, I1 doubles 40 times. The fold stops at its bound.
TEST_F(VarTable, FoldsOfVariableValuesAreBounded) {
  for (u32 k = 1; k < 40; k++) mufom_var_get('I', k, nullptr)->user = op_node(I3E_OP_ADD, ref_node('I', k + 1), ref_node('I', k + 1));
  mufom_var_get('I', 40, nullptr)->user = ref_node('X', 1);
  mufom_fold_set_budget(~u64{0});
  EXPR *e = ref_node('I', 1);
  EXPECT_NE(mufom_fold(e, nullptr), 0);
  EXPECT_EQ(i3e_expr_kind(e), 0xC9);  // a public that does not fold keeps its reference
  i3e_expr_free(e);
}

TEST_F(VarTable, ValuesWithinTheBoundFold) {
  mufom_var_get('L', 1, nullptr)->user = ulong_node(0x100);
  mufom_var_get('X', 1, nullptr)->user = op_node(I3E_OP_ADD, ref_node('L', 1), ulong_node(0x10));
  mufom_fold_set_budget(~u64{0});
  EXPR *e = op_node(I3E_OP_ADD, ref_node('X', 1), ulong_node(2));
  EXPECT_EQ(mufom_fold(e, nullptr), 0);
  EXPECT_EQ(i3e_num_get_ulong(&e->num), 0x112u);
  i3e_expr_free(e);
  // A budget used up leaves values unknown.
  mufom_fold_set_budget(2);
  e = op_node(I3E_OP_ADD, ref_node('X', 1), ulong_node(2));
  EXPECT_NE(mufom_fold(e, nullptr), 0);
  i3e_expr_free(e);
}

// A chain of 100000 values, each the next plus one: the fold stays within
// its bound and the stack.
TEST_F(VarTable, LongChainsOfValuesStayWithinTheBound) {
  const u32 n = 100000;
  for (u32 k = 1; k < n; k++) mufom_var_get('X', k, nullptr)->user = op_node(I3E_OP_ADD, ref_node('X', k + 1), ulong_node(1));
  mufom_var_get('X', n, nullptr)->user = ulong_node(0);
  mufom_fold_set_budget(~u64{0});
  EXPR *e = ref_node('X', 1);
  mufom_fold(e, nullptr);
  EXPECT_FALSE(i3e_num_is_number(i3e_expr_kind(e)));
  i3e_expr_free(e);
}

// The hook after each module, the parser's and the section code's stub, and
// the file offset the copy table adds, are all 0.
TEST(VarHooks, PlaceholdersGiveZero) {
  const struct {
    const char *id;
    int (*hook)();
  } hooks[] = {
      {"vars-3.1 mufom_null_hook", mufom_null_hook},
      {"vars-3.2 mufom_zero_stub", mufom_zero_stub},
      {"vars-3.3 mufom_file_offset", mufom_file_offset},
  };
  for (const auto &h : hooks) EXPECT_EQ(h.hook(), 0) << h.id;
}

}  // namespace
