// The locator's variable table and value assignment.
//   qd_mufom-1.*: slots by letter and index, their bounds, emptying the table
//   qd_mufom-2.*: bounded folding of variable values
//   qd_mufom-3.*: public symbols given their located values
//   qd_mufom-4.*: public symbols that cannot be placed end the run with F413

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description/qor_model.h"
#include "driver/qd_mufom.h"
#include "ieee695/expr_nodes.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"

namespace {

void free_value(MUFOM *var) {
  i3e_expr_free(var->user);
  var->user = nullptr;
}

class VarTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
      i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
  }
  void TearDown() override {
    mufom_vars_release_pages();
    i3e_var_release_all(free_value);
    i3e_names_reset(free_value);
    i3e_sect_free_all();
  }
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
  shared->name = strdup("shared");
  ASSERT_EQ(mufom_var_define('N', 3, shared), 0);
  MUFOM *own = mufom_var_get('X', 2, nullptr);
  own->name = strdup("own");
  own->user = op_node(0xA5, ulong_node(1), ulong_node(2));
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
  for (u32 k = 1; k < 40; k++) mufom_var_get('I', k, nullptr)->user = op_node(0xA5, ref_node('I', k + 1), ref_node('I', k + 1));
  mufom_var_get('I', 40, nullptr)->user = ref_node('X', 1);
  mufom_fold_set_budget(~u64{0});
  EXPR *e = ref_node('I', 1);
  EXPECT_NE(mufom_fold(e, nullptr), 0);
  EXPECT_EQ(i3e_expr_kind(e), 0xC9);  // a public that does not fold keeps its reference
  i3e_expr_free(e);
}

TEST_F(VarTable, ValuesWithinTheBoundFold) {
  mufom_var_get('L', 1, nullptr)->user = ulong_node(0x100);
  mufom_var_get('X', 1, nullptr)->user = op_node(0xA5, ref_node('L', 1), ulong_node(0x10));
  mufom_fold_set_budget(~u64{0});
  EXPR *e = op_node(0xA5, ref_node('X', 1), ulong_node(2));
  EXPECT_EQ(mufom_fold(e, nullptr), 0);
  EXPECT_EQ(i3e_num_get_ulong(&e->num), 0x112u);
  i3e_expr_free(e);
  // A budget used up leaves values unknown.
  mufom_fold_set_budget(2);
  e = op_node(0xA5, ref_node('X', 1), ulong_node(2));
  EXPECT_NE(mufom_fold(e, nullptr), 0);
  i3e_expr_free(e);
}

// A chain of 100000 values, each the next plus one: the fold stays within
// its bound and the stack.
TEST_F(VarTable, LongChainsOfValuesStayWithinTheBound) {
  const u32 n = 100000;
  for (u32 k = 1; k < n; k++) mufom_var_get('X', k, nullptr)->user = op_node(0xA5, ref_node('X', k + 1), ulong_node(1));
  mufom_var_get('X', n, nullptr)->user = ulong_node(0);
  mufom_fold_set_budget(~u64{0});
  EXPR *e = ref_node('X', 1);
  mufom_fold(e, nullptr);
  EXPECT_FALSE(i3e_num_is_number(i3e_expr_kind(e)));
  i3e_expr_free(e);
}

// One input file whose load module holds section 1, located at 4096 in a
// space of `space_mau` units; its cluster's first mapping begins at `base`.
class Assign : public VarTable {
 protected:
  void SetUp() override {
    VarTable::SetUp();
    statement = qor_new_section();
    cluster = qor_new_cluster(QOR_CK_CLUSTER);
    mapping = qor_new_mapping();
    statement->sec_segm = cluster;
    contexts.mode_space.dst_mau = 8;
    statement->xlat = &contexts;
    cluster->mappings = mapping;
    i3e_num_set_ulong(0, &mapping->src);
    section = sect_new(1);
    section->index = 1;
    section->descr = statement;
    section->proc_addr[0].count = 4096;
    client.sections = section;
    loadmod.client = &client;
    loadmod.pid_count = 1;
    file.name = const_cast<char *>("m.out");
    file.kind = FILE_KIND_OBJECT;
    file.loadmod = &loadmod;
    file_list = &file;
    mau_bits = 8;
  }
  void TearDown() override {
    file_list = nullptr;
    mau_bits = 0;
    sect_free(section);
    qor_free_section(statement);
    qor_free_cluster(cluster);
    qor_free_mapping(mapping);
    VarTable::TearDown();
  }
  // A public symbol of the file with the value L1 + offset.
  MUFOM *symbol(const char *name, u32 offset) {
    MUFOM *var = i3e_var_name_i(name, nullptr);
    var->user = op_node(0xA5, ref_node('L', 1), ulong_node(offset));
    qd_var_of(var)->file = &file;
    return var;
  }
  // Output section i of the library, its L and S numbers.
  void output_section(const char *name, u32 low, u32 size) {
    u16 i = i3e_sect_define(name, "A", nullptr);
    int made;
    i3e_var_define('L', i, nullptr, &made)->user = ulong_node(low);
    i3e_var_define('S', i, nullptr, &made)->user = ulong_node(size);
  }
  u32 number_of(MUFOM *var) {
    EXPECT_TRUE(var->user && i3e_num_is_number(i3e_expr_kind(var->user)));
    return var->user ? i3e_num_get_ulong(&var->user->num) : 0;
  }

  qor_section *statement;
  qor_section_xlat contexts{};  // the statement's, changed by the cases
  qor_cluster *cluster;
  qor_mapping *mapping;
  sect *section;
  loadmod_udata client{};
  qor_loadmod loadmod{};
  file_rec file{};
};

TEST_F(Assign, OffsetPlusTheLocatedAddress) {
  MUFOM *s = symbol("start", 16);
  mufom_assign_values();
  EXPECT_EQ(number_of(s), 4112u);
}

TEST_F(Assign, TheClusterBaseIsAdded) {
  i3e_num_set_ulong(0x100, &mapping->src);
  MUFOM *s = symbol("start", 16);
  mufom_assign_values();
  EXPECT_EQ(number_of(s), 4096u + 0x100 + 16);
}

TEST_F(Assign, UnitsOfTheSpaceScaleTheAddress) {
  struct scale_case {
    u16 space_mau;
    u32 symbol_mau;  // 0: the modules' own
    u32 want;
  };
  const scale_case cases[] = {
      {16, 8, 4096 * 2 + 16},  // shift 1: the address doubles
      {8, 0, 4096 + 16},
      {8, 16, 4096 / 2 + 16},  // shift -1: halved
      {32, 8, 4096 * 4 + 16},
  };
  for (const scale_case &c : cases) {
    contexts.mode_space.dst_mau = c.space_mau;
    MUFOM *s = symbol("start", 16);
    s->attr2 = c.symbol_mau << 4;
    mufom_assign_values();
    EXPECT_EQ(number_of(s), c.want) << c.space_mau << "/" << c.symbol_mau;
    free_value(s);
  }
}

// Located addresses past 32 bits: the value is worked in 64 bits, so a top
// bit shifted left is kept and one shifted right comes back down.
TEST_F(Assign, LocatedAddressesKeepAllTheirBitsWhenScaled) {
  struct wide_case {
    u64 located;
    u16 space_mau;
    u32 symbol_mau;
    u64 want;
  };
  const wide_case cases[] = {
      {0x80000000, 16, 8, 0x100000010},        // shift 1: bit 31 becomes bit 32
      {0xC0000000, 32, 8, 0x300000010},        // shift 2
      {0x100000000, 8, 16, 0x80000010},        // shift -1 from above 32 bits
      {0x80000000, 8, 0, 0x80000010},          // no shift
  };
  for (const wide_case &c : cases) {
    section->proc_addr[0].count = c.located;
    contexts.mode_space.dst_mau = c.space_mau;
    MUFOM *s = symbol("start", 16);
    s->attr2 = c.symbol_mau << 4;
    mufom_assign_values();
    ASSERT_TRUE(s->user && i3e_num_is_number(i3e_expr_kind(s->user)));
    u8 bytes[8];
    i3e_num_get_bytes(&s->user->num, bytes, 8);
    u64 got = 0;
    for (u8 b : bytes) got = got << 8 | b;
    EXPECT_EQ(got, c.want) << std::hex << c.located << " " << c.space_mau << "/" << c.symbol_mau;
    free_value(s);
  }
}

TEST_F(Assign, AGlobalSymbolBecomesRelativeToItsOutputSection) {
  output_section("c1", 0, 0x10);
  output_section("c2", 4000, 0x200);
  MUFOM *s = symbol("start", 16);
  mufom_assign_values();
  // (4112 - L_2) + L2
  ASSERT_EQ(i3e_expr_kind(s->user), 0xA5);
  EXPR *a = s->user->op.a, *b = s->user->op.b;
  ASSERT_TRUE(i3e_num_is_number(i3e_expr_kind(a)));
  EXPECT_EQ(i3e_num_get_ulong(&a->num), 112u);
  EXPECT_EQ(i3e_expr_kind(b), 0xCC);
  EXPECT_EQ(b->op.index, 2u);
}

TEST_F(Assign, AModuleQualifiedSymbolKeepsItsNumber) {
  output_section("c1", 4000, 0x200);
  MUFOM *s = symbol("m.out:x", 16);
  mufom_assign_values();
  EXPECT_EQ(number_of(s), 4112u);
}

TEST_F(Assign, ASymbolWithoutValueBecomesAnExternal) {
  MUFOM *var = i3e_var_name_i("undefined", nullptr);
  mufom_assign_values();
  EXPECT_EQ(var->letter_code, 0xD8);
}

TEST_F(Assign, AbsoluteValuesAndSymbolsOfNoFileStay) {
  MUFOM *absolute = i3e_var_name_i("abs", nullptr);
  absolute->user = ulong_node(0x1234);
  qd_var_of(absolute)->file = &file;
  MUFOM *orphan = symbol("orphan", 16);
  qd_var_of(orphan)->file = nullptr;
  mufom_assign_values();
  EXPECT_EQ(number_of(absolute), 0x1234u);
  EXPECT_EQ(i3e_expr_kind(orphan->user), 0xA5);  // untouched
}

// The run ends in the child; its messages go to standard error there.
void assign_in_child() {
  msg_stream = stderr;
  mufom_assign_values();
  std::exit(0);
}

TEST_F(Assign, AModuleThatIsNoInputFileEndsTheRun) {
  symbol("zz.out:x", 16);
  EXPECT_EXIT(assign_in_child(), ::testing::ExitedWithCode(2), "F413 \\(0\\) m.out: Illegal object");
}

TEST_F(Assign, ASectionTheModuleLacksEndsTheRun) {
  MUFOM *s = symbol("start", 16);
  s->user->op.a->op.index = 7;
  EXPECT_EXIT(assign_in_child(), ::testing::ExitedWithCode(2), "F413 \\(0\\) m.out: Illegal object");
}

}  // namespace
