// Test plan of the parser table generator (tools/lalrgen) and the parser driver:
//   gen-1.*: tables of small grammars: precedence, yacc's conflict rules, default reductions
//   gen-2.*: the driver's classic error recovery, traced step by step
//   gen-3.*: stops: stack overflow, an action ending the parse, end of input while recovering
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "description/qor_parse_tab.h"
// The generator's core, compiled into this test.
#include "../../tools/lalrgen/lalr_build.cpp"
#include "../../tools/lalrgen/lalr_read.cpp"

namespace {

// A grammar built into tables the driver can run, with its token codes.
struct built {
  lalr_grammar g;
  lalr_tables t;
  lalr_packed p;
  std::vector<int16_t> translate;
  std::vector<const char *> names;
  qor_yy_tables yy{};
};

void build(built *b, const std::string &text, qor_yy_action_fn action) {
  std::string error;
  ASSERT_EQ(lalr_read_grammar(text, "t.y", &b->g, &error), 0) << error;
  ASSERT_EQ(lalr_build(b->g, &b->t, &error), 0) << error;
  lalr_pack(b->g, b->t, &b->p);
  b->translate.assign(512, QOR_YY_UNDEF);
  for (int s = 0; s < b->g.nterminals; s++)
    if (b->g.symbols[s].code != "-1") b->translate[std::stoi(b->g.symbols[s].code)] = static_cast<int16_t>(s);
  for (const auto &s : b->g.symbols) b->names.push_back(s.name.c_str());
  b->yy = {static_cast<int16_t>(b->t.nstates), static_cast<int16_t>(b->g.nterminals), b->translate.data(), 512,
           b->p.act_start.data(), b->p.act_sym.data(), b->p.act_val.data(), b->p.defred.data(),
           b->p.simple.data(), b->p.goto_start.data(), b->p.goto_from.data(), b->p.goto_to.data(),
           b->p.goto_def.data(), b->p.rule_lhs.data(), b->p.rule_len.data(), b->names.data(), action};
}

// Input and trace of one run.
std::vector<int> input;
size_t input_pos;
std::vector<std::string> trace_lines;
const built *traced;
int hook_calls;

int lex_input(void **value) {
  *value = nullptr;
  return input_pos < input.size() ? input[input_pos++] : 0;
}

void hook(const char *text) {
  hook_calls++;
  trace_lines.push_back(std::string("hook ") + text);
}

std::string rule_text(const built &b, int rule) {
  const lalr_rule &r = b.g.rules[rule];
  std::string s = b.g.symbols[r.lhs].name + ":";
  for (int x : r.rhs) s += " " + b.g.symbols[x].name;
  return s;
}

void record(int kind, int a, int) {
  const built &b = *traced;
  switch (kind) {
    case 's': trace_lines.push_back("shift " + b.g.symbols[a].name); break;
    case 'r': trace_lines.push_back("reduce " + rule_text(b, a)); break;
    case 'e': trace_lines.push_back("error " + b.g.symbols[a].name); break;
    case 'd': trace_lines.push_back("discard " + b.g.symbols[a].name); break;
    case 'a': trace_lines.push_back("accept"); break;
    case 'x': trace_lines.push_back("stop"); break;
  }
}

int no_action(int, void **, void **) { return 0; }

int run(const built &b, const std::vector<int> &tokens) {
  input = tokens;
  input_pos = 0;
  trace_lines.clear();
  hook_calls = 0;
  traced = &b;
  qor_yy_trace = record;
  int result = qor_yy_parse(&b.yy, lex_input, hook);
  qor_yy_trace = nullptr;
  return result;
}

const char *const statements = R"(
%token NUM 300
%left '+'
%left '*'
%%
list : stmt | list stmt ;
stmt : e ';' | error ';' ;
e : e '+' e | e '*' e | NUM ;
)";

TEST(LalrGen, PrecedenceLeavesNoConflicts) {
  built b;
  build(&b, statements, no_action);
  EXPECT_EQ(b.t.sr_conflicts, 0);
  EXPECT_EQ(b.t.rr_conflicts, 0);
  // 1+2*3 groups the product first; 1+2+3 groups to the left
  ASSERT_EQ(run(b, {300, '+', 300, '*', 300, ';'}), 0);
  std::vector<std::string> reductions;
  for (auto &l : trace_lines)
    if (l.rfind("reduce e: e", 0) == 0) reductions.push_back(l);
  EXPECT_EQ(reductions, (std::vector<std::string>{"reduce e: e '*' e", "reduce e: e '+' e"}));
  ASSERT_EQ(run(b, {300, '+', 300, '+', 300, ';'}), 0);
  // left association: the first sum is reduced before the second '+' is shifted
  auto first_reduce = std::find(trace_lines.begin(), trace_lines.end(), "reduce e: e '+' e");
  auto second_plus = std::find(first_reduce, trace_lines.end(), "shift '+'");
  EXPECT_NE(second_plus, trace_lines.end());
}

TEST(LalrGen, ConflictsResolvedAsYaccDoes) {
  // dangling else: shift wins and is counted; two rules for one text: the earlier wins
  built b;
  build(&b, R"(
%token IF 300
%token ELSE 301
%token X 302
%%
s : IF s | IF s ELSE s | X | a | c ;
a : 'y' ;
c : 'y' ;
)", no_action);
  EXPECT_EQ(b.t.sr_conflicts, 1);
  EXPECT_EQ(b.t.rr_conflicts, 2);  // counted per lookahead, as yacc does: $end and ELSE
  ASSERT_EQ(run(b, {300, 300, 302, 301, 302}), 0);
  // ELSE binds to the inner IF: the inner IF-ELSE is reduced before the outer IF
  std::vector<std::string> reduces;
  for (auto &l : trace_lines)
    if (l.rfind("reduce s: IF", 0) == 0) reduces.push_back(l);
  EXPECT_EQ(reduces, (std::vector<std::string>{"reduce s: IF s ELSE s", "reduce s: IF s"}));
  ASSERT_EQ(run(b, {'y'}), 0);
  EXPECT_NE(std::find(trace_lines.begin(), trace_lines.end(), "reduce a: 'y'"), trace_lines.end());
}

TEST(LalrGen, DefaultReductionsAndSimpleStates) {
  built b;
  build(&b, statements, no_action);
  // the state after NUM holds only the reduction e: NUM: it reduces before a lookahead is read
  int after_num = b.t.action[0][3];  // terminal 3 is NUM
  ASSERT_EQ(b.g.symbols[3].name, "NUM");
  EXPECT_TRUE(b.t.simple[after_num]);
  EXPECT_EQ(rule_text(b, b.t.defred[after_num]), "e: NUM");
  // the state after "e" has shifts and a reduction of nothing: no default
  int after_e = b.t.go[0][b.g.symbols.size() - b.g.nterminals - 1];
  EXPECT_FALSE(b.t.simple[after_e]);
  // a state with shifts and a reduction takes the reduction as its default
  built m;
  build(&m, R"(
%%
s : a 'x' | a 'y' | 'z' 'q' ;
a : 'z' ;
)", no_action);
  int after_z = m.t.action[0][m.translate['z']];
  EXPECT_EQ(rule_text(m, m.t.defred[after_z]), "a: 'z'");
  EXPECT_FALSE(m.t.simple[after_z]);
  EXPECT_EQ(m.t.action[after_z][m.translate['x']], LALR_ERROR);  // left to the default
}

TEST(LalrGen, ErrorRecoveryTrace) {
  built b;
  build(&b, statements, no_action);
  // "1 + + 2 ; 3 ;": one report, the stack is popped to the error rule, the
  // pending '+' and the NUM are discarded in the same state, ';' resynchronises
  ASSERT_EQ(run(b, {300, '+', '+', 300, ';', 300, ';'}), 0);
  std::vector<std::string> want = {
      "shift NUM",       "reduce e: NUM",         "shift '+'",
      "error '+'",       "hook syntax error",     "shift error",
      "error '+'",       "discard '+'",           "error NUM",
      "discard NUM",     "shift ';'",             "reduce stmt: error ';'",
      "reduce list: stmt", "shift NUM",           "reduce e: NUM",
      "shift ';'",       "reduce stmt: e ';'",    "reduce list: list stmt",
      "accept",
  };
  EXPECT_EQ(trace_lines, want);
  EXPECT_EQ(hook_calls, 1);
}

TEST(LalrGen, NewErrorReportedAfterThreeShifts) {
  built b;
  build(&b, statements, no_action);
  // after recovery "; 1 ;" are three shifts: the next error is reported again
  run(b, {'+', ';', 300, ';', '+', ';'});
  EXPECT_EQ(hook_calls, 2);
  // one shift in between: the second error is silent
  run(b, {'+', ';', '+', ';'});
  EXPECT_EQ(hook_calls, 1);
}

int abort_on_stmt(int rule, void **, void **) { return rule == 4 ? 1 : 0; }  // stmt: error ';'

TEST(LalrGen, Stops) {
  built b;
  build(&b, statements, no_action);
  // end of input while the lookahead is being discarded
  EXPECT_EQ(run(b, {300, '+', '+'}), 1);
  EXPECT_EQ(trace_lines.back(), "stop");
  // an error in the first state with no error rule on the stack
  built n;
  build(&n, "%%\ns : 'a' 'b' ;\n", no_action);
  EXPECT_EQ(run(n, {'a', 'a'}), 1);
  // an action that ends the parse
  built a;
  build(&a, statements, abort_on_stmt);
  ASSERT_EQ(rule_text(a, 4), "stmt: error ';'");
  EXPECT_EQ(run(a, {'+', ';', 300, ';'}), 1);
  // nesting beyond the stack: the hook reports the overflow
  built d;
  build(&d, "%%\ne : '(' e ')' | 'x' ;\n", no_action);
  std::vector<int> deep(QOR_YY_STACK, '(');
  EXPECT_EQ(run(d, deep), 1);
  EXPECT_EQ(trace_lines[trace_lines.size() - 2], "hook yacc stack overflow");
  std::vector<int> shallow(QOR_YY_STACK / 2 - 2, '(');
  shallow.push_back('x');
  shallow.insert(shallow.end(), QOR_YY_STACK / 2 - 2, ')');
  EXPECT_EQ(run(d, shallow), 0);
}

TEST(LalrGen, GrammarErrors) {
  struct bad_case {
    const char *id, *text, *message;
  } cases[] = {
      {"gen-1.5", "%token A\n%%\nA : 'x' ;\n", "t.y:3: token A used as a rule name"},
      {"gen-1.6", "%%\ns : t ;\n", "t.y:2: symbol t is neither a token nor a rule"},
      {"gen-1.7", "%%\ns : 'x' { $2 } ;\n", "t.y:2: $2 beyond the symbols before the action"},
      {"gen-1.8", "%token A\ns : A ;\n", "t.y:2: declaration expected"},
  };
  for (const auto &c : cases) {
    lalr_grammar g;
    std::string error;
    EXPECT_EQ(lalr_read_grammar(c.text, "t.y", &g, &error), -1) << c.id;
    EXPECT_EQ(error, c.message) << c.id;
  }
}

TEST(LalrGen, ActionsAndMidRuleValues) {
  // $n of a mid-rule action reaches the symbols before it; $$ of the rule
  // and of the mid-rule action are kept apart
  lalr_grammar g;
  std::string error;
  ASSERT_EQ(lalr_read_grammar("%%\ns : 'a' { $$ = $1; } 'b' { $$ = $2; } ;\n", "t.y", &g, &error), 0) << error;
  ASSERT_EQ(g.rules.size(), 3u);
  EXPECT_EQ(g.rules[1].action, "{ (*yy_result) = (yy_v[-1]); }");  // the mid-rule: $1 below it
  EXPECT_EQ(g.rules[2].action, "{ (*yy_result) = (yy_v[1]); }");
  EXPECT_EQ(g.rules[2].rhs.size(), 3u);
}

}  // namespace
