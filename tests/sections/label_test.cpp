// Linker-defined labels. Reading a module binds it, and binding makes the
// special sections its labels ask for; a test of the label scan itself, or
// of the attributes a label takes from a section binding has not met, reads
// the module without them and gives the labels afterwards.
//   label-1.*: pass 1: the label names and the special sections they make
//   label-2.*: section lookups by kind and name, and the indexed lookup against the walk
//   label-3.*: pass 2: values of the labels, unresolved reports
//   label-4.*: per-process slots
//   label-5.*: attributes taken from the section, amodes reached through mappings

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "description/qor_model_util.h"
#include "harness/read_buffer.h"
#include "ieee695/i3e_all1.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_exut.h"
#include "modwriter/modwriter.h"
#include "run/file_rec.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/vars.h"
#include "label_lookup_walk.h"
#include "obj_test_util.h"
#include "run_setup.h"
#include "sections/mufom_act.h"
#include "sections/qd_copytab.h"
#include "sections/qd_label.h"
#include "sections/qd_sect.h"
#include "support/alloc.h"

using namespace objtest;
using strings = std::vector<std::string>;

namespace {

mw_module module_of(std::vector<mw_section> sections, const strings &externals) {
  mw_module m;
  m.name = "m.out";
  m.sections = std::move(sections);
  for (const std::string &name : externals) m.externals.push_back({.name = name});
  return m;
}

MUFOM *ext(uint32_t index) { return mufom_var_find('X', index); }

// The externals X1, X2, ... of the module just read, made by the reader's
// own action, but after the module's binding: the records a scan by hand
// then makes are as the scan makes them.
void externals_after_binding(const strings &names) {
  uint32_t index = 1;
  for (const std::string &name : names) mufom_act_external(index++, alloc_text(name.c_str()));
}

std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// "none", the number in hex, or "expr" for anything else.
std::string value_of(const MUFOM *symbol) {
  const EXPR *e = symbol->user;
  if (!e) return "none";
  if (!qor_number_present(&e->num)) return "expr";
  I3E_NUMBER high;
  i3e_num_shr(&high, &e->num, 32);
  return hex(static_cast<uint64_t>(i3e_num_get_ulong(&high)) << 32 | i3e_num_get_ulong(&e->num));
}

I3E_NUMBER number(uint32_t v) {
  I3E_NUMBER n;
  i3e_num_set_ulong(v, &n);
  return n;
}

EXPR *number_expr(uint32_t v) {
  EXPR *e = i3e_expr_new();
  e->num = number(v);
  return e;
}

// The module's record of that name, newest first.
sect *record(file_rec *f, const char *name) {
  for (sect *s = static_cast<loadmod_udata *>(f->loadmod->client)->sections; s; s = s->next)
    if (s->name && std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// L of the section's index as the end of the external part of pass 2 sets it.
void set_l(const sect *s, uint32_t value) {
  MUFOM *l = mufom_var_get('L', static_cast<uint32_t>(s->index), nullptr);
  i3e_expr_free(l->user);
  l->user = number_expr(value);
}

struct scan_result {
  int copy_ref, start_here, per_process;
  uint32_t count;
  sect *table;
};

scan_result scan() {
  scan_result r{};
  sect_make_linker_sections(&r.copy_ref, &r.start_here, &r.count, &r.per_process, &r.table);
  return r;
}

// Printed lines of f(), trailing blanks cut.
template <class F>
strings printed(F f) {
  testing::internal::CaptureStdout();
  f();
  return lines_of(testing::internal::GetCapturedStdout());
}

const std::string indent(12, ' ');  // wrap indent of "qaven"

// A description loaded in a new run that keeps the test's registrations
// (the prefix), with the driver's client data on its clusters, which
// binding fills.
modeltest::load_run load_keeping(const char *text) {
  read_buffer_kept_registrations kept;
  return load_description(text);
}

/* ---- Pass 1 ---- */

struct special_case {
  const char *id;
  strings externals;
  std::vector<mw_section> sections;
  int copy_ref, start_here;
  uint32_t count;
  const char *table;            // name of the table result, or null
  strings made;                 // "name type flags size align" of the records made, newest first
};

std::string describe(const sect *s) {
  char b[96];
  std::snprintf(b, sizeof b, "%s %x %x %u %u", s->name, s->type, s->flags, s->size, s->align);
  return b;
}

TEST(LabelScan, NamesMakeTheirSections) {
  setup::tricore_run tricore;
  // W F with the stack bit: 0x1081; R F with the table bit: 0x8082; F with the
  // user bit: 0x4080. State: the kind, with 0x4000 (size open) but for the
  // table. Alignment log2 of 4 MAUs per address: 2. Sizes 3, 3, 1 and 0.
  const special_case cases[] = {
      {"label-1.1", {"_qd_bs", "_qd_es"}, {}, 0, 0, 0, nullptr, {"stack 1081 4080 3 2"}},
      {"label-1.2", {"_qd_bsi", "_qd_esi", "_qd_bhi"}, {}, 0, 0, 3, nullptr,
       {"heap 2081 4100 3 2", "stack 1081 4080 3 2"}},
      {"label-1.3", {"_qd_cp"}, {}, 1, 0, 0, "table", {"table 8082 400 0 2"}},
      {"label-1.4", {"_qd_pm", "_qd_cp"}, {}, 1, 1, 0, "table", {"table 8082 400 0 2"}},
      {"label-1.5", {"_qd_ub_area", "_qd_ul_area", "_qd_ue_other"}, {}, 0, 0, 0, nullptr,
       {"other 4080 4200 1 2", "area 4080 4200 1 2"}},
      // the second character is '_': not per-process, the 'i' stays part of the name
      {"label-1.6", {"_qd_uq_bi"}, {}, 0, 0, 0, nullptr, {"bi 4080 4200 1 2"}},
      // a reserved area the description does not know makes nothing and does not count
      {"label-1.7", {"_qd_u_zi", "_qd_u_bi"}, {}, 0, 0, 0, nullptr, {}},
      // names too short to have a second or third character
      {"label-1.8", {"_qd_", "_qd_i", "_qd_u", "_qd_ui"}, {}, 0, 0, 0, nullptr, {}},
      {"label-1.9", {"_qd_zpi"}, {{.name = "near", .letters = "RZ", .size = 4}}, 0, 0, 1, nullptr, {}},
      {"label-1.10", {"_qd_zpi"}, {{.name = "far", .letters = "RY2", .size = 4}}, 0, 0, 0, nullptr, {}},
      {"label-1.11", {"_qd_gp", "_qd_gpi", "x_qd_bs", "_qd_b_code", "_qd_cb_code"}, {}, 0, 0, 0, nullptr, {}},
      // "ubi" has no '_' in second or third place: per-process "ub", no kind
      {"label-1.12", {"_qd_ubi"}, {}, 0, 0, 0, nullptr, {}},
  };
  for (const special_case &c : cases) {
    no_description();  // no statement takes a reserved area, nor the module's sections (E208)
    direct_reader reader;
    int result = -1;
    printed([&] { result = reader.parse(mw_write(module_of(c.sections, {})), 1, true); });
    ASSERT_EQ(result, 0) << c.id;
    externals_after_binding(c.externals);
    size_t before = c.sections.size();
    scan_result r = scan();
    EXPECT_EQ(r.copy_ref, c.copy_ref) << c.id;
    EXPECT_EQ(r.start_here, c.start_here) << c.id;
    EXPECT_EQ(r.count, c.count) << c.id;
    EXPECT_EQ(r.table ? std::string(r.table->name) : "-", c.table ? c.table : "-") << c.id;
    strings made;
    size_t n = 0;
    for (sect *s = sect_module_list(); s; s = s->next) n++;
    size_t i = 0;
    for (sect *s = sect_module_list(); s && i + before < n; s = s->next, i++) made.push_back(describe(s));
    EXPECT_EQ(made, c.made) << c.id;
    if (c.start_here) {
      EXPECT_EQ(run.start_point_file, reader.file()) << c.id;
    }
  }
}

TEST(LabelScan, SpecialSectionsTakeFreeIndexesAndTheLabelsAmode) {
  setup::tricore_run tricore;
  direct_reader reader;
  ASSERT_EQ(reader.parse(mw_write(module_of({{.name = "code", .letters = "RX", .size = 4}}, {})), 1, true), 0);
  externals_after_binding({"_qd_bs", "_qd_bh"});
  ext(2)->attr2 = 0x83;  // the heap label asks for amode 3
  scan_result r = scan();
  (void)r;
  sect *stack = record(reader.file(), "stack"), *heap = record(reader.file(), "heap");
  ASSERT_TRUE(stack && heap);
  EXPECT_EQ(stack->index, 2) << "label-1.13 the lowest free index";
  EXPECT_EQ(heap->index, 3);
  EXPECT_EQ(stack->amode, 0);
  EXPECT_EQ(heap->amode, 3) << "label-1.14 the label's amode";
  // a second stack label finds the same section
  EXPECT_EQ(sect_lookup(SECT_STACK, 0, nullptr, 1, reader.file()->loadmod), stack);
}

TEST(LabelScan, SecondStartPointWarns) {
  setup::tricore_run tricore;
  direct_reader reader;
  file_rec *second = reader.add_file("n.out");
  ASSERT_EQ(reader.parse(mw_write(module_of({}, {})), 1, true), 0);
  externals_after_binding({"_qd_pm"});
  EXPECT_EQ(printed([] { scan(); }), strings{});
  mufom_vars_clear();
  sect_clear_index_map();
  reader.use(second);
  ASSERT_EQ(reader.parse(mw_write(module_of({}, {})), 1, true), 0);
  externals_after_binding({"_qd_pm"});
  EXPECT_EQ(printed([] { scan(); }), strings{"qaven W110 (2) n.out: Redefinition of system start point"})
      << "label-1.15";
  EXPECT_EQ(run.start_point_file, second) << "label-1.16 the later module holds the start point";
}

/* ---- Lookups ---- */

TEST(LabelLookup, KindsNamesIndexesAndTheDotRetry) {
  setup::tricore_run tricore;
  direct_reader reader;
  mw_module m = module_of({{.name = ".x", .letters = "R", .size = 1},
                           {.name = "_y", .letters = "R", .size = 1},
                           {.name = ".y", .letters = "R", .size = 1},
                           {.name = "dup", .letters = "R", .size = 1},
                           {.name = "dup", .letters = "W", .size = 1}},
                          {});
  ASSERT_EQ(reader.parse(mw_write(m), 1, true), 0);
  qor_loadmod *l = reader.file()->loadmod;
  sect *x = record(reader.file(), ".x"), *y_ = record(reader.file(), "_y");
  sect *dup_new = record(reader.file(), "dup");
  sect *dup_old = dup_new->next;
  ASSERT_EQ(std::string(dup_old->name), "dup");
  EXPECT_EQ(sect_lookup(-1, 0, "_x", 0, l), x) << "label-2.1 _x finds .x";
  EXPECT_EQ(sect_lookup(-1, 0, "_y", 0, l), y_) << "label-2.2 _y itself first";
  EXPECT_EQ(sect_lookup(-1, 0, "_x", 1, l), nullptr) << "label-2.3 no retry when unindexed ones count";
  EXPECT_EQ(sect_lookup(-1, 0, "dup", 0, l), dup_new) << "label-2.4 newest first";
  dup_new->flags |= SECT_IS_ROM_COPY;
  EXPECT_EQ(sect_lookup(-1, SECT_IS_ROM_COPY, "dup", 0, l), dup_old) << "label-2.5 excluded bits";
  dup_old->index = 0;
  EXPECT_EQ(sect_lookup(-1, SECT_IS_ROM_COPY, "dup", 0, l), nullptr) << "label-2.6 an index is needed";
  EXPECT_EQ(sect_lookup(-1, SECT_IS_ROM_COPY, "dup", 1, l), dup_old);
  dup_old->index = -1;
  EXPECT_EQ(sect_lookup(-1, SECT_IS_ROM_COPY, "dup", 0, l), nullptr);
  EXPECT_EQ(sect_lookup(SECT_STACK, 0, "dup", 1, l), nullptr) << "label-2.7 kinds";
  EXPECT_EQ(sect_lookup(SECT_PER_PROCESS, 0, nullptr, 0, l), dup_new) << "label-2.8 any name: the head";
  // records made after the first lookup are found: the index catches up
  mufom_var_get('X', 1, nullptr)->name = strdup("_qd_bs");
  scan();
  EXPECT_EQ(sect_lookup(SECT_STACK, 0, "stack", 1, l), record(reader.file(), "stack")) << "label-2.9";
}

// The indexed lookup gives the walk's answer on generated lists and
// requests, a module of a further input file each round.
TEST(LabelLookup, IndexAgreesWithTheWalk) {
  setup::tricore_run tricore;
  std::mt19937 rng(14);
  const char *names[] = {"a", "_a", ".a", "b", "_b", ".b", "stack", "table"};
  const uint32_t kinds[] = {SECT_STACK, SECT_HEAP, SECT_USER, SECT_TABLE, SECT_IS_ROM_COPY, SECT_ABSOLUTE};
  direct_reader reader;
  for (int round = 0; round < 60; round++) {
    file_rec *f = round ? reader.add_file("m.out") : reader.file();
    reader.use(f);
    std::vector<mw_section> sections;
    int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; i++) sections.push_back({.name = names[rng() % 8], .letters = "R", .size = 1});
    ASSERT_EQ(reader.parse(mw_write(module_of(sections, {})), 1), 0);
    qor_loadmod *l = f->loadmod;
    for (sect *s = sect_module_list(); s; s = s->next) {
      s->flags = kinds[rng() % 6] | (rng() % 2 ? kinds[rng() % 6] : 0);
      if (rng() % 5 == 0) s->index = static_cast<int16_t>(rng() % 2 ? 0 : -1);
    }
    for (int q = 0; q < 200; q++) {
      int32_t k = rng() % 4 == 0 ? -1 : static_cast<int32_t>(kinds[rng() % 6]);
      uint32_t excluded = rng() % 2 ? kinds[rng() % 6] : 0;
      const char *name = rng() % 9 == 0 ? nullptr : names[rng() % 8];
      int unindexed = static_cast<int>(rng() % 2);
      ASSERT_EQ(sect_lookup(k, excluded, name, unindexed, l), labelwalk::lookup_walk(k, excluded, name, unindexed, l))
          << "label-2.10 round " << round << " query " << q;
      if (q == 100) {  // a record made in front of the list between two lookups
        sect_create(names[rng() % 8], 0, "W");
        sect_module_list()->flags = kinds[rng() % 6];
      }
    }
  }
}

/* ---- Pass 2 ---- */

// The reader after pass 1 of a module with sections and labels, the special
// sections made and every record bound, and the addresses and L values that
// locating and the section values of pass 2 give.
struct located_module {
  direct_reader reader;
  explicit located_module(const mw_module &m, uint32_t processes = 1) : reader("m.out", processes) {
    EXPECT_EQ(reader.parse(mw_write(m), 1, true), 0);
  }
  sect *at(const char *name, uint32_t address, uint32_t size) {
    sect *s = record(reader.file(), name);
    EXPECT_NE(s, nullptr) << name;
    s->addr[0] = number(address);
    s->size = size;
    set_l(s, address);
    return s;
  }
};

struct value_case {
  const char *id;
  const char *label;
  const char *want;    // value after pass 2
};

TEST(LabelValues, FromSectionsStackAndHeap) {
  setup::tricore_run tricore;
  strings labels = {"_qd_bs", "_qd_es", "_qd_bh", "_qd_eh", "_qd_b__x", "_qd_e__x", "_qd_b_code",
                    "_qd_e_code", "_qd_cb_data", "_qd_ce_data", "_qd_ub_area", "_qd_ue_area", "_qd_ul_area",
                    "_qd_gb_g", "_qd_zp", "_qd_zpi", "_qd_gp", "_qd_cp", "_qd_pm"};
  mw_module m = module_of({{.name = "code", .letters = "RX", .size = 1},
                           {.name = ".x", .letters = "R", .size = 1},
                           {.name = "data", .letters = "WI", .size = 1},
                           {.name = "data_copy", .letters = "R", .size = 1}},
                          labels);
  located_module lm(m);
  lm.at("stack", 0x1000, 0x100);
  lm.at("heap", 0x2000, 0x20);
  lm.at("code", 0x100, 0x40);
  lm.at(".x", 0x400, 0x8);
  sect *data = lm.at("data", 0xD000, 0x10);
  data->rom_copy = lm.at("data_copy", 0x9000, 0x10);
  lm.at("area", 0x3000, 4);
  EXPR *table = number_expr(0x5000);
  I3E_NUMBER entries = number(0x5010);
  strings out = printed([&] { lclabel_define_all(table, &entries, nullptr); });
  EXPECT_EQ(out, strings{}) << "label-3.0 nothing unresolved";
  const value_case cases[] = {
      {"label-3.1", "_qd_bs", "0x1000"},     {"label-3.2", "_qd_es", "0x1100"},
      {"label-3.3", "_qd_bh", "0x2000"},     {"label-3.4", "_qd_eh", "0x2020"},
      {"label-3.5 b__x finds .x", "_qd_b__x", "0x400"}, {"label-3.6", "_qd_e__x", "0x408"},
      {"label-3.7", "_qd_b_code", "0x100"},  {"label-3.8", "_qd_e_code", "0x140"},
      {"label-3.9", "_qd_cb_data", "0x9000"}, {"label-3.10", "_qd_ce_data", "0x9010"},
      {"label-3.11", "_qd_ub_area", "0x3000"}, {"label-3.12", "_qd_ue_area", "0x3004"},
      {"label-3.13", "_qd_ul_area", "0x4"},
      {"label-3.14 no group anywhere", "_qd_gb_g", "0x0"},
      {"label-3.15", "_qd_zp", "none"},      {"label-3.16", "_qd_zpi", "none"},
      {"label-3.17", "_qd_gp", "none"},      {"label-3.18", "_qd_cp", "0x5010"},
      {"label-3.19", "_qd_pm", "none"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    MUFOM *symbol = ext(static_cast<uint32_t>(i + 1));
    ASSERT_EQ(std::string(symbol->name), cases[i].label);
    EXPECT_EQ(value_of(symbol), cases[i].want) << cases[i].id;
    EXPECT_TRUE(symbol->attr_flags & 0x20) << cases[i].id << " marked as a linker label";
  }
  i3e_expr_free(table);
}

TEST(LabelValues, NegativeStackBeginsAtItsTop) {
  setup::tricore_run tricore;
  located_module lm(module_of({}, {"_qd_bs", "_qd_es"}));
  lm.at("stack", 0x1000, 0xFFFFFF00);  // -0x100
  lclabel_define_all(nullptr, nullptr, nullptr);
  EXPECT_EQ(value_of(ext(1)), "0x1100") << "label-3.20 bs is the higher address";
  EXPECT_EQ(value_of(ext(2)), "0x1000") << "label-3.21 es the lower";
}

TEST(LabelValues, UnresolvedLabelsAndExternals) {
  setup::tricore_run tricore;
  // labels pass 1 did not scan: the stack and the user area do not exist
  direct_reader reader;
  ASSERT_EQ(reader.parse(mw_write(module_of({{.name = "plain", .letters = "R", .size = 1}}, {})), 1, true), 0);
  externals_after_binding({"_qd_bs", "_qd_cb_plain", "_qd_b_none", "_qd_ub_none", "_qd_u_none", "_qd_gpi", "_qd_what",
                           "ext", "_qd_zp"});
  ext(2)->user = number_expr(7);  // a value the label had is dropped when it is reported
  ext(8)->attr_flags |= MUFOM_WEAK;
  strings out = printed([] { lclabel_define_all(nullptr, nullptr, nullptr); });
  EXPECT_EQ(out, (strings{"qaven E238 (0) m.out: Found unresolved external(s):", indent + "_qd_bs",
                          indent + "_qd_cb_plain", indent + "_qd_b_none", indent + "_qd_ub_none",
                          indent + "_qd_u_none", indent + "_qd_gpi", indent + "_qd_what", indent + "ext"}))
      << "label-3.22 one heading, then the names";
  EXPECT_EQ(value_of(ext(2)), "none") << "label-3.23";
  EXPECT_FALSE(ext(8)->attr_flags & MUFOM_WEAK) << "label-3.24 an external loses its weak flag";
  EXPECT_FALSE(ext(8)->attr_flags & 0x20);
  EXPECT_EQ(run_exit.error_count, 1) << "label-3.25 the heading is the error";
}

/* ---- Per-process slots ---- */

// The built table's buffer: the first `room` bytes of a block of `bytes`
// bytes of 0xEE, whose rest shows that nothing is written beyond the room.
uint8_t *table_buffer(size_t bytes, size_t room) {
  auto *block = static_cast<uint8_t *>(std::malloc(bytes));
  std::memset(block, 0xEE, bytes);
  copytab_set_buffer(block, room);
  return block;
}

TEST(LabelSlots, TwoProcessesWriteTheirSlots) {
  setup::tricore_run tricore;
  located_module lm(module_of({}, {"_qd_bsi", "_qd_esi", "_qd_bh"}), 2);
  sect *stack = lm.at("stack", 0x1000, 0x100);
  stack->addr[1] = number(0x1800);
  lm.at("heap", 0x2000, 0x10);
  const uint8_t *area = table_buffer(20, 16);
  EXPR *table = number_expr(0x5000);
  lclabel_define_all(table, nullptr, nullptr);
  const uint8_t want[20] = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x18, 0x00,   // bs of processes 0 and 1
                            0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x19, 0x00,   // es
                            0xEE, 0xEE, 0xEE, 0xEE};                         // beyond the area
  EXPECT_EQ(std::vector<uint8_t>(area, area + 20), std::vector<uint8_t>(want, want + 20)) << "label-4.1";
  EXPECT_EQ(value_of(ext(1)), "0x5000") << "label-4.2 the first slot";
  EXPECT_EQ(value_of(ext(2)), "0x5008") << "label-4.3 the next free place";
  EXPECT_EQ(value_of(ext(3)), "0x2000") << "label-4.4 not per-process";
  i3e_expr_free(table);
}

TEST(LabelSlots, NoWriteBeyondTheArea) {
  setup::tricore_run tricore;
  located_module lm(module_of({}, {"_qd_bsi", "_qd_esi"}), 2);
  lm.at("stack", 0x1000, 0x100);
  const uint8_t *area = table_buffer(12, 4);  // room for one slot only
  EXPR *table = number_expr(0x5000);
  lclabel_define_all(table, nullptr, nullptr);
  const uint8_t want[12] = {0, 0, 0x10, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<uint8_t>(area, area + 12), std::vector<uint8_t>(want, want + 12)) << "label-4.5";
  EXPECT_EQ(value_of(ext(2)), "0x5008") << "label-4.6 the value names its slot all the same";
  i3e_expr_free(table);
}

/* ---- Attributes ---- */

TEST(LabelAttributes, FromTheSection) {
  setup::tricore_run tricore;
  located_module lm(module_of({{.name = "code", .letters = "RY3", .size = 1}}, {}));
  externals_after_binding({"_qd_b_code", "_qd_e_code", "_qd_bs"});
  scan();  // the stack, which binding has not met
  lm.at("code", 0x100, 4);
  lm.at("stack", 0x1000, 4);
  ext(2)->attr2 = 0x105;  // amode 5, 16-bit MAUs, not reached from amode 3
  lclabel_define_all(nullptr, nullptr, nullptr);
  EXPECT_EQ(ext(1)->attr2, 0x83u) << "label-5.1 amode 0 takes the section's amode and MAU";
  EXPECT_EQ(ext(2)->attr2, 0x105u) << "label-5.2 an amode the section does not reach stays";
  EXPECT_EQ(ext(3)->attr2, 0x80u) << "label-5.3 the stack of amode 0";
}

const char *const reach_dsc = R"(
cpu {
  amode far { attr Y1; map src=0 size=0x10000 dst=0 space=s; }
  amode near { attr Y2; map src=0 size=0x1000 dst=0 amode=far; }
  amode tiny { attr Y3; map src=0 size=0x100 dst=0 amode=near; }
  amode other { attr Y4; map src=0 size=0x100 dst=0 space=s; }
  space s { map src=0 size=0x10000 dst=0 bus=m; }
}
memory { chips r size=0x10000 attr=w; bus m { mem addr=0 chips=r; } }
software { layout { space s { block r { cluster c {
  amode far { section selection = w; reserved length=0x10 addr=0x40 label=areafix; reserved length=0x20 label=areafree; }
} } } } }
)";

TEST(LabelAttributes, AmodesReachedThroughMappings) {
  setup::tricore_run tricore;
  modeltest::load_run loaded = load_keeping(reach_dsc);
  ASSERT_EQ(loaded.msgs, strings{});
  located_module lm(module_of({{.name = "t", .letters = "RY3", .size = 1}, {.name = "o", .letters = "RY4", .size = 1}}, {}));
  externals_after_binding({"_qd_b_t", "_qd_e_t", "_qd_b_o", "_qd_bs"});
  scan();  // the stack, which binding has not met
  lm.at("t", 0x10, 1);
  lm.at("o", 0x20, 1);
  lm.at("stack", 0x30, 1);
  ext(1)->attr2 = 0x1;   // tiny -> near -> far: reached
  ext(2)->attr2 = 0x2;   // near: reached
  ext(3)->attr2 = 0x1;   // other leads to a space: not reached
  ext(4)->attr2 = 0x0;   // no amode 0 in the description: the section's
  lclabel_define_all(nullptr, nullptr, nullptr);
  EXPECT_EQ(ext(1)->attr2, 0x83u) << "label-5.4";
  EXPECT_EQ(ext(2)->attr2, 0x83u) << "label-5.5";
  EXPECT_EQ(ext(3)->attr2, 0x81u) << "label-5.6 keeps its amode, takes the MAU";
  EXPECT_EQ(ext(4)->attr2, 0x80u) << "label-5.7";
}

TEST(LabelValues, ReservedAreasOfTheDescription) {
  setup::tricore_run tricore;
  modeltest::load_run loaded = load_keeping(reach_dsc);
  ASSERT_EQ(loaded.msgs, strings{});
  located_module lm(module_of({}, {"_qd_u_areafix", "_qd_u_areafree", "_qd_u_none"}));
  EXPECT_EQ(record(lm.reader.file(), "areafix"), nullptr) << "label-3.26 an area at an address needs no section";
  sect *loose = lm.at("areafree", 0x200, 0x20);
  EXPECT_NE(loose->descr, nullptr) << "label-3.27 bound to its statement";
  // a name the description does not declare binds as any section would (the
  // cluster has room once the attribute word is relaxed)
  sect *other = lm.at("none", 0x300, 1);
  EXPECT_NE(other->descr, nullptr) << "label-3.28";
  strings out = printed([] { lclabel_define_all(nullptr, nullptr, nullptr); });
  EXPECT_EQ(value_of(ext(1)), "0x40") << "label-3.29 the description's address";
  EXPECT_EQ(value_of(ext(2)), "0x200") << "label-3.30 the user section's L value";
  EXPECT_EQ(value_of(ext(3)), "0x300") << "label-3.31";
  EXPECT_EQ(out, strings{});
}

}  // namespace
