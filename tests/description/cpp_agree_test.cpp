// Test plan:
//   cpp_agree-1.*: macro expansion where the description preprocessor works as C's does
//   cpp_agree-2.*: conditional blocks and "#if" arithmetic inside the range both share
//
// The expected texts are those of a C preprocessor on the same input, with
// line marks dropped and blanks normalised (see normalised below), so a
// difference in spacing alone does not count.
#include "cpp_test_util.h"

namespace {

bool is_name_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

// The output without its "#line" marks, every run of blanks and newlines one
// blank, and no blank beside a character that cannot be part of a name;
// quoted literals are kept as they are.
std::string normalised(const std::string &out) {
  std::string text, result;
  for (size_t b = 0; b < out.size();) {
    size_t e = out.find('\n', b);
    if (e == std::string::npos) e = out.size();
    if (out.compare(b, 5, "#line") != 0) text.append(out, b, e - b).push_back('\n');
    b = e + 1;
  }
  bool blank = false;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      blank = true;
      continue;
    }
    if (blank && !result.empty() && is_name_char(c) && is_name_char(static_cast<unsigned char>(result.back())))
      result += ' ';
    blank = false;
    if (c == '"' || c == '\'') {                     // a literal, through its closing quote
      size_t j = i + 1;
      while (j < text.size() && text[j] != static_cast<char>(c)) j += text[j] == '\\' ? 2 : 1;
      result.append(text, i, j + 1 - i);
      i = j;
      continue;
    }
    result += static_cast<char>(c);
  }
  return result;
}

struct agree_case {
  const char *id;
  const char *source;   // a one-file description
  const char *want;     // normalised output
};

const agree_case agree_cases[] = {
    {"cpp_agree-1.1", "#define A 1\n#define B A+A\nB\n", "1+1"},
    {"cpp_agree-1.2", "#define F(x) (x*2)\nF(3) F(F(1))\n", "(3*2)((1*2)*2)"},
    {"cpp_agree-1.3", "#define G(a,b) a-b\nG((1,2),3) G( x , y ) G(,)\n", "(1,2)-3 x-y-"},
    {"cpp_agree-1.4", "#define G(a,b) a-b\nG(\"a,b\", c) G(',', c) G(')', \")\")\n",
     "\"a,b\"-c','-c')'-\")\""},
    {"cpp_agree-1.5", "#define S(x) #x\nS(hello world) S( a  +  b ) S(  )\n",
     "\"hello world\"\"a + b\"\"\""},
    {"cpp_agree-1.6", "#define S(x) #x\nS(\"a\\n\" 'b' \\n) S(a \"b\\\"c\" d) S('\\'')\n",
     "\"\\\"a\\\\n\\\" 'b' \\n\"\"a \\\"b\\\\\\\"c\\\" d\"\"'\\\\''\""},
    {"cpp_agree-1.7", "#define C(a,b) a##b\nC(foo,bar) C(x,1) C(,y) C(y,) C(1, 2) C(+,+)\n",
     "foobar x1 y y 12++"},
    {"cpp_agree-1.8", "#define C(a,b) a##b\n#define AB done\n#define X 1\nC(A,B) C(X,2)\n", "done X2"},
    {"cpp_agree-1.9", "#define C(a,b) a##b\n#define XC(a,b) C(a,b)\n#define X 1\nXC(X,2)\n", "12"},
    {"cpp_agree-1.10", "#define C3(a,b,c) a##b##c\nC3(p,q,r)\n", "pqr"},
    {"cpp_agree-1.11", "#define str(s) # s\n#define xstr(s) str(s)\n#define foo 4\nxstr(foo) str(foo)\n",
     "\"4\"\"foo\""},
    // Recursion stops at the name being expanded, directly or through others.
    {"cpp_agree-1.12", "#define R R+1\n#define SELF(x) SELF(x+1)\nR SELF(0)\n", "R+1 SELF(0+1)"},
    {"cpp_agree-1.13", "#define a b\n#define b a\n#define A B\n#define B C\n#define C A\na b A B C\n",
     "a b A B C"},
    {"cpp_agree-1.14", "#define H(x) x H\nH(2)\n", "2 H"},
    {"cpp_agree-1.15", "#define EMPTY\n#define F(x) <x>\n[EMPTY] F EMPTY (1)\n", "[]F(1)"},
    {"cpp_agree-1.16", "#define F(x) <x>\nF\n(1) F (2) F\n", "<1><2>F"},
    {"cpp_agree-1.17", "#define LP (\n#define F(x) <x>\nF LP 1)\n", "F(1)"},
    {"cpp_agree-1.18", "#define ID(x) x\nID(ID(ID(7)))\n#define N(x) <x>\nN(N(N(a))) N((a,(b,c)))\n",
     "7<<<a>>><(a,(b,c))>"},
    {"cpp_agree-1.19", "#define A(x) [x]\nA(f(1,2))\n#define P(x) (x)\nP(P(()))\n", "[f(1,2)]((()))"},
    {"cpp_agree-1.20", "#define E() e\nE () E( )\n", "e e"},
    // A function-like name at the end of an argument does not take its "("
    // from the body around the argument; the rescan of the result does.
    {"cpp_agree-1.21", "#define CALL(f, v) f(v)\n#define P(x) (x)\n#define S(x) #x\nCALL(P, 9) CALL(S, q)\n",
     "(9)\"q\""},
    {"cpp_agree-1.22", "#define I(x) x\n#define F(x) <x>\nI(F)(3) I(I)(4)\n", "<3>I(4)"},
    {"cpp_agree-1.23", "#define F(x) <x>\n#define H(x) F(x) F\n#define J(x) I(x\n#define I(x) x\nH(1)(2) J(5))\n",
     "<1><2>5"},
    {"cpp_agree-1.24", "#define f(a) a*g\n#define g(a) f(a)\nf(2)(9)\n", "2*9*g"},
    {"cpp_agree-1.25", "#define OBJ FN\n#define FN(x) <x>\nOBJ(5) OBJ\n", "<5>FN"},
    {"cpp_agree-1.26", "#define G(x, y) x##y(y)\n#define F(x) <x>\nG(F, )\n", "<>"},
    // The example of the C standard on rescanning, whole.
    {"cpp_agree-1.27",
     "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g f\n#define z z[0]\n"
     "#define h g(~\n#define m(a) a(w)\n#define w 0,1\n#define t(a) a\n#define p() int\n"
     "#define q(x) x\n#define r(x,y) x ## y\n#define str(x) # x\n"
     "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
     "g(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
     "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
     "char c[2][6] = { str(hello), str() };\n",
     "f(2*(y+1))+f(2*(f(2*(z[0]))))%f(2*(0))+t(1);"
     "f(2*(2+(3,4)-0,1))|f(2*(~5))&f(2*(0,1))^m(0,1);"
     "int i[]={1,23,4,5,};"
     "char c[2][6]={\"hello\",\"\"};"},
    {"cpp_agree-1.28", "#define M /* c */ 7 /* d */\nM\n#define D 1\n#define D 1\nD\n", "7 1"},
    {"cpp_agree-1.29", "#define F(a,b) {a|b}\nF(1,\n  2) after\n#define S(x) #x\nS(  multi\n   line  )\n",
     "{1|2}after\"multi line\""},
    {"cpp_agree-1.30", "#define T(a,b) a b\nT(T(1,2),T(3,4))\n", "1 2 3 4"},
    {"cpp_agree-1.31", "#define U 1\n#undef U\n#undef NOTDEF\nU\n", "U"},
    {"cpp_agree-1.32", "one\n#define L __LINE__\n#define F(a,b) {a|b}\nF(__LINE__, L) __LINE__\n",
     "one{4|4}4"},

    {"cpp_agree-2.1", "#if 1\nyes\n#elif 0\nno\n#else\nno\n#endif\n", "yes"},
    {"cpp_agree-2.2", "#if 0\nno\n#elif 2\nyes\n#endif\n", "yes"},
    {"cpp_agree-2.3", "#define A\n#ifdef A\nyes\n#endif\n#undef A\n#ifndef A\nnoA\n#endif\n", "yes noA"},
    {"cpp_agree-2.4", "#define X 1\n#if 0\n#if 1\nno\n#else\nno\n#endif\n#elif defined X && !defined(Y)\n"
                      "yes\n#else\nno\n#endif\n",
     "yes"},
    {"cpp_agree-2.5", "#if 1 ? 0 : 1\nno\n#else\nyes\n#endif\n", "yes"},
    {"cpp_agree-2.6", "#if 0\n#elif 0\n#else\nyes\n#endif\n#if 0\n#elif 1\n#if 0\n#else\nin\n#endif\n#endif\n",
     "yes in"},
    {"cpp_agree-2.7", "#if 1\n#elif garbage (\n#endif\n#if 1 /* c */\nok\n#endif // c\n", "ok"},
    {"cpp_agree-2.8", "#define EXPR (2 * 3)\n#if EXPR == 6\nyes\n#elif 1/0\nno\n#endif\n", "yes"},
    {"cpp_agree-2.9", "#define D 1\n#if defined(D) + defined D == 2\nyes\n#endif\n", "yes"},
    {"cpp_agree-2.10",
     "#if (2 + 3) * 4 == 20 && 7 / 2 == 3 && 7 % 4 == 3 && (1 << 4) == 16 && -1 < 0\na\n#endif\n"
     "#if !(1 > 2) && (3 >= 3) && (4 <= 4) && (5 != 6) && (6 ^ 3) == 5 && (6 & 3) == 2 && (6 | 1) == 7\n"
     "b\n#endif\n#if ~0 == -1 && -7 / 2 == -3 && -7 % 2 == -1 && (0 || 2) == 1\nc\n#endif\n",
     "a b c"},
};

TEST(cpp_agree, same_as_c) {
  for (const agree_case &c : agree_cases) {
    auto r = cpptest::preprocess({{"t.dsc", c.source}});
    EXPECT_EQ(normalised(r.out), c.want) << c.id;
    EXPECT_TRUE(r.msgs.empty()) << c.id << ": " << r.msgs.front();
    EXPECT_EQ(r.result, QOR_LOAD_OK) << c.id;
  }
}

} // namespace
