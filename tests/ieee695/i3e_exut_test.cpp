// Expression nodes: allocation, deep copy and free.
//   ExprNodes.*  zeroed nodes, reuse, reference counts through copies
//   ExprPairs.*  copies of 0x93/0x95 pairs, whole and partial; freeing one half
//   ExprWalk.*   the references of a tree in written order; a visit that stops the walk
#include <gtest/gtest.h>

#include <vector>

#include "i3e_exp_util.h"
#include "ieee695/i3e_cnv.h"
#include "ieee695/i3e_low.h"
#include "i3e_all1_util.h"

namespace {

class ExprNodes : public testing::Test {
protected:
  void SetUp() override { lib_init(); }
};
using ExprPairs = ExprNodes;

TEST_F(ExprNodes, NewNodesAreZeroEvenWhenReused) {
  EXPR *e = i3e_expr_new();
  EXPECT_EQ(e->op.kind, 0);
  EXPECT_EQ(e->op.a, nullptr);
  EXPECT_EQ(e->op.b, nullptr);
  e->op.kind = I3E_OP_ADD;
  e->op.b = e;
  i3e_expr_release(e);
  EXPR *again = i3e_expr_new();
  EXPECT_EQ(again, e);
  EXPECT_EQ(again->op.kind, 0);
  EXPECT_EQ(again->op.a, nullptr);
  EXPECT_EQ(again->op.b, nullptr);
  std::vector<EXPR *> many;
  for (int i = 0; i < 2000; i++) many.push_back(i3e_expr_new()); // several blocks
  for (EXPR *m : many) m->op.kind = I3E_OP_ADD;
  for (EXPR *m : many) EXPECT_EQ(m->op.a, nullptr);
  for (EXPR *m : many) i3e_expr_release(m);
  i3e_expr_release(again);
}

TEST_F(ExprNodes, CopyIsDeepAndCountsReferences) {
  int status;
  MUFOM *var = i3e_var_define('R', 71000, nullptr, &status);
  i3e_exp_push_var('R', 71000);
  push_num(4);
  i3e_exp_push_operator(I3E_OP_ADD);
  push_num(300);
  i3e_exp_push_operator(I3E_OP_SUB);
  EXPR *tree = i3e_exp_pop(); // (R71000 + 4) - 300
  EXPECT_EQ(var->ref_count, 2);
  EXPR *copy = i3e_expr_copy(tree);
  EXPECT_EQ(var->ref_count, 3);
  ASSERT_NE(copy, tree);
  EXPECT_NE(copy->op.a, tree->op.a);
  EXPECT_NE(copy->op.a->op.a, tree->op.a->op.a);
  EXPECT_EQ(copy->op.a->op.a->op.var, var);
  EXPECT_TRUE(is_value(copy->op.a->op.b, 4));
  EXPECT_TRUE(is_value(copy->op.b, 300));
  i3e_expr_free(tree);
  EXPECT_EQ(var->ref_count, 2);
  EXPECT_EQ(i3e_expr_copy(nullptr), nullptr);
  i3e_expr_free(nullptr);
  i3e_expr_free(copy);
  EXPECT_EQ(var->ref_count, 1);
  EXPECT_EQ(i3e_var_release(var), 1);
}

// X, 0x93, 0xA5: a sum over both halves of a duplicate pair.
EXPR *doubled(i64 x) {
  push_num(x);
  i3e_exp_push_operator(I3E_OP_DUP);
  i3e_exp_push_operator(I3E_OP_ADD);
  return i3e_exp_pop();
}

TEST_F(ExprPairs, CopiedPairPointsAtItself) {
  EXPR *tree = doubled(21);
  EXPR *copy = i3e_expr_copy(tree);
  EXPR *first = copy->op.a, *second = copy->op.b;
  EXPECT_EQ(first->op.kind, I3E_OP_DUP);
  EXPECT_EQ(first->op.b, second);
  EXPECT_EQ(second->op.b, first);
  EXPECT_NE(first->op.a, tree->op.a->op.a);
  i3e_expr_free(tree); // the copy must not depend on the source
  EXPECT_EQ(i3e_expr_fold(copy, nullptr, nullptr), 0);
  EXPECT_TRUE(is_value(copy, 42));
  i3e_expr_free(copy);
}

TEST_F(ExprPairs, ExchangePairsCopiedWhole) {
  push_num(1);
  push_num(2);
  i3e_exp_push_operator(I3E_OP_EXCHANGE);
  i3e_exp_push_operator(I3E_OP_SUB); // P - 0x94: the values exchanged, 2 - 1
  EXPR *tree = i3e_exp_pop();
  EXPR *copy = i3e_expr_copy(tree);
  EXPR *p = copy->op.a, *q = copy->op.b->op.a;
  EXPECT_EQ(p->op.b, q);
  EXPECT_EQ(q->op.b, p);
  i3e_expr_free(tree);
  EXPECT_EQ(i3e_expr_fold(copy, nullptr, nullptr), 0);
  EXPECT_TRUE(is_value(copy, 1));
  i3e_expr_free(copy);
}

TEST_F(ExprPairs, PartialCopiesGetNoPartner) {
  push_num(5);
  i3e_exp_push_operator(I3E_OP_DUP);
  // The top entry is the second node alone: its copy cannot point into the
  // source, and many such copies must not use up the pairing table.
  for (int i = 0; i < 12; i++) {
    i3e_exp_dup();
    EXPR *copy = i3e_exp_pop();
    EXPECT_EQ(copy->op.kind, I3E_OP_DUP);
    EXPECT_EQ(copy->op.b, nullptr);
    EXPECT_EQ(i3e_expr_fold(copy, nullptr, nullptr), 1); // its value lies elsewhere
    i3e_expr_free(copy);
  }
  EXPR *second = i3e_exp_pop(), *first = i3e_exp_pop();
  EXPR *tree = op_node(I3E_OP_MUL, first, second);
  EXPR *copy = i3e_expr_copy(tree); // whole pairs still pair up
  EXPECT_EQ(copy->op.a->op.b, copy->op.b);
  EXPECT_EQ(i3e_expr_fold(copy, nullptr, nullptr), 0);
  EXPECT_TRUE(num_is(copy->num, num({0x81, 25}))); // a product is never the short form
  i3e_expr_free(copy);
  i3e_expr_free(tree);
}

TEST_F(ExprPairs, FreeingOneHalfLeavesTheOtherWhole) {
  push_num(6);
  i3e_exp_push_operator(I3E_OP_DUP);
  EXPR *second = i3e_exp_pop(), *first = i3e_exp_pop();
  i3e_expr_free(first); // the second stands for 6 alone now
  EXPECT_EQ(second->op.b, nullptr);
  EXPECT_EQ(i3e_expr_fold(second, nullptr, nullptr), 0);
  EXPECT_TRUE(is_value(second, 6));
  i3e_expr_free(second);

  push_num(7);
  i3e_exp_push_operator(I3E_OP_DUP);
  second = i3e_exp_pop();
  first = i3e_exp_pop();
  i3e_expr_free(second);
  EXPECT_EQ(first->op.b, nullptr);
  EXPECT_EQ(i3e_expr_fold(first, nullptr, nullptr), 0);
  EXPECT_TRUE(is_value(first, 7));
  i3e_expr_free(first);
}

TEST_F(ExprPairs, MoreThanTenOpenPairsInOneCopy) {
  // Ten first halves copied before any second half fill the table; the
  // eleventh fails the check.
  EXPR *firsts = nullptr, *seconds = nullptr;
  for (int i = 0; i < 11; i++) {
    EXPR *p = op_node(I3E_OP_DUP, num_node(i), nullptr), *n = op_node(I3E_OP_DUP, nullptr, p);
    p->op.b = n;
    firsts = op_node(EXPR_NOP, p, firsts);
    seconds = op_node(EXPR_NOP, n, seconds);
  }
  EXPR *tree = op_node(EXPR_NOP, firsts, seconds);
  EXPECT_EXIT(i3e_expr_copy(tree), testing::ExitedWithCode(3),
              "^Assertion failed: i<10, file i3e_exut, line [0-9]+\n$");
  EXPR *ten = op_node(EXPR_NOP, firsts->op.b, seconds->op.b); // ten pairs fit
  EXPR *copy = i3e_expr_copy(ten);
  EXPECT_EQ(i3e_expr_fold(copy, nullptr, nullptr), 0);
  i3e_expr_free(copy);
  ten->op.a = ten->op.b = nullptr;
  i3e_expr_free(ten);
  i3e_expr_free(tree);
}

int usr_has_operands(const EXPR *) { return 1; }

TEST_F(ExprNodes, UserNodes) {
  EXPR *user = op_node(0x100, num_node(1), num_node(2));
  EXPECT_EXIT(i3e_expr_copy(user), testing::ExitedWithCode(3),
              "^Assertion failed: \\(exp_usr_is_oprnd!=NULL\\), file i3e_exut, line [0-9]+\n$");
  EXPECT_EXIT(i3e_expr_free(user), testing::ExitedWithCode(3), "\\(exp_usr_is_oprnd!=NULL\\), file i3e_exut");
  i3e_exut.exp_usr_is_oprnd = usr_has_operands;
  EXPR *copy = i3e_expr_copy(user);
  EXPECT_NE(copy->op.a, user->op.a);
  EXPECT_TRUE(is_value(copy->op.b, 2));
  EXPECT_EQ(i3e_expr_fold(copy, nullptr, nullptr), 1); // no fold hook
  i3e_expr_free(copy);
  i3e_expr_free(user);
  i3e_exut.exp_usr_is_oprnd = nullptr;
}

struct walk_log {
  std::vector<u32> indexes;   // each visited reference's index, in order
  u32 stop_at;                // the index whose visit stops the walk, or 0
};

bool log_ref(const EXPR *ref, void *context) {
  auto *log = static_cast<walk_log *>(context);
  log->indexes.push_back(ref->op.index);
  return ref->op.index == log->stop_at;
}

using ExprWalk = ExprNodes;

TEST_F(ExprWalk, ReferencesInWrittenOrder) {
  // (I1 + X2) - (-R3): both operands of binary nodes, the one of a unary node
  EXPR *sum = op_node(I3E_OP_ADD, ref_node('I', 1), ref_node('X', 2));
  EXPR *tree = op_node(I3E_OP_SUB, sum, op_node(I3E_OP_ABS, ref_node('R', 3), nullptr));
  walk_log log = {{}, 0};
  EXPECT_EQ(i3e_expr_find_ref(tree, log_ref, &log), nullptr);
  EXPECT_EQ(log.indexes, (std::vector<u32>{1, 2, 3}));
  // a visit that answers true ends the walk at that reference
  log = {{}, 2};
  EXPECT_EQ(i3e_expr_find_ref(tree, log_ref, &log), sum->op.b);
  EXPECT_EQ(log.indexes, (std::vector<u32>{1, 2}));
  // numbers and a missing tree hold no references
  log = {{}, 0};
  EXPR *number = num_node(7);
  EXPECT_EQ(i3e_expr_find_ref(number, log_ref, &log), nullptr);
  EXPECT_EQ(i3e_expr_find_ref(nullptr, log_ref, &log), nullptr);
  EXPECT_TRUE(log.indexes.empty());
  i3e_expr_free(number);
  i3e_expr_free(tree);
}

TEST_F(ExprWalk, PairPartnersAndListNodes) {
  // a list node over a 0x93 pair: each half's operand once, the partner link
  // not followed; an exchange node over its 0x95 node the same
  EXPR *first = op_node(I3E_OP_DUP, ref_node('I', 4), nullptr);
  EXPR *second = op_node(I3E_OP_DUP, ref_node('I', 5), first);
  first->op.b = second;
  EXPR *exchange = op_node(I3E_OP_EXCHANGE, op_node(I3E_OP_EXCH_PAIR, ref_node('X', 6), nullptr), nullptr);
  EXPR *list = op_node(EXPR_NOP, op_node(EXPR_NOP, first, second), exchange);
  walk_log log = {{}, 0};
  i3e_expr_find_ref(list, log_ref, &log);
  EXPECT_EQ(log.indexes, (std::vector<u32>{4, 5, 6}));
  i3e_expr_free(list);
}

TEST_F(ExprWalk, UserNodesOnlyThroughTheirHook) {
  EXPR *user = op_node(0x100, ref_node('I', 8), ref_node('I', 9));
  walk_log log = {{}, 0};
  i3e_expr_find_ref(user, log_ref, &log);   // no hook: nothing below is known
  EXPECT_TRUE(log.indexes.empty());
  i3e_exut.exp_usr_is_oprnd = usr_has_operands;
  i3e_expr_find_ref(user, log_ref, &log);
  EXPECT_EQ(log.indexes, (std::vector<u32>{8, 9}));
  i3e_expr_free(user);
  i3e_exut.exp_usr_is_oprnd = nullptr;
}

} // namespace
