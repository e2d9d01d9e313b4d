// Binding a module's sections to the description at the end of its
// external part in pass 1.
//   sect_bind-1.*: fields a record takes from its statement, and the messages
//   sect_bind-2.*: ROM copies (a "_copy" section, a paired statement) and groups
//   sect_bind-3.*: the copy-table check and the table's size
//   sect_bind-4.*: the space choice
//   sect_bind-5.*: special sections

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bind_test_util.h"
#include "run_setup.h"
#include "description/qor_query.h"
#include "driver/run_reset.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "sections/qd_copytab.h"
#include "sections/qd_group.h"
#include "sections/qd_sect.h"
#include "support/strbuf.h"
#include "support/vec.h"

using namespace objtest;
using bindtest::line;
using strings = std::vector<std::string>;

namespace {

// The rom block's far mode has one statement per test case: fixed address 0x104, alignment 16
// twice, group gg, then selections x and r and the copy statement. The near mode has its own r
// selection. The ram block binds w and b and a stack statement with length 0x10, page 0x40 and
// group gs.
const std::string layout_dsc = bindtest::rom_ram_hardware + R"(
software { layout { space s {
  block rom { cluster code {
    amode far {
      section "fix" addr=0x104;
      section "ali" align=16;
      section "abs" align=16;
      section "grp" group=gg;
      section selection = x;
      section selection = r;
      copy;
    }
    amode near { section selection = r; }
  } }
  block ram { cluster data { amode far {
    section selection = w;
    section selection = b;
    stack length=0x10 page=0x40 group=gs;
  } } }
} } }
)";

class SectBind : public ::testing::Test {
 protected:
  // Each test starts from this description only.
  void SetUp() override { bindtest::load_description(layout_dsc); }
  void TearDown() override {
    // The reader is dropped before the run's state is reset.
    reader.reset();
    run_reset();  // and the settings of a test's own
  }
  strings bind(std::vector<mw_section> sections, bool keep = false) {
    // Made once per test, so a later bind in the same test reads into the same reader and file.
    if (!reader) reader = std::make_unique<direct_reader>();
    mw_module m;
    m.name = "m.out";
    m.sections = std::move(sections);
    // Writes the module as an object, reads it in pass 1 and returns the messages given.
    return bindtest::read(*reader, mw_write(m), 1, keep);
  }
  // Needs a previous bind, since reader is dereferenced unchecked.
  sect *rec(const char *name) { return bindtest::record(reader->file(), name); }
  std::unique_ptr<direct_reader> reader;
};

u64 addr(const sect *s) { return static_cast<u64>(qor_num_value(&s->addr[0])); }

const char *cluster_of(const sect *s) { return qor_cluster_name(qor_section_cluster(s->descr)); }

// The named cluster must exist, since the lookup result is used without a null check. A cluster
// without a members vector gives an empty list.
std::vector<const sect *> members(const char *cluster) {
  std::vector<const sect *> list;
  auto *c = static_cast<cluster_udata *>(qor_find_cluster(cluster)->client);
  for (u32 i = 0; c->members && i < c->members->count; i++) list.push_back(static_cast<const sect *>(vec_get(c->members, i)));
  return list;
}

TEST_F(SectBind, RecordsTakeTheirStatementsFields) {
  // Alignments are kept as powers of two. fix's object alignment 8 is stored as 3, and ali's 4 (2)
  // is replaced by the statement's 16 (4).
  strings out = bind({
      {.name = "fix", .letters = "R", .align = 8, .size = 8},
      {.name = "ali", .letters = "R", .align = 4, .size = 2},
      {.name = "abs", .letters = "RA", .size = 4, .address = 0x202},
      {.name = "text", .letters = "X", .size = 0x10},
      {.name = "near", .letters = "RY2", .size = 3},
  });
  EXPECT_EQ(out, (strings{line("W147 (3)", "Conflict between absolute section address 0x202 and alignment 16 specified "
                                            "in the description file (alignment ignored)"),
                          line("W148 (3)", "Conflict between section alignment 8, and address 0x104 specified in the "
                                            "description file (alignment will be applied to address)")}))
      << "sect_bind-1.1 the list runs newest first: abs before fix";
  // statement address: absolute at 0x104, the object's alignment kept
  sect *fix = rec("fix");
  EXPECT_EQ(fix->flags, 0x801u) << "sect_bind-1.2";
  EXPECT_EQ(addr(fix), 0x104u);
  EXPECT_EQ(fix->align, 3);
  EXPECT_EQ(fix->size, 8u);
  EXPECT_STREQ(cluster_of(fix), "code");
  // a larger statement alignment replaces a relocatable section's
  EXPECT_EQ(rec("ali")->align, 4) << "sect_bind-1.3";
  EXPECT_EQ(rec("ali")->flags, 0x1u);
  // an absolute section at 0x202 keeps its own alignment
  sect *abs = rec("abs");
  EXPECT_EQ(abs->align, 0) << "sect_bind-1.4";
  EXPECT_EQ(addr(abs), 0x202u);
  EXPECT_EQ(abs->bit_off[0], 0);
  // the type word becomes the statement's; amode 0 takes the statement's mode
  sect *text = rec("text");
  // X matches the x selection, so text takes that statement's type word.
  EXPECT_EQ(text->type, 0x10) << "sect_bind-1.5";
  EXPECT_EQ(text->amode, 1);
  EXPECT_EQ(text->descr, qor_model.qor_section_list) << "a record made from the unnamed statement, at the front";
  // near keeps mode 2 and binds through the near statement.
  EXPECT_EQ(rec("near")->amode, 2) << "sect_bind-1.6";
  EXPECT_EQ(cpptest::messages, strings{});
}

TEST_F(SectBind, MissingAddressSizeOrCluster) {
  // RY5 names a mode that no statement covers, so lost finds no cluster.
  strings out = bind({
      {.name = "noaddr", .letters = "RA", .size = 4},
      {.name = "nosize", .letters = "R"},
      {.name = "lost", .letters = "RY5", .size = 4},
  });
  // Newest first again: lost, the last section, reports first.
  EXPECT_EQ(out, (strings{line("E208 (0)", "Cannot find a cluster for section lost"),
                          line("E235 (0)", "Unknown section size for section nosize"),
                          line("E265 (0)", "Unknown section address for absolute section noaddr")}))
      << "sect_bind-1.7";
  // The two absolute-address and no-size cases still get a statement, and only lost is left
  // without one.
  EXPECT_EQ(rec("lost")->flags, 0x9u) << "sect_bind-1.8 not located";
  EXPECT_EQ(rec("lost")->descr, nullptr);
  EXPECT_EQ(rec("nosize")->size, 0u);
  EXPECT_NE(rec("noaddr")->descr, nullptr) << "bound without an address";
  // One error per section.
  EXPECT_EQ(run_exit.error_count, 3);
}

TEST_F(SectBind, MembersOfTheClusters) {
  // Read-only r and executable text both land in cluster code, and writable w lands in data.
  bind({{.name = "text", .letters = "X", .size = 1}, {.name = "w", .letters = "W", .size = 1}, {.name = "r", .letters = "R", .size = 1}});
  std::vector<const sect *> code = members("code"), data = members("data");
  ASSERT_EQ(code.size(), 2u) << "sect_bind-1.9 in the order of binding";
  EXPECT_EQ(code[0], rec("r"));
  EXPECT_EQ(code[1], rec("text"));
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0], rec("w"));
}

TEST_F(SectBind, RomCopies) {
  // ini finds its copy by the "_copy" name. dat has no such section, so it gets a pair made from
  // the copy statement. ovl is overlaid, and bss is blank.
  strings out = bind({
      {.name = "ini", .letters = "WI", .size = 5},
      {.name = "ini_copy", .letters = "RI", .size = 9},
      {.name = "dat", .letters = "WI", .size = 6, .address = 0x9000},
      {.name = "ovl", .letters = "WIO", .size = 2},
      {.name = "bss", .letters = "WB", .size = 0x20},
  });
  EXPECT_EQ(out, (strings{line("W125 (8)", "Copy table not referenced, blank sections are not cleared"),
                          line("W112 (3)", "Copy table not referenced, initial data is not copied")}))
      << "sect_bind-2.1 clear before copy; ini and dat get entries, ovl and bss_copy none";
  // the "_copy" section: loses I, becomes the ROM copy and takes the size
  sect *ini = rec("ini"), *copy = rec("ini_copy");
  EXPECT_EQ(ini->rom_copy, copy) << "sect_bind-2.2";
  EXPECT_EQ(copy->flags, 0x1001u);
  EXPECT_EQ(copy->type & 0x40, 0);
  // The copy takes ini's size of 5, not its own 9.
  EXPECT_EQ(copy->size, 5u);
  EXPECT_STREQ(cluster_of(copy), "code") << "bound as read-only data";
  EXPECT_EQ(copy->rom_copy, nullptr);
  // the pair: a record of its own, in the copy statement's cluster, on no list
  sect *dat = rec("dat"), *pair = dat->rom_copy;
  ASSERT_NE(pair, nullptr) << "sect_bind-2.3";
  EXPECT_NE(pair, rec("dat"));
  EXPECT_STREQ(pair->name, "dat");
  // Same text, yet a separate string, not a shared pointer.
  EXPECT_NE(pair->name, dat->name);
  EXPECT_EQ(pair->descr, dat->descr->pair);
  EXPECT_EQ(pair->type, 0x102);
  EXPECT_EQ(pair->flags, 0x1001u);
  EXPECT_EQ(pair->amode, 1);
  EXPECT_EQ(pair->size, 6u);
  // The pair shares its section's index.
  EXPECT_EQ(pair->index, dat->index);
  EXPECT_NE(pair->addr, dat->addr) << "its own arrays";
  EXPECT_STREQ(cluster_of(pair), "code");
  std::vector<const sect *> code = members("code");
  EXPECT_NE(std::find(code.begin(), code.end(), pair), code.end());
  // initialised and overlaid: keeps I, has its pair, gets no entry
  sect *ovl = rec("ovl");
  EXPECT_EQ(ovl->flags, 0x10001u) << "sect_bind-2.4";
  EXPECT_NE(ovl->rom_copy, nullptr);
  EXPECT_EQ(copytab_section_selected(ovl), 0);
  EXPECT_EQ(copytab_section_selected(ini), 1);
  EXPECT_EQ(copytab_section_selected(dat), 1);
  EXPECT_EQ(copytab_section_selected(rec("bss")), 1);
  EXPECT_EQ(copytab_section_selected(copy), 0);
  EXPECT_EQ(rec("bss")->rom_copy, nullptr) << "blank: no ROM copy";
}

TEST_F(SectBind, PairCopyChangedAlone) {
  // The "@grp" part of the name gives dat the group grp.
  bind({{.name = "dat@grp", .letters = "WIJ", .size = 6}});
  sect *dat = rec("dat"), *pair = dat->rom_copy;
  ASSERT_NE(pair, nullptr);
  // Each field of the pair is changed in turn.
  pair->addr[0] = qor_num_of(0x1234);
  pair->proc_addr[0].count = 0x1234;
  pair->bit_off[0] = 3;
  strbuf_set_text(pair->group, "other");
  // dat is untouched, so the pair holds copies of the address, processor address, bit offset and
  // group, not shared storage.
  EXPECT_EQ(addr(dat), 0u) << "sect_bind-2.5";
  EXPECT_EQ(dat->proc_addr[0].count, 0u);
  EXPECT_EQ(dat->bit_off[0], 0);
  EXPECT_STREQ(strbuf_text(dat->group), "grp");
}

TEST_F(SectBind, GroupsOfferTheirPageSize) {
  strings out = bind({
      {.name = "a@g2", .letters = "RJY1", .size = 1},
      {.name = "b@g2", .letters = "RJY2", .size = 1},
      {.name = "grp", .letters = "R", .size = 1},
  });
  // b (newest) offers near's extent 0x100 first, a then far's 0x10000
  EXPECT_EQ(out, strings{line("W143 (2)", "Section a has different page size then previous group members")})
      << "sect_bind-2.6";
  // The first size offered, 0x100, stays. The later, different one only warns.
  EXPECT_EQ(pagegrp_page_size("g2"), 0x100u);
  EXPECT_EQ(rec("grp")->group, nullptr) << "sect_bind-2.7 a section statement keeps no group";
  group_table_free();
}

// As if the label scan had made the stack: the module is bound once more
// with the stack as its only record.
TEST_F(SectBind, AStackTakesItsStatementsGroupPageAndLength) {
  // An empty module is read in pass 1 so that the file exists, and keep is set.
  strings out = bind({}, true);
  EXPECT_EQ(out, strings{});
  sect *stack = sect_special_section(SECT_STACK, 1, nullptr);
  // stdout is captured to show that resolving prints nothing.
  testing::internal::CaptureStdout();
  sect_resolve_module();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(stack->descr, nullptr);
  // The length 0x10 comes from the stack statement.
  EXPECT_EQ(stack->size, 0x10u) << "sect_bind-2.8";
  EXPECT_EQ(stack->flags, 0x80u) << "the size is no longer open";
  EXPECT_EQ(stack->page, 0x40u);
  EXPECT_EQ(stack->type, 0x1881);
  ASSERT_NE(stack->group, nullptr);
  EXPECT_STREQ(strbuf_text(stack->group), "gs");
  EXPECT_EQ(pagegrp_page_size("gs"), 0x40u) << "its page value";
  EXPECT_STREQ(cluster_of(stack), "data");
  group_table_free();
}

TEST_F(SectBind, CopyTableSizes) {
  // A blank section, so that the run has one copy-table entry.
  bind({{.name = "bss", .letters = "WB", .size = 0x20}});
  sect *table = sect_special_section(SECT_TABLE, 0, "table");
  // without a layout every field is one address (4 MAUs) wide
  sect_copytab_size(table, 2);
  // Four 4-MAU fields make entry_size 16, and two entries plus the terminator give 3 x 16 = 48.
  EXPECT_EQ(table->size, 48u) << "sect_bind-3.6";
  EXPECT_EQ(qd_copytab.copytab_fields.entry_size, 16u);
  // one entry of 16 bytes and the terminator with the target's layout
  setup::tricore();
  sect_copytab_size(table, 1);
  // 16 for the entry plus a 4-byte terminator gives 20.
  EXPECT_EQ(table->size, 20u) << "sect_bind-3.1";
  sect_copytab_size(table, 0);
  EXPECT_EQ(table->size, 4u) << "sect_bind-3.2 only the terminator";
  // two processes and three per-process labels: 2 x 3 x 4 bytes in front
  reader->file()->loadmod->pid_count = 2;
  reader->file()->process_labels = 3;
  sect_copytab_size(table, 1);
  // 2 x 3 x 4 = 24 in front of the 20 bytes of one entry gives 44.
  EXPECT_EQ(table->size, 44u) << "sect_bind-3.3";
  sect_copytab_size_area(table);
  // The area alone is the 24 bytes.
  EXPECT_EQ(table->size, 24u) << "sect_bind-3.4 not referenced: the area alone";
  table->mau = 16;
  sect_copytab_size(table, 1);
  // 44 bytes in 16-bit MAUs gives 22.
  EXPECT_EQ(table->size, 22u) << "sect_bind-3.5 in 16-bit MAUs";
}

TEST_F(SectBind, NoCopyOptionSelectsNothing) {
  // The option is read before binding, so it applies while the sections are bound.
  setup::option("-c");
  strings out = bind({{.name = "dat", .letters = "WI", .size = 6}, {.name = "bss", .letters = "WB", .size = 2}});
  EXPECT_EQ(out, strings{}) << "sect_bind-3.7 -c: no entries, no warning";
  EXPECT_EQ(rec("dat")->rom_copy, nullptr) << "I was dropped";
}

TEST_F(SectBind, SpecialSections) {
  // x has to be bound first, so that each special record finds a module and an address width.
  bind({{.name = "x", .letters = "R", .size = 1}}, true);  // 4 MAUs per address
  struct special_case {
    const char *id;
    u32 kind;
    const char *name, *want_name;
    u16 type;
    u32 flags, size;
  } cases[] = {
      {"sect_bind-5.1", SECT_STACK, nullptr, "stack", 0x1081, 0x4080, 3},
      {"sect_bind-5.2", SECT_HEAP, nullptr, "heap", 0x2081, 0x4100, 3},
      {"sect_bind-5.3", SECT_USER, "area", "area", 0x4080, 0x4200, 1},
      {"sect_bind-5.4", SECT_TABLE, nullptr, "table", 0x8082, 0x400, 0},
  };
  for (const special_case &c : cases) {
    // Each call asks for mode 2. Every record made takes the next index: stack 2, heap 3, area 4,
    // table 5.
    sect *s = sect_special_section(c.kind, 2, c.name);
    ASSERT_NE(s, nullptr) << c.id;
    EXPECT_STREQ(s->name, c.want_name) << c.id;
    EXPECT_EQ(s->type, c.type) << c.id;
    EXPECT_EQ(s->flags, c.flags) << c.id;
    EXPECT_EQ(s->size, c.size) << c.id;
    EXPECT_EQ(s->amode, 2) << c.id;
    EXPECT_EQ(s->align, 2) << c.id << " 4 MAUs per address";
    EXPECT_EQ(s->index, static_cast<i16>(2 + (&c - cases))) << c.id << " the lowest free index";
    // Asking again with mode 1 still returns the same record, so the lookup ignores the mode.
    EXPECT_EQ(sect_special_section(c.kind, 1, c.name), s) << c.id << " found again";
  }
  // Each different name gives a separate user area.
  EXPECT_NE(sect_special_section(SECT_USER, 0, "other"), sect_special_section(SECT_USER, 0, "area"))
      << "sect_bind-5.5 user areas by name";
}

}  // namespace
