// Data stays inside its section, through the binary: data of a module that
// runs past its section's size, or stands at a position outside it, is an
// illegal object (F413, naming the file), and no output is completed.
//   bounds-4.*: the findings: LD data longer than its section, LD data at
//               an AS P offset far outside it
//   bounds-5.*: LD and LR items of the module writer at the section's ends
//   bounds-6.*: what each format leaves of its output after F413
// All in the findings' description: the ROM chip at 0x80000000, on its bus
// at 0.
#include <gtest/gtest.h>

#include "e2e/e2e_run.h"
#include "fixtures/boards.h"

using e2e::line74;
using e2e::strings;

namespace {

std::string fixture(const std::string &name) {
  return boards::fixture("hostile/" + name);
}

// How each format ends a file it completes: after F413 the end is missing.
struct format_end {
  const char *option, *output;
  bool (*completed)(const std::string &text);
};

bool has_srec_end(const std::string &t) {
  return t.find("\nS7") != std::string::npos || t.find("\nS8") != std::string::npos ||
         t.find("\nS9") != std::string::npos;
}
bool has_ihex_end(const std::string &t) { return t.find(":00000001FF") != std::string::npos; }
// The module end (ME) record closes IEEE 695 and QUOB 695.
bool ends_with_me(const std::string &t) { return !t.empty() && static_cast<u8>(t.back()) == 0xE1; }
bool is_elf(const std::string &t) { return t.rfind("\x7F" "ELF", 0) == 0; }

TEST(data_bounds, findings) {  // bounds-4.1
  struct finding {
    const char *file, *module;
  };
  // 4 bytes into a section of 2; 4 bytes at offset 0 of a section of 8, then
  // 4 at P = 0xFFFFFFF0, 0x7FFFFFF0 past its start 0x80000000.
  const finding findings[] = {{"data-past-size.out", "ld_past_size.out"},
                              {"data-outside-section.out", "ld_offset_huge.out"}};
  for (const finding &f : findings) {
    SCOPED_TRACE(f.file);
    e2e::e2e_run r;
    r.write("t.dsc", fixture("t.dsc"));
    r.write(f.file, fixture(f.file));
    r.run({"-dt.dsc", f.file});
    const std::string file = f.file;
    EXPECT_EQ(r.messages, (strings{"qaven W108 (6) " + file + ": Object name (" + f.module + ") differs from filename",
                                   "qaven F413 (0) " + file + ": Illegal object"}));
    EXPECT_EQ(r.result.exit_code, 2);
    EXPECT_FALSE(ends_with_me(e2e::read_file(r.dir.at("a.abs")))) << "no module end completes the output";
  }
}

// A module of one read-only section .text, its start label at it.
mw_module text_module(mw_section text, std::vector<mw_rec> data = {}, const std::string &name = "m.out") {
  text.name = ".text";
  text.letters = "RX";
  mw_module m = e2e::module_of({text}, name);
  m.data = std::move(data);
  return m;
}

// SB 1; AS P1 = L1 + offset (offset may be negative); LD bytes.
std::vector<mw_rec> data_at(i64 offset, std::vector<u8> bytes) {
  mw_expr at = {mw_var('L', 1), mw_num(u64(offset < 0 ? -offset : offset)), mw_op(offset < 0 ? MW_SUB : MW_ADD)};
  return {mw_sb(1), mw_as('P', 1, at), mw_ld(std::move(bytes))};
}

struct data_case {
  const char *what;
  mw_module module;
  bool illegal;
};

TEST(data_bounds, items_at_the_ends_of_their_section) {  // bounds-5.1
  const data_case cases[] = {
      {"LD data that fills the section", text_module({.size = 4, .bytes = {1, 2, 3, 4}}), false},
      {"LD data one byte longer than the section", text_module({.size = 3, .bytes = {1, 2, 3, 4}}), true},
      {"LD data ending at the section's end", text_module({.size = 8}, data_at(4, {1, 2, 3, 4})), false},
      {"LD data from the section's end", text_module({.size = 8}, data_at(8, {1})), true},
      {"LD data one byte below the section's start", text_module({.size = 8}, data_at(-1, {1})), true},
      {"an LR value of 4 bytes from offset 2 of 4",
       text_module({.size = 4, .bytes = {1, 2}}, {mw_lr({mw_lr_value({mw_num(0x11223344)})})}), true},
      {"an LR value of 4 bytes from offset 2 of 6",
       text_module({.size = 6, .bytes = {1, 2}}, {mw_lr({mw_lr_value({mw_num(0x11223344)})})}), false},
  };
  for (const data_case &c : cases) {
    SCOPED_TRACE(c.what);
    e2e::e2e_run r;
    r.write("t.dsc", fixture("t.dsc"));
    r.write_module("m.out", c.module);
    r.run({"-dt.dsc", "m.out"});
    EXPECT_EQ(r.messages, c.illegal ? strings{"qaven F413 (0) m.out: Illegal object"} : strings{});
    EXPECT_EQ(r.result.exit_code, c.illegal ? 2 : 0);
  }
}

TEST(data_bounds, each_module_is_held_to_its_own_sections) {  // bounds-5.2
  // Both modules number their one section 1: m1's holds 8 bytes, m2's 2.
  // m2 has no start label of its own.
  mw_module m1 = text_module({.bytes = {1, 2, 3, 4, 5, 6, 7, 8}}, {}, "m1.out");
  mw_module m2 = text_module({.bytes = {0x11, 0x12}}, {}, "m2.out");
  m2.publics.clear();
  for (const strings &order : {strings{"m1.out", "m2.out"}, strings{"m2.out", "m1.out"}}) {
    SCOPED_TRACE(order.front() + " first");
    e2e::e2e_run r;
    r.write("t.dsc", fixture("t.dsc"));
    r.write_module("m1.out", m1);
    r.write_module("m2.out", m2);
    r.run({"-dt.dsc", order[0], order[1]});
    EXPECT_EQ(r.messages, strings{"qaven W114 (1) m2.out: Cannot find start label __START"});
    EXPECT_EQ(r.result.exit_code, 0);
  }
}

TEST(data_bounds, no_output_is_completed_after_an_illegal_object) {  // bounds-6.1
  // The section's first 4 bytes are sound and come before the illegal item.
  const format_end formats[] = {{"-f0", "a.abs", ends_with_me}, {"-f1", "a.abs", ends_with_me},
                                {"-f2", "a.sre", has_srec_end}, {"-f3", "a.hex", has_ihex_end},
                                {"-f4", "a.elf", is_elf}};
  for (const format_end &f : formats)
    for (bool remove : {false, true}) {
      SCOPED_TRACE(std::string(f.option) + (remove ? " -e" : ""));
      e2e::e2e_run r;
      r.write("t.dsc", fixture("t.dsc"));
      r.write_module("m.out", text_module({.size = 8, .bytes = {1, 2, 3, 4}}, data_at(6, {5, 6, 7, 8})));
      strings args = {f.option, "-dt.dsc", "m.out"};
      if (remove) args.push_back("-e");
      r.run(args);
      EXPECT_EQ(r.result.out, line74("qaven F413 (0) m.out: Illegal object"));
      EXPECT_EQ(r.result.exit_code, 2);
      if (remove)
        EXPECT_FALSE(e2e::file_exists(r.dir.at(f.output))) << "-e removes the output";
      else
        EXPECT_FALSE(f.completed(e2e::read_file(r.dir.at(f.output))));
    }
}

}  // namespace
