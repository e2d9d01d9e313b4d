// Output sections per cluster, the lookups of sections by index and name,
// and the template symbols dropped after pass 1.
//   sect_out-1.*: the output sections' letters and values
//   sect_out-2.*: lookups
//   sect_out-3.*: template symbols

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind_test_util.h"
#include "description/qor_query.h"
#include "description/qor_xlat.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "run/file_rec.h"
#include "run/run_state.h"
#include "sections/qd_sect.h"

using namespace objtest;

namespace {

// Layout for the tests below: the code cluster in rom selects x and r sections under attr rx, the
// data cluster in ram selects w sections, and the idle cluster selects nothing.
const std::string clusters_dsc = bindtest::rom_ram_hardware + R"(
software { layout { space s {
  block rom { cluster code { amode far { attr rx; section selection = x; section selection = r; } } }
  block ram { cluster data { amode far { section selection = w; } } cluster idle { amode far; } }
} } }
)";

// Returns -1, not 0, when the variable or its user expression is missing, so an absent value
// cannot pass for an address or size of 0.
i64 library_value(int letter, u16 index) {
  MUFOM *var = i3e_var_lookup(i3e_low.mufom_pages, letter, index);
  return var && var->user ? qor_num_value(&var->user->num) : -1;
}

// Assumes the named cluster exists; qor_find_cluster's result is dereferenced without a check.
cluster_udata *used(const char *cluster) { return static_cast<cluster_udata *>(qor_find_cluster(cluster)->client); }

TEST(SectOut, OneOutputSectionPerUsedCluster) {
  bindtest::load_description(clusters_dsc);
  direct_reader reader;
  // The letter check depends on this attribute word, so the test stops here if the description
  // loads differently.
  ASSERT_EQ(qor_cluster_attr(qor_find_cluster("code")), 0x12) << "the cluster's attribute word";
  EXPECT_EQ(sect_cluster_letters(qor_find_cluster("code")), "ARXY1") << "sect_out-1.1";
  // as the write-back leaves them: code from 0x40 for 0x20, data from 0x10 for 6
  used("code")->low_addr = 0x40;
  used("code")->used_size = 0x20;
  used("data")->low_addr = 0x10;
  used("data")->used_size = 6;
  // Reads the low_addr and used_size values set above, so it must run after them.
  sect_define_cluster_sections();
  // A result of 0 means no section was made.
  u16 code = i3e_sect_find("code"), data = i3e_sect_find("data");
  ASSERT_NE(code, 0) << "sect_out-1.2";
  ASSERT_NE(data, 0);
  // The idle cluster's used size was never set, so it gets no section.
  EXPECT_EQ(i3e_sect_find("idle"), 0) << "sect_out-1.3 nothing used: no section";
  for (int letter : {'L', 'R', 'P'}) {
    EXPECT_EQ(library_value(letter, code), 0x40) << "sect_out-1.4 " << char(letter);
    // 0x8010 is data's low address 0x10 plus 0x8000.
    EXPECT_EQ(library_value(letter, data), 0x8010) << "sect_out-1.5 plus the source of the ram range";
  }
  // S carries the used size exactly as it was set.
  EXPECT_EQ(library_value('S', code), 0x20);
  EXPECT_EQ(library_value('S', data), 6);
  EXPECT_EQ(i3e_sect_get(data)->mau_bits, 8);
  EXPECT_EQ(i3e_sect_get(data)->type_flags3 & I3E_SECT_HIDDEN, 0);
  // Starts at -1 so that a status of 0 can only have been written by the call.
  int status = -1;
  // Defining an existing name with the same letters returns its index instead of a new one.
  EXPECT_EQ(i3e_sect_define("code", "ARXY1", &status), code);
  EXPECT_EQ(status, 0) << "sect_out-1.6 the letters as given: found with them";
  EXPECT_EQ(i3e_sect_define("data", "AWY1", &status), data);
  EXPECT_EQ(status, 0) << "sect_out-1.7 data: its statement's w, mode far";
}

// Builds a module with the given sections and returns its written bytes.
bytes_t module_of(const char *name, std::vector<mw_section> sections) {
  mw_module m;
  m.name = name;
  m.sections = std::move(sections);
  return mw_write(m);
}

TEST(SectOut, ByIndexAnswersFromTheModuleBeingRead) {
  direct_reader reader("a.out");
  bindtest::read(reader, module_of("a.out", {{.name = "one", .letters = "R", .size = 1}}), 1);
  file_rec *second = reader.add_file("b.out");
  // From here on, b.out is the module being read.
  reader.use(second);
  bindtest::read(reader, module_of("b.out", {{.name = "uno", .letters = "R", .size = 2}, {.name = "dos", .letters = "R", .size = 3}}), 1, true);
  ASSERT_NE(sect_by_index(1), nullptr) << "sect_out-2.1";
  EXPECT_STREQ(sect_by_index(1)->name, "uno") << "the module being read, not the first file";
  EXPECT_STREQ(sect_by_index(2)->name, "dos");
  // Past the module's last section the lookup yields nullptr.
  EXPECT_EQ(sect_by_index(3), nullptr);
  // Drops the index map of the module just read, so later lookups fall back to the current or
  // first file.
  sect_clear_index_map();
  files.cur_file = reader.file();
  EXPECT_STREQ(sect_by_index(1)->name, "one") << "sect_out-2.2 the answer dies with the module";
  files.cur_file = nullptr;
  EXPECT_STREQ(sect_by_index(1)->name, "one") << "sect_out-2.3 no module: the first file";
  EXPECT_STREQ(sect_by_index(2)->name, "dos");
  // An unknown name yields 0.
  EXPECT_EQ(sect_index_by_name("dos"), 2) << "sect_out-2.4";
  EXPECT_EQ(sect_index_by_name("one"), 1);
  EXPECT_EQ(sect_index_by_name("none"), 0);
  // From pass 2 on, name lookups go through the index map and give the same results.
  run.pass_number = 2;
  EXPECT_EQ(sect_index_by_name("uno"), 1) << "sect_out-2.5 the same through the index";
  EXPECT_EQ(sect_index_by_name("none"), 0);
}

TEST(SectOut, TemplateSymbolsLeaveTheTable) {
  direct_reader reader;
  MUFOM *keep = i3e_var_name_i("main", nullptr);
  MUFOM *drop = i3e_var_name_i("f{int}", nullptr);
  MUFOM *plain = i3e_var_name_i("{x}", nullptr);  // the '{' must come after the first character
  // The indexes are saved before the drop, because the test must not use the dropped record
  // afterwards.
  u32 keep_index = keep->index, drop_index = drop->index;
  sect_drop_template_symbols();
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'I', keep_index), keep) << "sect_out-3.1";
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'I', drop_index), nullptr) << "sect_out-3.2";
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'I', plain->index), plain) << "sect_out-3.3";
  // The dropped symbol's name is also gone from the name table.
  EXPECT_EQ(i3e_name_find("f{int}"), nullptr);
  // Only pass 1 drops template symbols, as the check below shows.
  run.pass_number = 2;
  MUFOM *later = i3e_var_name_i("g{T}", nullptr);
  sect_drop_template_symbols();
  EXPECT_EQ(i3e_var_lookup(i3e_low.mufom_pages, 'I', later->index), later) << "sect_out-3.4 pass 2 drops nothing";
}

}  // namespace
