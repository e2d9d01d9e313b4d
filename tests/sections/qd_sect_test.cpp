// Section records made from section-type records, and the index map.
//   qd_sect-1.*: the section-type letters
//   qd_sect-2.*: records of pass 1: names, generated names, free indexes, groups
//   qd_sect-3.*: the index map and its growth
//   qd_sect-4.*: pass 2 finds each record again by name and index

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "description/qor_model.h"
#include "driver/run_reset.h"
#include "ieee695/i3e_var.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "obj_test_util.h"
#include "run_setup.h"
#include "sections/qd_sect.h"
#include "support/strbuf.h"

using namespace objtest;

namespace {

// One row: the letters given, whether -c is set, and the type bits, amode, state flags and J
// result expected from sect_parse_type_letters.
struct letters_case {
  const char *id;
  const char *letters;
  int no_copy;  // -c
  u16 type, amode;
  u32 flags;
  bool has_j;
};
// Every row expects bit 0x1 in the flags. Example: "RY12" gives type 0x0002 and amode 12; "Y3Z"
// gives amode 1, the same as "Z" alone.
const letters_case letters_cases[] = {
    {"qd_sect-1.1", "WRBXGIFNPJ", 0, 0x0001 | 0x0002 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080 | 0x0200 | 0x0400 | 0x0800, 0, 0x1, true},
    {"qd_sect-1.2", "CEHKLMQSTUV", 0, 0, 0, 0x1, false},
    {"qd_sect-1.3", "RY12", 0, 0x0002, 12, 0x1, false},
    {"qd_sect-1.4", "Z", 0, 0, 1, 0x1, false},
    {"qd_sect-1.5", "Y3Z", 0, 0, 1, 0x1, false},
    {"qd_sect-1.6", "A", 0, 0, 0, 0x801, false},
    {"qd_sect-1.7", "D", 0, 0, 0, 0x20001, false},
    {"qd_sect-1.8", "IO", 0, 0x0040, 0, 0x10001, false},
    {"qd_sect-1.9", "O", 0, 0, 0, 0x1, false},          // O counts only with I
    {"qd_sect-1.10", "WI", 1, 0x0001, 0, 0x1, false},   // -c drops I
    {"qd_sect-1.11", "IO", 1, 0x0040, 0, 0x10001, false},  // unless O is given
    {"qd_sect-1.12", "W12R", 0, 0x0003, 0, 0x1, false},  // digits between letters
    {"qd_sect-1.13", "", 0, 0, 0, 0x1, false},
};

// Each case in a run of its own, with -c where the case gives it.
TEST(SectLetters, TypeFlagsAmodeAndStateFlags) {
  for (const letters_case &c : letters_cases) {
    // Each case gets a fresh run so that -c set by an earlier case does not carry over; the
    // run_reset after the loop leaves no -c for later tests.
    run_reset();
    if (c.no_copy) setup::option("-c");
    u16 type, amode;
    u32 flags;
    bool has_j;
    sect_parse_type_letters(c.letters, &type, &amode, &flags, &has_j);
    EXPECT_EQ(type, c.type) << c.id;
    EXPECT_EQ(amode, c.amode) << c.id;
    EXPECT_EQ(flags, c.flags) << c.id;
    EXPECT_EQ(has_j, c.has_j) << c.id;
  }
  run_reset();
}

// The name matches direct_reader's default file name "m.out".
mw_module module_of(std::vector<mw_section> sections) {
  mw_module m;
  m.name = "m.out";
  m.sections = std::move(sections);
  return m;
}

TEST(SectRecords, NamelessSectionsAreNumberedPerModule) {
  direct_reader reader;
  // Four sections, three of them nameless, in one module.
  mw_module m = module_of({{.name = "", .letters = "R", .index = 1}, {.name = "a", .letters = "R", .index = 2}, {.name = "", .letters = "R", .index = 3}, {.name = "", .letters = "R", .index = 4}});
  ASSERT_EQ(reader.parse(mw_write(m), 1), 0);
  // The same module is read again as a second file, n.out. Its nameless sections are numbered from
  // " generated0" again, and the named one takes no number.
  file_rec *second = reader.add_file("n.out");
  reader.use(second);
  m.name = "n.out";
  ASSERT_EQ(reader.parse(mw_write(m), 1), 0);
  const char *want[] = {" generated0", "a", " generated1", " generated2"};
  for (file_rec *f : {reader.file(), second}) {
    std::vector<sect *> list = module_sections(f);
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < 4; i++) EXPECT_STREQ(list[i]->name, want[i]) << f->name << " " << i;
  }
}

TEST(SectRecords, EachNameIsReadWholeAfterALongerOne) {
  direct_reader reader;
  const std::string huge(300, 'h');
  // The 300-character name comes first, so each shorter name that follows must be read whole and
  // not keep the longer name's tail.
  mw_module m = module_of({{.name = huge, .letters = "R", .index = 1}, {.name = "text.long_name", .letters = "R", .index = 2},
                           {.name = "bss", .letters = "R", .index = 3}, {.name = "", .letters = "R", .index = 4},
                           {.name = "b", .letters = "R", .index = 5}, {.name = "data.mid", .letters = "R", .index = 6}});
  ASSERT_EQ(reader.parse(mw_write(m), 1), 0);
  const std::string want[] = {huge, "text.long_name", "bss", " generated0", "b", "data.mid"};
  std::vector<sect *> list = module_sections(reader.file());
  ASSERT_EQ(list.size(), 6u);
  for (size_t i = 0; i < 6; i++) EXPECT_EQ(list[i]->name, want[i]) << i;
}

TEST(SectRecords, IndexZeroTakesTheLowestFreeIndex) {
  direct_reader reader;
  // mw writes the index it is given; 0 is spelled out as the number 0.
  std::vector<mw_rec> recs = mw_records(module_of({{.name = "two", .letters = "R", .index = 2}, {.name = "x", .letters = "R", .index = 9}, {.name = "y", .letters = "R", .index = 9}}));
  // The third argument of mw_find counts from 0, so here the second and third ST records get index
  // 0.
  size_t st = mw_find(recs, MW_ST, 1);
  recs[st].fields[0] = mw_num(0);
  recs[mw_find(recs, MW_ST, 2)].fields[0] = mw_num(0);
  // "two" keeps 2, x takes the lowest free index 1, and y then takes 3 because 2 is held.
  ASSERT_EQ(reader.parse(mw_write_records(recs).bytes, 1), 0);
  std::vector<sect *> list = module_sections(reader.file());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->index, 2);
  EXPECT_EQ(list[1]->index, 1);
  EXPECT_EQ(list[2]->index, 3);
}

TEST(SectRecords, RecordsCarryTheirLettersFileAndGroup) {
  direct_reader reader;
  // With J, "code@fast" splits into the name "code" and the group "fast", and Y3 gives amode 3.
  mw_module m = module_of({{.name = "code@fast", .letters = "JRXY3"}, {.name = "data@x", .letters = "WA"}});
  ASSERT_EQ(reader.parse(mw_write(m), 1), 0);
  std::vector<sect *> list = module_sections(reader.file());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0]->name, "code");
  ASSERT_NE(list[0]->group, nullptr);
  EXPECT_STREQ(strbuf_text(list[0]->group), "fast");
  EXPECT_EQ(list[0]->type, 0x0802 | 0x0010);
  EXPECT_EQ(list[0]->amode, 3);
  EXPECT_EQ(list[0]->file, reader.file());
  EXPECT_EQ(list[0]->mau, 8);  // the modules' bits per MAU
  EXPECT_STREQ(list[1]->name, "data@x");  // without J the name stays whole
  EXPECT_EQ(list[1]->group, nullptr);
  // WA gives the same state flags, 0x801, as "A" in qd_sect-1.6.
  EXPECT_EQ(list[1]->flags, 0x801u);
}

TEST(SectIndexMap, HoldsTheIndexInPassOneAndGrowsByDoubling) {
  direct_reader reader;
  mw_module m = module_of({{.name = "a", .letters = "R", .index = 3}, {.name = "b", .letters = "R", .index = 100}});
  // keep is set so the index map survives the parse and can be read below.
  ASSERT_EQ(reader.parse(mw_write(m), 1, true), 0);
  EXPECT_EQ(sect_index_map_get(3), 3);
  EXPECT_EQ(sect_index_map_get(100), 100);
  // An index no section used reads as 0.
  EXPECT_EQ(sect_index_map_get(4), 0);
  // Index 100 does not fit in a map of 100 entries, so the size doubles to 200.
  EXPECT_EQ(qd_sect.sect_index_map_size, 200u);  // 25, 50, 100, 200
  sect_clear_index_map();
  EXPECT_EQ(sect_index_map_get(3), 0);
  EXPECT_EQ(sect_index_map_get(100), 0);
}

// Between the passes each record is bound to a statement of its own
// cluster, as binding does; the library has an output section per cluster.
TEST(SectPass2, SameNamedSectionsKeepTheirOwnOutputSections) {
  direct_reader reader;
  mw_module m = module_of({{.name = "s", .letters = "R", .index = 1, .size = 4}, {.name = "s", .letters = "R", .index = 2, .size = 4}});
  m.publics = {start_public()};
  bytes_t module = mw_write(m);
  ASSERT_EQ(reader.parse(module, 1), 0);
  std::vector<sect *> list = module_sections(reader.file());
  ASSERT_EQ(list.size(), 2u);
  qor_section *statements[2];
  qor_cluster *clusters[2];
  const char *names[2] = {"first", "second"};
  // "other" is defined first, so the library's indexes differ from the module's: first becomes 2
  // and second becomes 3.
  i3e_sect_define("other", "A", nullptr);
  for (int i = 0; i < 2; i++) {
    statements[i] = qor_new_section();
    clusters[i] = qor_new_cluster(QOR_CK_CLUSTER);
    clusters[i]->name = const_cast<char *>(names[i]);
    statements[i]->sec_segm = clusters[i];
    list[i]->descr = statements[i];
    i3e_sect_define(names[i], "A", nullptr);
  }
  // In pass 2, each module index maps to the library section of its record's cluster name.
  ASSERT_EQ(reader.parse(module, 2, true), 0);
  EXPECT_EQ(sect_index_map_get(1), i3e_sect_find("first"));
  EXPECT_EQ(sect_index_map_get(2), i3e_sect_find("second"));
  EXPECT_EQ(i3e_sect_find("second"), 3);
  for (int i = 0; i < 2; i++) {
    // The statements and clusters were made by the test, so the test frees them.
    qor_free_section(statements[i]);
    qor_free_cluster(clusters[i]);
  }
}

// In the child the run ends; its messages go to standard error there.
void pass2_in_child(const bytes_t &pass1, const bytes_t &pass2) {
  // Death tests run this in a child process, which exits with 0 only when neither parse ended the
  // run.
  direct_reader reader;
  run_exit_set_streams(stderr, stdout);  // after the reader, whose description begins a new run
  reader.parse(pass1, 1);
  // When pass 2 cannot find a pass-1 record again, the run ends with code 2 before the exit below
  // is reached.
  reader.parse(pass2, 2);
  std::exit(0);
}

TEST(SectPass2, ASectionNotFoundAgainEndsTheRun) {
  bytes_t before = mw_write(module_of({{.name = "a", .letters = "R", .index = 1}}));
  bytes_t renamed = mw_write(module_of({{.name = "b", .letters = "R", .index = 1}}));
  // Keeping the name while changing the index fails just as renaming does, so a record is found
  // again only by both its name and its index.
  bytes_t renumbered = mw_write(module_of({{.name = "a", .letters = "R", .index = 2}}));
  EXPECT_EXIT(pass2_in_child(before, renamed), ::testing::ExitedWithCode(2), "F413 \\(0\\) m.out: Illegal object");
  EXPECT_EXIT(pass2_in_child(before, renumbered), ::testing::ExitedWithCode(2), "F413 \\(0\\) m.out: Illegal object");
}

TEST(SectPass2, IndexZeroEndsTheRun) {
  std::vector<mw_rec> recs = mw_records(module_of({{.name = "a", .letters = "R", .index = 1}}));
  // In pass 1, index 0 is given the lowest free index, but a pass-2 module whose index is 0 ends
  // the run with F413.
  recs[mw_find(recs, MW_ST)].fields[0] = mw_num(0);
  bytes_t zero = mw_write_records(recs).bytes;
  EXPECT_EXIT(pass2_in_child(zero, zero), ::testing::ExitedWithCode(2), "F413 \\(0\\) m.out: Illegal object");
}

}  // namespace
