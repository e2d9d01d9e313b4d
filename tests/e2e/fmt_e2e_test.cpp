// Sub-options of the output formats through the real binary.
//   fmt-e2e-1.*: -f<digit> words and the messages of their handlers
// The option reader's messages come first on standard output and end with
// V001 and V004 (-v); what later phases print after them is not looked at.
#include <gtest/gtest.h>

#include "e2e/harness.h"

using e2e::line74;

namespace {

std::string w121(const std::string &rest, const std::string &format) {
  return line74("qaven W121 (2): Ignored illegal sub-option '" + rest + "' for " + format);
}

std::string verbose_tail(const std::string &format) {
  return line74("qaven V001 (1): Output format: " + format) +
         line74("qaven V004 (1): Warning level 8");
}

TEST(FmtE2e, SubOptionWords) {
  struct word_case {
    const char *id;
    std::vector<std::string> args;
    std::string out;   // how standard output begins
  };
  const word_case cases[] = {
      {"fmt-e2e-1.1 no -f: IEEE 695", {"-v"}, verbose_tail("IEEE 695")},
      {"fmt-e2e-1.2 -f1b200o", {"-f1b200o", "-v"},
       line74("qaven W100 (2): Maximum buffer size for IEEE 695 is 127 (Adjusted)") +
           verbose_tail("IEEE 695")},
      {"fmt-e2e-1.3 -f1oo", {"-f1oo", "-v"}, verbose_tail("IEEE 695")},
      {"fmt-e2e-1.4 -f1b0x40", {"-f1b0x40", "-v"}, verbose_tail("IEEE 695")},
      {"fmt-e2e-1.5 -f3b16u", {"-f3b16u", "-v"}, verbose_tail("Intel hex")},
      {"fmt-e2e-1.6 -f2S2a", {"-f2S2a", "-v"}, verbose_tail("Motorola S records")},
      {"fmt-e2e-1.7 -f2Sq", {"-f2Sq", "-v"},
       w121("q", "Motorola S records") + w121("q", "Motorola S records") +
           verbose_tail("Motorola S records")},
      {"fmt-e2e-1.8 -f3cs", {"-f3cs", "-v"},
       line74("qaven W145 (3): Conflicting output options c (chip level) and s (start") +
           "            record), s ignored\n" + verbose_tail("Intel hex")},
      {"fmt-e2e-1.9 -f4x", {"-f4x", "-v"}, w121("x", "ELF/DWARF") + verbose_tail("ELF/DWARF")},
      {"fmt-e2e-1.10 -f0 takes no sub-option", {"-f0ab", "-v"},
       w121("ab", "QUOB 695") + w121("b", "QUOB 695") + verbose_tail("QUOB 695")},
      // Column 5 is empty: the word names an invocation file, and the
      // default format is configured at the end.
      {"fmt-e2e-1.11 -f5", {"-f5", "-v"},
       line74("qaven E207 (0): Cannot open 5") + verbose_tail("IEEE 695")},
      {"fmt-e2e-1.12 the first format stays", {"-f3", "-f2x", "-v"},
       line74("qaven E207 (0): Cannot open 2x") + verbose_tail("Intel hex")},
      {"fmt-e2e-1.13 -w2 hides W145", {"-w2", "-f3cs", "-v"},
       line74("qaven V001 (1): Output format: Intel hex") +
           line74("qaven V004 (1): Warning level 2")},
  };
  e2e::scratch_dir dir;
  for (const word_case &c : cases) {
    e2e::run_spec spec;
    spec.args = c.args;
    spec.env = {"COPYRIGHT=KORVANE"};
    e2e::run_result r = e2e::run(spec, dir.path);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.id;
    EXPECT_EQ(r.term_signal, 0) << c.id;
  }
}

}  // namespace
