// Data items handed to the reader's sink, the other hand-over points
// of a module, and the debug tree of pass 2.
//   data-1.*: LD and LR items: their bytes, section, output section, flag and address
//   data-2.*: sections not written: spaces outside the selection, further processes
//   data-3.*: the data part read once per process
//   data-4.*: the points of a module in each pass, and the debug types
//   data-5.*: the debug tree of pass 2

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "description/qor_model.h"
#include "ieee695/i3e_dbgs.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "obj_test_util.h"
#include "recording_sink.h"
#include "sections/extname.h"
#include "sections/mufom_act.h"

using namespace objtest;

namespace {

using sinktest::handed;

// What binding and locating give a section between the passes: a statement
// in a space, in a cluster whose output section the library holds with its
// P variable, the first mapping at `base`; located at offset addresses[k] in the
// cluster per process. The records are the run's and go with the test's
// reader. Pass 1 chose the default description's one space, space 0, for
// the data written.
class Placed : public ::testing::Test {
 protected:
  void TearDown() override { end(); }
  // A reader for the test, in place of the one before.
  direct_reader &start(const char *name = "m.out", uint32_t processes = 1) {
    end();
    reader_.emplace(name, processes);
    return *reader_;
  }
  void place(sect *s, const char *cluster, u16 space, u32 base, std::vector<u32> addresses) {
    qor_section *r = qor_new_section();
    qor_cluster *k = qor_new_cluster(QOR_CK_CLUSTER);
    qor_mapping *i = qor_new_mapping();
    qor_space *sp = qor_new_space();
    sp->index = space;
    qor_section_xlat contexts{};
    contexts.mode_space.dst_mau = 8;  // the statement's address unit
    r->xlat = qor_section_xlat_of(contexts);
    k->name = const_cast<char *>(cluster);
    k->mappings = i;
    i3e_num_set_ulong(base, &i->src);
    r->sec_segm = k;
    r->space = sp;
    s->descr = r;
    for (size_t p = 0; p < addresses.size(); p++) {  // an offset in the cluster, and the space's address
      s->proc_addr[p].count = addresses[p];
      i3e_num_set_ulong(base + addresses[p], &s->addr[p]);
    }
    if (!i3e_sect_find(cluster)) {
      u16 o = i3e_sect_define(cluster, "A", nullptr);
      int made;
      i3e_var_define('P', o, nullptr, &made);
    }
    clusters_.push_back(k);
  }
  sinktest::recording_sink sink;  // what the reader hands on

 private:
  // A cluster gives its client data back through the description's hook,
  // which the reader's end takes away; the other records go with the run.
  void end() {
    for (qor_cluster *k : clusters_) qor_free_cluster(k);
    clusters_.clear();
    reader_.reset();
  }
  std::optional<direct_reader> reader_;
  std::vector<qor_cluster *> clusters_;
};

mw_module data_module() {
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "code", .letters = "RX", .size = 15, .bytes = {1, 2, 3, 4}}};  // the LR items too
  m.data = {mw_lr({
      mw_lr_bytes({0xAA}),
      mw_lr_value({mw_num(0x12345678)}),
      mw_lr_value({mw_num(0x1234)}, 2),
      mw_lr_bracket({mw_num(0x55)}),
  })};
  return m;
}

TEST_F(Placed, LdAndLrItemsReachTheImageLayer) {
  direct_reader &reader = start();
  bytes_t b = mw_write(data_module());
  ASSERT_EQ(reader.parse(b, 1), 0);
  place(module_sections(reader.file())[0], "clu", 0, 0x8000, {0x100});
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2), 0);
  struct want_item {
    const char *bytes;
    u32 flag, address;
  };
  // 8-bit MAUs, 4 MAUs per address: a value without a width is 4 bytes.
  const want_item want[] = {
      {"01 02 03 04", 1, 0x8100}, {"AA", 1, 0x8104}, {"12 34 56 78", 0, 0x8105},
      {"12 34", 0, 0x8109},       {"00 00 00 55", 0, 0x810B},
  };
  std::vector<handed> got = sink.items();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(hex_of(got[i].bytes), hex_of(hx(want[i].bytes))) << "data-1.1 item " << i;
    EXPECT_EQ(got[i].flag, want[i].flag) << "data-1.1 item " << i;
    EXPECT_EQ(got[i].in_index, 1u) << "data-1.1 item " << i;
    EXPECT_EQ(got[i].out_index, i3e_sect_find("clu")) << "data-1.1 item " << i;
    EXPECT_EQ(got[i].position, want[i].address) << "data-1.1 item " << i;
  }
}

// What the messages name as the position of a failed check: nothing before
// pass 2 has a current section; while a section's data is read, the P of the
// output section its index maps to, as each item begins.
TEST_F(Placed, TheDataPositionOfMessagesIsTheOutputSectionsP) {
  direct_reader &reader = start();
  bytes_t b = mw_write(data_module());
  ASSERT_EQ(reader.parse(b, 1), 0);
  I3E_NUMBER at;
  EXPECT_FALSE(mufom_data_position(&at)) << "data-1.2 no section's data";
  place(module_sections(reader.file())[0], "clu", 0, 0x8000, {0x100});
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2), 0);
  const u32 want[] = {0x8100, 0x8104, 0x8105, 0x8109, 0x810B};
  std::vector<handed> got = sink.items();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].data_position, want[i]) << "data-1.2 item " << i;
}

TEST_F(Placed, RelocatedValuesFoldAgainstTheModulesVariables) {
  direct_reader &reader = start();
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "abs", .letters = "RA", .size = 4, .address = 0x100}};
  m.data = {mw_sb(1), mw_lr({mw_lr_value({mw_var('L', 1), mw_num(4), mw_op(MW_ADD)})})};
  bytes_t b = mw_write(m);
  ASSERT_EQ(reader.parse(b, 1), 0);
  place(module_sections(reader.file())[0], "clu", 0, 0, {0x100});
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2), 0);
  ASSERT_EQ(sink.items().size(), 1u);
  EXPECT_EQ(hex_of(sink.items()[0].bytes), hex_of(hx("00 00 01 04")));
}

TEST(DataRead, AValueThatDoesNotFoldEndsTheRun) {
  mw_module m;
  m.name = "m.out";
  m.sections = {{.name = "code", .letters = "RX", .bytes = {1}}};
  m.data = {mw_lr({mw_lr_value({mw_var('X', 9)})})};
  std::vector<mw_rec> recs = mw_records(m);
  mw_image img = mw_write_records(recs);
  run_result r = read_module(img.bytes, 2);
  EXPECT_EQ(r.status, 2);
  char text[80];
  snprintf(text, sizeof text, "Illegal object: Unknown hex value at offset 0x%zx", img.offsets[mw_find(recs, MW_ME)]);
  EXPECT_EQ(r.lines.back(), fatal_line("F406", text));
}

TEST_F(Placed, ASpaceOutsideTheSelectionOnlyMovesThePosition) {
  direct_reader &reader = start();
  bytes_t b = mw_write(data_module());
  ASSERT_EQ(reader.parse(b, 1), 0);
  place(module_sections(reader.file())[0], "clu", 3, 0, {0x100});
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2, true), 0);
  EXPECT_TRUE(sink.items().empty());
  MUFOM *p = mufom_var_find('P', 1);
  ASSERT_TRUE(p && p->user);
  EXPECT_EQ(i3e_num_get_ulong(&p->user->num), 0x100u + 4 + 1 + 4 + 2 + 4) << "from the located address";
}

// Three processes: a section written per process and one written once.
TEST_F(Placed, TheDataPartIsReadOncePerProcess) {
  direct_reader &reader = start("m.out", 3);
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "each", .letters = "RX", .bytes = {1, 2}}, {.name = "once", .letters = "R", .bytes = {3}}};
  bytes_t b = mw_write(m);
  ASSERT_EQ(reader.parse(b, 1), 0);
  std::vector<sect *> list = module_sections(reader.file());
  place(list[0], "c1", 0, 0x1000, {0x10, 0x20, 0x30});
  place(list[1], "c2", 0, 0x2000, {0x40, 0x50, 0x60});
  list[1]->flags &= ~SECT_PER_PROCESS;
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2), 0);
  struct want_item {
    u32 in, address;
  };
  // Before each further process the section's own position starts again
  // at its beginning, so each copy lands at that process's address.
  const want_item want[] = {{1, 0x1010}, {2, 0x2040}, {1, 0x1020}, {1, 0x1030}};
  std::vector<handed> got = sink.items();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].in_index, want[i].in) << "data-3.1 item " << i;
    EXPECT_EQ(got[i].position, want[i].address) << "data-3.1 item " << i;
  }
}

// Where a further process's copy lies where the previous process's does,
// the section is not written again: no address gets its data twice.
TEST_F(Placed, AFurtherProcessAtThePreviousAddressWritesNothing) {
  struct item_at {
    u32 in, address;
  };
  struct address_case {
    const char *id;
    std::vector<u32> addresses;  // of the three processes, in the cluster
    std::vector<item_at> want;
  };
  const address_case cases[] = {
      {"data-3.2 all at one address: once", {0x10, 0x10, 0x10}, {{1, 0x1010}}},
      {"data-3.3 the third where the second is", {0x10, 0x20, 0x20}, {{1, 0x1010}, {1, 0x1020}}},
  };
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "each", .letters = "RX", .bytes = {1, 2}}};
  bytes_t b = mw_write(m);
  for (const address_case &c : cases) {
    direct_reader &reader = start("m.out", 3);
    ASSERT_EQ(reader.parse(b, 1), 0) << c.id;
    place(module_sections(reader.file())[0], "c1", 0, 0x1000, c.addresses);
    sink.calls.clear();
    ASSERT_EQ(reader.parse(b, 2), 0) << c.id;
    std::vector<handed> got = sink.items();
    ASSERT_EQ(got.size(), c.want.size()) << c.id;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].in_index, c.want[i].in) << c.id << " item " << i;
      EXPECT_EQ(got[i].position, c.want[i].address) << c.id << " item " << i;
    }
  }
}

TEST_F(Placed, AnEmptyDataPartWithSeveralProcesses) {
  direct_reader &reader = start("m.out", 3);
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "s", .letters = "R", .size = 4}};
  bytes_t b = mw_write(m);
  ASSERT_EQ(reader.parse(b, 1), 0);
  EXPECT_EQ(reader.parse(b, 2), 0);
  EXPECT_TRUE(sink.items().empty());
}

// Two input files read in both passes, as the passes read them; in a child,
// since the run may end there.
void two_files_in_child(const bytes_t &first, const bytes_t &second) {
  direct_reader reader;
  run_exit_set_streams(stderr, stdout);  // after the reader, whose description begins a new run
  file_rec *other = reader.add_file("n.out");
  for (int pass : {1, 2}) {
    reader.use(reader.file());
    if (reader.parse(first, pass) != 0) std::exit(10 + pass);
    reader.use(other);
    if (reader.parse(second, pass) != 0) std::exit(20 + pass);
  }
  std::exit(0);
}

// Each module begins without a current section: data before the second
// module's first SB is not taken for the section the first one ended in.
TEST(DataRead, EachModuleBeginsWithoutACurrentSection) {
  bytes_t first = mw_write(data_module());
  mw_module second;
  second.name = "n.out";
  second.publics = {start_public()};
  second.sections = {{.name = "d", .letters = "RX", .size = 2}};
  second.data = {mw_sb(1), mw_ld({5, 6})};
  EXPECT_EXIT(two_files_in_child(first, mw_write(second)), ::testing::ExitedWithCode(0), "");
  second.data = {mw_ld({5, 6})};
  EXPECT_EXIT(two_files_in_child(first, mw_write(second)), ::testing::ExitedWithCode(2),
              "F405 \\(0\\) n.out: Illegal section index");
}

mw_module debug_module() {
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "code", .letters = "RX", .bytes = {1}}};
  mw_block global = mw_bb2("g");
  global.add(mw_ty(0x101, {mw_num(5), mw_var('T', 0x101)}));
  mw_block types = mw_bb1("t");
  types.add(mw_ty(0x102, {mw_num(0x82, 2)}));
  m.debug = {global, types, mw_bb0()};
  return m;
}

TEST_F(Placed, ThePointsOfAModuleInEachPass) {
  // The type blocks go to the debug-type pool itself (its own tests check the
  // bodies); the points left are the section and output hand-overs.
  direct_reader &reader = start();
  bytes_t b = mw_write(debug_module());
  ASSERT_EQ(reader.parse(b, 1), 0);
  EXPECT_EQ(sink.points(), (std::vector<std::string>{}));
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2), 0);
  EXPECT_EQ(sink.points(), (std::vector<std::string>{"module_debug"}));
}

TEST_F(Placed, WithoutItsDebugInformationNoTypesAndNoModuleDebugPart) {
  direct_reader &reader = start();
  reader.file()->flags &= ~FILE_PASS_DEBUG;
  bytes_t b = mw_write(debug_module());
  ASSERT_EQ(reader.parse(b, 1), 0);
  EXPECT_EQ(sink.points(), (std::vector<std::string>{}));
  sink.calls.clear();
  ASSERT_EQ(reader.parse(b, 2), 0);
  EXPECT_EQ(sink.points(), (std::vector<std::string>{}));
}

TEST_F(Placed, AModuleThatBeginsAtItsDataPartHandsNothingOverInPassOne) {
  direct_reader &reader = start();
  bytes_t b = mw_write_records({mw_sb(1), mw_ld({1, 2}), mw_record(MW_ME, {})}).bytes;
  EXPECT_EQ(reader.parse(b, 1), 0);
  EXPECT_TRUE(sink.calls.empty());
}

std::string text_of(const char *name) { return name ? name : "(none)"; }

u32 cell_value(const I3E_DBG_CELL *c) { return c && c->value.expr ? i3e_num_get_ulong(&c->value.expr->num) : 0xDEAD; }

TEST_F(Placed, TheDebugTreeOfPassTwo) {
  direct_reader &reader = start();
  mw_module m;
  m.name = "m.out";
  m.publics = {start_public()};
  m.sections = {{.name = "code", .letters = "RX", .bytes = {1}}};
  mw_block types = mw_bb1("types");
  types.add(mw_nn(5, "tname"));
  mw_block fn = mw_bb4("f", {mw_num(1)}, {mw_num(0x10)});
  fn.add(mw_nn(7, "v")).add(mw_as('N', 7, {mw_num(3)}));
  mw_block mod = mw_bb3("mod", {mw_num(9)});
  mod.add(fn);
  m.debug = {types, mod, mw_bb0()};
  bytes_t b = mw_write(m);
  ASSERT_EQ(reader.parse(b, 1), 0);
  ASSERT_EQ(reader.parse(b, 2), 0);
  // Pass 1's block of the file, which holds pass 2's module block.
  I3E_DBG_BLOCK *file = i3e_dbg_root()->first.block;
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(text_of(file->name), "m.out");
  EXPECT_EQ(file->kind, DBG_KIND_BLOCK | DB_GLOB);
  EXPECT_EQ(file->next, nullptr);
  I3E_DBG_BLOCK *module = file->first.block;
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(text_of(module->name), "types");  // BB1 opens it, BB3 gives its closing value
  EXPECT_EQ(module->kind, DBG_KIND_BLOCK | DB_GLOB);
  EXPECT_EQ(cell_value(module->cells), 9u);
  I3E_DBG_BLOCK *f = module->first.block;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(text_of(f->name), "f");
  EXPECT_EQ(cell_value(f->cells), 1u);
  EXPECT_EQ(cell_value(f->cells ? f->cells->next : nullptr), 0x10u);
  I3E_DBG_BLOCK *names = f->first.block;
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(i3e_dbg_kind(names), 3);
  MUFOM *v = names->first.cell->value.var;
  EXPECT_EQ(text_of(v->name), "v");
  ASSERT_TRUE(v->user && i3e_num_is_number(i3e_expr_kind(v->user)));
  EXPECT_EQ(i3e_num_get_ulong(&v->user->num), 3u);
  // A name inside the type block joins the global external-name table.
  EXPECT_NE(extname_lookup("tname"), nullptr);
}

}  // namespace
