// Absolute module writer tests. The writer puts out every section and every
// X, I and O variable of the library's tables, so each test runs in a fresh
// copy of this program (a death test in the "threadsafe" style re-executes
// it), where the tables hold only what the test defines and N indexes start
// at 32. A child reports through gtest's output and its exit code.
//   write-1.*: whole modules in both dialects against images worked out by
//              hand, through the memory sink and through a real file
//   write-2.*: the structure of modules without debug or start records
//   write-3.*: the environment part and VRD_KORVANE
//   write-4.*: sections, O variables and externals in detail
//   write-5.*: the data-record operations
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "i3e_emlw_sink.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "ieee695/i3e_var.h"
#include "ieee695/i3e_write.h"

namespace {

using bytes = std::vector<u8>;

bytes operator+(bytes a, const bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bytes text(const char *s) { return bytes(s, s + strlen(s)); }

std::string hex(const bytes &b, size_t from, size_t count) {
  std::string out;
  char buf[4];
  for (size_t i = from; i < b.size() && i < from + count; i++) {
    snprintf(buf, sizeof buf, "%02X ", b[i]);
    out += buf;
  }
  return out;
}

// Both images, and where they first differ.
::testing::AssertionResult same_image(const bytes &got, const bytes &want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  size_t from = at < 8 ? 0 : at - 8;
  return ::testing::AssertionFailure() << "images differ at offset " << at << " (got " << got.size()
                                       << " bytes, want " << want.size() << ")\n  got  from " << from
                                       << ": " << hex(got, from, 24) << "\n  want from " << from << ": "
                                       << hex(want, from, 24);
}

// ---------------------------------------------------------------------------
// An independent reader of a module's header and part pointers.

struct module_reader {
  const bytes &img;
  size_t at = 0;
  bool bad = false;

  u8 byte() {
    if (at >= img.size()) {
      bad = true;
      return 0;
    }
    return img[at++];
  }
  u32 number() {  // 0..127 alone, or 0x80 + n and n bytes
    u8 b = byte();
    if (b < 0x80) return b;
    u32 v = 0;
    for (int i = 0; i < (b & 15); i++) v = (v << 8) | byte();
    return v;
  }
  std::string name() {
    u32 n = byte();
    if (n == 0xDE) n = byte();
    else if (n == 0xDF) n = (static_cast<u32>(byte()) << 8) | byte();
    std::string s;
    for (u32 i = 0; i < n; i++) s += static_cast<char>(byte());
    return s;
  }
};

struct module_header {
  std::string processor, module;
  u32 mau_bits = 0, maus_per_address = 0;
  u8 order = 0;
  u32 pointer[8] = {};
};

// Reads the header; the empty string when it is sound, else what is wrong.
std::string read_header(const bytes &img, module_header &h) {
  module_reader r{img};
  if (r.byte() != 0xE0) return "no MB record at offset 0";
  h.processor = r.name();
  h.module = r.name();
  if (r.byte() != 0xEC) return "no AD record after the names";
  h.mau_bits = r.number();
  h.maus_per_address = r.number();
  h.order = r.byte();
  for (u32 i = 0; i < 8; i++) {
    if (r.byte() != 0xE2 || r.byte() != 0xD7 || r.number() != i) return "no AS W" + std::to_string(i);
    if (r.byte() != 0x84) return "pointer W" + std::to_string(i) + " is not a 4-byte number";
    u32 v = 0;
    for (int k = 0; k < 4; k++) v = (v << 8) | r.byte();
    h.pointer[i] = v;
  }
  return r.bad ? "header cut short" : "";
}

// The record that each part begins with, by dialect (0 QUOB 695, 1 IEEE 695).
const u8 PART_RECORD[2][8] = {
    {0xEA, 0xEB, 0xE6, 0xE9, 0xF8, 0xE5, 0xE2, 0xE1},
    {0xF0, 0xF0, 0xE6, 0xE9, 0xF8, 0xE5, 0xE2, 0xE1},
};

// Every pointer that is not 0 lies inside the file, in part order, at the
// record its part begins with; parts 0, 1 and 7 always exist and the module
// end is the last byte.
std::string structure_errors(const bytes &img, int dialect) {
  module_header h;
  std::string err = read_header(img, h);
  if (!err.empty()) return err;
  u32 previous = 0;
  for (int i = 0; i < 8; i++) {
    u32 p = h.pointer[i];
    std::string w = "W" + std::to_string(i);
    if (p == 0) {
      if (i == 0 || i == 1 || i == 7) return w + " is 0";
      continue;
    }
    if (p >= img.size()) return w + " lies beyond the file";
    if (p <= previous) return w + " is not beyond the part before it";
    previous = p;
    u8 want = PART_RECORD[dialect][i];
    if (i == 3 && img[p] == 0xE8) want = 0xE8;  // externals may begin with a public
    if (img[p] != want) return w + " does not point at its part's first record";
    if (i == 6 && img[p + 1] != 0xC7) return "W6 is not at an AS G record";
  }
  if (h.pointer[7] != img.size() - 1) return "the module end is not the last byte";
  return "";
}

// ---------------------------------------------------------------------------
// The module every whole-module test writes.

std::map<const MUFOM *, EXPR *> values;  // what the value call-back gives

EXPR *value_call_back(MUFOM *var) {
  auto it = values.find(var);
  return it == values.end() ? nullptr : it->second;
}

EXPR *number_expr(u32 v) {
  EXPR *e = i3e_expr_new();
  i3e_num_set_ulong(v, &e->num);
  return e;
}

MUFOM *define(int letter, u32 index, const char *name, i16 attr1, u16 flags, u32 attr2) {
  int status = 0;
  MUFOM *var = i3e_var_define(letter, index, nullptr, &status);
  EXPECT_EQ(status, 1) << static_cast<char>(letter) << index;
  var->name = name != nullptr ? strdup(name) : nullptr;
  var->attr1 = attr1;
  var->attr_flags = flags;
  var->attr2 = attr2;
  return var;
}

void set_value(MUFOM *var, EXPR *value) { values[var] = value; }

I3E_SECTION *section(const char *name) {
  int status = 0;
  return i3e_sect_get(i3e_sect_define(name, nullptr, &status));
}

void setup_library(int dialect) {
  i3e_mufom_init(sizeof(MUFOM), i3e_default_exit, 1, nullptr, nullptr);
  i3e_set_ieee_mode(dialect);
  i3e_set_object_format(1);
  setenv("VRD_KORVANE", "", 1);
}

// Sections 1 .text, 2 .data, 3 (hidden), 4 " lit"; externals X32, X33, I40, I41.
void define_module_contents() {
  I3E_SECTION *text = section(".text");
  text->type_flags1 = 0x16;  // A, X, R
  text->boundary = 2;
  set_value(define('L', 1, nullptr, 0, 0, 0), number_expr(0x80000000));
  set_value(define('S', 1, nullptr, 0, 0, 0), number_expr(0x100));

  I3E_SECTION *data = section(".data");
  data->type_flags1 = 0x13;  // W, R, A
  data->type_flags2 = 0x10;  // S
  data->alignment = 2;
  data->boundary = 4;
  data->page_size = 0x4000;
  data->sa_extra = 1;
  data->mau_bits = 16;
  set_value(define('L', 2, nullptr, 0, 0, 0), number_expr(0xD0000000));
  set_value(define('S', 2, nullptr, 0, 0, 0), number_expr(0x20));

  I3E_SECTION *zero = section(".zero");
  zero->type_flags3 = I3E_SECT_HIDDEN;
  set_value(define('L', 3, nullptr, 0, 0, 0), number_expr(0x1000));

  I3E_SECTION *lit = section(" lit");
  lit->type_flags1 = 0x08;  // aligned, with no alignment given
  define('L', 4, nullptr, 0, 0, 0);  // no value: no record

  define('X', 32, "_weak", 0, MUFOM_WEAK, 0);
  define('X', 33, "_ext", 5, 0, 0x1234);
  set_value(define('I', 40, "main", -2, 0x10, 7), number_expr(0x80000010));
  set_value(define('I', 41, "_data", 0, 0, 0), number_expr(0xD0000000));
}

struct module_options {
  bool debug = true;  // a debug block of the format writer
  bool start = true;  // a start address
};

// The module through the writer's calls in their order.
void write_module(FILE *s, const module_options &opt) {
  i3e_module_init("TRICORE", "demo.abs", 8, 4, 'L', nullptr);
  if (i3e_all1.i3e_ieee_mode == 0) {
    i3e_add_comment(7, "first");
    i3e_add_comment(8, "second");
  }
  i3e_write_module_begin(s);
  i3e_write_ad_extension(s);
  i3e_write_environment(s);
  i3e_write_sections(value_call_back, s);
  i3e_write_externals(value_call_back, s);
  i3e_begin_debug_part(s);
  if (opt.debug) {  // what a format writer puts there
    i3e_emit_command(I3E_TOK_BB10, s);
    i3e_emit_name("m", s);
    i3e_emit_command(I3E_TOK_BE, s);
  }
  i3e_begin_data_part(s);
  const u8 data[4] = {1, 2, 3, 4};
  i3e_write_sb(1, 1, s);
  i3e_write_ld_bytes(4, data, s);
  EXPR *start = opt.start ? number_expr(0x80000010) : nullptr;
  i3e_write_start_address(start, s);
  i3e_expr_free(start);
  i3e_write_module_end(s);
  i3e_patch_part_pointers(s);
}

bytes header(const u32 (&w)[8]) {
  bytes h = bytes{0xE0} + bytes{7} + text("TRICORE") + bytes{8} + text("demo.abs") + bytes{0xEC, 0x08, 0x04, 0xCC};
  for (u8 i = 0; i < 8; i++)
    h = h + bytes{0xE2, 0xD7, i, 0x84, static_cast<u8>(w[i] >> 24), static_cast<u8>(w[i] >> 16),
                  static_cast<u8>(w[i] >> 8), static_cast<u8>(w[i])};
  return h;  // 86 bytes
}

const bytes DEBUG_PART = {0xF8, 0x0A, 0x01, 'm', 0xF9};
const bytes DATA_PART = {0xE5, 0x01, 0xE2, 0xD0, 0x01, 0xD2, 0x01, 0xED, 0x04, 0x01, 0x02, 0x03, 0x04};

// QUOB 695, worked out by hand. Offsets: part 0 at 86, 1 at 134, 2 at 190,
// 3 at 258, 4 at 335, 5 at 340, 6 at 353, 7 at 360.
bytes quob_image() {
  bytes part0 = bytes{0xEA, 0x25, 0x13} + text("Object version: 1.1") +  //
                bytes{0xEA, 0x26, 0x17} + text("Object format: Absolute");
  bytes part1 = bytes{0xEB, 0x82, 0x07, 0xA0, 0x09, 0x0F, 0x0A, 0x0F, 0x00} +  // 1952-09-15 10:15:00
                bytes{0xEA, 0x35, 0x09} + text("Qual_host") +                  //
                bytes{0xEA, 0x36, 0x0F} + text("TriCore locator") +            //
                bytes{0xEA, 0x08, 0x06} + text("second") +                     // newest first
                bytes{0xEA, 0x07, 0x05} + text("first");
  bytes part2 = bytes{0xE6, 0x01, 0xD2, 0xD8, 0xC1, 0x05} + text(".text") +    // ST 1 R X A
                bytes{0xE7, 0x01, 0x02} +                                      // SA 1 boundary 2
                bytes{0xE2, 0xCC, 0x01, 0x84, 0x80, 0x00, 0x00, 0x00} +        // L1
                bytes{0xE2, 0xD3, 0x01, 0x82, 0x01, 0x00} +                    // S1
                bytes{0xE6, 0x02, 0xD7, 0xD2, 0xC1, 0xD9, 0x02, 0xD3, 0x05} +  // ST 2 W R A Y2 S
                text(".data") +                                                //
                bytes{0xFB, 0x02, 0x10} +                                      // 16-bit MAUs
                bytes{0xE7, 0x02, 0x04, 0x82, 0x40, 0x00, 0x01} +              // SA boundary page extra
                bytes{0xE2, 0xCC, 0x02, 0x84, 0xD0, 0x00, 0x00, 0x00} +        // L2
                bytes{0xE2, 0xD3, 0x02, 0x20} +                                // S2
                bytes{0xE6, 0x04, 0xDA, 0x00};                                 // ST 4 Z, empty name
  bytes part3 = bytes{0xE9, 0x20, 0x05} + text("_weak") +                      //
                bytes{0xF1, 0xD8, 0x20, 0x00, 0x00, 0x82, 0x00, 0x00} +        // weak: flags 82 00 00
                bytes{0xF4, 0x20, 0x00} +                                      // WX, no value
                bytes{0xE9, 0x21, 0x04} + text("_ext") +                       //
                bytes{0xF1, 0xD8, 0x21, 0x05, 0x82, 0x12, 0x34} +              // no flags field
                bytes{0xE8, 0x28, 0x04} + text("main") +                       //
                bytes{0xF1, 0xC9, 0x28, 0x82, 0xFF, 0xFE, 0x07, 0x10} +        // attr1 -2, flags 0x10
                bytes{0xE2, 0xC9, 0x28, 0x84, 0x80, 0x00, 0x00, 0x10} +        //
                bytes{0xE8, 0x29, 0x05} + text("_data") +                      //
                bytes{0xF1, 0xC9, 0x29, 0x00, 0x00} +                          //
                bytes{0xE2, 0xC9, 0x29, 0x84, 0xD0, 0x00, 0x00, 0x00};
  bytes part6 = {0xE2, 0xC7, 0x84, 0x80, 0x00, 0x00, 0x10};
  return header({86, 134, 190, 258, 335, 340, 353, 360}) + part0 + part1 + part2 + part3 + DEBUG_PART +
         DATA_PART + part6 + bytes{0xE1};
}

// IEEE 695, worked out by hand; N32 and N33 are the nameless variables of
// parts 0 and 1. Offsets: 86, 102, 118, 179, 253, 258, 271, 280.
bytes ieee_image() {
  bytes part0 = {0xF0, 0x20, 0x00,                          // NN N32 ""
                 0xF1, 0xCE, 0x20, 0x00, 0x25, 0x01, 0x01,  // AT N32 0 37 1 1
                 0xF1, 0xCE, 0x20, 0x00, 0x26, 0x01};       // AT N32 0 38 absolute
  bytes part1 = {0xF0, 0x21, 0x00,                          // NN N33 ""
                 0xF1, 0xCE, 0x21, 0x00, 0x32,              // AT N33 0 50 and the date
                 0x82, 0x07, 0xA0, 0x09, 0x0F, 0x0A, 0x0F, 0x00};
  bytes part2 = bytes{0xE6, 0x01, 0xC1, 0xD3, 0x05} + text(".text") +          // ST 1 A S
                bytes{0xE7, 0x01, 0x02} +                                      //
                bytes{0xE2, 0xCC, 0x01, 0x84, 0x80, 0x00, 0x00, 0x00} +        //
                bytes{0xE2, 0xD3, 0x01, 0x82, 0x01, 0x00} +                    //
                bytes{0xE6, 0x02, 0xC1, 0xD3, 0xD3, 0x05} + text(".data") +    // A S, then S
                bytes{0x02} +                                                  // alignment after the name
                bytes{0xE7, 0x02, 0x04, 0x82, 0x40, 0x00} +                    // no extra value
                bytes{0xE2, 0xCC, 0x02, 0x84, 0xD0, 0x00, 0x00, 0x00} +        //
                bytes{0xE2, 0xD3, 0x02, 0x20} +                                //
                bytes{0xE6, 0x04, 0x00, 0x01};                                 // empty name, alignment 1
  bytes part3 = bytes{0xE9, 0x20, 0x05} + text("_weak") +                      //
                bytes{0xF1, 0xD8, 0x20, 0x00, 0x08, 0x00} +                    // kind 8, attr2
                bytes{0xF4, 0x20, 0x00} +                                      //
                bytes{0xE9, 0x21, 0x04} + text("_ext") +                       //
                bytes{0xF1, 0xD8, 0x21, 0x00, 0x08, 0x82, 0x12, 0x34} +        //
                bytes{0xE8, 0x28, 0x04} + text("main") +                       // kind 16: attr2 1 value 0
                bytes{0xF1, 0xC9, 0x28, 0x00, 0x10, 0x07, 0x01, 0x84, 0x80, 0x00, 0x00, 0x10, 0x00} +
                bytes{0xE8, 0x29, 0x05} + text("_data") +                      // no AS for kind 16 above
                bytes{0xF1, 0xC9, 0x29, 0x00, 0x08, 0x00} +                    //
                bytes{0xE2, 0xC9, 0x29, 0x84, 0xD0, 0x00, 0x00, 0x00};
  bytes part6 = {0xE2, 0xC7, 0xBE, 0x84, 0x80, 0x00, 0x00, 0x10, 0xBF};
  return header({86, 102, 118, 179, 253, 258, 271, 280}) + part0 + part1 + part2 + part3 + DEBUG_PART +
         DATA_PART + part6 + bytes{0xE1};
}

class WriteTest : public ::testing::Test {
 protected:
  std::string old_style;
  void SetUp() override {
    old_style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, old_style); }

  // Runs body in a fresh copy of the program; passes when nothing failed
  // there. The child's failures go to its standard error, which the parent
  // shows.
  void fresh(const std::function<void()> &body) {
    EXPECT_EXIT(
        {
          body();
          const ::testing::TestResult *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
          for (int i = 0; i < result->total_part_count(); i++) {
            const ::testing::TestPartResult &part = result->GetTestPartResult(i);
            if (part.failed()) fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
          }
          exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

struct dialect_case {
  const char *id;
  int dialect;       // i3e_all1.i3e_ieee_mode: 0 QUOB 695, 1 IEEE 695
  bytes (*image)();  // the module worked out by hand
};

TEST_F(WriteTest, WholeModuleInEachDialect) {
  const dialect_case cases[] = {
      {"write-1.1", 0, quob_image},
      {"write-1.2", 1, ieee_image},
  };
  for (const dialect_case &c : cases) {
    fresh([&c] {
      setup_library(c.dialect);
      define_module_contents();
      mem_sink sink;
      write_module(sink.stream, {});
      EXPECT_TRUE(same_image(sink.bytes, c.image())) << c.id;
      EXPECT_EQ(structure_errors(sink.bytes, c.dialect), "") << c.id;
      EXPECT_EQ(sink.foreign, 0) << c.id;
    });
  }
}

// The default hooks: the same image in a real file, through fputc, ftell and fseek.
TEST_F(WriteTest, WholeModuleToAFile) {
  fresh([] {
    setup_library(1);
    define_module_contents();
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    write_module(f, {});
    long end = ftell(f);
    rewind(f);
    bytes got;
    for (int c; (c = fgetc(f)) != EOF;) got.push_back(static_cast<u8>(c));
    fclose(f);
    EXPECT_EQ(end, static_cast<long>(got.size())) << "write-1.3: patching leaves the stream at the end";
    EXPECT_TRUE(same_image(got, ieee_image())) << "write-1.3";
  });
}

// Without debug records W4 equals W5 and becomes 0; without a start address
// part 6 is empty and W6 becomes 0.
TEST_F(WriteTest, EmptyPartsHavePointerZero) {
  fresh([] {
    for (int dialect = 0; dialect < 2; dialect++) {
      setup_library(dialect);
      mem_sink sink;
      write_module(sink.stream, {.debug = false, .start = false});
      EXPECT_EQ(structure_errors(sink.bytes, dialect), "") << "write-2.1 dialect " << dialect;
      module_header h;
      ASSERT_EQ(read_header(sink.bytes, h), "");
      EXPECT_EQ(h.pointer[4], 0u) << "write-2.1 dialect " << dialect;
      EXPECT_EQ(h.pointer[6], 0u) << "write-2.1 dialect " << dialect;
      EXPECT_NE(h.pointer[5], 0u);
      EXPECT_EQ(sink.bytes[h.pointer[5]], 0xE5);
      // No sections and no externals: parts 2 and 3 are empty and W2, W3 too.
      EXPECT_EQ(h.pointer[2], 0u);
      EXPECT_EQ(h.pointer[3], 0u);
      EXPECT_EQ(h.pointer[7], sink.bytes.size() - 1);
    }
  });
}

// ---------------------------------------------------------------------------
// The environment part in the QUOB 695 dialect, where the host and tool texts show.

struct environment {
  u32 date[6] = {};
  std::vector<std::pair<u32, std::string>> comments;  // CO records in order
};

environment read_environment(const bytes &img) {
  module_reader r{img};
  environment env;
  EXPECT_EQ(r.byte(), 0xEB);
  for (u32 &field : env.date) field = r.number();
  while (r.at < img.size()) {
    EXPECT_EQ(r.byte(), 0xEA);
    u32 level = r.number();
    env.comments.push_back({level, r.name()});
  }
  EXPECT_FALSE(r.bad);
  return env;
}

TEST_F(WriteTest, EnvironmentAndVrdKorvane) {
  fresh([] {
    struct env_case {
      const char *id;
      const char *korvane;  // null: unset
      const char *host;
      bool qualification;
    };
    const env_case cases[] = {
        {"write-3.1", nullptr, "WINDOWS", false},
        {"write-3.2", "lab", "lab", false},
        {"write-3.3", "", "Qual_host", true},
        {"write-3.4", " x", "Qual_host", true},
    };
    setup_library(0);
    for (const env_case &c : cases) {
      if (c.korvane == nullptr)
        unsetenv("VRD_KORVANE");
      else
        setenv("VRD_KORVANE", c.korvane, 1);
      i3e_module_init("TRI", "m", 8, 4, 'L', "-o m.abs a.out");
      i3e_add_comment(60, "queued");
      mem_sink sink;
      i3e_write_environment(sink.stream);
      environment env = read_environment(sink.bytes);
      ASSERT_EQ(env.comments.size(), 4u) << c.id;
      EXPECT_EQ(env.comments[0], std::make_pair(51u, std::string("-o m.abs a.out"))) << c.id;
      EXPECT_EQ(env.comments[1], std::make_pair(53u, std::string(c.host))) << c.id;
      EXPECT_EQ(env.comments[2].first, 54u) << c.id;
      EXPECT_EQ(env.comments[2].second, c.qualification ? "TriCore locator" : "TriCore locator (067)") << c.id;
      EXPECT_EQ(env.comments[3], std::make_pair(60u, std::string("queued"))) << c.id;
      if (c.qualification) {
        const u32 fixed[6] = {1952, 9, 15, 10, 15, 0};
        EXPECT_TRUE(std::equal(env.date, env.date + 6, fixed)) << c.id;
      } else {  // local time now
        EXPECT_GE(env.date[0], 2024u) << c.id;
        EXPECT_TRUE(env.date[1] >= 1 && env.date[1] <= 12 && env.date[2] >= 1 && env.date[2] <= 31 &&
                    env.date[3] < 24 && env.date[4] < 60 && env.date[5] < 62)
            << c.id;
      }
      // The queue is emptied as it is written.
      mem_sink again;
      i3e_write_environment(again.stream);
      EXPECT_EQ(read_environment(again.bytes).comments.size(), 3u) << c.id;
    }
  });
}

// ---------------------------------------------------------------------------
// The section part (2) and the external part (3) in detail.

TEST_F(WriteTest, OVariablesNameTheirNsOnce) {
  fresh([] {
    setup_library(0);
    i3e_module_init("TRI", "m", 8, 4, 'L', nullptr);
    MUFOM *sym = define('N', 50, "sym", 0, 0, 0);
    i3e_exp_push_var('N', 50);
    i3e_exp_push_ushort(4);
    i3e_exp_push_operator(I3E_OP_ADD);
    set_value(define('O', 3, nullptr, 0, 0, 0), i3e_exp_pop());
    i3e_exp_push_var('N', 50);
    set_value(define('O', 5, nullptr, 0, 0, 0), i3e_exp_pop());
    define('O', 6, nullptr, 0, 0, 0);  // no value: no record
    mem_sink sink;
    i3e_write_sections(value_call_back, sink.stream);
    bytes want = bytes{0xF0, 0x32, 0x03} + text("sym") +            // NN N50 before its first use
                 bytes{0xE2, 0xCF, 0x03, 0xCE, 0x32, 0x04, 0xA5} +  // O3 := N50 + 4
                 bytes{0xE2, 0xCF, 0x05, 0xCE, 0x32};               // O5 := N50, already named
    EXPECT_TRUE(same_image(sink.bytes, want)) << "write-4.1";
    EXPECT_EQ(sym->attr2, 1u) << "write-4.1";
  });
}

TEST_F(WriteTest, SectionLettersAndSettings) {
  fresh([] {
    setup_library(0);
    i3e_module_init("TRI", "m", 16, 1, 'M', nullptr);
    I3E_SECTION *all = section("all");  // every letter bit
    all->type_flags1 = 0x7F7;
    all->type_flags2 = 0x7F;
    all->type_flags3 = 0x03;
    all->alignment = 3;
    I3E_SECTION *over = section(" over");  // O keeps a blank name
    over->type_flags2 = 0x20;
    I3E_SECTION *byte = section("byte");  // 8-bit MAUs dividing the module's 16
    byte->mau_bits = 8;
    byte->boundary = 0;  // an SA boundary of 0 is written as 1
    byte->alignment = 1;
    byte->sa_extra = 9;

    mem_sink sink;
    i3e_write_sections(value_call_back, sink.stream);
    bytes quob = bytes{0xE6, 0x01, 0xD7, 0xD2, 0xD8, 0xC1, 0xC7, 0xC2, 0xC9, 0xC6, 0xCA, 0xC4,  // W R X A G B I F J D
                       0xD9, 0x03,                                                      // Y3
                       0xD1, 0xC5, 0xCD, 0xD5, 0xC3, 0xD3, 0xCF, 0xCE, 0xD0, 0x03} +    // Q E M U C S O N P
                 text("all") +                                                          //
                 bytes{0xE6, 0x02, 0xCF, 0x05} + text(" over") +                        //
                 bytes{0xE6, 0x03, 0xDA, 0x04} + text("byte") +                         // Z
                 bytes{0xFB, 0x03, 0x08} +                                              //
                 bytes{0xE7, 0x03, 0x01, 0x00, 0x09};                                   // page 0, extra 9
    EXPECT_TRUE(same_image(sink.take(), quob)) << "write-4.2";

    i3e_set_ieee_mode(1);
    i3e_set_st_align_prefix(2);
    i3e_set_mau_ratio_mode(2);
    i3e_write_sections(value_call_back, sink.stream);
    bytes ieee = bytes{0xE6, 0x01, 0xC1, 0xD3, 0xD3, 0xCF, 0x03} + text("all") +  // A S, S O
                 bytes{0xE2, 0xCD, 0x01, 0x03} +                                  // AS M prefix, alignment
                 bytes{0xE6, 0x02, 0xCF, 0x05} + text(" over") +                  //
                 bytes{0xE6, 0x03, 0x04} + text("byte") + bytes{0xE2, 0xCD, 0x03, 0x01} +
                 bytes{0xE2, 0xC6, 0x03, 0x02} +                                  // MAU ratio 16 / 8
                 bytes{0xE7, 0x03, 0x01};
    EXPECT_TRUE(same_image(sink.take(), ieee)) << "write-4.3";

    i3e_set_st_align_mode(2);
    i3e_set_st_align_prefix(0);
    i3e_set_mau_ratio_mode(0);
    i3e_write_sections(value_call_back, sink.stream);
    bytes bare = bytes{0xE6, 0x01, 0xC1, 0xD3, 0xD3, 0xCF, 0x03} + text("all") +  //
                 bytes{0xE6, 0x02, 0xCF, 0x05} + text(" over") +                  //
                 bytes{0xE6, 0x03, 0x04} + text("byte") + bytes{0xE7, 0x03, 0x01};
    EXPECT_TRUE(same_image(sink.take(), bare)) << "write-4.4";
  });
}

TEST_F(WriteTest, ExternalAttributeFields) {
  fresh([] {
    setup_library(0);
    i3e_module_init("TRI", "m", 8, 4, 'L', nullptr);
    define('X', 32, "a", 0, 0x4000, 0x10000);       // plain flags above 255
    define('X', 33, "b", 0, MUFOM_WEAK | 0x10, 0);  // weak with kind-16 flag
    set_value(define('X', 34, "c", 0, MUFOM_WEAK, 0), number_expr(0x44));  // weak default value
    define('X', 35, "d", 0, 0x20, 9);               // IEEE kind 19
    mem_sink sink;
    i3e_write_externals(value_call_back, sink.stream);
    bytes quob = bytes{0xE9, 0x20, 0x01, 'a', 0xF1, 0xD8, 0x20, 0x00, 0x83, 0x01, 0x00, 0x00, 0x82, 0x40, 0x00} +
                 bytes{0xE9, 0x21, 0x01, 'b', 0xF1, 0xD8, 0x21, 0x00, 0x00, 0x82, 0x00, 0x10, 0xF4, 0x21, 0x00} +
                 bytes{0xE9, 0x22, 0x01, 'c', 0xF1, 0xD8, 0x22, 0x00, 0x00, 0x82, 0x00, 0x00, 0xF4, 0x22, 0x44} +
                 bytes{0xE9, 0x23, 0x01, 'd', 0xF1, 0xD8, 0x23, 0x00, 0x09, 0x20};
    EXPECT_TRUE(same_image(sink.take(), quob)) << "write-4.5";

    i3e_set_ieee_mode(1);
    i3e_write_externals(value_call_back, sink.stream);
    bytes ieee = bytes{0xE9, 0x20, 0x01, 'a', 0xF1, 0xD8, 0x20, 0x00, 0x08, 0x83, 0x01, 0x00, 0x00} +
                 bytes{0xE9, 0x21, 0x01, 'b', 0xF1, 0xD8, 0x21, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00} +
                 bytes{0xF4, 0x21, 0x00} +
                 bytes{0xE9, 0x22, 0x01, 'c', 0xF1, 0xD8, 0x22, 0x00, 0x08, 0x00, 0xF4, 0x22, 0x44} +
                 bytes{0xE9, 0x23, 0x01, 'd', 0xF1, 0xD8, 0x23, 0x00, 0x13, 0x09};
    EXPECT_TRUE(same_image(sink.take(), ieee)) << "write-4.6";

    i3e_set_ati_zero_mode(2);
    i3e_write_ati(i3e_var_lookup(i3e_low.mufom_pages, 'X', 35), value_call_back, sink.stream);
    EXPECT_TRUE(same_image(sink.take(), {0xF1, 0xD8, 0x23, 0x00, 0x13, 0x00})) << "write-4.7";
  });
}

// ---------------------------------------------------------------------------
// Data-record operations.

TEST_F(WriteTest, DataRecords) {
  fresh([] {
    setup_library(0);
    i3e_module_init("TRI", "m", 8, 4, 'L', nullptr);
    I3E_SECTION *wide = section("wide");
    wide->mau_bits = 16;
    I3E_SECTION *plain = section("plain");  // no MAU size of its own: the module's
    (void)plain;
    u8 data[300];
    for (int i = 0; i < 300; i++) data[i] = static_cast<u8>(i);
    i3e_exp_push_var('X', 35);
    i3e_exp_push_ushort(4);
    i3e_exp_push_operator(I3E_OP_SUB);
    EXPR *item = i3e_exp_pop();

    struct data_case {
      const char *id;
      std::function<void(FILE *)> write;
      bytes want;
    };
    const bytes fill130 = bytes{0xED, 0x81, 0x80} + bytes(128, 0xAA) + bytes{0xED, 0x02, 0xAA, 0xAA};
    const data_case cases[] = {
        {"write-5.1", [](FILE *s) { i3e_write_sb(3, 0, s); }, {0xE5, 0x03}},
        {"write-5.2", [](FILE *s) { i3e_write_sb(3, 1, s); }, {0xE5, 0x03, 0xE2, 0xD0, 0x03, 0xD2, 0x03}},
        {"write-5.3", [item](FILE *s) { i3e_write_lr_expr(4, item, s); }, {0xE4, 0xBE, 0xD8, 0x23, 0x04, 0xA6, 0xBF}},
        {"write-5.4", [item](FILE *s) { i3e_write_lr_item(99, 2, item, s); },
         {0xE4, 0xBE, 0xD8, 0x23, 0x04, 0xA6, 0x02, 0xBF}},
        {"write-5.5", [item](FILE *s) { i3e_write_lr_expr(0, item, s); }, {}},
        {"write-5.6", [&data](FILE *s) { i3e_write_lr_bytes(2, data, s); }, {0xE4, 0x02, 0x00, 0x01}},
        {"write-5.7", [&data](FILE *s) { i3e_write_lr_bytes_sect(1, 2, data, s); }, {0xE4, 0x04, 0x00, 0x01, 0x02, 0x03}},
        {"write-5.8", [&data](FILE *s) { i3e_write_ld_bytes_sect(2, 3, data, s); }, {0xED, 0x03, 0x00, 0x01, 0x02}},
        {"write-5.9", [&data](FILE *s) { i3e_write_ld_bytes(1, data, s); }, {0xED, 0x01, 0x00}},
        // No data: no record, and nothing read from the empty buffer.
        {"write-5.10", [](FILE *s) { i3e_write_lr_bytes(0, nullptr, s); }, {}},
        {"write-5.11", [](FILE *s) { i3e_write_ld_bytes_sect(1, 0, nullptr, s); }, {}},
        {"write-5.12", [](FILE *s) { i3e_write_ld_fill(130, 0xAA, s); }, fill130},
        {"write-5.13", [](FILE *s) { i3e_write_ld_fill_sect(1, 65, 0xAA, s); }, fill130},
        {"write-5.14", [](FILE *s) { i3e_write_ld_fill(0, 0xAA, s); }, {}},
        {"write-5.15", [](FILE *s) { i3e_write_asp_advance(0x200, 2, s); },
         {0xE2, 0xD0, 0x02, 0xD0, 0x02, 0x82, 0x02, 0x00, 0xA5}},
    };
    mem_sink sink;
    for (const data_case &c : cases) {
      c.write(sink.stream);
      EXPECT_TRUE(same_image(sink.take(), c.want)) << c.id;
      i3e_emit_command(I3E_TOK_ME, sink.stream);  // closes an open LR record
      sink.take();
    }
    // Consecutive LR items continue one LR record.
    i3e_write_lr_expr(4, item, sink.stream);
    i3e_write_lr_expr(4, item, sink.stream);
    bytes one = {0xBE, 0xD8, 0x23, 0x04, 0xA6, 0xBF};
    EXPECT_TRUE(same_image(sink.take(), bytes{0xE4} + one + one)) << "write-5.16";
    i3e_emit_command(I3E_TOK_ME, sink.stream);
    i3e_expr_free(item);
  });
}

} // namespace
