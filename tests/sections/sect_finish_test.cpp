// The end of a module's external part in pass 2: the section variables from
// the located addresses, ROM copies sending their section to the copy's
// output section, the start label, the map's load-module part, and the
// labels and page groups module by module.
//   finish-1.*: L, R and P from addr[0] and the bit offset, in the section's MAUs
//   finish-2.*: a section with a ROM copy reaches the copy's output section
//   finish-3.*: the start label (W114), unresolved externals end the run (E238)
//   finish-4.*: the map's heading once per run, its hooks once per module
//   finish-5.*: gb_ in a later module: the page groups are gone by then

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/phases.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "obj_test_util.h"
#include "run_setup.h"
#include "output/out_sink.h"
#include "sections/qd_group.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"

using namespace objtest;

namespace {

// One mode m (index 1) over a space s of `unit` bits per address, with a
// ROM at 0 and a RAM at 0x8000; cluster r takes read-only sections, cluster
// w writable ones. Section group g has its address in the description.
std::string description(int unit) {
  return "cpu {\n"
         "  amode m { attr Y1; map src=0 size=0x10000 dst=0 space=s; }\n"
         "  space s { mau " + std::to_string(unit) + "; map src=0 size=0x10000 dst=0 bus=b; }\n"
         "}\n"
         "memory {\n"
         "  chips rom size=0x8000 attr=r;\n"
         "  chips ram size=0x8000 attr=w;\n"
         "  bus b { mem addr=0 chips=rom; mem addr=0x8000 chips=ram; }\n"
         "}\n"
         "software { layout { space s {\n"
         "  block rom { cluster r { amode m { section selection = r; } } }\n"
         "  block ram { cluster w { amode m { section selection = w; } } group g addr = 0x4000; }\n"
         "} } }\n";
}

// Loads the description, which gives no message.
void load(int unit) {
  modeltest::load_run r = load_description(description(unit));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.msgs, std::vector<std::string>{});
}

u32 number_of(const MUFOM *var) {
  EXPECT_TRUE(var && var->user && i3e_num_is_number(i3e_expr_kind(var->user)));
  return var && var->user ? i3e_num_get_ulong(&var->user->num) : 0xDEAD;
}

sect *named(file_rec *f, const std::string &name) {
  for (sect *s : module_sections(f))
    if (name == s->name) return s;
  ADD_FAILURE() << "no section " << name;
  return nullptr;
}

struct value_case {
  const char *id;
  int unit;            // bits per address of the space
  u64 mau_bits;        // of the section
  u32 address, bit_off;
  u32 l, attr2;        // L (and R and P), their second attribute word
};

TEST(SectFinish, SectionValuesInTheSectionsMaus) {
  // attr2: the mode bound at binding (1) and the MAU bits from bit 4.
  const value_case cases[] = {
      {"finish-1.1 same units", 8, 8, 0x120, 0, 0x120, 0x81},
      {"finish-1.2 16-bit addresses, bytes", 16, 8, 0x90, 0, 0x120, 0x81},
      {"finish-1.3 bytes, 16-bit MAUs", 8, 16, 0x120, 0, 0x90, 0x101},
      {"finish-1.4 32-bit addresses, a bit offset of two bytes", 32, 8, 0x48, 16, 0x122, 0x81},
  };
  for (const value_case &c : cases) {
    load(c.unit);
    direct_reader reader;
    mw_module m;
    m.name = "m.out";
    m.sections = {{.name = "d", .letters = "W", .mau_bits = c.mau_bits, .size = 4}};
    m.publics = {start_public()};
    bytes_t b = mw_write(m);
    ASSERT_EQ(reader.parse(b, 1), 0) << c.id;
    sect *d = named(reader.file(), "d");
    i3e_num_set_ulong(c.address, &d->addr[0]);
    d->bit_off[0] = static_cast<i16>(c.bit_off);
    ASSERT_EQ(reader.parse(b, 2, true), 0) << c.id;
    for (int letter : {'L', 'R', 'P'}) {
      MUFOM *var = mufom_var_find(letter, 1);
      EXPECT_EQ(number_of(var), c.l) << c.id << " " << static_cast<char>(letter);
      EXPECT_EQ(var ? var->attr2 : 0u, c.attr2) << c.id << " " << static_cast<char>(letter);
    }
  }
}

TEST(SectFinish, InitialisedDataReachesItsCopysOutputSection) {
  load(8);
  direct_reader reader;
  mw_module m;
  m.name = "m.out";
  m.sections = {{.name = "data", .letters = "WI", .size = 4}, {.name = "data_copy", .letters = "R", .size = 4},
                {.name = "plain", .letters = "W", .size = 4}};
  m.publics = {start_public()};
  bytes_t b = mw_write(m);
  msg_suppress_warning(112);  // no copy table is referenced
  ASSERT_EQ(reader.parse(b, 1), 0);
  i3e_sect_define("w", "AW", nullptr);
  i3e_sect_define("r", "AR", nullptr);
  ASSERT_EQ(reader.parse(b, 2, true), 0);
  EXPECT_EQ(sect_index_map_get(1), i3e_sect_find("r")) << "finish-2.1 data goes with its copy";
  EXPECT_EQ(sect_index_map_get(2), i3e_sect_find("r")) << "finish-2.2 the copy itself";
  EXPECT_EQ(sect_index_map_get(3), i3e_sect_find("w")) << "finish-2.3 a section without copy";
}

struct start_case {
  const char *id;
  std::vector<mw_public> publics;
  std::vector<mw_external> externals;
  int status;
  std::string printed;
};

TEST(SectFinish, StartLabelAndUnresolvedExternals) {
  const std::string w114 = "qaven W114 (1) m.out: Cannot find start label __START\n";
  const start_case cases[] = {
      {"finish-3.1 a start label of value", {start_public({mw_var('L', 1), mw_num(2), mw_op(MW_ADD)})}, {}, 0, ""},
      {"finish-3.2 no start label", {{.name = "main", .value = {mw_num(0)}}}, {}, 0, w114},
      {"finish-3.3 a start label without value", {start_public({})}, {}, 0, w114},
      // main has no value: the start label's value stays an expression
      {"finish-3.4 a start label that does not fold",
       {{.name = "main"}, start_public({mw_var('I', 1), mw_num(2), mw_op(MW_ADD)})}, {}, 0, w114},
      {"finish-3.5 an external without value ends the run",
       {start_public()},
       {{.name = "ext"}, valued_external(), {.name = "other"}},
       1,
       "qaven E238 (0) m.out: Found unresolved external(s):\n            ext\n            other\n"},
  };
  for (const start_case &c : cases) {
    mw_module m;
    m.name = "m.out";
    m.sections = {{.name = "code", .letters = "RX", .size = 4}};
    m.publics = c.publics;
    m.externals = c.externals;
    run_result r = read_module(mw_write(m), 2);
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_EQ(r.joined(), c.printed) << c.id;
  }
}

// A run's map file while a test runs: -M, the output named in a folder of
// the test's, and the map opened there as the description phase opens it.
// The run's end closes it.
struct watched_map {
  cpptest::scratch folder;
  watched_map() {
    setup::option("-M");
    setup::option(("-o" + folder.dir + "/t.abs").c_str());
    map_open();
  }
  std::string text() const {
    std::fflush(run.map_stream);
    std::ifstream in(run.map_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The map part of a module whose one section "code" (4 bytes) was not
// located, and its two publics of no mode at 0 (the template name left out).
std::string module_map(const std::string &file) {
  return "\n\nLoad module " + file + ":\n"
         "Section        \tVirtual       Size          Physical      \n"
         "code           \t0x00000000    0x00000004    0x00000000    \n"
         " \nSymbols:  Space undefined\n"
         "     Sorted on symbol        Sorted on address\n"
         "     ----------------        -----------------\n"
         " __START - 0x00000000        main - 0x00000000\n"
         "    main - 0x00000000     __START - 0x00000000\n";
}

TEST(SectFinish, MapHeadingOncePerRunAndItsPartsPerModule) {
  direct_reader reader;          // its description begins the run: the map comes after
  file_rec *other = reader.add_file("n.out");
  watched_map map;
  read_sink_install(&out_sink);  // the map's parts as the output writes them
  mw_module m;
  m.name = "m.out";
  m.sections = {{.name = "code", .letters = "RX", .size = 4}};
  m.publics = {{.name = "main", .value = {mw_var('L', 1)}}, {.name = "t{int}", .value = {mw_num(1)}}, start_public()};
  mw_module n = m;
  n.name = "n.out";
  for (int pass : {1, 2}) {
    reader.use(reader.file());
    ASSERT_EQ(reader.parse(mw_write(m), pass), 0);
    reader.use(other);
    ASSERT_EQ(reader.parse(mw_write(n), pass), 0);
  }
  const std::string heading = "\n\nM A P   p e r   L O A D _ M O D\n===============================\n";
  // finish-4.1 the heading once; finish-4.2 per module its part and its lists
  EXPECT_EQ(map.text(), heading + module_map("m.out") + module_map("n.out"));
  read_sink_install(&read_sink_none);
}

// The base of page group g as a label of both modules: the first module's
// end of its external part frees the groups, so the second one takes the
// description's address of the group.
TEST(SectFinish, GroupBaseInALaterModule) {
  load(8);
  direct_reader reader;
  file_rec *other = reader.add_file("n.out");
  const std::string label = std::string(qd_label.label_prefix) + "gb_g";
  mw_module m;
  m.name = "m.out";
  m.sections = {{.name = "code", .letters = "RX", .size = 4}};
  m.externals = {{.name = label}};
  m.publics = {start_public()};
  mw_module n = m;
  n.name = "n.out";
  for (file_rec *f : {reader.file(), other}) {
    reader.use(f);
    ASSERT_EQ(reader.parse(mw_write(f == other ? n : m), 1), 0);
  }
  // What placing a member of the group leaves behind: its page size and page.
  ASSERT_EQ(pagegrp_set_page_size("g", 0x100), 1);
  ASSERT_EQ(pagegrp_fix_page("g", 3), 1);
  reader.use(reader.file());
  ASSERT_EQ(reader.parse(mw_write(m), 2, true), 0);
  EXPECT_EQ(number_of(mufom_var_find('X', 1)), 0x300u) << "finish-5.1 the located page of the group";
  mufom_vars_clear();
  sect_clear_index_map();
  reader.use(other);
  ASSERT_EQ(reader.parse(mw_write(n), 2, true), 0);
  EXPECT_EQ(number_of(mufom_var_find('X', 1)), 0x4000u) << "finish-5.2 the description's address";
  group_table_free();
}

}  // namespace
