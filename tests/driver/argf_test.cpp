// Argument files.
//   argf-1.*: words of a file: blanks, quotes, backslashes, line ends
//   argf-2.*: each reporter error: text on stderr and exit code 1
//   argf-3.*: expansion: nesting, the bound of a vector, the format-option filter, standard input,
//             each file read once per sweep
//   argf-4.*: quoting a word for display
#include "driver/argf.h"

#include <gtest/gtest.h>

#include "driver/open_count.h"
#include "driver/run_reset.h"
#include "e2e/harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ArgfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_reset();
    argf_set_option_filter(is_format_option);
  }
  void TearDown() override {
    run_reset();
  }
  std::string write(const std::string &name, const std::string &text) {
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path;
  }
  std::vector<std::string> words_of(const std::string &text) {
    FILE *f = fopen(write("words", text).c_str(), "r");
    std::vector<std::string> words;
    while (argf_read_word(f)) words.push_back(argf_word());
    fclose(f);
    return words;
  }
  // Expands a vector of words and returns the result.
  std::vector<std::string> expand(std::vector<std::string> in) {
    std::vector<char *> v;
    for (std::string &w : in) v.push_back(w.data());
    v.push_back(nullptr);
    int count = static_cast<int>(in.size());
    char **vector = v.data();
    argf_expand(&count, &vector);
    std::vector<std::string> out(vector, vector + count);
    EXPECT_EQ(vector[count], nullptr);
    if (vector != v.data()) {
      for (int i = 0; i < count; i++) free(vector[i]);
      free(vector);
    }
    return out;
  }
  // Expands in a child whose standard input reads `input` and whose standard
  // output goes to a file; the child ends with 0 when it got the words
  // `want`. Returns what it wrote on standard output.
  std::string expand_from_stdin(const std::string &input, const std::vector<std::string> &in,
                                const std::vector<std::string> &want) {
    const std::string from = write("stdin", input);
    const std::string out = dir + "/stdout";
    EXPECT_EXIT(
        {
          if (!freopen(from.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout)) _exit(9);
          bool same = expand(in) == want;
          fflush(stdout);
          _exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream written(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
  }
  e2e::scratch_dir scratch;
  std::string dir = scratch.path;
};

const std::string prompt = "Enter command line options:          \n";

using words = std::vector<std::string>;

struct word_case {
  const char *id;
  std::string text;
  words want;
};

TEST_F(ArgfTest, Words) {
  const word_case cases[] = {
      {"argf-1.1", "-d my.dsc \"a b.out\"\n", {"-d", "my.dsc", "a b.out"}},
      {"argf-1.2", "\t x\"y z\"w  'p q'\n", {"xy zw", "p q"}},
      {"argf-1.3", "'a \"b\"' \"c 'd'\"", {"a \"b\"", "c 'd'"}},
      {"argf-1.4", "a\\b a\\ b", {"a\\b", "a\\", "b"}},             // backslash kept
      {"argf-1.5", "ab\\\n  \t cd ef", {"abcd", "ef"}},            // continued line
      {"argf-1.6", "a\r\nb\r\n\r\n", {"a", "b"}},                   // CR LF lines
      {"argf-1.7", "\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},          // backslash before the closing quote
      {"argf-1.8", "\"a\nb\" \"c\\\nd\" \"e\rf\" \"g\\h\"", {"a b", "cd", "ef", "g\\h"}},
      {"argf-1.9", "ab\\", {"ab\\"}},                               // backslash at the end
      {"argf-1.10", "*.out ?.dsc", {"*.out", "?.dsc"}},             // no wildcards
      {"argf-1.11", "", {}},
      {"argf-1.12", std::string(4095, 'w') + " z", {std::string(4095, 'w'), "z"}},
  };
  for (const word_case &c : cases) EXPECT_EQ(words_of(c.text), c.want) << c.id;
}

struct error_case {
  const char *id;
  std::string text;      // contents of the argument file
  const char *message;   // after "qlb_argfile: "
};

TEST_F(ArgfTest, ReaderErrors) {
  const error_case cases[] = {
      {"argf-2.1", "ok \"open", "missing terminating quote"},
      {"argf-2.2", "\"ab\\", "missing terminating quote"},
      {"argf-2.3", std::string(4096, 'w') + " z", "argument too long"},
  };
  for (const error_case &c : cases) {
    std::string path = write("bad", c.text);
    EXPECT_EXIT(expand({"qaven", "-f" + path}), ::testing::ExitedWithCode(1),
                std::string("^qlb_argfile: ") + c.message + "\n$")
        << c.id;
  }
}

TEST_F(ArgfTest, ExpansionErrors) {
  EXPECT_EXIT(expand({"qaven", "x.out", "-f"}), ::testing::ExitedWithCode(1),
              "^qlb_argfile: option -f used without file\n$");
  const std::string missing = dir + "/missing";
  EXPECT_EXIT(expand({"qaven", "-f", missing}), ::testing::ExitedWithCode(1),
              "^qlb_argfile: error for file \"" + missing + "\"\n$");
  const std::string self = dir + "/self";
  write("self", "-f" + self + "\n");
  EXPECT_EXIT(expand({"qaven", "-f" + self}), ::testing::ExitedWithCode(1),
              "^qlb_argfile: maximum nesting of command files reached\n$");
  argf_error(ARGF_OK, nullptr);   // code 0 reports nothing and returns
}

TEST_F(ArgfTest, WordsOfAVectorAreBounded) {
  // A vector holds 500,000 words, its words in the order read; one more is error 8.
  std::string text;
  for (int i = 0; i < 499999; i++) text += "w" + std::to_string(i) + "\n";
  const std::string full = write("full", text);
  words got = expand({"qaven", "-f" + full});
  ASSERT_EQ(got.size(), 500000u);
  for (int i = 0; i < 499999; i++) ASSERT_EQ(got[i + 1], "w" + std::to_string(i)) << i;
  EXPECT_EXIT(expand({"qaven", "-f" + full, "x.out"}), ::testing::ExitedWithCode(1),
              "^qlb_argfile: too many arguments\n$");
}

TEST_F(ArgfTest, ReporterTexts) {
  const struct {
    int code;
    const char *text, *message;
  } cases[] = {
      {ARGF_OPEN, "a.lst", "error for file \"a.lst\""},
      {ARGF_QUOTE, nullptr, "missing terminating quote"},
      {ARGF_MEMORY, nullptr, "not enough memory available"},
      {ARGF_NO_FILE, nullptr, "option -f used without file"},
      {ARGF_READ, "b.lst", "error while reading file \"b.lst\""},
      {ARGF_NESTING, nullptr, "maximum nesting of command files reached"},
      {ARGF_TOO_LONG, nullptr, "argument too long"},
      {ARGF_TOO_MANY, nullptr, "too many arguments"},
      {42, nullptr, "unknown error"},
  };
  for (const auto &c : cases)
    EXPECT_EXIT(argf_error(c.code, c.text), ::testing::ExitedWithCode(1),
                std::string("^qlb_argfile: ") + c.message + "\n$")
        << c.code;
}

TEST_F(ArgfTest, NestedFilesAndFormatOptions) {
  const std::string inner = write("inner", "b.out \"-f3\"\n");
  const std::string outer = write("outer", "-f" + inner + " a.out\n-f " + dir + "/nine\n");
  write("nine", "-v");
  EXPECT_EQ(expand({"qaven", "-f2", "-f" + outer, "-f5x", "-d", "t.dsc"}),
            (words{"qaven", "-f2", "b.out", "-f3", "a.out", "-v", "-f5x", "-d", "t.dsc"}));
  // -f9 and -fopts name argument files
  write("9", "nine.out");
  write("opts", "opts.out");
  char *cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  words got = expand({"qaven", "-f9", "-fopts"});
  EXPECT_EQ(chdir(cwd), 0);
  free(cwd);
  EXPECT_EQ(got, (words{"qaven", "nine.out", "opts.out"}));
}

TEST_F(ArgfTest, StandardInput) {
  EXPECT_EQ(expand_from_stdin("-o x.abs\n'q r'\n", {"qaven", "-f-", "y.out"},
                              {"qaven", "-o", "x.abs", "q r", "y.out"}),
            prompt);
}

TEST_F(ArgfTest, ASweepOpensEachFileOnce) {
  // Sweep 1 reads "twice" for both its namings (the rest of the word, and
  // the next word), sweep 2 reads "leaf" for all four of its namings.
  const std::string leaf = write("leaf", "a 'b c'\n");
  const std::string twice = write("twice", "-f" + leaf + "\n-f" + leaf + "\n");
  open_count leaf_opens(leaf), twice_opens(twice);
  ASSERT_TRUE(leaf_opens.watching() && twice_opens.watching());
  EXPECT_EQ(expand({"qaven", "-f" + twice, "x", "-f", twice}),
            (words{"qaven", "a", "b c", "a", "b c", "x", "a", "b c", "a", "b c"}))
      << "argf-3.1";
  EXPECT_EQ(twice_opens.opens(), 1) << "argf-3.1";
  EXPECT_EQ(leaf_opens.opens(), 1) << "argf-3.1";
}

std::vector<int> *codes_seen = nullptr;

TEST_F(ArgfTest, AFileThatReportsAnErrorReportsItAtEachNaming) {
  // Under a reporter that returns, every naming reports as its own reading would.
  const std::string bad = write("bad", "ok \"open");
  const std::string missing = dir + "/missing";
  open_count bad_opens(bad);
  std::vector<int> codes;
  codes_seen = &codes;
  argf_set_reporter([](int code, const char *) { codes_seen->push_back(code); }, "test");
  words got = expand({"qaven", "-f" + bad, "-f" + missing, "-f" + bad, "-f" + missing});
  argf_set_reporter(argf_error, "qlb_argfile");
  EXPECT_EQ(got, (words{"qaven", "ok", "open", "ok", "open"})) << "argf-3.2";
  EXPECT_EQ(codes, (std::vector<int>{ARGF_QUOTE, ARGF_OPEN, ARGF_QUOTE, ARGF_OPEN})) << "argf-3.2";
  EXPECT_EQ(bad_opens.opens(), 2) << "argf-3.2";
}

TEST_F(ArgfTest, StandardInputIsReadAtEachNaming) {
  // Its words differ from one reading to the next: here the second finds its end.
  EXPECT_EQ(expand_from_stdin("p q\n", {"qaven", "-f-", "-f-", "y.out"}, {"qaven", "p", "q", "y.out"}),
            prompt + prompt)
      << "argf-3.3";
}

TEST_F(ArgfTest, FormatOptionFilter) {
  struct {
    const char *word;
    int want;
  } cases[] = {{"-f0", 1}, {"-f5", 1}, {"-f2xyz", 1}, {"-f6", 0}, {"-fx", 0}, {"-f", 0}, {"-g2", 0}};
  for (auto &c : cases) {
    char *w = const_cast<char *>(c.word);
    char *next = nullptr;
    EXPECT_EQ(is_format_option(&w, &next), c.want) << c.word;
  }
}

// Another prefix names argument files instead of -f; none, or an empty
// one, turns the recognition off. The reset brings back -f.
TEST_F(ArgfTest, ArgumentFilePrefix) {
  const std::string list = write("list", "a.out b.out");
  argf_set_prefix("@");
  EXPECT_EQ(expand({"qaven", "@" + list, "-f" + list}), (words{"qaven", "a.out", "b.out", "-f" + list}));
  argf_set_prefix("");
  EXPECT_EQ(expand({"qaven", "@" + list}), (words{"qaven", "@" + list}));
  argf_set_prefix(nullptr);
  EXPECT_EQ(expand({"qaven", "-f" + list}), (words{"qaven", "-f" + list}));
  run_reset();
  argf_set_option_filter(is_format_option);
  EXPECT_EQ(expand({"qaven", "-f" + list}), (words{"qaven", "a.out", "b.out"}));
}

TEST_F(ArgfTest, PrintWords) {
  char first[] = "qaven", second[] = "-d t.dsc";
  char *vector[] = {first, second, nullptr};
  testing::internal::CaptureStderr();
  argf_print_words(2, vector);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "argv[  0] = qaven\nargv[  1] = -d t.dsc\n");
}

TEST_F(ArgfTest, QuoteForDisplay) {
  struct {
    const char *word, *want;
  } cases[] = {
      {"", ""}, {"a b", "'a b'"}, {"it's", "\"it's\""}, {"a'b\"c", "'a'\"'b\"'\"c'"},
  };
  for (auto &c : cases) {
    char *q = argf_quote(c.word);
    EXPECT_STREQ(q, c.want) << c.word;
    free(q);
  }
}

}  // namespace
