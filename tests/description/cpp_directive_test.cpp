// Test plan:
//   cpp_directive-1.*: line marks for included files and "#line"
//   cpp_directive-2.*: "#include": forms, errors, a missing file, the file stack
//   cpp_directive-3.*: -E keeps line numbers: joined lines, calls over lines, comments, CR-LF
//   cpp_directive-4.*: a message formatted by the preprocessor, by its letter
#include "cpp_test_util.h"

#include "description/cpp_msg.h"
#include "description/qor_load.h"

namespace {

using cpptest::preprocess;

const std::string HEAD = "\n#line\t1\t\"t.dsc\"\n";

TEST(cpp_directive, include_marks_entry_and_return) {
  auto r = preprocess({{"t.dsc", "x\n#include \"b.dsc\"\ny\n"}, {"b.dsc", "in\n"}});
  EXPECT_EQ(r.out, HEAD + "x\n\n#line\t1\t\"b.dsc\"\nin\n\n#line\t3\t\"t.dsc\"\ny\n\n\n");
  EXPECT_TRUE(r.msgs.empty());
  EXPECT_EQ(r.result, QOR_LOAD_OK);
}

TEST(cpp_directive, line_directive_renames_and_renumbers) {
  auto r = preprocess({{"t.dsc", "#line 100 \"foo.dsc\"\nx\n__LINE__ __FILE__\n#error here\n"}});
  std::string want = HEAD + "\n#line\t100\t\"foo.dsc\"\nx\n101 \"foo.dsc\"\n\n";
  EXPECT_EQ(r.out.substr(0, want.size()), want);
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 foo.dsc: #error here"});
}

TEST(cpp_directive, line_frame_ends_with_its_file) {
  // The file's end ends the renamed frame too: one return, no mark for a
  // line of the old name that never comes.
  auto r = preprocess({{"t.dsc", "#line 100 \"foo.dsc\"\nx\n"}});
  EXPECT_EQ(r.out, HEAD + "\n#line\t100\t\"foo.dsc\"\nx\n\n\n");
}

TEST(cpp_directive, include_keeps_line_frame) {
  // After an included file the name and numbering of "#line" still hold.
  auto r = preprocess({{"t.dsc", "#line 10 \"foo.dsc\"\n#include \"b.dsc\"\n__LINE__ __FILE__\n#error e\n"},
                       {"b.dsc", "in\n"}});
  EXPECT_EQ(r.out, HEAD + "\n#line\t10\t\"foo.dsc\"\n\n#line\t1\t\"b.dsc\"\nin\n\n#line\t11\t\"foo.dsc\"\n"
                          "11 \"foo.dsc\"\n\n\n\n");
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 foo.dsc: #error e"});
}

TEST(cpp_directive, error_text_is_cut_to_the_message_buffer) {
  auto r = preprocess({{"t.dsc", "#error " + std::string(300, 'x') + "\n"}});
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 t.dsc: #error " + std::string(248, 'x')});
}

TEST(cpp_directive, formatted_messages_by_letter) {
  const std::string long_name(300, 'n');
  struct letter_case {
    const char *id;
    char letter;
    const char *name;
    std::string want;
    int errors, warnings;      // counted by the call
  } cases[] = {
      {"cpp_directive-4.1 E is an error", 'E', "a", "2 -: macro 'a' at 7", 1, 0},
      {"cpp_directive-4.2 W is a warning", 'W', "b", "1 -: macro 'b' at 7", 0, 1},
      {"cpp_directive-4.3 any other letter is an error", 'F', "c", "2 -: macro 'c' at 7", 1, 0},
      {"cpp_directive-4.4 the text is cut to 255 characters", 'E', long_name.c_str(),
       "2 -: macro '" + std::string(255 - 7, 'n'), 1, 0},
  };
  for (const letter_case &c : cases) {
    cpptest::reset();
    qor_set_message_hook(cpptest::capture_message);
    qor_cpp_message(c.letter, 12, "macro '%s' at %d", c.name, 7);
    EXPECT_EQ(cpptest::messages, std::vector<std::string>{c.want}) << c.id;
    EXPECT_EQ(reporter.qor_error_count, c.errors) << c.id;
    EXPECT_EQ(reporter.qor_warning_count, c.warnings) << c.id;
  }
  cpptest::reset();
}

TEST(cpp_directive, line_directive_without_name_keeps_marks_in_step) {
  auto r = preprocess({{"t.dsc", "#line 10\n__LINE__\nb\n"}});
  EXPECT_EQ(cpptest::body_of(r.out), "\n10\nb\n");
}

TEST(cpp_directive, line_numbers_are_32_bit_unsigned) {
  // Numbers from 2^31 on stay positive in marks and in __LINE__; past 2^32 - 1 they wrap.
  auto r = preprocess({{"t.dsc", "#line 2147483648 \"b.dsc\"\n__LINE__\n"}});
  EXPECT_EQ(r.out, HEAD + "\n#line\t2147483648\t\"b.dsc\"\n2147483648\n\n\n");
  EXPECT_EQ(cpptest::text_of("#line 4294967295\n__LINE__\n__LINE__\n"), "\n4294967295\n0\n");
}

struct msg_case {
  const char *id;
  const char *source;
  std::vector<std::string> want_msgs;
};

const msg_case line_msgs[] = {
    {"cpp_directive-1.1", "#line 0\n", {"2 t.dsc: missing or zero line number"}},
    {"cpp_directive-1.2", "#line x\n", {"2 t.dsc: missing or zero line number"}},
    {"cpp_directive-1.3", "#line 5 name\n", {"2 t.dsc: bad filename in '#line'"}},
    {"cpp_directive-2.1", "#include b.dsc\n", {"2 t.dsc: bad '#include' syntax"}},
    {"cpp_directive-2.2", "#include \"b.dsc\n", {"2 t.dsc: bad '#include' syntax"}},
    {"cpp_directive-2.3", "#define 3\n", {"2 t.dsc: '#define' without valid identifier",
                                          "1 t.dsc: unexpected text after control"}},
    {"cpp_directive-2.4", "#define F(a,) a\n", {"2 t.dsc: syntax error in #define",
                                                "1 t.dsc: unexpected text after control"}},
    {"cpp_directive-2.6", "#define F(a b) a\n", {"2 t.dsc: syntax error in #define",
                                                 "1 t.dsc: unexpected text after control"}},
    {"cpp_directive-2.5", "#if 0\n#include nothing\n#endif\n", {}},
};

TEST(cpp_directive, directive_errors) {
  for (const msg_case &c : line_msgs) {
    auto r = preprocess({{"t.dsc", c.source}, {"b.dsc", "in\n"}});
    EXPECT_EQ(r.msgs, c.want_msgs) << c.id;
  }
}

TEST(cpp_directive, line_name_escapes) {
  // Three octal digits make one character; a backslash near the end stays as it is.
  auto r = preprocess({{"t.dsc", "#line 3 \"a\\101b\\\\1\"\n__FILE__\n"}});
  EXPECT_NE(r.out.find("\n\"aAb\\\\\\\\1\"\n"), std::string::npos) << r.out;
}

TEST(cpp_directive, include_forms) {
  // Angle brackets search as quotes do; the name may come from a macro; a
  // blank between a macro name and "(" gives an object-like macro.
  auto r = preprocess({{"t.dsc", "#include <b.dsc>\n#define INC \"b.dsc\"\n#include INC\n"
                                 "#define P (x)\nP\n"},
                       {"b.dsc", "in\n"}});
  EXPECT_EQ(r.out, HEAD + "\n#line\t1\t\"b.dsc\"\nin\n\n#line\t2\t\"t.dsc\"\n\n\n#line\t1\t\"b.dsc\"\n"
                          "in\n\n#line\t4\t\"t.dsc\"\n\n(x)\n\n\n");
  EXPECT_TRUE(r.msgs.empty());
}

TEST(cpp_directive, missing_include_ends_the_load) {
  auto r = preprocess({{"t.dsc", "a\n#include \"nope.dsc\"\n#error never\nb\n"}});
  EXPECT_EQ(r.result, QOR_LOAD_NOT_FOUND);
  EXPECT_STREQ(qor_dsc_name(), "nope.dsc");
  EXPECT_TRUE(r.msgs.empty());
  EXPECT_EQ(r.out.find('b'), std::string::npos);
}

TEST(cpp_directive, file_stack_overflow) {
  auto r = preprocess({{"t.dsc", "#include \"t.dsc\"\n"}});
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 t.dsc: file stack overflow"});
  EXPECT_EQ(r.result, QOR_LOAD_ERRORS);
}

TEST(cpp_directive, inclusions_are_bounded) {
  // 1000 inclusions are obeyed in one description; later ones are not, with one message.
  for (int lines : {1000, 1003}) {
    std::string source;
    for (int i = 0; i < lines; i++) source += "#include \"b.dsc\"\n";
    auto r = preprocess({{"t.dsc", source}, {"b.dsc", "in\n"}});
    size_t included = 0;
    for (size_t at = r.out.find("\nin\n"); at != std::string::npos; at = r.out.find("\nin\n", at + 1)) included++;
    EXPECT_EQ(included, 1000u) << lines;
    std::vector<std::string> want;
    if (lines > 1000) want.push_back("2 t.dsc: sorry, more than 1000 files included");
    EXPECT_EQ(r.msgs, want) << lines;
  }
}

TEST(cpp_directive, comment_does_not_run_into_the_includer) {
  auto r = preprocess({{"t.dsc", "#include \"b.dsc\"\nafter\n"}, {"b.dsc", "in /* open\n"}});
  EXPECT_EQ(r.msgs, std::vector<std::string>{"2 b.dsc: end-of-file encountered inside comment"});
  EXPECT_NE(r.out.find("\nafter\n"), std::string::npos) << r.out;
}

struct sync_case {
  const char *id;
  const char *source;
  const char *want;                       // text lines
};

const sync_case sync_cases[] = {
    {"cpp_directive-3.1", "a \\\nb\nc\n", "a b\n\nc\n"},
    {"cpp_directive-3.2", "#define F(x) x\nF\n(1)\nz\n", "\n1\n\nz\n"},
    {"cpp_directive-3.3", "a /* x\ny */ b\nc\n", "a \n  b\nc\n"},
    {"cpp_directive-3.4", "x\r\n#define A 1\r\nA\r\n", "x\n\n1\n"},
    {"cpp_directive-3.5", "#define L \\\n  long\nL\nnext\n", "\n\nlong\nnext\n"},
    {"cpp_directive-3.6", "  indented\n\tx // note\n", "  indented\n\tx \n"},
};

TEST(cpp_directive, line_numbers_stay) {
  for (const sync_case &c : sync_cases) EXPECT_EQ(cpptest::text_of(c.source), c.want) << c.id;
}

} // namespace
