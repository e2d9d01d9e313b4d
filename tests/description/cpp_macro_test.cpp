// Test plan:
//   cpp_macro-1.*: object-like and function-like expansion, "#", "##", rescanning
//   cpp_macro-2.*: definition checks and their messages (codes 32, 34, 76, 80, 81)
//   cpp_macro-3.*: __LINE__, __FILE__, -em macros
//   cpp_macro-4.*: the bound on the characters a description reads
//   cpp_macro-5.*: a table of its own: emptied without freeing its records
#include "cpp_test_util.h"

#include "description/cpp_input.h"
#include "description/cpp_macro.h"
#include "description/qor_lex.h"
#include "e2e/harness.h"
#include "fixtures/boards.h"

namespace {

using cpptest::preprocess;
using cpptest::text_of;

struct expand_case {
  const char *id;
  const char *source;   // a one-file description
  const char *want;     // its text lines after preprocessing
};

const expand_case expand_cases[] = {
    {"cpp_macro-1.1", "#define A A\nA\n", "\nA\n"},
    {"cpp_macro-1.2", "#define SQ(x) x*x\nSQ(1+2)\n", "\n1+2*1+2\n"},
    {"cpp_macro-1.3", "#define STR(x) #x\nSTR( a   b )\n", "\n\"a b\"\n"},
    {"cpp_macro-1.4", "#define CAT(a,b) a##b\nCAT(x,1)\n", "\nx1\n"},
    {"cpp_macro-1.5", "#define CAT(a,b) a ## b\nCAT(x , y)\n", "\nxy\n"},
    {"cpp_macro-1.6", "#define F(x) x\nF y\n", "\nF y\n"},
    {"cpp_macro-1.7", "#define ONE 1\n#define TWO ONE+ONE\nTWO\n", "\n\n1+1\n"},
    {"cpp_macro-1.8", "#define ONE 1\n#define ID(x) x\nID(ONE)\n", "\n\n1\n"},
    {"cpp_macro-1.9", "#define E\na E b\n", "\na  b\n"},
    {"cpp_macro-1.10", "#define STR(x) #x\nSTR(\"q\\n\")\n", "\n\"\\\"q\\\\n\\\"\"\n"},
    {"cpp_macro-1.11", "#define F(a, b) b a\nF((1,2), [3])\n", "\n[3] (1,2)\n"},
    {"cpp_macro-1.12", "#define F() done\nF()\n", "\ndone\n"},
    {"cpp_macro-1.13", "#define P(x) x ## 2\nP(a)\n", "\na2\n"},
    {"cpp_macro-1.14", "#define Q \"A B\"\nQ \"Q\"\n", "\n\"A B\" \"Q\"\n"},
    {"cpp_macro-1.15", "#define F(x) [x]\n#define G F\nG(1)\n", "\n\n[1]\n"},
    {"cpp_macro-1.16", "#define U 1\n#undef U\nU\n", "\n\nU\n"},
    // A comment splits a word; a "//" inside a string still starts a comment.
    {"cpp_macro-1.17", "ab/**/cd \"x // y\"\n", "ab cd \"x \n"},
    {"cpp_macro-1.18", "?\?=define T 3\nT ?\?( ?\?)\n", "\n3 [ ]\n"},
    // Blank runs of a body stay as they are, unless "##" follows them.
    {"cpp_macro-1.19", "#define F(x) x  y  ##  x\nF(1)\n", "\n1  y1\n"},
    {"cpp_macro-1.20", "#define F(z, a, m) m a z\nF(1, 2, 3)\n", "\n3 2 1\n"},
};

TEST(cpp_macro, expansion_cases) {
  for (const expand_case &c : expand_cases) EXPECT_EQ(text_of(c.source), c.want) << c.id;
}

TEST(cpp_macro, zeroing_a_table_keeps_its_records) {
  cpptest::reset();
  cpp_macro *table[3] = {};
  const char *const names[] = {"a", "b", "c", "d"};   // more names than buckets
  for (const char *n : names) EXPECT_EQ(cpp_enter_macro(table, 3, n, nullptr, "body", CPP_KIND_USER), 0) << n;
  std::vector<cpp_macro *> entered;
  for (const char *n : names) entered.push_back(cpp_hash_lookup(table, 3, n));
  cpp_zero_table(table, 3);
  for (cpp_macro *bucket : table) EXPECT_EQ(bucket, nullptr) << "cpp_macro-5.1";
  for (const char *n : names) EXPECT_EQ(cpp_hash_lookup(table, 3, n), nullptr) << "cpp_macro-5.1 " << n;
  for (size_t i = 0; i < entered.size(); i++) {
    ASSERT_NE(entered[i], nullptr) << names[i];
    EXPECT_STREQ(entered[i]->name, names[i]) << "cpp_macro-5.2 the records stay for their owner to free";
    EXPECT_STREQ(entered[i]->body, "body");
    cpp_free_macro(entered[i]);
  }
}

TEST(cpp_macro, function_like_name_keeps_blanks_and_newlines) {
  // Not followed by "(": the blanks and newlines after it are read again.
  auto r = preprocess({{"t.dsc", "#define F(x) x\nF\n\n  z\n"}});
  EXPECT_EQ(cpptest::body_of(r.out), "\nF\n\n  z\n");
  EXPECT_TRUE(r.msgs.empty());
}

struct message_case {
  const char *id;
  const char *source;
  const char *want_text;                 // every text line, directive lines as empty ones
  std::vector<std::string> want_msgs;
};

const message_case message_cases[] = {
    {"cpp_macro-2.1", "#define F(a,b) a+b\nF(1)\n", "\n1+b\n",
     {"2 t.dsc: argument mismatch for macro \"F\""}},
    {"cpp_macro-2.2", "#define F(a) a\nF(1,2)\n", "\n12)\n",
     {"2 t.dsc: argument mismatch for macro \"F\""}},
    {"cpp_macro-2.3", "#define A 1  +  2\n#define A 1 + 2\nA\n", "\n\n1 + 2\n", {}},
    {"cpp_macro-2.4", "#define A 1+2\n#define A 1 + 2\nA\n", "\n\n1 + 2\n",
     {"1 t.dsc: illegal redefinition of macro \"A\""}},
    {"cpp_macro-2.5", "#define A 1\n#define A 2\nA\n", "\n\n2\n",
     {"1 t.dsc: illegal redefinition of macro \"A\""}},
    {"cpp_macro-2.6", "#define F(a,a) a\n", "\n", {"2 t.dsc: duplicate macro parameter \"a\""}},
    // each name that repeats an earlier one, once
    {"cpp_macro-2.10", "#define F(a,b,a,b,a) a\n", "\n",
     {"2 t.dsc: duplicate macro parameter \"a\"", "2 t.dsc: duplicate macro parameter \"b\"",
      "2 t.dsc: duplicate macro parameter \"a\""}},
    {"cpp_macro-2.7", "#define H ##\n", "\n",
     {"2 t.dsc: '##' operator shall not occur at beginning or end of a macro"}},
    {"cpp_macro-2.8", "#define H ## x\n", "\n",
     {"2 t.dsc: '##' operator shall not occur at beginning or end of a macro"}},
    {"cpp_macro-2.9", "#define S(x) # y x\nS(1)\n", "\n y 1\n",
     {"2 t.dsc: '#' operator shall be followed by macro parameter"}},
};

TEST(cpp_macro, definition_messages) {
  for (const message_case &c : message_cases) {
    auto r = preprocess({{"t.dsc", c.source}});
    EXPECT_EQ(cpptest::body_of(r.out), c.want_text) << c.id;
    EXPECT_EQ(r.msgs, c.want_msgs) << c.id;
  }
}

TEST(cpp_macro, undef_while_its_expansion_is_read) {
  // The call's argument carries a directive: F is removed while F's expansion
  // is the input, and a later call stays text.
  auto r = preprocess({{"t.dsc", "#define F(x) x\nF(a\n#undef F\nb)\nF(c)\n"}});
  EXPECT_EQ(cpptest::body_of(r.out), "\na\n\nb\nF(c)\n");
  EXPECT_TRUE(r.msgs.empty());
}

std::string nested_calls(int levels) {
  std::string text;
  for (int i = 0; i < levels; i++) text += "F(";
  return text + "x" + std::string(levels, ')');
}

TEST(cpp_macro, nested_calls_are_bounded) {
  // 64 calls nest; the 65th and every call inside it stay text (code 214
  // once), and the next call on its own expands again.
  struct nest_case {
    int levels;
    std::string want;                    // the line of the nested calls
    std::vector<std::string> want_msgs;
  };
  const std::string too_deep = "2 t.dsc: macro calls nested too deep";
  const nest_case cases[] = {
      {64, "x", {}},
      {65, "F(x)", {too_deep}},
      {108, nested_calls(44), {too_deep}},
  };
  for (const nest_case &c : cases) {
    auto r = preprocess({{"t.dsc", "#define F(a) a\n" + nested_calls(c.levels) + "\nF(y)\n"}});
    EXPECT_EQ(cpptest::body_of(r.out), "\n" + c.want + "\ny\n") << c.levels;
    EXPECT_EQ(r.msgs, c.want_msgs) << c.levels;
  }
}

TEST(cpp_macro, reset_inside_an_expansion) {
  // A reader that stops while an expansion is the input leaves a frame that
  // names its macro; the reset pops it before the macro is freed.
  cpptest::reset();
  cpptest::scratch s;
  s.write("t.dsc", "#define F(x) x x\nF(a b)\n");
  std::string path = s.dir + "/t.dsc";
  qor_set_message_hook(cpptest::capture_message);
  qor_cpp_start(path.c_str(), "t.dsc", std::fopen(path.c_str(), "r"), 0);
  qor_init_keywords();
  ASSERT_EQ(qor_lex(), QOR_T_NAME);
  EXPECT_STREQ(static_cast<const char *>(lexer.qor_lex_value), "a");
  EXPECT_TRUE(cpp_in_macro());
  cpptest::reset();
  EXPECT_FALSE(cpp_in_macro());
  EXPECT_FALSE(cpp_is_defined("F"));
}

TEST(cpp_macro, expansion_text_is_bounded) {
  // Nine pasted copies of a 2,000,000-character argument pass the 16 MiB of
  // one expansion: the call gives nothing (code 216), the next call expands.
  std::string source = "#define P(x) x##x##x##x##x##x##x##x##x\nP(" + std::string(2000000, 'a') + ")\nP(b)\n";
  auto r = preprocess({{"t.dsc", source}});
  EXPECT_EQ(cpptest::body_of(r.out), "\n\nbbbbbbbbb\n");
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 t.dsc: macro expansion too long"});
}

TEST(cpp_macro, line_and_file) {
  auto r = preprocess({{"t.dsc", "a\nb\nc\nd\ne\nf\n__LINE__ __FILE__\n"}});
  EXPECT_EQ(cpptest::body_of(r.out), "a\nb\nc\nd\ne\nf\n7 \"t.dsc\"\n");
}

TEST(cpp_macro, command_line_macros) {
  // -em macros exist before the description is read; the body defaults to "1".
  cpptest::reset();
  qor_define_macro("FROM_CLI", "1", 0);
  qor_define_macro("TWICE(v)", "v v", 0);
  cpptest::scratch s;
  s.write("t.dsc", "#ifdef FROM_CLI\nyes TWICE(x)\n#endif\n");
  auto r = cpptest::run_in(s, "t.dsc");
  EXPECT_EQ(cpptest::body_of(r.out), "\nyes x x\n\n");
  EXPECT_EQ(r.result, QOR_LOAD_OK);
}

TEST(cpp_macro, long_names_and_arguments) {
  // No fixed limit on argument length or on the blanks before "(".
  std::string arg(5000, 'a');
  std::string blanks(3000, ' ');
  std::string src = "#define F(x) <x>\nF" + blanks + "(" + arg + ")\n";
  EXPECT_TRUE(text_of(src) == "\n<" + arg + ">\n");
  // A name is known by its first 120 characters, in the definition and in the text.
  std::string name(130, 'n');
  EXPECT_EQ(text_of("#define " + name + " 1\n" + name + " " + name.substr(0, 120) + "\n"), "\n1 1\n");
}

// The bound holds for text an expansion already holds when it is reached: a
// call whose argument is being collected at the stop gives nothing, however
// long the argument, and the readers still running meet the end at once (a
// few refused reads past the bound).
struct limited_run {
  cpptest::run_result r;
  long read;
  int stopped;  // qor_load_stopped()
};

limited_run preprocess_limited(long limit, const cpptest::file_list &files) {
  cpptest::run_result r = preprocess(files, [limit] { cpp_set_read_limit(limit); });
  limited_run run{r, cpp_chars_read(), qor_load_stopped()};
  cpptest::reset();
  return run;
}

TEST(cpp_macro, read_limit_ends_the_input_for_good) {
  // cpp_macro-4.1: the stop comes inside "F(": the 1000th character read is
  // one of the a's, and neither they nor the line after the call reach the output.
  std::string source = "#define F(x) x x\nF(" + std::string(5000, 'a') + ")\nafter\n";
  limited_run run = preprocess_limited(1000, {{"t.dsc", source}});
  EXPECT_EQ(run.r.out.find('a'), std::string::npos);
  EXPECT_EQ(run.stopped, QOR_LOAD_ERRORS);
  EXPECT_LE(run.read, 1000 + 10) << run.read;

  // cpp_macro-4.2: a file including itself 50 deep, with calls nested 40
  // deep whose unbalanced "(" take the rest of the text as arguments. Each
  // rescan of an argument collected before the stop read up to the bound
  // again, some 46 times over for a bound of 500000.
  std::string fixture = boards::fixture("cpp/stop-inside-nested-calls.dsc");
  run = preprocess_limited(100000, {{"t.dsc", fixture}});
  EXPECT_EQ(run.stopped, QOR_LOAD_ERRORS);
  EXPECT_LE(run.read, 100000 + 10) << run.read;

  // cpp_macro-4.3: without a bound the same input is read to its end.
  run = preprocess_limited(0, {{"t.dsc", fixture}});
  EXPECT_EQ(run.stopped, 0);
  EXPECT_GT(run.read, 100000) << run.read;
}

} // namespace

