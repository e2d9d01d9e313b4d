// Test plan:
//   qor_lexchar-1.*: number forms of words and their I3E_NUMBER values
//   qor_lexchar-2.*: environment insertion and its messages
//   qor_lexchar-3.*: skipping the rest of a statement
#include <cstdlib>

#include "cpp_test_util.h"
#include "description/cpp_input.h"
#include "description/qor_lexchar.h"
#include "ieee695/i3e_cnv.h"

namespace {

// The form a word is given by the first of the three predicates that accepts it; NAME means none
// of them did, and such words carry no value to check.
enum form { NAME, HEX, OCTAL, DECIMAL };

// One row of the number table; for a NAME row the kind and the bytes are never read.
struct number_case {
  const char *word;
  form want_form;
  u16 want_kind;
  std::vector<u8> want_bytes;             // the significant bytes, most significant first
};

// Hex is tried before octal and octal before decimal, so "0" and "0100" are expected as OCTAL and
// "0H" as HEX. "019" and "12abc" are expected to be rejected by all three predicates. The last
// rows show that a value wider than eight bytes keeps only its low bytes: "0x1FFFFFFFFFFFFFFFF"
// and "18446744073709551617" keep 0xFF…FF and 0x01.
const number_case number_cases[] = {
    {"0x1F", HEX, 0x8F, {0x1F}},
    {"1Fh", HEX, 0x8F, {0x1F}},
    {"0FFH", HEX, 0x81, {0xFF}},
    {"0H", HEX, 0x8F, {0x00}},
    {"0x0000ABCD", HEX, 0x82, {0xAB, 0xCD}},
    {"0x1FFFFFFFFFFFFFFFF", HEX, 0x88, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"0X1F", NAME, 0, {}},
    {"1F", NAME, 0, {}},
    {"0x", NAME, 0, {}},
    {"017", OCTAL, 0x8F, {15}},
    {"0", OCTAL, 0x8F, {0}},
    {"0100", OCTAL, 0x82, {0x00, 0x40}},
    {"019", NAME, 0, {}},
    {"12abc", NAME, 0, {}},
    {"200", DECIMAL, 0x81, {0xC8}},
    {"4k", DECIMAL, 0x82, {0x10, 0x00}},
    {"1M", DECIMAL, 0x83, {0x10, 0x00, 0x00}},
    {"2G", DECIMAL, 0x84, {0x80, 0x00, 0x00, 0x00}},
    {"0K", DECIMAL, 0x8F, {0}},
    {"3999999999", DECIMAL, 0x84, {0xEE, 0x6B, 0x27, 0xFF}},
    {"4294967296", DECIMAL, 0x85, {0x01, 0x00, 0x00, 0x00, 0x00}},
    {"18446744073709551615", DECIMAL, 0x88, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"18446744073709551617", DECIMAL, 0x8F, {0x01}},
    {"8G", DECIMAL, 0x85, {0x02, 0x00, 0x00, 0x00, 0x00}},
};

TEST(qor_lexchar, number_forms_and_values) {
  for (const number_case &c : number_cases) {
    // The chain tests hex before octal and octal before decimal, so the expected form is the first
    // predicate that accepts the word, whatever the later predicates would answer.
    form got = qor_is_hex(c.word) ? HEX : qor_is_octal(c.word) ? OCTAL : qor_is_decimal(c.word) ? DECIMAL : NAME;
    EXPECT_EQ(got, c.want_form) << c.word;
    // A mismatch would send the word to the wrong value function, and a NAME has no value, so only
    // a matching number form goes on to the value check.
    if (got != c.want_form || got == NAME) continue;
    // Left uninitialised; whichever of the three forms reached this point fills it through its own
    // value function.
    I3E_NUMBER n;
    if (got == HEX) qor_hex_value(c.word, &n);
    if (got == OCTAL) qor_octal_value(c.word, &n);
    if (got == DECIMAL) qor_decimal_value(c.word, &n);
    EXPECT_EQ(n.kind, c.want_kind) << c.word;
    // Only the last want_bytes.size() bytes of the eight-byte value are compared. For "0x0000ABCD"
    // that is value+6 up to value+8, giving {0xAB, 0xCD}. The higher bytes are not checked.
    std::vector<u8> bytes(n.value + 8 - c.want_bytes.size(), n.value + 8);
    EXPECT_EQ(bytes, c.want_bytes) << c.word;
  }
}

TEST(qor_lexchar, identifiers_and_base_names) {
  EXPECT_TRUE(qor_is_ident("_a1"));
  EXPECT_FALSE(qor_is_ident("1a"));
  EXPECT_FALSE(qor_is_ident("a.b"));
}

TEST(qor_lexchar, environment_insertion) {
  // The overwrite flag of 1 and the unsetenv make the result independent of the environment the
  // tests run in.
  setenv("QV_TEST_ENV", "val", 1);
  setenv("Q", "one", 1);
  unsetenv("QV_TEST_UNSET");
  auto r = cpptest::preprocess({{"t.dsc", "$(QV_TEST_ENV)/x $Q [$(QV_TEST_UNSET)]\n$(QV_TEST_ENV\n"}});
  EXPECT_EQ(cpptest::body_of(r.out), "val/x one []\nval\n");
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 t.dsc: Missing ')' at line 2"});
}

TEST(qor_lexchar, skip_to_the_end_of_a_statement) {
  struct skip_case {
    const char *id;
    const char *text;
    int stop;              // the current character afterwards
    const char *rest;      // the text from it on
  } cases[] = {
      {"qor_lexchar-3.1 up to a semicolon", "size=0x10 attr=w; chips r", ';', "; chips r"},
      {"qor_lexchar-3.2 up to a closing brace", "map src=0 } bus", '}', "} bus"},
      {"qor_lexchar-3.3 up to a newline", "mau 8\nbus m;", '\n', "\nbus m;"},
      {"qor_lexchar-3.4 the first stop wins", "a\n}; b", '\n', "\n}; b"},
      {"qor_lexchar-3.5 a stop is not passed", "; x", ';', "; x"},
  };
  // Each case starts from an empty input stack, and cpp_fetch loads the first character before the
  // skip. Case 3.5 shows that a stop character already current is not consumed.
  for (const skip_case &c : cases) {
    cpptest::reset();
    cpp_push_text(c.text);
    cpp_fetch();
    qor_lex_skip_statement();
    EXPECT_EQ(cpp_input.cpp_char, c.stop) << c.id;
    EXPECT_STREQ(cpp_top_text(), c.rest) << c.id;
  }
  cpptest::reset();
  cpp_push_text("no end");
  cpp_fetch();
  qor_lex_skip_statement();
  // When the text holds no stop character, the skip runs off the end of the input and leaves 0 as
  // the current character.
  EXPECT_EQ(cpp_input.cpp_char, 0) << "qor_lexchar-3.6 the end of the input stops it";
  // Clears the pushed text so later tests start without leftover input.
  cpptest::reset();
}

// The kept text shows how the skip rebuilds what it passed. Each \001 mark is dropped, a block
// comment becomes one space, and a line comment leaves only its newline.
TEST(qor_lexchar, blanks_skipped_and_kept) {
  struct blank_case {
    const char *id;
    const char *text;
    bool line_only;        // newlines stop it
    const char *kept;      // what the skip kept
    int stop;              // the current character afterwards
  } cases[] = {
      {"qor_lexchar-4.1 a run of blanks", "   \t\v\f\rx y", false, "   \t\v\f\r", 'x'},
      {"qor_lexchar-4.2 newlines too", "  \n \n  v", false, "  \n \n  ", 'v'},
      {"qor_lexchar-4.3 up to a newline", "  \n  v", true, "  ", '\n'},
      {"qor_lexchar-4.4 marks only", "\001\001z", false, "\001", 'z'},
      {"qor_lexchar-4.5 marks among blanks", "  \001  w", false, "    ", 'w'},
      {"qor_lexchar-4.6 a comment is one blank", "  /* c */  u", false, "     ", 'u'},
      {"qor_lexchar-4.7 a line comment", "  // c\n t", false, "  \n ", 't'},
      {"qor_lexchar-4.8 none", "s ", false, "", 's'},
  };
  for (const blank_case &c : cases) {
    cpptest::reset();
    cpp_push_text(c.text);
    cpp_fetch();
    std::string kept;
    // The line-only skip stops on a newline and leaves it as the current character (case 4.3); the
    // other skip passes newlines and keeps them.
    if (c.line_only) qor_lex_skip_line_blanks(&kept);
    else qor_lex_skip_blanks(&kept);
    EXPECT_EQ(kept, c.kept) << c.id;
    EXPECT_EQ(cpp_input.cpp_char, c.stop) << c.id;
  }
  cpptest::reset();
}

TEST(qor_lexchar, dollar_at_line_end) {
  auto r = cpptest::preprocess({{"t.dsc", "a $\nb\n"}});
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 t.dsc: syntax error at line 1"});
}

} // namespace
