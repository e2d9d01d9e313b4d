// The record sequence of a module: which modules the reader accepts, and the
// message and status of those it does not.
//   grammar-1.*: the parts and where each may stand
//   grammar-2.*: expressions: the paired operators, depth, the parser's stack
//   grammar-3.*: names, indexes, counts and unit sizes out of bounds
//   grammar-4.*: misplaced and wrong records

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modwriter/modwriter.h"
#include "obj_test_util.h"

using namespace objtest;

namespace {

// One section with four bytes, an external and a public, and the start
// label; everything a later case changes is built from it.
mw_module sample() {
  mw_module m;
  m.name = "m.out";
  m.sections = {{.name = "code", .letters = "RX", .align = 2, .bytes = {1, 2, 3, 4}}};
  m.externals = {valued_external()};
  m.publics = {{.name = "main", .value = {mw_var('L', 1), mw_num(2), mw_op(MW_ADD)}}, start_public()};
  return m;
}

std::vector<mw_rec> sample_records() { return mw_records(sample()); }

bytes_t write(const std::vector<mw_rec> &records) { return mw_write_records(records).bytes; }

// The records with r placed before the nth record of code.
std::vector<mw_rec> with_before(int code, size_t nth, mw_rec r) {
  std::vector<mw_rec> recs = sample_records();
  recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, code, nth)), std::move(r));
  return recs;
}

mw_rec as_g(mw_expr value) {
  mw_rec r = mw_record(MW_AS, {mw_letter('G')});
  r.fields.insert(r.fields.end(), value.begin(), value.end());
  return r;
}

struct grammar_case {
  const char *id;
  std::function<bytes_t()> module;
  int passes;
  int status;
  std::string last;  // the last line printed; empty: nothing printed
};

void check(const grammar_case &c) {
  run_result r = read_module(c.module(), c.passes);
  EXPECT_EQ(r.status, c.status) << c.id << "\n" << r.joined();
  if (c.last.empty())
    EXPECT_TRUE(r.lines.empty()) << c.id << "\n" << r.joined();
  else
    EXPECT_EQ(r.lines.empty() ? "" : r.lines.back(), c.last) << c.id;
}

const std::string illegal = fatal_line("F413", "Illegal object");

TEST(Grammar, TheParts) {
  const grammar_case cases[] = {
      {"grammar-1.1", [] { return mw_write(sample()); }, 2, 0, ""},
      {"grammar-1.2", [] {  // no section part: the externals follow the environment
         mw_module m = sample();
         m.sections.clear();
         m.publics[0].value = {mw_num(0x40)};
         return mw_write(m);
       }, 2, 0, ""},
      {"grammar-1.3", [] {  // no section, external or debug part: no start label either
         mw_module m;
         m.name = "m.out";
         return mw_write(m);
       }, 2, 0, "qaven W114 (1) m.out: Cannot find start label __START"},
      {"grammar-1.4", [] {  // AS on G is no data record
         mw_module m = sample();
         m.data = {as_g({mw_num(0)})};
         return mw_write(m);
       }, 2, 2, illegal},
      {"grammar-1.5", [] {  // nor is AS on W
         mw_module m = sample();
         m.data = {mw_as('W', 0, {mw_num(0)})};
         return mw_write(m);
       }, 2, 2, illegal},
      {"grammar-1.6", [] {  // pass 1 never reads the data part
         mw_module m = sample();
         m.data = {mw_as('W', 0, {mw_num(0)})};
         return mw_write(m);
       }, 1, 0, ""},
      {"grammar-1.7", [] {  // NN and AS on W after the section part: an overlay group
         std::vector<mw_rec> recs = with_before(MW_NX, 0, mw_nn(1, "ov"));
         recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_NX)), mw_as('W', 1, {mw_num(0)}));
         return write(recs);
       }, 1, 2, fatal_line("F417", "Overlaying not yet done")},
      {"grammar-1.8", [] {  // NN and AS on I there: no overlay group, and no external part either
         std::vector<mw_rec> recs = with_before(MW_NX, 0, mw_nn(1, "ov"));
         recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_NX)), mw_as('I', 1, {mw_num(0)}));
         return write(recs);
       }, 1, 2, illegal},
      {"grammar-1.9", [] {  // the trailer goes on after ME
         std::vector<mw_rec> recs = sample_records();
         recs.push_back(mw_record(MW_ME, {}));
         recs.push_back(mw_record(MW_EE, {mw_num(5)}));
         recs.push_back(mw_record(MW_EF, {}));
         recs.push_back(as_g({mw_num(0)}));
         return write(recs);
       }, 2, 0, ""},
      {"grammar-1.10", [] {  // the trailer may begin with EE or EF
         std::vector<mw_rec> recs = sample_records();
         recs[mw_find(recs, MW_ME)] = mw_record(MW_EE, {mw_num(1)});
         return write(recs);
       }, 2, 0, ""},
      {"grammar-1.11", [] {  // a module without its trailer
         std::vector<mw_rec> recs = sample_records();
         recs.erase(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_ME)));
         return write(recs);
       }, 2, 2, illegal},
      {"grammar-1.12", [] {  // a module that begins at its data part: pass 1 gives no processor
         return write({mw_sb(1), mw_ld({1, 2}), mw_record(MW_ME, {})});
       }, 2, 2, illegal},
      {"grammar-1.13", [] {  // pass 1 ends after the global types; what follows is not read
         mw_module m = sample();
         m.debug = {mw_bb2("g"), mw_bb1("t")};
         std::vector<mw_rec> recs = mw_records(m);
         recs.insert(recs.begin() + static_cast<std::ptrdiff_t>(mw_find(recs, MW_BE, 1)), mw_record(0xF3, {}));
         return write(recs);
       }, 1, 0, ""},
      {"grammar-1.14", [] {  // the processor name omitted: it does not begin with TRI
         std::vector<mw_rec> recs = sample_records();
         recs[mw_find(recs, MW_MB)].fields[0] = mw_omitted();
         return write(recs);
       }, 1, 2, fatal_line("F415", "Only TRI .out files can be located")},
  };
  for (const grammar_case &c : cases) check(c);
}

// The public's value replaced by an expression.
bytes_t with_value(mw_expr value) {
  mw_module m = sample();
  m.publics[0].value = std::move(value);
  return mw_write(m);
}

mw_expr monadic_chain(int nodes) {
  mw_expr e = {mw_num(1)};
  for (int i = 1; i < nodes; i++) e.push_back(mw_op(0xA3));
  return e;
}

TEST(Grammar, Expressions) {
  const grammar_case cases[] = {
      {"grammar-2.1", [] { return with_value({mw_var('X', 1), mw_op(0x93), mw_op(MW_ADD)}); }, 2, 0, ""},
      {"grammar-2.2", [] { return with_value({mw_op(0x93), mw_num(1), mw_op(MW_ADD)}); }, 1, 2, illegal},
      {"grammar-2.3", [] { return with_value({mw_var('X', 1), mw_var('L', 1), mw_op(0x94), mw_op(MW_SUB)}); }, 2, 0, ""},
      {"grammar-2.4", [] { return with_value({mw_var('L', 1), mw_op(0x94)}); }, 1, 2, illegal},
      {"grammar-2.5", [] { return with_value({mw_num(1), mw_op(0xB6), mw_num(2), mw_op(0xB7), mw_num(3), mw_op(0xB8)}); }, 2, 0, ""},
      {"grammar-2.6", [] { return with_value({mw_num(1), mw_num(2), mw_num(3), mw_op(0xB3)}); }, 2, 0, ""},
      {"grammar-2.7", [] { return with_value({mw_num(1), mw_num(2), mw_num(3), mw_num(4), mw_op(0x92)}); }, 2, 0, ""},
      {"grammar-2.8", [] { return with_value({mw_num(1), mw_num(2), mw_op(0xB3)}); }, 1, 2, illegal},
      {"grammar-2.9", [] { return with_value(monadic_chain(500)); }, 2, 0, ""},
      {"grammar-2.10", [] { return with_value(monadic_chain(501)); }, 1, 2, illegal},
      {"grammar-2.11", [] { return with_value(mw_deep_expr(450)); }, 2, 0, ""},
      // 499 operands at once and the symbols below them pass the stack's 500 entries.
      {"grammar-2.12", [] { return with_value(mw_deep_expr(499)); }, 1, 2, illegal},
      {"grammar-2.13", [] { return with_value({mw_num(1), mw_op(0xA0), mw_op(0xA1), mw_op(0xB3)}); }, 2, 0, ""},
      // Numbers as the operand left of the paired operators, short and of four bytes.
      {"grammar-2.14", [] { return with_value({mw_num(5), mw_op(0x93), mw_op(MW_ADD)}); }, 2, 0, ""},
      {"grammar-2.15", [] { return with_value({mw_num(0x12345678), mw_num(7), mw_op(0x94), mw_op(MW_SUB)}); }, 2, 0, ""},
  };
  for (const grammar_case &c : cases) check(c);
}

// The sample with its section at index 1 and further ones at the given
// indexes and names, in that order.
bytes_t with_sections(std::vector<std::pair<u32, const char *>> more) {
  mw_module m = sample();
  m.sections[0].index = 1;
  for (auto [index, name] : more) m.sections.push_back({.name = name, .letters = "RX", .index = index, .bytes = {5}});
  return mw_write(m);
}

// The second pass finds each section record of the first again, by index
// and name, whatever order the indexes come in.
TEST(Grammar, SectionsAreFoundAgainInAnyOrder) {
  const grammar_case cases[] = {
      {"grammar-5.1", [] { return with_sections({{2, "b"}, {3, "c"}, {7, "d"}}); }, 2, 0, ""},
      {"grammar-5.2", [] { return with_sections({{9, "b"}, {4, "c"}, {2, "d"}}); }, 2, 0, ""},
      {"grammar-5.3", [] { return with_sections({{2, "b"}, {9, "c"}, {5, "d"}, {6, "e"}}); }, 2, 0, ""},
  };
  for (const grammar_case &c : cases) check(c);
}

std::string offset_line(const char *code, const char *text, size_t offset) {
  char hex[32];
  snprintf(hex, sizeof hex, "0x%zx", offset);
  return fatal_line(code, std::string(text) + hex);
}

const char *const illegal_at = "Illegal object, offset ";

// The records with the nth record of code changed; the offset of the record
// after it in the bytes comes back in *next.
bytes_t changed(int code, size_t nth, const std::function<void(mw_rec &)> &edit, size_t *at = nullptr,
                const std::function<void(mw_module &)> &module_edit = nullptr) {
  mw_module m = sample();
  if (module_edit) module_edit(m);
  std::vector<mw_rec> recs = mw_records(m);
  size_t i = mw_find(recs, code, nth);
  edit(recs[i]);
  mw_image img = mw_write_records(recs);
  if (at) *at = img.offsets[i];
  return img.bytes;
}

TEST(Grammar, BoundsOfNamesIndexesAndUnits) {
  size_t at = 0;
  // A name running past the end: the file's size.
  check({"grammar-3.1", [] { return write({mw_record(MW_MB, {mw_name_declared("TRI", 20)})}); }, 1, 2,
         offset_line("F412", illegal_at, 5)});
  // A name length above 0xFFFF: just after the length.
  check({"grammar-3.2", [] { return write({mw_record(MW_MB, {mw_num(0x10000), mw_raw({'T'})})}); }, 1, 2,
         offset_line("F412", illegal_at, 5)});
  // Names between 32768 and 65535 characters are read whole.
  check({"grammar-3.3", [] {
           mw_module m = sample();
           m.comments = {{5, std::string(40000, 'x')}, {6, std::string(65535, 'y')}};
           return mw_write(m);
         }, 2, 0, ""});
  // Variable index 0x7FFFF, and one above it: just after the index.
  check({"grammar-3.4", [] {
           mw_module m = sample();
           m.publics[0].index = 0x7FFFF;
           return mw_write(m);
         }, 2, 0, ""});
  // The index is taken when the record ends: after the index (5 bytes) and the name "main".
  bytes_t big = changed(MW_NI, 0, [](mw_rec &r) { r.fields[0] = mw_num(0x80000); }, &at);
  check({"grammar-3.5", [&] { return big; }, 1, 2, offset_line("F412", illegal_at, at + 5 + 1 + 4)});
  // Section index 0x7FFF, and 0x8000.
  check({"grammar-3.6", [] {
           mw_module m = sample();
           m.sections[0].index = 0x7FFF;
           m.publics[0].value = {mw_var('L', 0x7FFF)};
           return mw_write(m);
         }, 2, 0, ""});
  check({"grammar-3.7", [] { return changed(MW_ST, 0, [](mw_rec &r) { r.fields[0] = mw_num(0x8000); }); }, 1, 2,
         fatal_line("F405", "Illegal section index")});
  // Data before the first SB, SB 0 and SB 0x8000.
  check({"grammar-3.8", [] {
           mw_module m = sample();
           m.sections[0].bytes.clear();
           m.sections[0].size = 4;
           m.data = {mw_ld({1, 2})};
           return mw_write(m);
         }, 2, 2, fatal_line("F405", "Illegal section index")});
  for (u64 index : {u64{0}, u64{0x8000}})
    check({"grammar-3.9", [&] { return changed(MW_SB, 0, [&](mw_rec &r) { r.fields[0] = mw_num(index); }); }, 2, 2,
           fatal_line("F405", "Illegal section index")});
  // Bits per MAU a power of two up to 64, MAUs per address 1 to 8.
  struct unit_case {
    u64 bits, maus;
    bool ok;
  };
  const unit_case units[] = {{1, 1, true}, {64, 8, true}, {16, 2, true}, {3, 4, false}, {128, 4, false},
                             {0, 4, false}, {8, 0, false}, {8, 9, false}};
  for (const unit_case &u : units) {
    bytes_t b = changed(MW_AD, 0, [&](mw_rec &r) { r.fields[0] = mw_num(u.bits); r.fields[1] = mw_num(u.maus); }, &at);
    size_t after = at + 1 + (u.bits < 128 ? 1 : 2) + 1 + 1;  // EC, the two numbers, the letter
    check({"grammar-3.10", [&] { return b; }, 1, u.ok ? 0 : 2, u.ok ? "" : offset_line("F412", illegal_at, after)});
  }
  bytes_t fb = changed(MW_FB, 0, [](mw_rec &r) { r.fields[1] = mw_num(12); }, &at,
                       [](mw_module &m) { m.sections[0].mau_bits = 16; });
  check({"grammar-3.11", [&] { return fb; }, 1, 2, offset_line("F412", illegal_at, at + 3)});
  // An LR value 1024 bytes wide, and 1025.
  for (u64 width : {u64{1024}, u64{1025}}) {
    mw_module m = sample();
    m.sections[0].size = 4 + width;  // room for the value after the section's four bytes
    m.data = {mw_lr({mw_lr_value({mw_num(5)}, width)})};
    std::vector<mw_rec> recs = mw_records(m);
    mw_image img = mw_write_records(recs);
    size_t end = img.offsets[mw_find(recs, MW_ME)];
    check({"grammar-3.12", [&] { return img.bytes; }, 2, width == 1024 ? 0 : 2,
           width == 1024 ? "" : offset_line("F412", illegal_at, end)});
  }
  // An LD count above 0xFFFF: just after the count.
  bytes_t ld = changed(MW_LD, 0, [](mw_rec &r) { r.fields[0] = mw_num(0x10000); }, &at);
  check({"grammar-3.13", [&] { return ld; }, 2, 2, offset_line("F412", illegal_at, at + 5)});
  // Long LD records, letters and comments have no fixed buffer.
  check({"grammar-3.14", [] {
           mw_module m = sample();
           m.sections[0].letters = std::string(300, 'R');
           m.sections[0].bytes.clear();
           m.sections[0].size = 3000;
           m.data = {mw_sb(1), mw_ld(std::vector<u8>(3000, 7))};
           m.comments = {{37, std::string(3000, 'a') + " 2.5"}};
           return mw_write(m);
         }, 2, 0, ""});
}

TEST(Grammar, MisplacedAndWrongRecords) {
  size_t at = 0;
  bytes_t unknown = changed(MW_NX, 0, [](mw_rec &r) { r.code = 0xFC; }, &at);
  check({"grammar-4.1", [&] { return unknown; }, 1, 2,
         offset_line("F402", "Illegal object: Unknown command at offset ", at + 1)});
  check({"grammar-4.2", [] {
           std::vector<mw_rec> recs = sample_records();
           mw_move(recs, mw_find(recs, MW_ST), mw_find(recs, MW_NI));
           return write(recs);
         }, 1, 2, illegal});
  check({"grammar-4.3", [] {
           std::vector<mw_rec> recs = sample_records();
           mw_move(recs, mw_find(recs, MW_AD), 0);
           return write(recs);
         }, 1, 2, illegal});
  check({"grammar-4.4", [] {
           mw_module m = sample();
           m.processor = "PPC";
           return mw_write(m);
         }, 1, 2, fatal_line("F415", "Only TRI .out files can be located")});
  {  // an unknown hex value in an expression: just after it
    std::vector<mw_rec> recs = sample_records();
    size_t as_i = mw_find(recs, MW_NI) + 1;
    recs[as_i] = mw_as('I', 1, {mw_raw({0xDB})});
    mw_image img = mw_write_records(recs);
    check({"grammar-4.5", [&] { return img.bytes; }, 1, 2,
           offset_line("F406", "Illegal object: Unknown hex value at offset ", img.offsets[as_i] + 4)});
  }
  check({"grammar-4.6", [] {
           mw_module m = sample();
           m.date = std::vector<u64>{1, 2, 3, 4, 5, 6, 7};
           return mw_write(m);
         }, 1, 2, illegal});
  check({"grammar-4.7", [] {
           mw_module m = sample();
           m.date = std::vector<u64>{1, 2, 3, 4, 5, 6};
           return mw_write(m);
         }, 2, 0, ""});
  check({"grammar-4.8", [] { return changed(MW_SA, 0, [](mw_rec &r) { r.fields.resize(1); }); }, 1, 2, illegal});
}

}  // namespace
