// The text description and the qmodw tool.
//   statements: descriptions against module bytes worked out by hand
//   errors:     the line and the text of each kind of fault
//   tool:       qmodw writes the file, cuts it, and reports usage and faults

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "e2e/harness.h"
#include "modwriter/mw_text.h"
#include "mw_bytes.h"

namespace {

const char *const sample_text =
    "# a code section with data, a relocation, names and a start address\n"
    "module m1\n"
    "section code RX align=2   # size from the data\n"
    "bytes 01 02 0304\n"
    "reloc R1 16 +\n"
    "public main R1 4 +\n"
    "extern ext\n"
    "start I1\n";

// Parts at 0x50 (version), 0x66 sections, 0x76 names, 0x8A data, 0x99 end, 0x9A start.
const bytes_t sample_bytes =
    hx("E0 07") + tx("TRICORE") + hx("02") + tx("m1") + hx("EC 08 04 CC") +
    part_pointers({0x50, 0, 0x66, 0x76, 0, 0x8A, 0x9A, 0x99}) +
    hx("EA 25 13") + tx("Object version: 1.1") +
    hx("E6 01 D2 D8 04") + tx("code") + hx("E7 01 02") +
    hx("E2 D3 01 08") +                                   // 4 bytes and 4 MAUs of the LR item
    hx("E9 01 03") + tx("ext") +
    hx("E8 01 04") + tx("main") + hx("E2 C9 01 D2 01 04 A5") +
    hx("E5 01") + hx("ED 04 01 02 03 04") + hx("E4 BE D2 01 10 A5 BF") +
    hx("E1") + hx("E2 C7 C9 01");

bytes_t written(const std::string &text) {
  mw_text d;
  std::string error = mw_text_read(text, &d);
  EXPECT_EQ(error, "");
  return mw_write(d.module);
}

TEST(mw_text, sample_description) { EXPECT_EQ(hex_of(written(sample_text)), hex_of(sample_bytes)); }

TEST(mw_text, header_and_section_statements) {
  // Processor TRI, 16-bit MAUs, 2 per address, order M, version 1.0, one
  // absolute section with index 3, its own MAU size, page and odd flag.
  const char *text =
      "module m2 TRI\n"
      "unit 16 2 M\n"
      "version Object version: 1.0\n"
      "comment 53 a host\n"
      "section s AY12 index=3 mau=8 page=0x10 odd=1 size=6 addr=0x8000\n";
  bytes_t want = hx("E0 03") + tx("TRI") + hx("02") + tx("m2") + hx("EC 10 02 CD") +
                 part_pointers({0x4C, 0x62, 0x6B, 0, 0, 0, 0, 0x84}) +
                 hx("EA 25 13") + tx("Object version: 1.0") +  // 0x4C
                 hx("EA 35 06") + tx("a host") +               // 0x62
                 hx("E6 03 C1 D9 0C 01") + tx("s") +           // 0x6B ST 3 A Y12 s
                 hx("FB 03 08") + hx("E7 03 01 10 01") +       // FB, SA 3 1 0x10 odd
                 hx("E2 D3 03 06") + hx("E2 CC 03 82 80 00") + // AS S3 6, AS L3 0x8000
                 hx("E1");                                     // 0x84
  EXPECT_EQ(hex_of(written(text)), hex_of(want));
}

TEST(mw_text, reloc_width_and_operator_codes) {
  // A width of 2 MAUs makes the section 2 MAUs; $B9 is a function code.
  mw_text d;
  ASSERT_EQ(mw_text_read("version\nsection s R\nreloc width=2 X1 $B9\n", &d), "");
  EXPECT_EQ(d.module.version, "");
  ASSERT_EQ(d.module.sections.size(), 1u);
  EXPECT_EQ(d.module.sections[0].size, 2u);
  bytes_t data = mw_write_records(d.module.data).bytes;
  EXPECT_EQ(hex_of(data), hex_of(hx("E5 01 E4 BE D8 01 B9 02 BF")));
}

TEST(mw_text, texts_keep_inner_blanks_and_drop_comments) {
  mw_text d;
  ASSERT_EQ(mw_text_read("version  Object  version: 1.0\t# old\ncomment 54 tool #x\n", &d), "");
  EXPECT_EQ(d.module.version, "Object  version: 1.0");
  ASSERT_EQ(d.module.comments.size(), 1u);
  EXPECT_EQ(d.module.comments[0].text, "tool");
}

TEST(mw_text, errors_name_the_line) {
  const struct { const char *text, *error; } cases[] = {
      {"frobnicate\n", "line 1: unknown statement: frobnicate"},
      {"module\n", "line 1: module NAME [PROCESSOR]"},
      {"\nunit 8 x\n", "line 2: not a number: x"},
      {"unit 8 4 Q\n", "line 1: byte order L, M or -"},
      {"bytes 01\n", "line 1: data before any section"},
      {"section s R\nbytes 012\n", "line 2: bytes: pairs of hex digits"},
      {"section s R\nbytes 0g\n", "line 2: bytes: not hex: 0g"},
      {"section s R size\n", "line 1: K=N expected: size"},
      {"section s R colour=1\n", "line 1: unknown section key: colour"},
      {"public p R1 %\n", "line 1: not an expression term: %"},
      {"start\n", "line 1: expression expected"},
      {"unit 99999999999999999999 4\n", "line 1: not a number: 99999999999999999999"},
      {"cut\n", "line 1: cut N"},
  };
  for (const auto &c : cases) {
    mw_text d;
    EXPECT_EQ(mw_text_read(c.text, &d), c.error) << c.text;
  }
}

// ---- qmodw ------------------------------------------------------------------

using e2e::read_file;
using e2e::scratch_dir;
using e2e::write_file;

// Runs qmodw in s with the arguments and standard input.
e2e::run_result run_qmodw(const scratch_dir &s, const std::vector<std::string> &args, const std::string &input = "") {
  e2e::run_spec spec;
  spec.program = QMODW_BINARY;
  spec.argv0 = "qmodw";
  spec.args = args;
  spec.input = input;
  return e2e::run(spec, s.path);
}

bytes_t as_bytes(const std::string &s) { return bytes_t(s.begin(), s.end()); }

TEST(qmodw, writes_the_module) {
  scratch_dir s;
  write_file(s.at("m1.txt"), sample_text);
  e2e::run_result r = run_qmodw(s, {s.at("m1.txt"), s.at("m1.out")});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(hex_of(as_bytes(read_file(s.at("m1.out")))), hex_of(sample_bytes));
  EXPECT_EQ(r.err, "");
}

TEST(qmodw, reads_standard_input_and_cuts) {
  scratch_dir s;
  ASSERT_EQ(run_qmodw(s, {"-", s.at("cut.out")}, std::string(sample_text) + "cut 12\n").exit_code, 0);
  EXPECT_EQ(hex_of(as_bytes(read_file(s.at("cut.out")))), hex_of(hx("E0 07") + tx("TRICORE") + hx("02") + tx("m1")));
}

TEST(qmodw, usage_and_faults) {
  scratch_dir s;
  e2e::run_result r = run_qmodw(s, {});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, mw_text_usage);
  r = run_qmodw(s, {"-h"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, mw_text_usage);

  write_file(s.at("bad.txt"), "module m\nsection\n");
  r = run_qmodw(s, {s.at("bad.txt"), s.at("bad.out")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "qmodw: " + s.at("bad.txt") + ": line 2: section NAME LETTERS [K=N]...\n");
  EXPECT_FALSE(std::ifstream(s.at("bad.out")).good());

  r = run_qmodw(s, {s.at("missing.txt"), s.at("x.out")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "qmodw: cannot read " + s.at("missing.txt") + "\n");

  write_file(s.at("ok.txt"), "module m\n");
  r = run_qmodw(s, {s.at("ok.txt"), s.at("no/such/dir.out")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "qmodw: cannot write " + s.at("no/such/dir.out") + "\n");
}

} // namespace
