// Copy table contents and their hand-over, on section records of the tests'
// own (a load module of one input file, statements of one 8-bit space).
//   copytab-1.*: the buffer: entries in list order, fields, per-process area, -c
//   copytab-2.*: the hand-over: items, positions, the cut last item
//   copytab-3.*: zero data for blank sections with -c
//   copytab-4.*: the fields in the IEEE 695 output
#include "sections/qd_copytab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "description/qor_model.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "output/abs_run.h"
#include "output/fmt.h"
#include "output/out_sink.h"
#include "driver/run_reset.h"
#include "run/file_rec.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "sections/mufom_act.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"
#include "recording_sink.h"
#include "run_setup.h"

namespace {

constexpr uint32_t TABLE_INDEX = 7;
constexpr uint32_t TABLE_OSECT = 3;

using sinktest::handed;

std::string text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t position_of(uint32_t osect) {
  MUFOM *p = i3e_var_lookup(i3e_low.mufom_pages, 0xC0 + ('P' & 31), osect);
  return p && p->user ? i3e_num_get_ulong(&p->user->num) : 0xFFFFFFFFu;
}

// A run of the TriCore set-up with the option words given, its options read
// (IEEE 695 output: the spaces' mask 1, space 0 written; 124 bytes per
// record), of 8-bit MAUs, 4 per address. One load module of `processes`
// processes is bound to its one input file; the module's sections are added
// newest first, as the reader makes them, with statements of space 0. The
// run ends with the fixture.
struct module_fixture {
  sinktest::recording_sink sink;  // what the module hands on
  qor_loadmod *loadmod;
  file_rec *file;
  qor_space *space;
  std::vector<sect *> copies;     // ROM copies, on no list

  explicit module_fixture(uint32_t processes = 1, uint16_t process_labels = 0,
                          const std::vector<const char *> &options = {}) {
    i3e_mufom_init(sizeof(qd_var), nullptr, 0, nullptr, nullptr);
    setup::tricore();
    setup::command_line(options);
    run_set_units(8, 4, 'L');
    loadmod = qor_new_loadmod();
    loadmod->pid_count = processes;
    loadmod->client = loadmod_udata_new();
    file = file_rec_new();
    file->name = alloc_text("m.out");
    file->kind = FILE_KIND_OBJECT;
    file->loadmod = loadmod;
    file->process_labels = process_labels;
    file_rec_append(file);
    file_rec_set_current(file);
    mufom_count_processes();
    space = qor_new_space();
    space->index = 0;
  }
  ~module_fixture() {
    release();
    run_reset();
  }
  // Frees what the run's end does not; a test whose writer's run ends first calls it before.
  void release() {
    for (sect *c : copies) sect_free(c);
    copies.clear();
    if (loadmod) loadmod_udata_free(loadmod->client);
    loadmod = nullptr;
  }
  qor_section *statement(uint16_t unit = 8) {
    qor_section *q = qor_new_section();
    qor_section_xlat contexts{};
    contexts.mode_space.dst_mau = unit;
    q->xlat = qor_section_xlat_of(contexts);
    q->space = space;
    return q;
  }
  sect *add(int16_t index, uint16_t type, uint32_t address, uint32_t size, uint16_t unit = 8) {
    sect *s = sect_new(loadmod->pid_count);
    s->index = index;
    s->mau = 8;
    s->type = type;
    s->size = size;
    s->descr = statement(unit);
    for (uint32_t k = 0; k < loadmod->pid_count; k++) {
      i3e_num_set_ulong(address + 0x100 * k, &s->addr[k]);
      s->proc_addr[k] = bitaddr{address + 0x100 * k, 0, 8};  // no cluster: the offset is the address
    }
    auto *client = static_cast<loadmod_udata *>(loadmod->client);
    s->next = client->sections;
    client->sections = s;
    return s;
  }
  // An initialised section and its ROM copy (the copy is not on the list).
  sect *add_initialised(int16_t index, uint32_t address, uint32_t size, uint32_t copy_address) {
    sect *s = add(index, SECT_TYPE_W | SECT_TYPE_I, address, size);
    sect *copy = sect_new(1);
    copy->flags |= SECT_IS_ROM_COPY;
    i3e_num_set_ulong(copy_address, &copy->addr[0]);
    copy->proc_addr[0] = bitaddr{copy_address, 0, 8};
    copies.push_back(copy);
    s->rom_copy = copy;
    return s;
  }
  sect *table(uint32_t entries, uint32_t address = 0xD0004000) {
    size_t bytes = copytab_process_area(file) + 16 * entries + 4;
    sect *t = add(TABLE_INDEX, SECT_TYPE_TABLE | SECT_TYPE_R, address, static_cast<uint32_t>(bytes));
    t->flags |= SECT_TABLE;
    return t;
  }
  void output_section(uint32_t index, uint32_t osect) {
    sect_index_map_set(index, static_cast<int16_t>(osect));
    MUFOM *p = i3e_var_define('P', osect, nullptr, nullptr);
    p->user = i3e_expr_new();
    i3e_num_set_ulong(0, &p->user->num);
  }
  std::string buffer() const {
    return std::string(reinterpret_cast<const char *>(qd_copytab.copytab_buffer), qd_copytab.copytab_buffer_size);
  }
};

std::string be32(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string entry(uint32_t action, uint32_t dest, uint32_t source, uint32_t length) {
  return be32(action) + be32(dest) + be32(source) + be32(length);
}

TEST(CopyTableEntries, OnlyABlankSectionGivesOneClearEntryAndTheTerminator) {
  module_fixture m;
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(1);
  EXPECT_EQ(t->size, 20u);
  copytab_build(t);
  EXPECT_EQ(m.buffer(), entry(2, 0xD0000100, 0, 0x40) + be32(0));
}

TEST(CopyTableEntries, EntriesFollowTheListNewestFirst) {
  module_fixture m;
  m.add_initialised(1, 0xD0000000, 0x10, 0x80001000);
  m.add(2, SECT_TYPE_R, 0x80000000, 0x20);  // code: no entry
  m.add(3, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(2);
  copytab_build(t);
  EXPECT_EQ(m.buffer(), entry(2, 0xD0000100, 0, 0x40) + entry(1, 0xD0000000, 0x80001000, 0x10) + be32(0));
}

TEST(CopyTableEntries, WithoutRomCopiesOnlyTheTerminator) {
  module_fixture m(1, 0, {"-c"});
  m.add_initialised(1, 0xD0000000, 0x10, 0x80001000);
  m.add(3, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(0);
  copytab_build(t);
  EXPECT_EQ(m.buffer(), be32(0));
}

// Two processes with one per-process label each: 2 x 1 x 4 bytes before the
// entries, zero until the labels write their slots.
TEST(CopyTableEntries, EntriesStartAfterThePerProcessArea) {
  module_fixture m(2, 1);
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(1);
  EXPECT_EQ(t->size, 28u);
  copytab_build(t);
  EXPECT_EQ(m.buffer(), std::string(8, '\0') + entry(2, 0xD0000100, 0, 0x40) + be32(0));
}

// A statement counting in 16-bit units: the destination is shifted up by
// one and the bit offset added; the length stays in section MAUs.
TEST(CopyTableEntries, DestinationInTheStatementsUnits) {
  module_fixture m;
  sect *s = m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0x100, 0x40, 16);
  s->bit_off[0] = 3;
  sect *t = m.table(1);
  copytab_build(t);
  EXPECT_EQ(m.buffer(), entry(2, 0x203, 0, 0x40) + be32(0));
}

// Far more entries than a 16-bit byte count holds: the whole table is built.
TEST(CopyTableEntries, ALargeTableIsBuiltWhole) {
  module_fixture m;
  const uint32_t n = 3000;
  for (uint32_t i = 0; i < n; i++) m.add(static_cast<int16_t>(i + 1), SECT_TYPE_B, 0x1000 + 0x10 * i, 0x10);
  sect *t = m.table(n);
  copytab_build(t);
  ASSERT_EQ(qd_copytab.copytab_buffer_size, 16u * n + 4);
  std::string b = m.buffer();
  EXPECT_EQ(b.substr(0, 16), entry(2, 0x1000 + 0x10 * (n - 1), 0, 0x10));
  EXPECT_EQ(b.substr(16 * (n - 1), 16), entry(2, 0x1000, 0, 0x10));
  EXPECT_EQ(b.substr(16 * n), be32(0));
}

// A table sized for fewer entries than are selected keeps to its size.
TEST(CopyTableEntries, ATableSizedTooSmallIsNotOverrun) {
  module_fixture m;
  m.add(1, SECT_TYPE_B, 0x1000, 0x10);
  m.add(2, SECT_TYPE_B, 0x2000, 0x10);
  sect *t = m.table(1);
  copytab_build(t);
  EXPECT_EQ(m.buffer(), entry(2, 0x2000, 0, 0x10) + entry(2, 0x1000, 0, 0x10).substr(0, 4));
}

TEST(CopyTableOutputItems, FieldsGoOutOneItemEachWithThePositionRising) {
  module_fixture m;
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(1, 0xD0004000);
  m.output_section(TABLE_INDEX, TABLE_OSECT);
  copytab_build(t);
  copytab_emit();
  std::vector<handed> seen = m.sink.items();
  ASSERT_EQ(seen.size(), 5u);
  std::string all;
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_EQ(seen[i].bytes.size(), 4u);
    EXPECT_EQ(seen[i].in_index, TABLE_INDEX);
    EXPECT_EQ(seen[i].out_index, TABLE_OSECT);
    EXPECT_EQ(seen[i].flag, 0u);
    EXPECT_EQ(seen[i].position, 0xD0004000u + 4 * i);
    all += text(seen[i].bytes);
  }
  EXPECT_EQ(all, entry(2, 0xD0000100, 0, 0x40) + be32(0));
  EXPECT_EQ(position_of(TABLE_OSECT), 0xD0004000u + 20);
}

// A per-process area of 2 bytes (two processes, one label, 1 MAU per
// address): the items no longer meet the terminator, and the last one is cut.
TEST(CopyTableOutputItems, TheLastItemIsCutToWhatRemains) {
  module_fixture m(2, 1);
  run_set_units(8, 1, 'L');
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(1, 0xD0004000);
  m.output_section(TABLE_INDEX, TABLE_OSECT);
  copytab_build(t);
  ASSERT_EQ(qd_copytab.copytab_buffer_size, 22u);
  copytab_emit();
  std::vector<handed> seen = m.sink.items();
  std::vector<size_t> lengths;
  for (const handed &h : seen) lengths.push_back(h.bytes.size());
  EXPECT_EQ(lengths, (std::vector<size_t>{4, 4, 4, 4, 2, 4}));
  EXPECT_EQ(seen.back().position, 0xD0004000u + 18);
  EXPECT_EQ(text(seen.back().bytes), be32(0));
}

TEST(CopyTableOutputItems, NothingForATableOutsideTheWrittenSpaces) {
  module_fixture m;
  m.add(1, SECT_TYPE_B, 0x1000, 0x10);
  sect *t = m.table(1);
  t->descr->space = qor_new_space();
  t->descr->space->index = 1;  // the run writes space 0 alone
  m.output_section(TABLE_INDEX, TABLE_OSECT);
  copytab_build(t);
  copytab_emit();
  EXPECT_TRUE(m.sink.calls.empty());
}

TEST(CopyTableBlankZeros, BlankSectionsGetZerosInPiecesOfTheRecordSize) {
  module_fixture m(1, 0, {"-c", "-f1b124"});
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 300);
  m.add(2, SECT_TYPE_R, 0x80000000, 0x20);
  m.output_section(1, 4);
  m.output_section(2, 5);
  copytab_emit();
  sect_emit_blank_zeros();
  std::vector<handed> seen = m.sink.items();
  ASSERT_EQ(seen.size(), 3u);
  std::vector<size_t> lengths;
  for (const handed &h : seen) {
    lengths.push_back(h.bytes.size());
    EXPECT_EQ(h.bytes, std::vector<uint8_t>(h.bytes.size(), 0));
    EXPECT_EQ(h.in_index, 1u);
    EXPECT_EQ(h.out_index, 4u);
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{124, 124, 52}));
  EXPECT_EQ(seen[0].position, 0xD0000100u);
  EXPECT_EQ(seen[1].position, 0xD0000100u + 124);
  EXPECT_EQ(seen[2].position, 0xD0000100u + 248);
}

TEST(CopyTableBlankZeros, NoZerosWithRomCopies) {
  module_fixture m(1, 0, {"-f1b124"});
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 300);
  m.output_section(1, 4);
  sect_emit_blank_zeros();
  EXPECT_TRUE(m.sink.calls.empty());
}

}  // namespace

namespace {

// Through the image layer into IEEE 695 output: for little-endian objects
// each field arrives least significant byte first. The writer's run follows
// the fixture's options.
TEST(CopyTableIeeeOutput, FieldsReachTheIeeeOutputLeastSignificantFirst) {
  module_fixture m;
  absrun::abs_run run(1);
  m.add(1, SECT_TYPE_W | SECT_TYPE_B, 0xD0000100, 0x40);
  sect *t = m.table(1, 0xD0004000);
  m.output_section(TABLE_INDEX, TABLE_OSECT);
  copytab_build(t);
  read_sink_install(&out_sink);  // through the image layer; the fixture's end puts none back
  run.format.begin();
  copytab_emit();
  run.format.end();
  i695::module d = i695::decode(run.close_and_read());
  ASSERT_EQ(d.error, "");
  const uint8_t expected[20] = {0x02, 0, 0, 0, 0x00, 0x01, 0x00, 0xD0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
  std::map<uint64_t, uint8_t> table_bytes;
  for (uint32_t i = 0; i < 20; i++) table_bytes[0xD0004000u + i] = expected[i];
  EXPECT_EQ(d.image, table_bytes);
  EXPECT_EQ(d.sb_order, std::vector<uint32_t>{TABLE_OSECT});
  m.release();  // the writer's run ends first and takes the model with it
}

}  // namespace
