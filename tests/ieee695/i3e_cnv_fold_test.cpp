// Folding expression trees in place.
//   FoldOps.*        operators over numbers: the result node's kind and bytes
//   FoldChecks.*     check nodes, conditionals, 0xB6/0xB7, attributes
//   FoldVars.*       variable values, weak and public variables, cycles
//   FoldSums.*       constants merged in sums, differences of section bases
//   FoldPairs.*      duplicate and exchange pairs
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "i3e_exp_util.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_low.h"
#include "i3e_all1_util.h"

namespace {

// Postfix programs: numbers, operator codes and variable references.
struct tok {
  // Each token pushes one entry when build runs it: a number, an operator over the entries below
  // it, or a reference by letter and index; value serves all three kinds, and letter is read only
  // for VAR.
  enum { NUM, OP, VAR } what;
  i64 value;     // number, operator code, or the variable's index
  int letter;
};
tok N(i64 v) { return {tok::NUM, v, 0}; }
tok O(int code) { return {tok::OP, code, 0}; }
tok V(int letter, u32 index) { return {tok::VAR, index, letter}; }

// Runs the tokens in postfix order on the library's expression stack and pops the tree on top,
// which the caller owns and frees.
EXPR *build(std::initializer_list<tok> program) {
  for (const tok &t : program) {
    switch (t.what) {
    case tok::NUM: push_num(t.value); break;
    case tok::OP: i3e_exp_push_operator(static_cast<u16>(t.value)); break;
    case tok::VAR: i3e_exp_push_var(t.letter, static_cast<u32>(t.value)); break;
    }
  }
  return i3e_exp_pop();
}

// fold passes value_of as the call-back, so a variable with no entry here counts as having no
// value; TearDown frees every tree stored.
std::map<const MUFOM *, EXPR *> values; // the value call-back's table
EXPR *value_of(MUFOM *var) {
  auto it = values.find(var);
  return it == values.end() ? nullptr : it->second;
}

std::vector<std::string> reported;
void report(const char *text) { reported.push_back(text); }

// Each test starts from a freshly set-up library and catches the fold's error texts in reported,
// so the cases can compare messages exactly.
class Fold : public testing::Test {
protected:
  void SetUp() override {
    lib_init();
    reported.clear();
    i3e_fold_set_error_hook(report);
  }
  void TearDown() override {
    for (auto &v : values) i3e_expr_free(v.second);
    values.clear();
    // Only records for which var saw a nonzero status from i3e_var_define are released here.
    for (MUFOM *var : defined) i3e_var_release(var);
    i3e_fold_set_error_hook(nullptr);
  }
  // A variable of the library's table with a value (none for value null).
  MUFOM *var(int letter, u32 index, EXPR *value) {
    int status;
    MUFOM *m = i3e_var_define(letter, index, nullptr, &status);
    if (status) defined.push_back(m);
    // The value tree passes to the table, which TearDown frees; a null value leaves the variable
    // with none.
    if (value) values[m] = value;
    return m;
  }
  // Folds in place against the library's own variable table, so a reference can find a record
  // defined after the tree was built; the tests expect 0 once everything folded and 1 when some
  // part stayed.
  int fold(EXPR *e) { return i3e_expr_fold(e, value_of, i3e_low.mufom_pages); }
  std::vector<MUFOM *> defined;
};

using FoldOps = Fold;
using FoldChecks = Fold;
using FoldVars = Fold;
using FoldSums = Fold;
using FoldPairs = Fold;

struct op_case {
  const char *id;
  std::initializer_list<tok> program;
  I3E_NUMBER want;
};

// Shared by sub, where 3 - 5 = -2, and xor, where -1 ^ 1 = -2.
const I3E_NUMBER MINUS_2 = num_normal(-2);

TEST_F(FoldOps, OperatorsOverNumbers) {
  // Traced cases: 0xFF + 1 = 0x100 needs a second byte; -7 / 2 = -3 and 7 mod -2 = -1 truncate
  // towards zero; a shift count of 0x10001 keeps only its low 16 bits, so 1 << 1 = 2; -1 shifted
  // right by 60 gives 15, so the shift brings in zeros; nested computes (10 - 2 * 3) << 1 = 8.
  const op_case cases[] = {
      {"add keeps its form", {N(0x82), N(0x7F), O(0xA5)}, num({0x82, 0x01, 0x01})},
      {"add with carry", {N(0xFF), N(1), O(0xA5)}, num({0x82, 0x01, 0x00})},
      {"sub", {N(3), N(5), O(0xA6)}, MINUS_2},
      {"div", {N(-7), N(2), O(0xA7)}, num_normal(-3)},
      {"mod", {N(7), N(-2), O(0xAB)}, num_normal(-1)},
      {"div by zero", {N(7), N(0), O(0xA7)}, num({0x8F, 0})},
      {"mul", {N(2), N(3), O(0xA8)}, num({0x81, 6})},
      {"shl", {N(1), N(63), O(0x90)}, num({0x88, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"shl by a negative count", {N(0xF0), N(-4), O(0x90)}, num({0x8F, 0x0F})},
      {"shl count low 16 bits", {N(1), N(0x10001), O(0x90)}, num({0x8F, 2})},
      {"shr", {N(-1), N(60), O(0x91)}, num({0x8F, 15})},
      {"max", {N(3), N(-4), O(0xA9)}, num({0x8F, 3})},
      {"min", {N(3), N(-4), O(0xAA)}, num_normal(-4)},
      {"lt", {N(-1), N(5), O(0xAC)}, num({0x8F, 1})},
      {"gt", {N(-1), N(5), O(0xAD)}, num({0x8F, 0})},
      {"eq", {N(4), N(4), O(0xAE)}, num({0x8F, 1})},
      {"ne", {N(4), N(4), O(0xAF)}, num({0x8F, 0})},
      {"and", {N(0x1234), N(0xFF), O(0xB0)}, num({0x8F, 0x34})},
      {"or", {N(0x1200), N(0x34), O(0xB1)}, num({0x82, 0x12, 0x34})},
      {"xor", {N(-1), N(1), O(0xB2)}, MINUS_2},
      {"abs", {N(-5), O(0xA2)}, num({0x8F, 5})},
      {"neg", {N(5), O(0xA3)}, num_normal(-5)},
      {"not", {N(0), O(0xA4)}, num_normal(-1)},
      {"nested", {N(10), N(2), N(3), O(0xA8), O(0xA6), N(1), O(0x90)}, num({0x8F, 8})},
  };
  // Every case builds a fresh tree, which must fold completely and carry exactly the expected
  // number bytes; the id names the failing case.
  for (const op_case &c : cases) {
    EXPR *e = build(c.program);
    EXPECT_EQ(fold(e), 0) << c.id;
    EXPECT_TRUE(num_is(e->num, c.want)) << c.id;
    i3e_expr_free(e);
  }
}

TEST_F(FoldOps, OperatorsWithoutFoldStayWithOperandsFolded) {
  // Operator 0x92 is not folded: the node keeps the kind I3E_OP_FOUR and fold returns 1, yet the
  // sum 1 + 2 inside it is still folded to 3 in place.
  EXPR *e = build({N(1), N(2), O(0xA5), N(3), N(4), N(5), O(0x92)});
  EXPECT_EQ(fold(e), 1);
  EXPECT_EQ(e->op.kind, I3E_OP_FOUR);
  EXPECT_TRUE(num_is(e->op.a->op.a->num, num({0x8F, 3})));
  EXPECT_TRUE(is_value(e->op.b->op.b, 5));
  i3e_expr_free(e);
  EXPR *list = build({N(1), N(2), O(0xA5), N(5), O(EXPR_NOP)});
  EXPECT_EQ(fold(list), 0); // a list folds when both its parts do
  EXPECT_EQ(list->op.kind, EXPR_NOP);
  EXPECT_TRUE(num_is(list->op.a->num, num({0x8F, 3})));
  i3e_expr_free(list);
  EXPR *empty = i3e_expr_new();
  empty->num.kind = 0x80;
  EXPECT_EQ(fold(empty), 1); // the zero-length number is not a value
  i3e_expr_free(empty);
  // A null tree has nothing left to resolve and counts as folded.
  EXPECT_EQ(fold(nullptr), 0);
}

// The checked value, here 5, always becomes the node's value; the second operand decides failure,
// with a zero of any length passing; the third chooses the message, where 0x10003 acts as its low
// 16 bits and selectors 5 and 0xFFFF give the unknown-check text.
TEST_F(FoldChecks, CheckNodesReportFailedConditions) {
  struct {
    const char *id;
    std::initializer_list<tok> program;
    std::vector<std::string> want_reports;
  } cases[] = {
      {"passed", {N(5), N(0), N(1), O(0xB5)}, {}},
      {"jump", {N(5), N(1), N(1), O(0xB5)}, {"Jump out of range"}},
      {"space", {N(5), N(1), N(0), O(0xB5)}, {" "}},
      {"alignment", {N(5), N(-1), N(4), O(0xB5)}, {"Incorrect alignment"}},
      {"low 16 bits", {N(5), N(1), N(0x10003), O(0xB5)}, {"Value out of range"}},
      {"unknown", {N(5), N(1), N(5), O(0xB5)}, {"Unknown check"}},
      {"unknown, large", {N(5), N(1), N(0xFFFF), O(0xB5)}, {"Unknown check"}},
      // A zero made by arithmetic in a longer form passes as well.
      {"long zero", {N(5), N(0), N(0x1234), O(0xA8), N(2), O(0xB5)}, {}},
      {"eight-byte zero", {N(5), N(-1), N(1), O(0xA5), N(2), O(0xB5)}, {}},
  };
  for (auto &c : cases) {
    reported.clear();
    EXPR *e = build(c.program);
    EXPECT_EQ(fold(e), 0) << c.id;
    EXPECT_TRUE(is_value(e, 5)) << c.id;
    EXPECT_EQ(reported, c.want_reports) << c.id;
    i3e_expr_free(e);
  }
}

TEST_F(FoldChecks, CheckNodeWithUnknownPartsStays) {
  // With the decisive operand unknown the check can be neither passed nor failed, so the node
  // stays and nothing is reported.
  EXPR *e = build({N(5), V('X', 72000), N(1), O(0xB5)});
  EXPECT_EQ(fold(e), 1);
  EXPECT_EQ(e->op.kind, I3E_OP_CHECK);
  EXPECT_TRUE(reported.empty());
  i3e_expr_free(e);
  // An unknown value is no reason to keep a failed check quiet.
  EXPR *v = build({V('X', 72000), N(1), N(2), O(0xB5)});
  EXPECT_EQ(fold(v), 1);
  // 0xD8 is the reference kind for letter X, 0xC0 plus ('X' & 31), as ref_node builds it.
  EXPECT_EQ(v->op.kind, 0xD8); // the node became its value
  EXPECT_EQ(reported, std::vector<std::string>{"Branch out of range"});
  i3e_expr_free(v);
}

TEST_F(FoldChecks, ConditionalUsesLow16Bits) {
  struct {
    i64 condition, want;
  } cases[] = {{1, 10}, {0, 20}, {0x10000, 20}, {-1, 10}, {0x10001, 10}};
  for (auto &c : cases) {
    EXPR *e = build({N(c.condition), N(10), N(20), O(0xB8)});
    EXPECT_EQ(fold(e), 0) << c.condition;
    EXPECT_TRUE(is_value(e, c.want)) << c.condition;
    i3e_expr_free(e);
  }
  // The chosen branch, 2 + 3, is folded to 5, and the branch not chosen, 9, is dropped.
  EXPR *chosen_folds = build({N(1), N(2), N(3), O(0xA5), N(9), O(0xB8)});
  EXPECT_EQ(fold(chosen_folds), 0);
  EXPECT_TRUE(is_value(chosen_folds, 5));
  i3e_expr_free(chosen_folds);
  // With an unknown condition no branch is chosen, so the node keeps an operator kind and fold
  // returns 1.
  EXPR *unknown = build({V('X', 72001), N(1), N(2), O(0xB8)});
  EXPECT_EQ(fold(unknown), 1);
  EXPECT_EQ(unknown->op.kind, I3E_OP_END);
  i3e_expr_free(unknown);
}

// The order of folds matters here: a B7 fold depends on the latest B6 fold. After B6 over a known
// value, B7 gives its own operand; after B6 over an unknown one, B7 stays an I3E_OP_ELSE node even
// over a number.
TEST_F(FoldChecks, RememberedResultOfB6) {
  EXPR *b6 = build({N(4), O(0xB6)});
  EXPECT_EQ(fold(b6), 0);
  EXPECT_TRUE(is_value(b6, 4));
  EXPR *b7 = build({N(6), O(0xB7)});
  EXPECT_EQ(fold(b7), 0);
  EXPECT_TRUE(is_value(b7, 6));
  EXPR *b7_unknown = build({V('X', 72002), O(0xB7)});
  EXPECT_EQ(fold(b7_unknown), 1);
  EXPECT_EQ(b7_unknown->op.kind, I3E_OP_ELSE);
  EXPR *b6_unknown = build({V('X', 72002), O(0xB6)});
  EXPECT_EQ(fold(b6_unknown), 1);
  EXPR *b7_after = build({N(6), O(0xB7)});
  EXPECT_EQ(fold(b7_after), 1); // said "folded" only when it became a number
  EXPECT_EQ(b7_after->op.kind, I3E_OP_ELSE);
  for (EXPR *e : {b6, b7, b7_unknown, b6_unknown, b7_after}) i3e_expr_free(e);
}

TEST_F(FoldChecks, AttributesOfVariables) {
  // Selector 1 reads attr1 as unsigned 32 bits, 2 reads attr2 (0x12345 in three bytes), 3 reads
  // attr_flags, whose top bit 0x8000 spreads through the upper 16 bits, and 4 gives zero.
  MUFOM *m = var('X', 72010, nullptr);
  m->attr1 = -1;
  m->attr2 = 0x12345;
  m->attr_flags = 0x8001;
  struct {
    i64 selector;
    I3E_NUMBER want;
  } cases[] = {
      {1, num({0x84, 0xFF, 0xFF, 0xFF, 0xFF})}, // unsigned 32 bits
      {2, num({0x83, 0x01, 0x23, 0x45})},
      {3, num({0x84, 0xFF, 0xFF, 0x80, 0x01})},
      {4, num({0x8F, 0})},
      {0x100000001, num({0x84, 0xFF, 0xFF, 0xFF, 0xFF})}, // the low 32 bits choose
  };
  for (auto &c : cases) {
    EXPR *e = build({V('X', 72010), N(c.selector), O(0x9A)});
    // Building the reference takes a count on the record and folding gives it back, so the count
    // goes 2 and then 1.
    EXPECT_EQ(m->ref_count, 2);
    EXPECT_EQ(fold(e), 0) << c.selector;
    EXPECT_TRUE(num_is(e->num, c.want)) << c.selector;
    EXPECT_EQ(m->ref_count, 1); // the reference is gone
    i3e_expr_free(e);
  }
  // Without a record, or with a number where the variable should be, the attribute cannot be read
  // and the node stays.
  EXPR *no_var = build({V('X', 72011), N(1), O(0x9A)});
  EXPECT_EQ(fold(no_var), 1);
  EXPR *no_ref = build({N(3), N(1), O(0x9A)});
  EXPECT_EQ(fold(no_ref), 1);
  i3e_expr_free(no_var);
  i3e_expr_free(no_ref);
}

TEST_F(FoldVars, ValuesReplaceReferences) {
  MUFOM *n = var('N', 72020, num_node(10));
  // N72020 holds 10, so the sum folds to 10 + 1 = 11.
  EXPR *e = build({V('N', 72020), N(1), O(0xA5)});
  EXPECT_EQ(n->ref_count, 2);
  EXPECT_EQ(fold(e), 0);
  EXPECT_TRUE(is_value(e, 11));
  EXPECT_EQ(n->ref_count, 1);
  EXPECT_TRUE(is_value(values[n], 10)); // the value itself is untouched
  i3e_expr_free(e);
}

TEST_F(FoldVars, WeakUnvaluedAndPublicReferencesStay) {
  MUFOM *weak = var('X', 72030, num_node(3));
  weak->attr_flags = MUFOM_WEAK;
  var('X', 72031, nullptr);
  MUFOM *pub = var('I', 72032, build({V('X', 72033), N(1), O(0xA5)}));
  MUFOM *name = var('N', 72034, build({V('X', 72033), N(1), O(0xA5)}));
  for (u32 index : {72030u, 72031u, 72032u}) {
    EXPR *ref = build({V(index == 72032 ? 'I' : 'X', index)});
    EXPECT_EQ(fold(ref), 1) << index;
    EXPECT_TRUE(i3e_expr_is_ref(ref->op.kind)) << index;
    EXPECT_EQ(ref->op.index, index);
    i3e_expr_free(ref);
  }
  EXPECT_EQ(pub->ref_count, 1);
  // An N variable's value is copied in even when it only partly folds: X72033 stays a reference,
  // so the result is that reference plus 1.
  EXPR *n = build({V('N', 72034)});
  EXPECT_EQ(fold(n), 1);
  EXPECT_EQ(n->op.kind, I3E_OP_ADD); // replaced by the partly folded value
  EXPECT_EQ(n->op.a->op.kind, 0xD8);
  EXPECT_TRUE(is_value(n->op.b, 1));
  EXPECT_EQ(name->ref_count, 1);
  i3e_expr_free(n);
}

TEST_F(FoldVars, ContextTableAndFirstUnresolved) {
  var('X', 72040, nullptr);
  var('I', 72041, nullptr);
  // The walk reaches I72041 before X72040; N72045 has no record at all and so is not the
  // unresolved variable returned.
  EXPR *e = build({V('N', 72045), V('I', 72041), O(0xA5), V('X', 72040), O(0xA5)});
  EXPECT_EQ(fold(e), 1);
  EXPECT_EQ(i3e_fold_root(), e);
  EXPECT_EQ(i3e_fold_unresolved(), i3e_var_lookup(i3e_low.mufom_pages, 'I', 72041)); // met first
  i3e_expr_free(e);
  // A reference made before its record exists finds it through the table.
  EXPR *late = build({V('N', 72046), N(2), O(0xA5)});
  // Pushing a reference to a variable with no record leaves op.var null; once var defines it with
  // value 40, the fold finds it by letter and index and gets 40 + 2 = 42.
  EXPECT_EQ(late->op.a->op.var, nullptr);
  var('N', 72046, num_node(40));
  EXPECT_EQ(fold(late), 0);
  EXPECT_TRUE(is_value(late, 42));
  EXPECT_EQ(i3e_fold_unresolved(), nullptr);
  i3e_expr_free(late);
  // Without a table or call-back nothing resolves.
  EXPR *bare = build({V('N', 72046)});
  // The record now exists, so it is detached by hand and its count returned, leaving letter and
  // index as the only way to find it.
  bare->op.var->ref_count--;
  bare->op.var = nullptr;
  EXPECT_EQ(i3e_expr_fold(bare, value_of, nullptr), 1);
  EXPECT_EQ(i3e_expr_fold(bare, nullptr, i3e_low.mufom_pages), 1);
  i3e_expr_free(bare);
}

TEST_F(FoldVars, CyclesStopAndLeaveTheReference) {
  // Each chain leads back to where it started, so the fold stops and the reference stays, kind
  // 0xCE being 0xC0 plus ('N' & 31).
  var('N', 72050, build({V('N', 72050), N(1), O(0xA5)}));       // N := N + 1
  var('N', 72051, build({V('N', 72052), N(1), O(0xA5)}));       // A := B + 1
  var('N', 72052, build({V('N', 72051), N(2), O(0xA8)}));       // B := A * 2
  var('N', 72053, build({V('R', 72054), V('N', 72053), O(0xA5)})); // C := R + C
  for (u32 index : {72050u, 72051u, 72052u}) {
    EXPR *e = build({V('N', index)});
    EXPECT_EQ(fold(e), 1) << index;
    EXPECT_EQ(e->op.kind, 0xCE) << index;
    i3e_expr_free(e);
  }
  // C - C does not cancel to zero, since C's value cannot be resolved.
  EXPR *d = build({V('N', 72053), V('N', 72053), O(0xA6)});
  EXPECT_EQ(fold(d), 1);
  i3e_expr_free(d);
}

TEST_F(FoldSums, ConstantsMerge) {
  // Constants in a sum gather on the right: (X + 2) + 3 becomes X + 5, 2 + X becomes X + 2, and
  // ((X + 1) + 2) + 3 becomes X + 6.
  EXPR *e = build({V('X', 72060), N(2), O(0xA5), N(3), O(0xA5)});
  EXPECT_EQ(fold(e), 1);
  ASSERT_EQ(e->op.kind, I3E_OP_ADD);
  EXPECT_EQ(e->op.a->op.kind, 0xD8);
  EXPECT_TRUE(num_is(e->op.b->num, num({0x8F, 5})));
  i3e_expr_free(e);
  EXPR *s = build({N(2), V('X', 72060), O(0xA5)});
  EXPECT_EQ(fold(s), 1);
  EXPECT_EQ(s->op.a->op.kind, 0xD8);
  EXPECT_TRUE(is_value(s->op.b, 2));
  i3e_expr_free(s);
  EXPR *deep = build({V('X', 72060), N(1), O(0xA5), N(2), O(0xA5), N(3), O(0xA5)});
  EXPECT_EQ(fold(deep), 1);
  EXPECT_EQ(deep->op.a->op.kind, 0xD8);
  EXPECT_TRUE(is_value(deep->op.b, 6));
  i3e_expr_free(deep);
}

TEST_F(FoldSums, DifferencesOfSectionBases) {
  struct {
    const char *id;
    std::initializer_list<tok> program;
    int result;
    i64 value;
  } cases[] = {
      {"(R1+10)-(R1+4)", {V('R', 1), N(10), O(0xA5), V('R', 1), N(4), O(0xA5), O(0xA6)}, 0, 6},
      {"(R1+10)-R1", {V('R', 1), N(10), O(0xA5), V('R', 1), O(0xA6)}, 0, 10},
      {"R1-(R1+4)", {V('R', 1), V('R', 1), N(4), O(0xA5), O(0xA6)}, 0, -4},
      {"R1-R1", {V('R', 1), V('R', 1), O(0xA6)}, 0, 0},
      {"(10+R1)-(R1+4)", {N(10), V('R', 1), O(0xA5), V('R', 1), N(4), O(0xA5), O(0xA6)}, 0, 6},
      {"(R1+10)-(R2+4)", {V('R', 1), N(10), O(0xA5), V('R', 2), N(4), O(0xA5), O(0xA6)}, 1, 0},
  };
  for (auto &c : cases) {
    EXPR *e = build(c.program);
    EXPECT_EQ(fold(e), c.result) << c.id;
    if (c.result == 0) {
      EXPECT_TRUE(is_value(e, c.value)) << c.id;
    } else {
      EXPECT_EQ(e->op.kind, I3E_OP_SUB) << c.id;
    }
    i3e_expr_free(e);
  }
}

TEST_F(FoldSums, DifferenceThroughVariableValues) {
  // A public keeps its reference, so its base is found through its value.
  var('N', 72071, build({V('R', 3), N(40), O(0xA5)}));
  var('I', 72073, build({V('R', 3), N(100), O(0xA5)}));
  // The base R3 cancels through the two values: (R3 + 100) - (R3 + 40) = 60.
  EXPR *e = build({V('I', 72073), V('N', 72071), O(0xA6)});
  EXPECT_EQ(fold(e), 0);
  EXPECT_TRUE(is_value(e, 60));
  i3e_expr_free(e);
}

TEST_F(FoldPairs, DuplicateGivesBothNodesTheValue) {
  MUFOM *n = var('N', 72080, num_node(8));
  // Operator 0x93 duplicates N72080's value, and the multiply folds to 8 * 8 = 64; the record's
  // count returns to 1 afterwards.
  EXPR *e = build({V('N', 72080), O(0x93), O(0xA8)});
  EXPECT_EQ(fold(e), 0);
  EXPECT_TRUE(num_is(e->num, num({0x81, 64})));
  EXPECT_EQ(n->ref_count, 1);
  i3e_expr_free(e);
  // Entries folded one by one, the second one first.
  push_num(3);
  i3e_exp_push_operator(I3E_OP_DUP);
  EXPR *second = i3e_exp_pop(), *first = i3e_exp_pop();
  EXPECT_EQ(fold(second), 0);
  EXPECT_TRUE(is_value(second, 3));
  EXPECT_EQ(fold(first), 0);
  EXPECT_TRUE(is_value(first, 3));
  i3e_expr_free(first);
  i3e_expr_free(second);
}

TEST_F(FoldPairs, ExchangeSwapsTheValues) {
  for (bool top_first : {false, true}) {
    // After pushing 1 then 2 and exchanging, the top entry folds to 1 and the lower one to 2,
    // whichever of the two is folded first.
    push_num(1);
    push_num(2);
    i3e_exp_push_operator(I3E_OP_EXCHANGE);
    EXPR *top = i3e_exp_pop(), *lower = i3e_exp_pop();
    if (top_first) {
      EXPECT_EQ(fold(top), 0);
    }
    EXPECT_EQ(fold(lower), 0);
    EXPECT_EQ(fold(top), 0);
    EXPECT_TRUE(is_value(lower, 2)) << top_first;
    EXPECT_TRUE(is_value(top, 1)) << top_first;
    i3e_expr_free(top);
    i3e_expr_free(lower);
  }
  // With an unknown variable under the exchange, the difference built on it cannot fold.
  EXPR *unknown = build({V('X', 72090), N(2), O(0x94), O(0xA6)});
  EXPECT_EQ(fold(unknown), 1);
  i3e_expr_free(unknown);
}

} // namespace

namespace {

// Object input may nest expressions ten thousand levels deep.
TEST_F(FoldSums, DeepTreesFoldCopyAndFree) {
  // Each round adds a reference and a 1, so the tree grows two additions deeper per round.
  push_num(1);
  for (int i = 0; i < 5000; i++) {
    i3e_exp_push_var('X', 72100);
    i3e_exp_push_operator(I3E_OP_ADD);
    push_num(1);
    i3e_exp_push_operator(I3E_OP_ADD);
  }
  EXPR *e = i3e_exp_pop();
  // The copy is taken before folding, since folding rewrites e in place.
  EXPR *copy = i3e_expr_copy(e);
  EXPECT_EQ(fold(e), 1);
  EXPECT_EQ(e->op.kind, I3E_OP_ADD);
  i3e_expr_free(e);
  // Once X72100 holds 2, each round adds 2 + 1 = 3, giving 1 + 15000 = 15001, which is 0x3A99 in
  // two bytes.
  var('X', 72100, num_node(2));
  EXPECT_EQ(fold(copy), 0);
  EXPECT_TRUE(num_is(copy->num, num({0x82, 0x3A, 0x99}))); // 1 + 5000 * 3
  i3e_expr_free(copy);
}

} // namespace
