// The names that the type records of the IEEE 695 and QUOB 695 debug parts
// give their types, through whole runs of the binary: a type body refers to
// its name by the object library's N index, which is not the index the
// module gave that name and may be the index of one of the module's own
// variables. The records are worked out by hand.
//   type-names-1.*: the fixture debug.out (one module, its typedef "myint")
//                   in -f1, -f0 and -f4: the records name "myint", and the
//                   three outputs name the same types
//   type-names-2.*: two modules whose type names and variables share
//                   indexes in the library's numbering; a function block
//                   whose list holds two markers of its function type
//   type-names-3.*: a module with global types: the function types of the
//                   global and of the unit's types name their functions in
//                   both variants of the IEEE 695 debug part
//   type-names-4.*: the run of type-names-2 in ELF/DWARF: the function whose
//                   list holds two markers gets the range its IEEE 695 block
//                   gives, the unit too, and addr2line finds it
#include <gtest/gtest.h>

#include <set>

#include "e2e/e2e_run.h"
#include "fixtures/boards.h"
#include "output/abs_run.h"
#include "output/dwarf_read.h"
#include "output/elf_read.h"
#include "output/ieee_decode.h"
#include "output/outside_reader.h"

using e2e::strings;

namespace {

// Bytes from hex digits, blanks between them.
std::string h(const std::string &digits) {
  std::string out;
  for (size_t i = 0; i + 1 < digits.size(); i++) {
    if (digits[i] == ' ') continue;
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    i++;
  }
  return out;
}

// A name as the records hold it: its length, then the characters.
std::string name(const std::string &text) { return std::string(1, static_cast<char>(text.size())) + text; }

std::vector<uint8_t> bytes_of_file(const std::string &path) { return i695::bytes_of(e2e::read_file(path)); }

std::string hex_of(const std::string &b) {
  std::vector<uint8_t> v(b.begin(), b.end());
  return absrun::hex(v, 0, v.size());
}

// The bytes of the first debug block of that type and name.
std::string block_bytes(const std::vector<uint8_t> &file, const i695::module &m, int type, const std::string &n) {
  for (const i695::block &b : m.blocks)
    if (b.type == type && b.name == n) return absrun::hex(file, b.start, b.end);
  return "<no BB" + std::to_string(type) + " " + n + ">";
}

// The name each TY record gives its type: that of the last NN record of
// its N index before it. A TY whose N index has no NN before it yields
// "<no NN for N...>".
std::vector<std::string> type_names(const i695::module &m) {
  std::vector<std::string> out;
  for (const i695::type_record &t : m.types) {
    if (!t.has_n) continue;
    std::string found = "<no NN for N" + std::to_string(t.n) + ">";
    for (const i695::name_record &nn : m.names)
      if (nn.at < t.at && nn.index == t.n) found = nn.name;
    out.push_back(found);
  }
  return out;
}

// The names of DWARF type entries (enumeration, pointer, structure, union,
// typedef, function and array types), depth first.
void dwarf_type_names(const std::vector<dwarfread::entry> &list, std::set<std::string> &out) {
  static const std::set<uint16_t> type_tags = {0x01, 0x04, 0x0F, 0x13, 0x15, 0x16, 0x17};
  for (const dwarfread::entry &e : list) {
    if (type_tags.count(e.tag) && e.has(0x38)) out.insert(e.text(0x38));
    dwarf_type_names(e.children, out);
  }
}

std::string fixture(const std::string &file) { return boards::fixture("locate/" + file); }

/* ---- type-names-1: the fixture ---- */

// The fixture's run in a folder of its own: qaven -dbus-offset.dsc debug.out
// with the format words given; the output file's bytes.
std::vector<uint8_t> fixture_run(const strings &format, const std::string &output) {
  e2e::e2e_run r;
  for (const char *f : {"bus-offset.dsc", "debug.out"}) r.write(f, fixture(f));
  strings args = {"-dbus-offset.dsc", "debug.out"};
  args.insert(args.end(), format.begin(), format.end());
  r.run(args);
  EXPECT_EQ(r.result.exit_code, 0) << r.result.out;
  return bytes_of_file(r.dir.at(output));
}

// debug.out: NN 40 "myint" and TY 256 (N40, 'T', T5) in the BB1 of
// "main.c"; the unit's variables NN 32 "counter", 33 "argc", 34 "r". The
// merged type is 257, its body CE n 54 D4 05 with n the library's index of
// "myint": the next N after those the output took before pass 2 (IEEE 695:
// N32 and N33 for the AD extension and environment parts, so N34 = 0x22;
// QUOB 695: none, so N32 = 0x20), where the module's own N34 is "r" and
// its N32 "counter". IEEE 695 writes the kind letter 'T' and the type 5
// with the marker dropped; QUOB 695 the body as stored.
TEST(TypeNames, FixtureRecordsNameMyint) {
  struct format_case {
    const char *id;
    strings format;
    std::string bb1;
  };
  const format_case cases[] = {
      {"type-names-1.1 IEEE 695", {},
       h("F8 01 84 00 00 00 1F") + name("main.c") + h("F0 22") + name("myint") + h("F2 82 01 01 CE 22 54 05 F9")},
      {"type-names-1.2 QUOB 695", {"-f0"},
       h("F8 01 84 00 00 00 20") + name("main.c") + h("F0 20") + name("myint") +
           h("F2 82 01 01 CE 20 54 D4 05 F9")},
  };
  for (const format_case &c : cases) {
    std::vector<uint8_t> file = fixture_run(c.format, "a.abs");
    i695::module m = i695::decode(file);
    ASSERT_EQ(m.error, "") << c.id;
    EXPECT_EQ(block_bytes(file, m, 1, "main.c"), hex_of(c.bb1)) << c.id;
    EXPECT_EQ(type_names(m), strings{"myint"}) << c.id << ": every TY's N index has its NN";
  }
}

// The three outputs of the fixture name the same types: IEEE 695 and QUOB
// 695 by the NN of each TY's N index, ELF/DWARF by its type entries; and
// DWARF's "counter" is of the type "myint".
TEST(TypeNames, FixtureOutputsNameTheSameTypes) {
  std::set<std::string> ieee, quob, dwarf;
  for (const std::string &n : type_names(i695::decode(fixture_run({}, "a.abs")))) ieee.insert(n);
  for (const std::string &n : type_names(i695::decode(fixture_run({"-f0"}, "a.abs")))) quob.insert(n);
  std::vector<uint8_t> elf_bytes = fixture_run({"-f4"}, "a.elf");
  elfread::file elf = elfread::read(std::string(elf_bytes.begin(), elf_bytes.end()));
  ASSERT_TRUE(elf.ok);
  const elfread::section *debug = elf.find(".debug");
  ASSERT_NE(debug, nullptr);
  dwarfread::debug_info info = dwarfread::read_debug(elf.contents(*debug), false, 4);  // objects 'L'
  ASSERT_EQ(info.error, "");
  dwarf_type_names(info.units, dwarf);
  const std::set<std::string> expected = {"myint"};
  EXPECT_EQ(ieee, expected) << "type-names-1.3";
  EXPECT_EQ(quob, expected) << "type-names-1.3";
  EXPECT_EQ(dwarf, expected) << "type-names-1.3";
  const dwarfread::entry *myint = dwarfread::find_entry(info.units, 0x16, "myint");
  const dwarfread::entry *counter = dwarfread::find_entry(info.units, 0x07, "counter");
  ASSERT_NE(myint, nullptr);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->value(0x72), myint->offset) << "type-names-1.4";
}

/* ---- type-names-2: two modules ---- */

mw_expr plus(mw_expr e, u64 n) {
  e.push_back(mw_num(n));
  e.push_back(mw_op(MW_ADD));
  return e;
}

// The fixture's description: flash seen at 0x80000000 sits at bus address
// 0, RAM seen at 0xD0000000 at bus address 0x10000.
// a.out (first, its debug information not passed on): no sections, the
// start label at 0, a BB1 "a.c" with NN 32 "alpha": its name takes the
// library's next N index in pass 2 all the same.
// m.out (last, passed on): code of 16 bytes at 0x80000000, data of 8 at
// 0xD0000000; BB1 "main.c": NN 41 "myint", TY 256 (N41, 'T', T5) and the
// function type TY 257 ('X', 0, 4, 0, 1, T4); BB3 "main.c": "counter"
// (N32, type 256, at the data) and the function "main" (BB4) whose list is
// 0, 16, T257, T257, L1, closed with L1 + 15, holding "argc" (N33), "r"
// (N34) and "s" (N35); with lines, BB5 "main.c" with line 10 at L1 and
// line 11 at L1 + 4.
void write_two_modules(const e2e::e2e_run &r, bool lines = false) {
  r.write("t.dsc", fixture("bus-offset.dsc"));
  mw_module a = e2e::module_of({}, "a.out");
  a.debug = {mw_bb1("a.c").add(mw_nn(32, "alpha")).add(mw_ty(256, {mw_var('N', 32), mw_num('T'), mw_var('T', 5)}))};
  r.write_module("a.out", a);
  mw_module m = e2e::module_of({{.name = "code", .letters = "RX", .align = 2, .bytes = std::vector<u8>(16, 0x11)},
                                {.name = "data", .letters = "W", .bytes = std::vector<u8>(8, 0x22)}},
                               "m.out");
  const mw_expr code = {mw_var('L', 1)}, data = {mw_var('L', 2)};
  mw_block main = mw_bb4("main", {mw_num(0), mw_num(16), mw_var('T', 257), mw_var('T', 257), mw_var('L', 1)},
                         plus(code, 15));
  main.add(mw_variable(33, "argc", 4, 4, 0x801))
      .add(mw_variable(34, "r", 7, 3, 0x8))
      .add(mw_variable(35, "s", 4, 2, 0x8));
  m.debug = {mw_bb1("main.c")
                 .add(mw_nn(41, "myint"))
                 .add(mw_ty(256, {mw_var('N', 41), mw_num('T'), mw_var('T', 5)}))
                 .add(mw_ty(257, {mw_num('X'), mw_num(0), mw_num(4), mw_num(0), mw_num(1), mw_var('T', 4)})),
             mw_bb3("main.c").add(mw_variable(32, "counter", 256, 0, 0, data)).add(main)};
  if (lines) m.debug.push_back(mw_bb5("main.c").add(mw_line(10, code)).add(mw_line(11, plus(code, 4))));
  r.write_module("m.out", m);
}

// The BB1 of "main.c" in both formats. IEEE 695: N32 and N33 for the
// output's first parts, then in pass 2 "alpha" N34, "myint" N35 (0x23),
// "counter" N36 and the function's variables N37 to N39 (so the module's
// own N35 is "s"); QUOB 695: "alpha" N32, "myint" N33 (0x21), the module's
// own N33 being "argc". The types merge as 257 ("myint") and 258 (the
// function type; the list's markers T258). IEEE 695 writes the function
// type once per marker of main's list: the first under 258, the further one
// under a fresh index, 259; each with NN of the next N (N40, N41) and the
// name "main", then 'x' (78), the body's first number, main's first list
// entry (0), the entry two places after the marker (L1 = 0x80000000, then
// the closing L1 + 15), the body's next number (4), the rest with the
// marker dropped (00 01 04) and a final 0. QUOB 695 writes the body as
// stored.
TEST(TypeNames, TwoModulesAndTwoMarkersOfAFunctionType) {
  struct format_case {
    const char *id;
    std::string format;
    std::string bb1;
    strings names;  // what the TY records name, in order
  };
  const std::string x_tail = "04 00 01 04 00";
  const format_case cases[] = {
      {"type-names-2.1 IEEE 695", "-f1",
       h("F8 01 84 00 00 00 53") + name("main.c") + h("F0 23") + name("myint") + h("F2 82 01 01 CE 23 54 05") +
           h("F0 28") + name("main") + h("F2 82 01 02 CE 28 78 00 00 84 80 00 00 00 " + x_tail) + h("F0 29") +
           name("main") + h("F2 82 01 03 CE 29 78 00 00 84 80 00 00 0F " + x_tail) + h("F9"),
       {"myint", "main", "main"}},
      {"type-names-2.2 QUOB 695", "-f0",
       h("F8 01 84 00 00 00 2B") + name("main.c") + h("F0 21") + name("myint") +
           h("F2 82 01 01 CE 21 54 D4 05 F2 82 01 02 58 00 04 00 01 D4 04 F9"),
       {"myint"}},
  };
  for (const format_case &c : cases) {
    e2e::e2e_run r;
    write_two_modules(r);
    r.run({c.format, "-dt.dsc", "a.out", "m.out"});
    ASSERT_EQ(r.result.exit_code, 0) << c.id;
    EXPECT_EQ(r.messages, strings{}) << c.id;
    std::vector<uint8_t> file = bytes_of_file(r.dir.at("a.abs"));
    i695::module m = i695::decode(file);
    ASSERT_EQ(m.error, "") << c.id;
    EXPECT_EQ(block_bytes(file, m, 1, "main.c"), hex_of(c.bb1)) << c.id;
    EXPECT_EQ(type_names(m), c.names) << c.id;
  }
}

/* ---- type-names-3: global types ---- */

// g.out (alone): code of 16 bytes at 0x80000000. BB2: the global function
// type TY 256 ('X', 0, 4, 0, 1, T4). BB1 "main.c": TY 257 ('X', 0, 7, 0, 0).
// BB3 "main.c": the functions "main" (list 0, 16, T256, L1, closed with
// L1 + 7) holding "argc" (N32), and "helper" (0, 16, T257, L1 + 8, closed
// with L1 + 15).
void write_global_types_module(const e2e::e2e_run &r) {
  r.write("t.dsc", fixture("bus-offset.dsc"));
  mw_module g = e2e::module_of({{.name = "code", .letters = "RX", .align = 2, .bytes = std::vector<u8>(16, 0x11)}},
                               "g.out");
  const mw_expr code = {mw_var('L', 1)};
  g.debug = {mw_bb2("").add(
                 mw_ty(256, {mw_num('X'), mw_num(0), mw_num(4), mw_num(0), mw_num(1), mw_var('T', 4)})),
             mw_bb1("main.c").add(mw_ty(257, {mw_num('X'), mw_num(0), mw_num(7), mw_num(0), mw_num(0)})),
             mw_bb3("main.c")
                 .add(mw_function("main", code, plus(code, 7), 256).add(mw_variable(32, "argc", 4, 4, 0x801)))
                 .add(mw_function("helper", plus(code, 8), plus(code, 15), 257))};
  r.write_module("g.out", g);
}

// The global type merges as 257 in pass 1, the unit's as 258 in pass 2;
// the lists' markers are T257 and T258. N32 and N33 go to the output's
// first parts, "argc" takes N34 in pass 2; the function types' records
// take N35 and N36 in the order they are written. Each is an 'x' record
// named by its function: 78, the body's first number (0), the function's
// first list entry (0), the entry two places after the marker (its closing
// address: 0x80000007 for main, 0x8000000F for helper), the body's next
// number (4, 7), the rest (00 01 04 with the marker dropped; 00 00) and a
// final 0. The default variant writes the global type in a BB2 of its own
// before the unit's BB1; the second variant writes it in the unit's BB1,
// before the unit's own types.
TEST(TypeNames, GlobalTypesNameTheirFunctions) {
  const std::string main_record = h("F0 23") + name("main") + h("F2 82 01 01 CE 23 78 00 00 84 80 00 00 07 04 00 01 04 00");
  const std::string helper_record = h("F0 24") + name("helper") + h("F2 82 01 02 CE 24 78 00 00 84 80 00 00 0F 07 00 00 00");
  struct variant_case {
    const char *id;
    std::string format;
    std::string bb2, bb1;  // bytes as hex digits
  };
  const variant_case cases[] = {
      {"type-names-3.1 default variant", "-f1", hex_of(h("F8 02 84 00 00 00 23 00") + main_record + h("F9")),
       hex_of(h("F8 01 84 00 00 00 2A") + name("main.c") + helper_record + h("F9"))},
      {"type-names-3.2 second variant", "-f1o", "<no BB2 >",
       hex_of(h("F8 01 84 00 00 00 44") + name("main.c") + main_record + helper_record + h("F9"))},
  };
  for (const variant_case &c : cases) {
    e2e::e2e_run r;
    write_global_types_module(r);
    r.run({c.format, "-dt.dsc", "g.out"});
    ASSERT_EQ(r.result.exit_code, 0) << c.id;
    EXPECT_EQ(r.messages, strings{}) << c.id;
    std::vector<uint8_t> file = bytes_of_file(r.dir.at("a.abs"));
    i695::module m = i695::decode(file);
    ASSERT_EQ(m.error, "") << c.id;
    EXPECT_EQ(block_bytes(file, m, 2, ""), c.bb2) << c.id;
    EXPECT_EQ(block_bytes(file, m, 1, "main.c"), c.bb1) << c.id;
    EXPECT_EQ(type_names(m), (strings{"main", "helper"})) << c.id;
  }
}

/* ---- type-names-4: the two markers in ELF/DWARF ---- */

// main's list 0, 16, T258, T258, L1 closed with L1 + 15: IEEE 695's BB4
// writes 16, the type 258, the start L1 (the second marker skipped) and
// closes with L1 + 15; DWARF gives main AT_low_pc 0x80000000 and
// AT_high_pc 0x80000010, its unit the same range (the only one it has),
// and the return type 4 of its function type (AT_fund_type 0x05).
// With the lines, addr2line finds main and line 11 at L1 + 4.
TEST(TypeNames, FunctionWithTwoMarkersKeepsItsRangeInDwarf) {
  e2e::e2e_run r;
  write_two_modules(r, true);
  r.run({"-f1", "-dt.dsc", "a.out", "m.out"});
  ASSERT_EQ(r.result.exit_code, 0);
  std::vector<uint8_t> file = bytes_of_file(r.dir.at("a.abs"));
  i695::module m = i695::decode(file);
  ASSERT_EQ(m.error, "");
  const i695::block *bb4 = nullptr;
  for (const i695::block &b : m.blocks)
    if (b.type == 4 && b.name == "main") bb4 = &b;
  ASSERT_NE(bb4, nullptr) << "type-names-4.1";
  const std::string bytes(file.begin() + static_cast<long>(bb4->start), file.begin() + static_cast<long>(bb4->end));
  const std::string fields = name("main") + h("10 82 01 02 84 80 00 00 00");
  const std::string end = h("F9 84 80 00 00 0F");
  ASSERT_GT(bytes.size(), 7 + fields.size() + end.size()) << "type-names-4.1";
  EXPECT_EQ(hex_of(bytes.substr(0, 6)), hex_of(h("F8 04 84 00 00 00"))) << "type-names-4.1";
  EXPECT_EQ(hex_of(bytes.substr(7, fields.size())), hex_of(fields)) << "type-names-4.1";
  EXPECT_EQ(hex_of(bytes.substr(bytes.size() - end.size())), hex_of(end)) << "type-names-4.1";

  r.run({"-f4", "-dt.dsc", "a.out", "m.out"});
  ASSERT_EQ(r.result.exit_code, 0);
  ASSERT_EQ(r.messages, strings{});
  std::string elf_text = e2e::read_file(r.dir.at("a.elf"));
  elfread::file elf = elfread::read(elf_text);
  ASSERT_TRUE(elf.ok);
  const elfread::section *debug = elf.find(".debug");
  ASSERT_NE(debug, nullptr);
  dwarfread::debug_info info = dwarfread::read_debug(elf.contents(*debug), false, 4);  // objects 'L'
  ASSERT_EQ(info.error, "");
  const dwarfread::entry *main = dwarfread::find_entry(info.units, 0x06, "main");
  ASSERT_NE(main, nullptr) << "type-names-4.2";
  EXPECT_EQ(main->value(0x111), 0x80000000u) << "type-names-4.2";
  EXPECT_EQ(main->value(0x121), 0x80000010u) << "type-names-4.2";
  EXPECT_EQ(main->value(0x55), 0x05u) << "type-names-4.2";
  ASSERT_EQ(info.units.size(), 1u) << "type-names-4.3";
  EXPECT_EQ(info.units[0].value(0x111), 0x80000000u) << "type-names-4.3";
  EXPECT_EQ(info.units[0].value(0x121), 0x80000010u) << "type-names-4.3";

  OUTSIDE_NEED("addr2line", "binutils");
  outside::result found = outside::run({"addr2line", "-f", "-e", r.dir.at("a.elf"), "0x80000004"}, r.dir.path);
  EXPECT_EQ(found.exit_code, 0) << "type-names-4.4";
  EXPECT_EQ(found.out, "main\nmain.c:11\n") << "type-names-4.4";
}

}  // namespace
