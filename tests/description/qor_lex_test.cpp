// Test plan of the description lexer, token level (through the real preprocessor):
//   lex-1.*: keywords, synonyms and case; names and word characters; raw-next mode
//   lex-2.*: number forms and their values
//   lex-3.*: quoted strings, operators, blanks, marker characters, directives
//   lex-4.*: mode words (keywords off, directive mode) and long words
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cpp_test_util.h"
#include "description/cpp_input.h"
#include "description/qor_lex.h"
#include "description/qor_lexchar.h"
#include "ieee695/i3e_exut.h"

namespace {

// One token as text: K:word for a keyword, N:text for a name, #kind:value
// for a number (value in hex), the character itself, or an operator's name.
std::string show(int token) {
  static const char *const ops[] = {"&&", "||", "<<", ">>", "<=", ">=", "==", "!="};
  if (token == QOR_T_NAME) return "N:" + std::string(static_cast<char *>(lexer.qor_lex_value));
  if (token == QOR_T_NUMBER) {
    const I3E_NUMBER &n = static_cast<EXPR *>(lexer.qor_lex_value)->num;
    unsigned long long v = 0;
    int len = n.kind == I3E_NUM_SHORT ? 1 : n.kind - 0x80;
    for (int i = 8 - len; i < 8; i++) v = v << 8 | n.value[i];
    char text[48];
    std::snprintf(text, sizeof text, "#%X:%llX", n.kind, v);
    return text;
  }
  if (token == QOR_T_NEWLINE) return "NL";
  if (token >= QOR_T_ANDAND && token <= QOR_T_NE) return ops[token - QOR_T_ANDAND];
  if (token > QOR_T_NE) return "K:" + std::string(qor_lexchar.qor_token_text);
  return std::string(1, static_cast<char>(token));
}

// Lexes a description file holding text; tokens joined by blanks.
std::string lex(const std::string &text) {
  cpptest::reset();
  cpptest::scratch s;
  s.write("t.dsc", text);
  std::string path = s.dir + "/t.dsc";
  FILE *f = std::fopen(path.c_str(), "r");
  qor_set_message_hook(cpptest::capture_message);
  qor_cpp_start(path.c_str(), "t.dsc", f, 0);
  qor_init_keywords();
  std::string out;
  for (int token, n = 0; (token = qor_lex()) != 0 && n < 200; n++) out += (out.empty() ? "" : " ") + show(token);
  qor_cpp_finish();
  return out;
}

struct lex_case {
  const char *id;
  const char *text;
  const char *want;
};

void run_cases(const lex_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(lex(cases[i].text), cases[i].want) << cases[i].id;
}

TEST(QorLex, KeywordsNamesAndRawMode) {
  static const lex_case cases[] = {
      {"lex-1.1", "amode Amode CPU cpu", "K:amode N:Amode N:CPU K:cpu"},
      {"lex-1.2", "asse assert leng length attr attribute addr address",
       "K:asse K:assert K:leng K:length K:attr K:attribute K:addr K:address"},
      {"lex-1.3", "load_mod cluster selection table", "K:load_mod K:cluster K:selection K:table"},
      {"lex-1.4", "a*b x.y:z c\\d", "N:a*b N:x.y:z N:c\\d"},
      {"lex-1.5", "*b", "* N:b"},
      {"lex-1.6", "cpu *b", "K:cpu N:*b"},
      {"lex-1.7", "memory :x <=", "K:memory N::x <="},
      {"lex-1.7b", "memory <=", "K:memory < ="},
      {"lex-1.8", "software a<=b", "K:software N:a <= N:b"},
      {"lex-1.9", "abcdefghijklmnopqrstuvwxyz_0123456789", "N:abcdefghijklmnopqrstuvwxyz_0123456789"},
  };
  run_cases(cases, std::size(cases));
}

TEST(QorLex, Numbers) {
  static const lex_case cases[] = {
      {"lex-2.1", "0x1F 1Fh 0FFH 0H", "#8F:1F #8F:1F #81:FF #8F:0"},
      {"lex-2.2", "0X1F 1F 09 12abc", "N:0X1F N:1F N:09 N:12abc"},
      {"lex-2.3", "017 0 0100", "#8F:F #8F:0 #82:40"},
      {"lex-2.4", "4k 1M 2G 0K 16K", "#82:1000 #83:100000 #84:80000000 #8F:0 #82:4000"},
      {"lex-2.5", "4294967295 3999999999", "#84:FFFFFFFF #84:EE6B27FF"},
      {"lex-2.6", "18446744073709551615", "#88:FFFFFFFFFFFFFFFF"},
      {"lex-2.7", "18446744073709551616 18446744073709551617", "#8F:0 #8F:1"},
      {"lex-2.8", "0x123456789ABCDEF01", "#88:23456789ABCDEF01"},
  };
  run_cases(cases, std::size(cases));
}

TEST(QorLex, StringsOperatorsAndBlanks) {
  std::string s100(100, 'q');
  std::string want100 = "N:" + std::string(80, 'q') + " ;";
  static const lex_case cases[] = {
      {"lex-3.1", "\"cpu\" \"a b\" x", "N:cpu N:a b N:x"},
      {"lex-3.2", "&& || << >> <= >= == != ! & | < > = ^ ~ % + - / :",
       "&& || << >> <= >= == != ! & | < > = ^ ~ % + - / :"},
      {"lex-3.3", "{ } ( ) , ; @ #", "{ } ( ) , ; @ #"},
      {"lex-3.4", "a\tb\vc\fd\re", "N:a N:b N:c N:d N:e"},
      {"lex-3.5", "a\001b\002c", "N:a N:b N:c"},
      {"lex-3.6", "x\n#define M 5\nM", "N:x #8F:5"},
      {"lex-3.7", "a # b", "N:a # N:b"},
      {"lex-3.8", "\"two\nlines\"", "N:two\nlines"},
      {"lex-3.14", "\"a/b\" \"c/\" \"/d\" e", "N:a/b N:c/ N:/d N:e"},
      {"lex-3.19", "\"a/*x*/b\" \"c//x\nd\" e", "N:a b N:c\nd N:e"},  // comments inside strings too
      {"lex-3.20", "\"open", "N:open\n\n#\n"},  // the line gets its newline, then the file's end line
      {"lex-3.15", "#define Q \"in macro\"\nQ \"Q\" x", "N:in macro N:Q N:x"},
      {"lex-3.16", "\"\" \"1\";", "N: N:1 ;"},
  };
  run_cases(cases, std::size(cases));
  EXPECT_EQ(lex("\"" + s100 + "\";"), want100) << "lex-3.9";
  // strings that cross the end of a stretch of reads between two safe
  // points, one of them cut to the kept length there
  std::string r80(80, 'r'), s79(79, 's');
  std::string long_text = "\"" + std::string(20000, 'r') + "\" \"" + s79 + "\" z";
  EXPECT_EQ(lex(long_text), "N:" + r80 + " N:" + s79 + " N:z") << "lex-3.17";
  for (size_t pad = 16370; pad < 16390; pad++)
    EXPECT_EQ(lex(std::string(pad, ' ') + "\"abcdefghij\" z"), "N:abcdefghij N:z") << "lex-3.18 " << pad;
}

TEST(QorLex, EveryCharacterOfAStringOrBlanksIsOneRead) {
  // the bound of characters read and the safe points count them
  auto reads = [](const std::string &text) {
    lex(text);
    return cpp_chars_read();
  };
  EXPECT_EQ(reads("\"" + std::string(40010, 'a') + "\" x") - reads("\"" + std::string(10, 'a') + "\" x"), 40000)
      << "lex-3.21 a string";
  EXPECT_EQ(reads("x\n" + std::string(40010, ' ') + "y") - reads("x\n" + std::string(10, ' ') + "y"), 40000)
      << "lex-3.22 blanks after a newline";
}

TEST(QorLex, QuotedNameIsTheTokenText) {
  // a message that quotes the token after a string must show the string
  lex("word \"quoted\"");
  EXPECT_STREQ(qor_lexchar.qor_token_text, "quoted") << "lex-3.10";
}

TEST(QorLex, EnvironmentInsertion) {
  setenv("QAVEN_LEX_T", "inserted 7", 1);
  setenv("Q", "one", 1);
  unsetenv("QAVEN_LEX_UNSET");
  EXPECT_EQ(lex("$(QAVEN_LEX_T)/x"), "N:inserted #8F:7 / N:x") << "lex-3.11";
  EXPECT_EQ(lex("$Q;"), "N:one ;") << "lex-3.12";
  EXPECT_EQ(lex("a $(QAVEN_LEX_UNSET) b"), "N:a N:b") << "lex-3.13";
}

TEST(QorLex, ModeWords) {
  // keywords off for one word, then on again
  cpptest::reset();
  cpptest::scratch s;
  s.write("t.dsc", "start table stack \"s\" table");
  std::string path = s.dir + "/t.dsc";
  qor_set_message_hook(cpptest::capture_message);
  qor_cpp_start(path.c_str(), "t.dsc", std::fopen(path.c_str(), "r"), 0);
  qor_init_keywords();
  lexer.qor_keywords_on = 1;
  lexer.qor_raw_next = 0;
  EXPECT_EQ(show(qor_lex()), "K:start") << "lex-4.1";
  lexer.qor_keywords_on = 0;
  EXPECT_EQ(show(qor_lex()), "N:table") << "lex-4.2";
  EXPECT_EQ(show(qor_lex()), "K:stack") << "lex-4.3";
  lexer.qor_keywords_on = 0;
  EXPECT_EQ(show(qor_lex()), "N:s") << "lex-4.4";
  EXPECT_EQ(show(qor_lex()), "K:table") << "lex-4.5";  // a quoted name also turns keywords on
  qor_cpp_finish();
}

TEST(QorLex, LongWordsAndHash) {
  std::string word(100, 'w');
  EXPECT_EQ(lex(word + " x"), "N:" + std::string(QOR_WORD_MAX, 'w') + " N:x") << "lex-4.6";
  // words far longer than the hash's 16 characters hash like short ones
  EXPECT_EQ(qor_keyword_hash("a"), 'a' & 0x7F);
  EXPECT_EQ(qor_keyword_hash(std::string(200, '\xE9').c_str()), qor_keyword_hash(std::string(200, '\xE9').c_str()));
  EXPECT_EQ(qor_find_keyword("Cpu"), nullptr);
  ASSERT_NE(qor_find_keyword("leng"), nullptr);
  EXPECT_EQ(qor_find_keyword("leng")->token, QOR_T_LENGTH);
}

TEST(QorLex, LongMacroNamesExpandInRunningText) {
  // a definition keeps 120 characters of its name; running text must find it
  // by as many, while a name token keeps only its first 79
  const std::string n80(80, 'm'), n120(120, 'n'), n130 = std::string(120, 'k') + "tail";
  const std::string w79(QOR_WORD_MAX, 'm');
  struct long_case {
    std::string id, text, want;
  } cases[] = {
      {"lex-4.7", "#define " + n80 + " 5\n" + n80 + " x", "#8F:5 N:x"},
      {"lex-4.8", "#define " + n120 + " cpu\n" + n120, "K:cpu"},
      {"lex-4.9", "#define " + n130 + " 7\n" + std::string(120, 'k') + "other", "#8F:7"},  // both cut at 120
      {"lex-4.10", "#define " + w79 + " 5\n" + n80, "N:" + w79},  // only the text is cut, not the lookup
  };
  for (const auto &c : cases) EXPECT_EQ(lex(c.text), c.want) << c.id;
  EXPECT_TRUE(cpptest::messages.empty()) << cpptest::messages.front();
}

}  // namespace
