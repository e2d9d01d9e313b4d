// Value assignment after locating.
//   assign-1.*: public symbols given their located values
//   assign-2.*: public symbols that cannot be placed end the run with F413
#include "locate/assign_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "description/qor_model.h"
#include "driver/run_reset.h"
#include "ieee695/expr_nodes.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"

namespace {

void free_value(MUFOM *var) {
  i3e_expr_free(var->user);
  var->user = nullptr;
}

// One input file whose load module holds section 1, located at 4096 in a
// space of `space_mau` units; its cluster's first mapping begins at `base`.
class Assign : public ::testing::Test {
 protected:
  void SetUp() override {
    if (i3e_all1.mf_mufom_size != static_cast<int>(sizeof(qd_var)))
      i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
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
    file = file_rec_new();
    file->name = strdup("m.out");
    file->kind = FILE_KIND_OBJECT;
    file->loadmod = &loadmod;
    file_rec_append(file);
    run_set_units(8, 4, 'L');  // a TriCore module's: 8-bit MAUs, addresses of 4
  }
  void TearDown() override {
    sect_free(section);
    qor_free_section(statement);
    qor_free_cluster(cluster);
    qor_free_mapping(mapping);
    mufom_vars_release_pages();
    i3e_var_release_all(free_value);
    i3e_names_reset(free_value);
    i3e_sect_free_all();
    run_reset();  // the input file with it
  }
  // A public symbol of the file with the value L1 + offset.
  MUFOM *symbol(const char *name, u32 offset) {
    MUFOM *var = i3e_var_name_i(name, nullptr);
    var->user = op_node(I3E_OP_ADD, ref_node('L', 1), ulong_node(offset));
    qd_var_of(var)->file = file;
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
  file_rec *file;
};

TEST_F(Assign, OffsetPlusTheLocatedAddress) {
  MUFOM *s = symbol("start", 16);
  assign_values();
  EXPECT_EQ(number_of(s), 4112u);
}

TEST_F(Assign, TheClusterBaseIsAdded) {
  i3e_num_set_ulong(0x100, &mapping->src);
  MUFOM *s = symbol("start", 16);
  assign_values();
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
    assign_values();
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
    assign_values();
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
  assign_values();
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
  assign_values();
  EXPECT_EQ(number_of(s), 4112u);
}

TEST_F(Assign, ASymbolWithoutValueBecomesAnExternal) {
  MUFOM *var = i3e_var_name_i("undefined", nullptr);
  assign_values();
  EXPECT_EQ(var->letter_code, 0xD8);
}

TEST_F(Assign, AbsoluteValuesAndSymbolsOfNoFileStay) {
  MUFOM *absolute = i3e_var_name_i("abs", nullptr);
  absolute->user = ulong_node(0x1234);
  qd_var_of(absolute)->file = file;
  MUFOM *orphan = symbol("orphan", 16);
  qd_var_of(orphan)->file = nullptr;
  assign_values();
  EXPECT_EQ(number_of(absolute), 0x1234u);
  EXPECT_EQ(i3e_expr_kind(orphan->user), 0xA5);  // untouched
}

// The run ends in the child; its messages go to standard error there.
void assign_in_child() {
  run_exit_set_streams(stderr, stdout);
  assign_values();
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
