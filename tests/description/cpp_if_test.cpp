// Test plan:
//   cpp_if-1.*: "#if" expressions, their values and their messages
//   cpp_if-2.*: conditional blocks: else, elif, endif, nesting, skipped text
#include "cpp_test_util.h"

namespace {

using cpptest::preprocess;

// Each case is put on the "#if" line of one fixed source in which B is defined as 7; want says
// whether the "yes" branch is kept, and want_msgs lists the exact messages in order.
struct if_case {
  const char *id;
  const char *condition;                 // after "#if "
  bool want;
  std::vector<std::string> want_msgs;
};

// Messages start with their level, 2 for an error and 1 for a warning, then the file name; the
// blocks test reads that first character to predict the load result.
const std::string E = "2 t.dsc: ";
const std::string W = "1 t.dsc: ";

// A is never defined, so it counts as 0: "A == 0" holds and "A == 2" does not. A division by zero
// gives a warning, and the expression then also lacks an operand, so the condition is false.
const if_case if_cases[] = {
    {"cpp_if-1.1", "0", false, {}},
    {"cpp_if-1.2", "2 * 3 == 6", true, {}},
    {"cpp_if-1.3", "1/0", false, {W + "attempt to divide by zero", E + "missing operand"}},
    {"cpp_if-1.4", "5 % 0", false, {W + "attempt to divide by zero", E + "missing operand"}},
    {"cpp_if-1.5", "(1", false, {E + "missing right parenthesis", E + "missing operand"}},
    {"cpp_if-1.6", "1 2", false, {E + "missing operator"}},
    {"cpp_if-1.7", "", false, {E + "missing operand"}},
    {"cpp_if-1.8", "A == 2", false, {}},
    {"cpp_if-1.9", "A == 0", true, {}},
    {"cpp_if-1.10", "defined(B) || defined B", true, {}},
    {"cpp_if-1.11", "defined A", false, {}},
    {"cpp_if-1.12", "1 ? 2 : 0", true, {}},
    {"cpp_if-1.13", "0 ? 2 : 0", false, {}},
    {"cpp_if-1.14", "1 << 40", false, {}},
    {"cpp_if-1.15", "1 << 31 > 0", true, {}},
    {"cpp_if-1.16", "-1 < 0", true, {}},
    {"cpp_if-1.17", "2 + 3 * 4 == 14", true, {}},
    {"cpp_if-1.18", "10 - 4 - 3 == 3", true, {}},
    {"cpp_if-1.19", "!0 && ~0 == -1", true, {}},
    {"cpp_if-1.20", "-7 / 2 == -3 && -7 % 2 == -1", true, {}},
    {"cpp_if-1.21", "B * 2 == 14", true, {}},
    {"cpp_if-1.22", "0x10 == 16 && 017 == 15 && 4k == 4096", true, {}},
    {"cpp_if-1.23", "1)", false, {E + "missing left parenthesis", E + "missing operand"}},
    {"cpp_if-1.24", "(1) (2)", false, {E + "missing operator", E + "missing operand",
                                       W + "unexpected text after control"}},
    {"cpp_if-1.25", "defined(", false, {E + "missing identifier after 'defined' operator",
                                        E + "missing operand"}},
    {"cpp_if-1.26", "defined(B", false, {E + "missing right parenthesis", E + "missing operand"}},
    // No short cut: the right side of "&&" is evaluated too; two operands are left.
    {"cpp_if-1.27", "0 && 1/0", false, {W + "attempt to divide by zero", E + "missing operator"}},
    {"cpp_if-1.29", "1?2:0", true, {}},
    {"cpp_if-1.30", "2*3==6", true, {}},
    {"cpp_if-1.28", "-9223372036854775807 - 1 < 0", true, {}},
};

TEST(cpp_if, conditions) {
  for (const if_case &c : if_cases) {
    std::string src = std::string("#define B 7\n#if ") + c.condition + "\nyes\n#else\nno\n#endif\n";
    auto r = preprocess({{"t.dsc", src}});
    // Directive lines come out empty, giving six lines: "yes" is the third when the condition
    // holds, otherwise "no" is the fifth.
    std::string want = c.want ? "\n\nyes\n\n\n\n" : "\n\n\n\nno\n\n";
    EXPECT_EQ(cpptest::body_of(r.out), want) << c.id;
    EXPECT_EQ(r.msgs, c.want_msgs) << c.id;
  }
}

TEST(cpp_if, operand_and_operator_limits) {
  // Twenty operators are held (19 parentheses and a "+"); the 21st is refused.
  std::string sum = "1";
  // Nineteen rounds wrap the sum in one more "(" and "+1" each, so its value is 1 + 19 = 20; the
  // comparison in "#if" below checks that value.
  for (int i = 0; i < 19; i++) sum = "(" + sum + "+1)";
  auto ok = preprocess({{"t.dsc", "#if " + sum + " == 20\nyes\n#endif\n"}});
  EXPECT_EQ(cpptest::body_of(ok.out), "\nyes\n\n");
  EXPECT_TRUE(ok.msgs.empty());
  // Twenty-one "(" ask for a twenty-first operator. Only the first message is checked, since
  // further messages may follow it.
  std::string parens(21, '(');
  auto deep = preprocess({{"t.dsc", "#if " + parens + "1\n#endif\n"}});
  ASSERT_FALSE(deep.msgs.empty());
  EXPECT_EQ(deep.msgs.front(), E + "cannot hold that many operators");
}

struct block_case {
  const char *id;
  const char *source;
  const char *want;                      // output text lines
  std::vector<std::string> want_msgs;
};

// Directive lines again come out empty, so each want has one line per source line; only text in a
// taken branch shows.
const block_case block_cases[] = {
    {"cpp_if-2.1", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n", "\n\n\nb\n\n\n\n\n\n", {}},
    {"cpp_if-2.2", "#ifndef X\na\n#endif\n#ifdef X\nb\n#endif\n", "\na\n\n\n\n\n", {}},
    {"cpp_if-2.3", "#endif\n#if 1\na\n#endif\n", "\n\na\n\n", {E + "'#endif' without matching '#if'"}},
    {"cpp_if-2.4", "#else\n", "\n", {E + "'#else' without '#if'"}},
    {"cpp_if-2.5", "#elif 1\n", "\n", {E + "'#elif' without '#if'"}},
    {"cpp_if-2.6", "#bogus\n#if 0\n#bogus\n#endif\n", "\n\n\n\n", {E + "undefined control"}},
    {"cpp_if-2.7", "#if 1\n#endif junk\n", "\n\n", {W + "unexpected text after control"}},
    {"cpp_if-2.8", "#if 1\na\n", "\na\n", {E + "expected 1 more '#endif'"}},
    // A double quote in skipped text runs to the next one, across lines.
    {"cpp_if-2.9", "#if 0\n\"\n#endif\n\"\n#endif\nx\n", "\n\n\n\n\nx\n", {}},
    {"cpp_if-2.10", "#if 0\n#if 1\na\n#else\nb\n#endif\nc\n#endif\nd\n", "\n\n\n\n\n\n\n\nd\n", {}},
    {"cpp_if-2.11", "#error stop  here\n", "\n", {E + "#error stop  here"}},
    {"cpp_if-2.12", "#if 0\n#error no\n#endif\n", "\n\n\n", {}},
    {"cpp_if-2.13", "#pragma anything goes\n", "\n", {}},
};

TEST(cpp_if, blocks) {
  for (const block_case &c : block_cases) {
    auto r = preprocess({{"t.dsc", c.source}});
    EXPECT_EQ(cpptest::body_of(r.out), c.want) << c.id;
    EXPECT_EQ(r.msgs, c.want_msgs) << c.id;
    // Expects QOR_LOAD_OK when no message comes or the first one is a warning (2.7 gives only one
    // and still loads), and QOR_LOAD_ERRORS otherwise.
    EXPECT_EQ(r.result, c.want_msgs.empty() || c.want_msgs[0][0] == '1' ? QOR_LOAD_OK : QOR_LOAD_ERRORS)
        << c.id;
  }
}

TEST(cpp_if, nesting_limit_keeps_balance) {
  // 49 levels are allowed; the 50th is refused (code 99) but its "#endif"
  // still closes it, so the outer levels stay in balance.
  std::string src;
  // Fifty opens: the fiftieth is refused, and the text inside it is dropped.
  for (int i = 0; i < 50; i++) src += "#if 1\n";
  src += "inner\n";
  for (int i = 0; i < 50; i++) src += "#endif\n";
  src += "after\n";
  auto r = preprocess({{"t.dsc", src}});
  EXPECT_EQ(r.msgs, std::vector<std::string>{E + "conditional directives nested too deep"});
  std::string out = cpptest::body_of(r.out);
  EXPECT_EQ(out.find("inner"), std::string::npos);
  // 50 "#if" lines, the dropped "inner" line and 50 "#endif" lines make 101 empty lines. "after"
  // shows because the fiftieth "#endif" closes the refused level, leaving none open.
  EXPECT_EQ(out, std::string(101, '\n') + "after\n");
}

TEST(cpp_if, open_levels_at_the_end_count_refused_ones) {
  std::string src;
  // Fifty-one opens, none closed: the count of missing "#endif" lines includes the refused
  // fiftieth and the fifty-first inside it.
  for (int i = 0; i < 51; i++) src += "#if 1\n";
  auto r = preprocess({{"t.dsc", src}});
  EXPECT_EQ(r.msgs, (std::vector<std::string>{E + "conditional directives nested too deep",
                                              E + "expected 51 more '#endif'"}));
}

TEST(cpp_if, error_limit_message_once) {
  // Past 40 counted errors the limit message comes once, not after every error.
  std::string src;
  // Each "#else" without "#if" is one error, 45 in all.
  for (int i = 0; i < 45; i++) src += "#else\n";
  auto r = preprocess({{"t.dsc", src}});
  // 45 error messages plus one limit message make 46. Index 41 is the limit message, right after
  // the 41st error, and the errors after it come without a repeat.
  ASSERT_EQ(r.msgs.size(), 46u);
  EXPECT_EQ(r.msgs[41], E + "sorry, more than 40 errors");
  EXPECT_EQ(r.msgs[42], E + "'#else' without '#if'");
}

} // namespace
