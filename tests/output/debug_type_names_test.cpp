// The names that the type records of the IEEE 695 and QUOB 695 debug parts
// give their types, through whole runs of the binary: a type body refers to
// its name by the object library's N index, which is not the index the
// module gave that name and may be the index of one of the module's own
// variables. The records are worked out by hand.
//   type-names-1.*: the fixture debug.out (one module, its typedef "myint")
//                   in -f1, -f0 and -f4: the records name "myint", and the
//                   three outputs name the same types
#include <gtest/gtest.h>

#include <set>

#include "e2e/e2e_run.h"
#include "output/abs_run.h"
#include "output/dwarf_read.h"
#include "output/elf_read.h"
#include "output/ieee_decode.h"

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

std::string fixture(const std::string &file) { return e2e::read_file(std::string(QAVEN_FIXTURES) + "/locate/" + file); }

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

}  // namespace
