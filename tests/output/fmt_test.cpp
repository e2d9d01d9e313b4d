// The output-format table and the sub-option handlers.
//   fmt-1.*: the columns: names, modes, byte order of data items, the end of the table
//   fmt-2.*: each handler's settings and warnings for a sub-option text
//   fmt-3.*: the target's all-spaces flags
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run_reset.h"
#include "output/fmt.h"
#include "run/msg.h"
#include "run/run_exit.h"
#include "run/run_state.h"
#include "run/tgt.h"

namespace {

std::string line74(const std::string &text) {
  std::string s = text;
  if (s.size() < 74) s.resize(74, ' ');
  return s + "\n";
}

std::string w121(const std::string &rest, const std::string &format) {
  return line74("qaven W121 (2): Ignored illegal sub-option '" + rest + "' for " + format);
}

const std::string w100_ieee =
    line74("qaven W100 (2): Maximum buffer size for IEEE 695 is 127 (Adjusted)");
// Longer than a line: broken once at the last blank before column 75.
const std::string w145 =
    line74("qaven W145 (3): Conflicting output options c (chip level) and s (start") +
    "            record), s ignored\n";

// Fresh settings before each handler call; messages go to a scratch stream.
class FmtTest : public ::testing::Test {
 protected:
  FILE *stream = nullptr;

  void SetUp() override { reset(); }
  void TearDown() override { run_reset(); }  // closes the scratch stream
  // A new run (which closes the last scratch stream) with the target's
  // descriptor and the program name start-up gives (the wrap indent follows
  // the name); messages to a new scratch stream.
  void reset() {
    run_reset();
    target_desc_new();
    run_exit_set_prog_name("qaven");
    stream = tmpfile();
    run_exit_set_streams(stream, stdout);
    fmt_set_ieee_o_option(0);  // as the TriCore set-up leaves it
  }
  std::string printed() {
    fflush(stream);
    std::string text;
    rewind(stream);
    for (int c; (c = fgetc(stream)) != EOF;) text += static_cast<char>(c);
    return text;
  }
};

TEST_F(FmtTest, Columns) {
  struct column_case {
    const char *id;
    int column;
    const char *name, *mode;
    bool keeps_byte_order;
  };
  const column_case cases[] = {
      {"fmt-1.1", 0, "QUOB 695", "wb", true},
      {"fmt-1.2", 1, "IEEE 695", "wb", false},
      {"fmt-1.3", 2, "Motorola S records", "w", false},
      {"fmt-1.4", 3, "Intel hex", "w", false},
      {"fmt-1.5", 4, "ELF/DWARF", "wb", false},
  };
  for (const column_case &c : cases) {
    const out_format &f = out_format_table[c.column];
    ASSERT_NE(f.name, nullptr) << c.id;
    EXPECT_STREQ(f.name(), c.name) << c.id;
    EXPECT_STREQ(f.mode(), c.mode) << c.id;
    EXPECT_EQ(f.keeps_byte_order, c.keeps_byte_order) << c.id << " only QUOB 695 keeps the objects' byte order";
    // Every operation is callable, the module row of the text formats too.
    EXPECT_TRUE(f.options && f.begin && f.module && f.data && f.end) << c.id;
  }
  EXPECT_EQ(out_format_table[5].name, nullptr) << "fmt-1.6 column 5 ends the table";
}

TEST_F(FmtTest, SubOptions) {
  struct option_case {
    const char *id;
    int column;
    const char *text;
    int32_t record_size;
    const char *default_name;
    uint32_t mask;
    // o option, S sorted, S address bytes, S chip mode, H sorted, H chip mode, H start record
    int settings[7];
    std::string messages;
  };
  const std::string ieee = "IEEE 695", quob = "QUOB 695", srec = "Motorola S records",
                    ihex = "Intel hex", elf = "ELF/DWARF";
  const option_case cases[] = {
      {"fmt-2.1 IEEE 695 defaults", 1, "", 124, "a.abs", 1, {}, ""},
      {"fmt-2.2 b above 127 and o", 1, "b200o", 127, "a.abs", 1, {1}, w100_ieee},
      {"fmt-2.3 o twice", 1, "oo", 124, "a.abs", 1, {}, ""},
      {"fmt-2.4 hexadecimal b, nothing after it", 1, "b0x40", 64, "a.abs", 1, {}, ""},
      {"fmt-2.5 octal b", 1, "b010", 8, "a.abs", 1, {}, ""},
      {"fmt-2.6 b at the maximum", 1, "b127", 127, "a.abs", 1, {}, ""},
      {"fmt-2.7 b one above", 1, "b128", 127, "a.abs", 1, {}, w100_ieee},
      {"fmt-2.8 b0 gives the default", 1, "b0", 124, "a.abs", 1, {}, ""},
      // A negative number cannot be read; the walk then meets its sign.
      {"fmt-2.9 negative b", 1, "b-1", 124, "a.abs", 1, {}, w121("-1", ieee) + w121("1", ieee)},
      {"fmt-2.10 b beyond 32 bits", 1, "b99999999999", 124, "a.abs", 1, {}, ""},
      {"fmt-2.11 b beyond 32 bits in hex", 1, "b0x100000000o", 124, "a.abs", 1, {1}, ""},
      {"fmt-2.12 b without a number", 1, "bo", 124, "a.abs", 1, {1}, ""},
      {"fmt-2.13 two letters not taken", 1, "xy", 124, "a.abs", 1, {},
       w121("xy", ieee) + w121("y", ieee)},
      {"fmt-2.14 QUOB 695 takes no sub-option", 0, "b5", 1024, "a.abs", 1, {},
       w121("b5", quob) + w121("5", quob)},
      {"fmt-2.15 QUOB 695 defaults", 0, "", 1024, "a.abs", 1, {}, ""},
      {"fmt-2.16 S records defaults", 2, "", 32, "a.sre", 0, {}, ""},
      {"fmt-2.17 S2 and sorted", 2, "S2a", 32, "a.sre", 0, {0, 1, 3}, ""},
      {"fmt-2.18 S without a number", 2, "Sq", 32, "a.sre", 0, {},
       w121("q", srec) + w121("q", srec)},
      {"fmt-2.19 negative S", 2, "S-1", 32, "a.sre", 0, {},
       w121("-1", srec) + w121("-1", srec) + w121("1", srec)},
      {"fmt-2.20 sorted then unsorted", 2, "au", 32, "a.sre", 0, {}, ""},
      {"fmt-2.21 b and chip files", 2, "b16c", 16, "a.sre", 1, {0, 0, 0, 1}, ""},
      {"fmt-2.22 S0x3", 2, "S0x3", 32, "a.sre", 0, {0, 0, 4}, ""},
      {"fmt-2.23 S at the 32-bit end", 2, "S2147483647", 32, "a.sre", 0, {},
       line74("qaven W121 (2): Ignored illegal sub-option '2147483647' for Motorola S") +
           "            records\n"},
      {"fmt-2.24 Intel hex b and unsorted", 3, "b16u", 16, "a.hex", 0, {}, ""},
      {"fmt-2.25 chip files and start record", 3, "cs", 32, "a.hex", 1, {0, 0, 0, 0, 0, 1, 0},
       w145},
      {"fmt-2.26 start record and sorted", 3, "sa", 32, "a.hex", 0, {0, 0, 0, 0, 1, 0, 1}, ""},
      {"fmt-2.27 Intel hex takes no S", 3, "S2", 32, "a.hex", 0, {},
       w121("S2", ihex) + w121("2", ihex)},
      {"fmt-2.28 ELF takes no sub-option", 4, "x", 4048, "a.elf", 1, {}, w121("x", elf)},
      {"fmt-2.29 ELF defaults", 4, "", 4048, "a.elf", 1, {}, ""},
  };
  for (const option_case &c : cases) {
    reset();
    out_format_table[c.column].options(c.text);
    EXPECT_EQ(run.out_record_size, c.record_size) << c.id;
    EXPECT_STREQ(run.out_default_name, c.default_name) << c.id;
    EXPECT_EQ(run.space_mask, c.mask) << c.id;
    const int got[7] = {static_cast<int>(fmt.ieee_o_option), fmt.srec_sorted, fmt.srec_addr_bytes,
                        fmt.srec_chip_mode, fmt.ihex_sorted, fmt.ihex_chip_mode, fmt.ihex_start_record};
    for (int i = 0; i < 7; i++) EXPECT_EQ(got[i], c.settings[i]) << c.id << " setting " << i;
    EXPECT_EQ(printed(), c.messages) << c.id;
    EXPECT_EQ(run_exit.run_status, RUN_OK) << c.id;
  }
}

TEST_F(FmtTest, IeeeBufferHoldsOneRecord) {
  out_format_table[1].options("b20");
  ASSERT_NE(fmt.ieee_ld_buffer, nullptr);
  EXPECT_EQ(fmt.ieee_ld_fill, fmt.ieee_ld_buffer);
  memset(fmt.ieee_ld_buffer, 0xAB, 20);  // the sanitizers see an overrun
}

TEST_F(FmtTest, AllSpacesFlags) {
  struct flag_case {
    const char *id;
    int column;
    const char *text;
    uint32_t mask;
    int chip_mode;
  };
  const flag_case cases[] = {
      {"fmt-3.1 S records, all spaces", 2, "", 1, 0},
      {"fmt-3.2 S records chip files, both", 2, "c", 1, 2},
      {"fmt-3.3 Intel hex, all spaces", 3, "", 1, 0},
      {"fmt-3.4 Intel hex chip files, both", 3, "c", 1, 2},
  };
  for (const flag_case &c : cases) {
    reset();
    target_desc_fill(target_desc{.srec_all_spaces = 1, .ihex_all_spaces = 1});
    out_format_table[c.column].options(c.text);
    EXPECT_EQ(run.space_mask, c.mask) << c.id;
    EXPECT_EQ(c.column == 2 ? fmt.srec_chip_mode : fmt.ihex_chip_mode, c.chip_mode) << c.id;
  }
  // A flag counts only when it is exactly 1.
  reset();
  target_desc_fill(target_desc{.srec_all_spaces = 2});
  out_format_table[2].options("c");
  EXPECT_EQ(fmt.srec_chip_mode, 1) << "fmt-3.5";
}

}  // namespace
