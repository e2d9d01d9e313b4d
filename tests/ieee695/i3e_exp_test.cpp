// The expression stack.
//   ExpStack.*       operands, operator layouts by arity, pairs, n-ary nodes
//   ExpStackDeath.*  overflow, underflow and bad codes end with exit code 3
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "i3e_exp_util.h"
#include "ieee695/i3e_exp.h"
#include "ieee695/i3e_low.h"
#include "i3e_all1_util.h"

namespace {

class ExpStack : public testing::Test {
protected:
  void SetUp() override { lib_init(); }
};

// Pops come off in reverse push order, so the empty node is first and the long last; 0x1234 needs
// two bytes and is stored as 0x82 0x12 0x34, while 200 fits one byte and is stored as 0x81 0xC8.
TEST_F(ExpStack, NumbersFromMachineIntegers) {
  i3e_exp_push_long(-1);
  i3e_exp_push_ulong(200);
  i3e_exp_push_short(-2);
  i3e_exp_push_ushort(0x1234);
  i3e_exp_push_empty();
  EXPR *empty = i3e_exp_pop(), *us = i3e_exp_pop(), *s = i3e_exp_pop(), *ul = i3e_exp_pop(), *l = i3e_exp_pop();
  EXPECT_EQ(empty->num.kind, 0x80);
  EXPECT_TRUE(num_is(us->num, num({0x82, 0x12, 0x34})));
  EXPECT_TRUE(num_is(s->num, num_normal(-2)));
  EXPECT_TRUE(num_is(ul->num, num({0x81, 0xC8})));
  EXPECT_TRUE(num_is(l->num, num_normal(-1)));
  for (EXPR *e : {empty, us, s, ul, l}) i3e_expr_free(e);
}

TEST_F(ExpStack, TwoOperandsKeepTheirOrder) {
  push_num(1);
  push_num(2);
  i3e_exp_push_operator(I3E_OP_ADD);
  EXPR *sum = i3e_exp_pop();
  EXPECT_EQ(sum->op.kind, I3E_OP_ADD);
  EXPECT_TRUE(is_value(sum->op.a, 1));
  EXPECT_TRUE(is_value(sum->op.b, 2));
  // The sum was the only node left, so a second pop trips the sp >= 1 assertion; EXPECT_EXIT runs
  // it in a child process, which leaves this process's stack and the sum intact for the free
  // below.
  EXPECT_EXIT(i3e_exp_pop(), testing::ExitedWithCode(3), "sp >= 1"); // only one node was left
  i3e_expr_free(sum);
}

// A unary operator fills a and leaves b null; with three operands the first goes to a and the
// other two to an EXPR_NOP list node in b; with four, each side gets a list node holding one pair.
TEST_F(ExpStack, LayoutsByArity) {
  push_num(5);
  i3e_exp_push_operator(I3E_OP_NEG); // unary
  EXPR *neg = i3e_exp_pop();
  EXPECT_TRUE(is_value(neg->op.a, 5));
  EXPECT_EQ(neg->op.b, nullptr);

  push_num(1);
  push_num(2);
  push_num(3);
  i3e_exp_push_operator(I3E_OP_CHECK); // value, condition, message
  EXPR *check = i3e_exp_pop();
  EXPECT_TRUE(is_value(check->op.a, 1));
  ASSERT_EQ(check->op.b->op.kind, EXPR_NOP);
  EXPECT_TRUE(is_value(check->op.b->op.a, 2));
  EXPECT_TRUE(is_value(check->op.b->op.b, 3));

  for (int i = 1; i <= 4; i++) push_num(i);
  i3e_exp_push_operator(I3E_OP_FOUR);
  EXPR *four = i3e_exp_pop();
  ASSERT_EQ(four->op.a->op.kind, EXPR_NOP);
  ASSERT_EQ(four->op.b->op.kind, EXPR_NOP);
  EXPECT_TRUE(is_value(four->op.a->op.a, 1));
  EXPECT_TRUE(is_value(four->op.a->op.b, 2));
  EXPECT_TRUE(is_value(four->op.b->op.a, 3));
  EXPECT_TRUE(is_value(four->op.b->op.b, 4));

  push_num(7);
  push_num(8);
  i3e_exp_push_operator(EXPR_NOP); // a list takes two operands
  EXPR *list = i3e_exp_pop();
  EXPECT_TRUE(is_value(list->op.a, 7));
  EXPECT_TRUE(is_value(list->op.b, 8));
  for (EXPR *e : {neg, check, four, list}) i3e_expr_free(e);
}

// DUP grows the stack by one: the lower node holds x in a and the upper node in b, and the upper
// node links back through b with a null a. Both halves are freed through one ADD node that holds
// them.
TEST_F(ExpStack, DuplicateMakesALinkedPair) {
  push_num(9);
  EXPR *x = i3e_exp_pop();
  i3e_exp_push(x);
  i3e_exp_push_operator(I3E_OP_DUP);
  EXPR *second = i3e_exp_pop(), *first = i3e_exp_pop(); // the stack grew by exactly one
  EXPECT_EQ(first->op.kind, I3E_OP_DUP);
  EXPECT_EQ(first->op.a, x);
  EXPECT_EQ(first->op.b, second);
  EXPECT_EQ(second->op.kind, I3E_OP_DUP);
  EXPECT_EQ(second->op.a, nullptr);
  EXPECT_EQ(second->op.b, first);
  i3e_expr_free(op_node(I3E_OP_ADD, first, second));
}

// Stack before is bottom, x, y and after is bottom, p, exchange: x and y go into two EXCH_PAIR
// nodes linked to each other, and the EXCHANGE node on top holds q, so the height stays three.
TEST_F(ExpStack, ExchangeKeepsTheHeight) {
  push_num(1);
  push_num(2);
  EXPR *y = i3e_exp_pop(), *x = i3e_exp_pop();
  push_num(0); // a bottom entry that must stay in place
  i3e_exp_push(x);
  i3e_exp_push(y);
  i3e_exp_push_operator(I3E_OP_EXCHANGE);
  EXPR *exchange = i3e_exp_pop(), *p = i3e_exp_pop(), *bottom = i3e_exp_pop();
  EXPECT_TRUE(is_value(bottom, 0));
  EXPECT_EQ(exchange->op.kind, I3E_OP_EXCHANGE);
  EXPECT_EQ(exchange->op.b, nullptr);
  EXPR *q = exchange->op.a;
  EXPECT_EQ(p->op.kind, I3E_OP_EXCH_PAIR);
  EXPECT_EQ(q->op.kind, I3E_OP_EXCH_PAIR);
  EXPECT_EQ(p->op.a, x);
  EXPECT_EQ(q->op.a, y);
  EXPECT_EQ(p->op.b, q);
  EXPECT_EQ(q->op.b, p);
  i3e_expr_free(op_node(EXPR_NOP, p, exchange));
  i3e_expr_free(bottom);
}

// Five arguments need depth three: the left side holds the pair 1 2 and the right side nests 4 5
// under 3, so the deeper leaves sit at the right. The 0xB3 code gives a node of kind
// I3E_OP_EXTRACT.
TEST_F(ExpStack, NaryTreesOfLeastDepth) {
  for (int i = 1; i <= 5; i++) push_num(i);
  i3e_exp_push_nary(0xB3, 5);
  EXPR *five = i3e_exp_pop();
  // (1 2) at the left, (3 (4 5)) at the right: the deeper leaves at the right.
  EXPECT_EQ(five->op.kind, I3E_OP_EXTRACT);
  EXPECT_TRUE(is_value(five->op.a->op.a, 1));
  EXPECT_TRUE(is_value(five->op.a->op.b, 2));
  EXPECT_TRUE(is_value(five->op.b->op.a, 3));
  EXPECT_TRUE(is_value(five->op.b->op.b->op.a, 4));
  EXPECT_TRUE(is_value(five->op.b->op.b->op.b, 5));

  for (int i = 1; i <= 3; i++) push_num(i);
  i3e_exp_push_nary(0xB3, 3);
  EXPR *three = i3e_exp_pop();
  // Three arguments: 1 goes straight into a and the pair 2 3 goes under a list node in b.
  EXPECT_TRUE(is_value(three->op.a, 1));
  EXPECT_EQ(three->op.b->op.kind, EXPR_NOP);
  EXPECT_TRUE(is_value(three->op.b->op.a, 2));
  EXPECT_TRUE(is_value(three->op.b->op.b, 3));

  push_num(1);
  i3e_exp_push_nary(0xB9, 1);
  // A single argument sits in a with b null, one level below the root.
  EXPR *one = i3e_exp_pop();
  EXPECT_TRUE(is_value(one->op.a, 1));
  EXPECT_EQ(one->op.b, nullptr);
  for (EXPR *e : {five, three, one}) i3e_expr_free(e);
}

// The leaves under a node, left to right, with their depths below it.
void leaves_of(const EXPR *e, int depth, std::vector<std::pair<i64, int>> &out) {
  // A node whose kind is a number is a leaf, recorded with its value and depth; any other node
  // recurses into a before b, so out lists leaves left to right.
  if (i3e_num_is_number(e->num.kind)) {
    out.push_back({static_cast<i64>(i3e_num_get_ulong(&e->num)), depth});
    return;
  }
  for (const EXPR *side : {e->op.a, e->op.b})
    if (side) leaves_of(side, depth + 1, out);
}

// Every count: the arguments in push order, the least depth that holds
// them, and no shallower leaf to the right of a deeper one.
TEST_F(ExpStack, NaryShapeForEveryCount) {
  for (int n = 1; n <= 17; n++) {
    for (int i = 1; i <= n; i++) push_num(i);
    i3e_exp_push_nary(0xB3, n);
    EXPR *root = i3e_exp_pop();
    std::vector<std::pair<i64, int>> leaves;
    leaves_of(root, 0, leaves);
    // least becomes the smallest power of two not below n, e.g. n = 5 gives 3 since 4 < 5 <= 8.
    // For n = 1 least stays 0, but the lone leaf still sits one level down in a, hence the bound
    // of 1.
    int least = 0;
    while ((1 << least) < n) least++;
    ASSERT_EQ(leaves.size(), static_cast<size_t>(n)) << n;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(leaves[i].first, i + 1) << n;
      EXPECT_LE(leaves[i].second, n == 1 ? 1 : least) << n << " leaf " << i + 1;
      if (i > 0) {
        // Depths never fall from left to right, so no shallower leaf follows a deeper one.
        EXPECT_GE(leaves[i].second, leaves[i - 1].second) << n << " leaf " << i + 1;
      }
    }
    i3e_expr_free(root);
  }
}

// An index with nothing defined yields a reference node with that index, width 0 and a null var.
TEST_F(ExpStack, VariableReferences) {
  i3e_exp_push_var('X', 70001); // nothing defined there
  EXPR *none = i3e_exp_pop();
  EXPECT_EQ(none->op.kind, 0xD8);
  EXPECT_EQ(none->op.index, 70001u);
  EXPECT_EQ(none->op.width, 0);
  EXPECT_EQ(none->op.var, nullptr);

  int status;
  // The reference and the symbol node both point to var and the count reaches 3; after both are
  // freed it is back to 1, so each node holds one count.
  MUFOM *var = i3e_var_define('L', 70002, nullptr, &status);
  i3e_exp_push_var('L', 70002);
  i3e_exp_push_symbol(var);
  EXPR *sym = i3e_exp_pop(), *ref = i3e_exp_pop();
  EXPECT_EQ(ref->op.kind, 0xCC);
  EXPECT_EQ(ref->op.var, var);
  EXPECT_EQ(sym->op.kind, 0xCC);
  EXPECT_EQ(sym->op.index, 70002u);
  EXPECT_EQ(var->ref_count, 3);

  // A null symbol pushes the number 0x8F 0 in place of a reference.
  i3e_exp_push_symbol(nullptr);
  EXPR *zero = i3e_exp_pop();
  EXPECT_TRUE(num_is(zero->num, num({0x8F, 0})));

  // set_top_width changes the node on top, so pushing ref back and popping it returns ref with
  // width 2.
  i3e_exp_push(ref);
  i3e_exp_set_top_width(2);
  EXPECT_EQ(i3e_exp_pop()->op.width, 2);
  for (EXPR *e : {none, sym, ref, zero}) i3e_expr_free(e);
  EXPECT_EQ(var->ref_count, 1);
}

// After the swap 1 is on top; dup pushes a separate node of the same value, and push_copy likewise
// pushes a new node equal to below.
TEST_F(ExpStack, DupAndSwap) {
  push_num(1);
  push_num(2);
  i3e_exp_swap();
  i3e_exp_dup();
  EXPR *copy = i3e_exp_pop(), *top = i3e_exp_pop(), *below = i3e_exp_pop();
  EXPECT_TRUE(is_value(top, 1));
  EXPECT_TRUE(is_value(copy, 1));
  EXPECT_NE(copy, top);
  EXPECT_TRUE(is_value(below, 2));
  i3e_exp_push_copy(below);
  EXPR *pushed = i3e_exp_pop();
  EXPECT_NE(pushed, below);
  EXPECT_TRUE(is_value(pushed, 2));
  for (EXPR *e : {copy, top, below, pushed}) i3e_expr_free(e);
}

using ExpStackDeathTest = ExpStack;

// Each case runs in its own child, so the stack here stays empty throughout; STACK_SIZE + 1 pushes
// fail on the last one.
TEST_F(ExpStackDeathTest, OverflowUnderflowAndBadCodes) {
  EXPECT_EXIT(
      {
        for (int i = 0; i <= STACK_SIZE; i++) i3e_exp_push_ulong(1);
      },
      testing::ExitedWithCode(3), "^Assertion failed: sp < STACK_SIZE, file i3e_exp, line [0-9]+\n$");
  EXPECT_EXIT(i3e_exp_pop(), testing::ExitedWithCode(3),
              "^Assertion failed: sp >= 1, file i3e_exp, line [0-9]+\n$");
  EXPECT_EXIT(i3e_exp_swap(), testing::ExitedWithCode(3), "^Assertion failed: sp >= 2, file i3e_exp");
  // ADD needs two operands, END three and INSERT four, and each assertion names the height it
  // needs.
  EXPECT_EXIT(
      {
        push_num(1);
        i3e_exp_push_operator(I3E_OP_ADD);
      },
      testing::ExitedWithCode(3), "^Assertion failed: sp >= 2, file i3e_exp");
  EXPECT_EXIT(
      {
        push_num(1);
        push_num(2);
        i3e_exp_push_operator(I3E_OP_END);
      },
      testing::ExitedWithCode(3), "^Assertion failed: sp >= 3, file i3e_exp");
  EXPECT_EXIT(i3e_exp_push_operator(I3E_OP_INSERT), testing::ExitedWithCode(3), "^Assertion failed: sp >= 4, file i3e_exp");
  // Codes outside the operator range, 0x8F below it and 0xC0 above it, fail the operand check.
  EXPECT_EXIT(i3e_exp_push_operator(0x8F), testing::ExitedWithCode(3),
              "^Assertion failed: IS_EXPR_OPERAND\\( ex \\) \\|\\| ex->t\\.ype == EXPR_NOP, file i3e_exp, line [0-9]+\n$");
  EXPECT_EXIT(i3e_exp_push_operator(0xC0), testing::ExitedWithCode(3), "IS_EXPR_OPERAND");
  // Two n-ary arguments on an empty stack fail the sp >= nbr_args check.
  EXPECT_EXIT(i3e_exp_push_nary(0xB3, 2), testing::ExitedWithCode(3),
              "^Assertion failed: sp>=nbr_args, file i3e_exp, line [0-9]+\n$");
  EXPECT_EXIT(i3e_exp_dup(), testing::ExitedWithCode(3), "^Assertion failed: sp >= 1, file i3e_exp");
}

} // namespace
