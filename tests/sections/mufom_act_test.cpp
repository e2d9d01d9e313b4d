// The record actions of the header, environment, section and external parts.
//   act-1.*: processor names and unit sizes across modules
//   act-2.*: the object-format version and the order of attribute values
//   act-3.*: section values: MAU bits, alignment, absolute addresses, repeats
//   act-4.*: publics, externals, attributes and assignments in vars.var_table
//   act-5.*: common allocation (WX)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "description/qor_model.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "obj_test_util.h"
#include "run_setup.h"
#include "sections/mufom_act.h"
#include "sections/qd_sect.h"

using namespace objtest;

namespace {

mw_module named(const char *file, const char *processor = "TRICORE") {
  mw_module m;
  m.name = file;
  m.processor = processor;
  return m;
}

// The modules read one after the other in pass 1, each as a further input
// file; in a child process, whose messages go to standard error.
void pass1_in_child(std::vector<mw_module> modules) {
  direct_reader reader(modules[0].name.c_str());
  run_exit_set_streams(stderr, stdout);  // after the reader, whose description begins a new run
  for (size_t i = 0; i < modules.size(); i++) {
    if (i) reader.use(reader.add_file(modules[i].name.c_str()));
    reader.parse(mw_write(modules[i]), 1);
  }
  std::exit(0);
}

TEST(ActProcessor, LaterModulesMustBeginWithTheLongestNameSeen) {
  // TRI, then TRICORE, then TRI: the name to match has become TRICORE.
  EXPECT_EXIT(pass1_in_child({named("a.out", "TRI"), named("b.out", "TRICORE"), named("c.out", "TRI")}),
              ::testing::ExitedWithCode(2), "qaven F415 \\(0\\) c.out: Only TRICORE .out files can be located");
  EXPECT_EXIT(pass1_in_child({named("a.out", "TRI"), named("b.out", "TRIX"), named("c.out", "TRIXY")}),
              ::testing::ExitedWithCode(0), "");
}

TEST(ActProcessor, AModuleNameOtherThanTheFileGivesW108) {
  run_result r = read_module(mw_write(named("x.out")), 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.joined(), "qaven W108 (6) m.out: Object name (x.out) differs from filename\n");
  // Base names are compared: a directory on either side does not count.
  EXPECT_EQ(read_module(mw_write(named("lib/m.out")), 1).joined(), "");
  EXPECT_EQ(read_module(mw_write(named("m.out")), 1, "dir/m.out").joined(), "");
  EXPECT_EQ(read_module(mw_write(named("m.out")), 1, "dir\\m.out").joined(), "");
}

TEST(ActUnits, TheFirstModuleSetsThemAndE241ComesOnce) {
  direct_reader reader("a.out");
  mw_module a = named("a.out");
  a.order = 0;  // no letter: M
  testing::internal::CaptureStdout();
  reader.parse(mw_write(a), 1);
  EXPECT_EQ(run.mau_bits, 8);
  EXPECT_EQ(run.maus_per_address, 4);
  EXPECT_EQ(run.object_byte_order, 'M');
  const char *names[] = {"b.out", "c.out", "d.out"};
  const u64 maus[] = {4, 2, 1};  // b differs only in the byte order
  for (int i = 0; i < 3; i++) {
    mw_module m = named(names[i]);
    m.order = 'L';
    m.maus_per_address = maus[i];
    reader.use(reader.add_file(names[i]));
    reader.parse(mw_write(m), 1);
  }
  EXPECT_EQ(lines_of(testing::internal::GetCapturedStdout()),
            std::vector<std::string>{"qaven E241 (0) c.out: Object for different processor characteristics"});
  EXPECT_EQ(run.maus_per_address, 4);
  EXPECT_EQ(run.object_byte_order, 'M');
}

struct version_case {
  const char *id;
  u64 level;
  const char *text;
  int want;
};
const version_case version_cases[] = {
    {"act-2.1", 37, "Object version: 1.1", 101},
    {"act-2.2", 37, "QUOB=2.5", 205},
    {"act-2.3", 37, "ab:  12.34", 1234},
    {"act-2.4", 37, "1.0", 0},         // no word before the numbers
    {"act-2.5", 37, "version 3", 0},   // no minor number
    {"act-2.6", 36, "version 1.2", 0}, // another level
    {"act-2.7", 37, "v -1.5", -95},
};

TEST(ActVersion, TheCommentOfLevel37) {
  for (const version_case &c : version_cases) {
    direct_reader reader;
    mw_module m = named("m.out");
    m.version.clear();
    m.comments = {{c.level, c.text}};
    reader.parse(mw_write(m), 1);
    EXPECT_EQ(mufom_act.object_format_version, c.want) << c.id;
  }
}

// AT X1 type 7 with two values: which is the value and which the flags
// depends on the version.
TEST(ActVersion, AttributeValuesInTheExternalPart) {
  struct at_case {
    const char *version;
    mw_expr values;
    u32 attr2;
    u16 flags;
  };
  const at_case cases[] = {
      {"Object version: 1.1", {mw_num(0x1234), mw_num(5)}, 0x1234, 5},
      {"Object version: 1.0", {mw_num(0x1234), mw_num(5)}, 5, 0x1234},
      {"Object version: 1.1", {mw_num(0x1234)}, 0x1234, 0},
      {"Object version: 1.1", {mw_num(2), mw_num(3), mw_op(MW_ADD), mw_num(9)}, 5, 9},
  };
  for (const at_case &c : cases) {
    direct_reader reader;
    mw_module m = named("m.out");
    m.version = c.version;
    m.externals = {{.name = "ext", .attr = mw_attr{.type = 7, .values = c.values}}};
    reader.parse(mw_write(m), 1, true);
    MUFOM *x = mufom_var_find('X', 1);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->attr2, c.attr2) << c.version;
    EXPECT_EQ(x->attr_flags, c.flags) << c.version;
    EXPECT_EQ(x->attr1, 7) << c.version;  // the type index, the file passing its debug information
    EXPECT_STREQ(x->name, "ext");
  }
}

TEST(ActSections, AlignmentMauBitsAndTheOddFlag) {
  direct_reader reader;
  mw_module m = named("m.out");
  m.sections = {{.name = "a", .letters = "R", .mau_bits = 16, .align = 8}, {.name = "b", .letters = "R"}};
  std::vector<mw_rec> recs = mw_records(m);
  // In b's place an SA for a: 6 gives exponent 2, and a keeps its 3.
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_ST, 1) + 1),
              mw_record(MW_SA, {mw_num(1), mw_num(6)}));
  reader.parse(mw_write_records(recs).bytes, 1);
  std::vector<sect *> list = module_sections(reader.file());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->align, 3);
  EXPECT_EQ(list[0]->odd, 0u);
  EXPECT_EQ(list[0]->mau, 16);
  EXPECT_EQ(list[1]->mau, 8);
  EXPECT_EQ(list[1]->align, 0);
}

TEST(ActSections, TheThirdAlignmentValueSetsTheOddFlag) {
  direct_reader reader;
  mw_module m = named("m.out");
  m.sections = {{.name = "a", .letters = "R", .page = 0x100, .odd = true}};
  reader.parse(mw_write(m), 1);
  EXPECT_EQ(module_sections(reader.file())[0]->odd, 1u);
  EXPECT_EQ(module_sections(reader.file())[0]->align, 0);  // alignment 1
}

TEST(ActSections, AlignmentOfSixIsTwo) {
  direct_reader reader;
  mw_module m = named("m.out");
  m.sections = {{.name = "a", .letters = "R", .align = 6}};
  reader.parse(mw_write(m), 1);
  EXPECT_EQ(module_sections(reader.file())[0]->align, 2);  // 4 MAUs
}

TEST(ActSections, FbAndSaNeedTheirSection) {
  std::vector<mw_rec> recs = mw_records(named("m.out"));
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_CO) + 1), mw_record(MW_ST, {mw_num(1), mw_letter('R'), mw_name("a")}));
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_ST) + 1), mw_record(MW_SA, {mw_num(2), mw_num(4)}));
  run_result r = read_module(mw_write_records(recs).bytes, 1);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.lines.back(), fatal_line("F405", "Illegal section index"));
}

TEST(ActSections, AbsoluteAddressesAndRepeatedValues) {
  mw_module m = named("m.out");
  m.sections = {{.name = "a", .letters = "RA", .index = 3, .size = 4, .address = 0x100}};
  std::vector<mw_rec> recs = mw_records(m);
  size_t l3 = mw_find(recs, MW_AS, 9);  // after the eight part pointers, the size, then L3
  ASSERT_EQ(recs[l3].fields[0].letter, 'L');
  recs[l3] = mw_as('L', 3, {mw_var('X', 1), mw_num(4), mw_op(MW_ADD)});  // not a number
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(l3), mw_as('S', 3, {mw_num(8)}));  // S3 again
  bytes_t b = mw_write_records(recs).bytes;
  run_result r = read_module(b, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.joined(), "qaven E221 (0) m.out: Illegal object, multi assignment on S3\n"
                        "qaven E265 (0) m.out: Unknown section address for absolute section with\n"
                        "            index: 3\n");  // broken once at 75 columns
  direct_reader reader;
  testing::internal::CaptureStdout();
  reader.parse(b, 1, true);
  testing::internal::GetCapturedStdout();
  MUFOM *l = mufom_var_find('L', 3), *s = mufom_var_find('S', 3);
  ASSERT_TRUE(l && l->user && s && s->user);
  EXPECT_EQ(i3e_num_get_ulong(&l->user->num), 0u);  // the address becomes 0
  EXPECT_EQ(i3e_num_get_ulong(&s->user->num), 8u);  // the repeated value replaces the first
}

TEST(ActNames, PublicsExternalsAndTheirValues) {
  direct_reader reader;
  mw_module m = named("m.out");
  m.sections = {{.name = "a", .letters = "R", .size = 4, .address = 0x100}};
  m.externals = {{.name = "ext", .index = 4}};
  m.publics = {{.name = "main", .value = {mw_var('L', 1), mw_num(2), mw_op(MW_ADD)}, .index = 9},
               {.name = "__START", .value = {mw_num(0x40)}, .index = 10}};
  reader.parse(mw_write(m), 1, true);
  MUFOM *main_var = mufom_var_find('I', 9), *start = mufom_var_find('I', 10), *ext = mufom_var_find('X', 4);
  ASSERT_TRUE(main_var && start && ext);
  EXPECT_STREQ(main_var->name, "main");
  EXPECT_EQ(main_var->letter_code, 0);  // a record of this module alone
  ASSERT_TRUE(main_var->user && i3e_num_is_number(i3e_expr_kind(main_var->user)));
  EXPECT_EQ(i3e_num_get_ulong(&main_var->user->num), 0x102u);  // folded against L1
  EXPECT_EQ(qd_var_of(main_var)->file, reader.file());
  // The start label of the only input file: the library's public.
  EXPECT_EQ(start->letter_code, 0xC9);
  EXPECT_STREQ(start->name, "__START");
  EXPECT_EQ(qd_var_of(start)->file, reader.file());
  EXPECT_STREQ(ext->name, "ext");
}

// The reader's one input file is the run's only object module.
TEST(ActNames, WithMinusNThePublicsOfOneModuleAreTheLibrarys) {
  direct_reader reader;
  setup::option("-N");
  mw_module m = named("m.out");
  m.publics = {{.name = "main", .value = {mw_num(1)}}};
  reader.parse(mw_write(m), 1, true);
  MUFOM *main_var = mufom_var_find('I', 1);
  ASSERT_NE(main_var, nullptr);
  EXPECT_EQ(main_var->letter_code, 0xC9);
}

TEST(ActNames, AssignmentsAndAttributesOfUndefinedVariablesGiveE203) {
  std::vector<mw_rec> recs = mw_records(named("m.out"));
  size_t end = mw_find(recs, MW_ME);
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(end), mw_record(MW_NX, {mw_num(1), mw_name("x")}));
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(end + 1), mw_at('X', 5, 3, {mw_num(1)}));
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(end + 2), mw_record(MW_NI, {mw_num(1), mw_name("p")}));
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(end + 3), mw_as('I', 9, {mw_num(1)}));
  run_result r = read_module(mw_write_records(recs).bytes, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.joined(), "qaven E203 (0) m.out: Illegal object, assignment of non existing var X5\n"
                        "qaven E203 (0) m.out: Illegal object, assignment of non existing var I9\n");
}

// X1 given section k = 2 by its attribute; S2 = 9; 4 MAUs per address.
struct wx_case {
  const char *id;
  std::optional<u64> size;
  u32 offset, s_after;
};
const wx_case wx_cases[] = {
    {"act-5.1", 6, 12, 18},    // 4 MAUs align it to 12; the full size follows
    {"act-5.2", {}, 9, 9},     // no size: the current size, unchanged
    {"act-5.3", 1, 9, 10},
    {"act-5.4", 2, 10, 12},
};

TEST(ActCommon, ExternalsGetRoomInTheirSection) {
  for (const wx_case &c : wx_cases) {
    direct_reader reader;
    mw_module m = named("m.out");
    m.sections = {{.name = "a", .letters = "R", .index = 2, .size = 9}};
    m.externals = {{.name = "com", .attr = mw_attr{.values = {mw_num(2)}}, .wx = true, .wx_size = c.size}};
    reader.parse(mw_write(m), 1, true);
    MUFOM *x = mufom_var_find('X', 1), *s = mufom_var_find('S', 2);
    ASSERT_TRUE(x && x->user && s && s->user) << c.id;
    ASSERT_EQ(i3e_expr_kind(x->user), 0xA5) << c.id;  // L2 + offset
    EXPECT_EQ(i3e_expr_kind(x->user->op.a), 0xCC) << c.id;
    EXPECT_EQ(x->user->op.a->op.index, 2u) << c.id;
    EXPECT_EQ(i3e_num_get_ulong(&x->user->op.b->num), c.offset) << c.id;
    EXPECT_EQ(i3e_num_get_ulong(&s->user->num), c.s_after) << c.id;
    EXPECT_EQ(x->attr_flags & 0x8000, 0x8000) << c.id;
  }
}

TEST(ActCommon, WithoutItsExternalOrSectionSizeE203) {
  mw_module m = named("m.out");
  m.externals = {{.name = "com", .attr = mw_attr{.values = {mw_num(7)}}, .wx = true, .wx_size = 4}};
  std::vector<mw_rec> recs = mw_records(m);
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_WX)), mw_record(MW_WX, {mw_num(3)}));
  run_result r = read_module(mw_write_records(recs).bytes, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.joined(), "qaven E203 (0) m.out: Illegal object, assignment of non existing var X3\n"
                        "qaven E203 (0) m.out: Illegal object, assignment of non existing var S7\n");
}

}  // namespace
