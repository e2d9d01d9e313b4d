/*
 * AVL trees.
 *   AvlShape.*   heights and rotations on insertion and deletion, balance
 *                after many random inserts and deletes
 *   AvlSearch.*  find, ceiling, floor, next, previous, first, last
 *   AvlWalk.*    walks, stopping walks, range walks with their bound modes
 *   AvlEdit.*    equal items, free call-backs, delete-by-predicate, merge
 *   AvlFault.*   no memory for a node: the fatal hook, the texts, exit code 1
 */
#include "support/avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/alloc.h"

namespace {

// Filled by SetUpTestSuite before any test; items compare by the int they point at, not by
// address.
int values[10000];    // items are addresses in here; values[i] == i
void *item(int i) { return &values[i]; }
int value(const void *p) { return *static_cast<const int *>(p); }

// Returns key minus item: negative, zero or positive. The values stay between 0 and 9999, so the
// subtraction cannot overflow.
int cmp(const void *key, const void *it) {
  return value(key) - value(it);
}

class AvlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 10000; i++) values[i] = i;
  }
  // Passing a null free call-back frees only the nodes: the items point into values and are not
  // owned by the tree.
  void TearDown() override { root = avl_free(root, nullptr); }
  // Every tree call can change the root, so each result is stored back into root.
  void insert(std::initializer_list<int> keys) {
    for (int k : keys) root = avl_insert(root, item(k), cmp);
  }
  AVL_NODE *root = nullptr;
};

// Checks order, heights and balance; returns the height.
int check(const AVL_NODE *n, int low, int high) {
  if (!n) return 0;
  int v = value(n->item);
  EXPECT_GT(v, low);
  EXPECT_LT(v, high);
  int l = check(n->left, low, v), r = check(n->right, v, high);
  EXPECT_LE(std::abs(l - r), 1) << "at " << v;
  EXPECT_EQ(n->height, std::max(l, r) + 1) << "at " << v;
  return n->height;
}

using AvlShape = AvlTest;
using AvlSearch = AvlTest;
using AvlWalk = AvlTest;
using AvlEdit = AvlTest;

// Traced: 1,2,3 rotate to 2(1,3); 4,5 rotate at 3; 6 rotates at the root to 4(2(1,3),5(6)); 7
// rotates at 5, giving 4(2(1,3),6(5,7)).
TEST_F(AvlShape, AscendingSevenGiveAPerfectTree) {
  insert({1, 2, 3, 4, 5, 6, 7});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(value(root->item), 4);
  EXPECT_EQ(root->height, 3);
  EXPECT_EQ(value(root->left->item), 2);
  EXPECT_EQ(value(root->right->item), 6);
  EXPECT_EQ(avl_count(root), 7u);
}

// 2,1,4,3,5 builds 2(1,4(3,5)). Removing 1 leaves a left height of 0 against a right height of 2,
// and the right child's two children have equal heights.
TEST_F(AvlShape, DeletionMakesTheSingleRotationOnEqualGrandchildren) {
  insert({2, 1, 4, 3, 5});
  root = avl_delete(root, item(1), cmp, nullptr);  // right side 4 with 3 and 5, both height 1
  EXPECT_EQ(value(root->item), 4);
  EXPECT_EQ(value(root->left->item), 2);
  EXPECT_EQ(value(root->left->right->item), 3);
  EXPECT_EQ(value(root->right->item), 5);
  check(root, -1, 1 << 30);
}

// 1 becomes the left child of 3 and 2 the right child of 1, a left-right case that needs two
// rotations.
TEST_F(AvlShape, InsertionDoubleRotation) {
  insert({3, 1, 2});  // the inner grandchild is lifted
  EXPECT_EQ(value(root->item), 2);
  EXPECT_EQ(root->height, 2);
}

TEST_F(AvlShape, BalancedAfterManyInsertsAndDeletes) {
  std::mt19937 rng(12345);
  std::set<int> model;
  // About two rounds in three insert; the rest delete, often keys that are not in the tree, which
  // must leave it unchanged.
  for (int round = 0; round < 20000; round++) {
    int k = static_cast<int>(rng() % 10000);
    if (rng() % 3) {
      root = avl_insert(root, item(k), cmp);
      model.insert(k);
    } else {
      root = avl_delete(root, item(k), cmp, nullptr);
      model.erase(k);
    }
  }
  int h = check(root, -1, 1 << 30);
  ASSERT_EQ(avl_count(root), model.size());
  double n = static_cast<double>(model.size());
  EXPECT_LE(h, 1.45 * std::log2(n + 2));  // the AVL height bound
  std::vector<int> seen;
  // An in-order walk of the tree must give the same ascending keys as the std::set model.
  avl_walk_arg(root, [](void *it, void *arg) { static_cast<std::vector<int> *>(arg)->push_back(value(it)); }, &seen);
  EXPECT_TRUE(std::equal(seen.begin(), seen.end(), model.begin(), model.end()));
  for (int k : model) root = avl_delete(root, item(k), cmp, nullptr);
  EXPECT_EQ(root, nullptr);
}

// Each case is checked against the tree {10, 20, 30}: ceiling is the smallest item at or above the
// key, floor the largest at or below it, and next and prev are strictly greater and strictly
// smaller.
struct search_case {
  int key;
  int find, ceiling, floor, next, prev;  // -1: none
};
const search_case search_cases[] = {
    {5, -1, 10, -1, 10, -1},   {10, 10, 10, 10, 20, -1}, {15, -1, 20, 10, 20, 10},
    {30, 30, 30, 30, -1, 20},  {35, -1, -1, 30, -1, 30},
};

// Turns a null result into -1, the value search_case uses for none.
int value_or_none(const void *p) { return p ? value(p) : -1; }

TEST_F(AvlSearch, NeighboursOfEveryKind) {
  insert({20, 10, 30});
  for (const search_case &c : search_cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(value_or_none(avl_find(root, item(c.key), cmp)), c.find);
    EXPECT_EQ(value_or_none(avl_ceiling(root, item(c.key), cmp)), c.ceiling);
    EXPECT_EQ(value_or_none(avl_floor(root, item(c.key), cmp)), c.floor);
    EXPECT_EQ(value_or_none(avl_find_next(root, item(c.key), cmp)), c.next);
    EXPECT_EQ(value_or_none(avl_find_prev(root, item(c.key), cmp)), c.prev);
  }
  EXPECT_EQ(value(avl_first(root)), 10);
  EXPECT_EQ(value(avl_last(root)), 30);
  EXPECT_EQ(avl_first(nullptr), nullptr);
  EXPECT_EQ(avl_find(nullptr, item(1), cmp), nullptr);
}

// Each visit appends the value and a space, so the expected strings end with a space.
std::string visited;
// Returning 0 at item 5 stops the walk; the stopping walk then returns 0, and it returns 1 after a
// full walk or on an empty tree.
int visit_until_5(void *it, void *) {
  visited += std::to_string(value(it)) + " ";
  return value(it) != 5;
}
int visit_all(void *it, void *) {
  visited += std::to_string(value(it)) + " ";
  return 1;
}

TEST_F(AvlWalk, StoppingWalksAndDirections) {
  insert({4, 2, 6, 1, 3, 5, 7});
  visited.clear();
  EXPECT_EQ(avl_walk_while_arg(root, visit_until_5, nullptr), 0);
  EXPECT_EQ(visited, "1 2 3 4 5 ");
  visited.clear();
  // The backward walk meets 5 after 7 and 6 and stops there.
  EXPECT_EQ(avl_walk_back_while_arg(root, visit_until_5, nullptr), 0);
  EXPECT_EQ(visited, "7 6 5 ");
  visited.clear();
  EXPECT_EQ(avl_walk_while_arg(root, visit_all, nullptr), 1);
  EXPECT_EQ(visited, "1 2 3 4 5 6 7 ");
  EXPECT_EQ(avl_walk_while_arg(nullptr, visit_until_5, nullptr), 1);
}

// Adapters for the walk forms that take a one-argument call-back; visit_with_arg also checks that
// the argument is passed through unchanged.
void visit_plain(void *it) { visit_all(it, nullptr); }
int visit_plain_until_5(void *it) { return visit_until_5(it, nullptr); }
void visit_with_arg(void *it, void *arg) {
  visit_all(it, nullptr);
  EXPECT_EQ(arg, &visited);
}

// Every walk form on 1..7: its order, where it stops, and what it returns
// (-1 for the forms that return nothing).
TEST_F(AvlWalk, EveryFormInItsOrder) {
  insert({4, 2, 6, 1, 3, 5, 7});
  struct walk_case {
    const char *id;
    int (*walk)(const AVL_NODE *root);
    const char *want;
    int result;
  };
  // Lambdas without captures convert to the function pointer in walk_case; the forms that return
  // nothing report -1.
  const walk_case cases[] = {
      {"walk", [](const AVL_NODE *r) { avl_walk(r, visit_plain); return -1; }, "1 2 3 4 5 6 7 ", -1},
      {"walk back", [](const AVL_NODE *r) { avl_walk_back(r, visit_plain); return -1; }, "7 6 5 4 3 2 1 ", -1},
      {"walk back with arg", [](const AVL_NODE *r) { avl_walk_back_arg(r, visit_with_arg, &visited); return -1; },
       "7 6 5 4 3 2 1 ", -1},
      {"walk while", [](const AVL_NODE *r) { return avl_walk_while(r, visit_plain_until_5); }, "1 2 3 4 5 ", 0},
      {"walk back while", [](const AVL_NODE *r) { return avl_walk_back_while(r, visit_plain_until_5); }, "7 6 5 ", 0},
      {"walk while, empty tree", [](const AVL_NODE *) { return avl_walk_while(nullptr, visit_plain_until_5); }, "", 1},
      {"walk back while, empty tree",
       [](const AVL_NODE *) { return avl_walk_back_while(nullptr, visit_plain_until_5); }, "", 1},
  };
  for (const walk_case &c : cases) {
    visited.clear();
    EXPECT_EQ(c.walk(root), c.result) << c.id;
    EXPECT_EQ(visited, c.want) << c.id;
  }
}

// low_mode and high_mode take AVL_BOUND_NONE, INCLUSIVE or EXCLUSIVE; a nonzero backward walks
// from high to low.
struct range_case {
  const char *id;
  int low_mode, low, high_mode, high, backward;
  const char *want;
};
// The cases run on the tree {10, 20, 30, 40, 50}. Example: inclusive 20 to exclusive 40, walked
// backward, yields 30 then 20; exclusive 30 to exclusive 31 holds no item at all.
const range_case range_cases[] = {
    {"no bounds", AVL_BOUND_NONE, 0, AVL_BOUND_NONE, 0, 0, "10 20 30 40 50 "},
    {"low exclusive on an item", AVL_BOUND_EXCLUSIVE, 20, AVL_BOUND_NONE, 0, 0, "30 40 50 "},
    {"low inclusive on an item", AVL_BOUND_INCLUSIVE, 20, AVL_BOUND_NONE, 0, 0, "20 30 40 50 "},
    {"low between items", AVL_BOUND_EXCLUSIVE, 25, AVL_BOUND_NONE, 0, 0, "30 40 50 "},
    {"high exclusive", AVL_BOUND_NONE, 0, AVL_BOUND_EXCLUSIVE, 40, 0, "10 20 30 "},
    {"both inclusive", AVL_BOUND_INCLUSIVE, 20, AVL_BOUND_INCLUSIVE, 40, 0, "20 30 40 "},
    {"both, backward", AVL_BOUND_INCLUSIVE, 20, AVL_BOUND_EXCLUSIVE, 40, 1, "30 20 "},
    {"empty range", AVL_BOUND_EXCLUSIVE, 30, AVL_BOUND_EXCLUSIVE, 31, 0, ""},
    {"no bounds, backward", AVL_BOUND_NONE, 0, AVL_BOUND_NONE, 0, 1, "50 40 30 20 10 "},
};

TEST_F(AvlWalk, RangeBounds) {
  insert({30, 10, 50, 20, 40});
  for (const range_case &c : range_cases) {
    SCOPED_TRACE(c.id);
    visited.clear();
    EXPECT_EQ(avl_range_walk(root, c.low_mode, item(c.low), c.high_mode, item(c.high), c.backward,
                             cmp, visit_all, nullptr),
              1);
    EXPECT_EQ(visited, c.want);
  }
  visited.clear();
  // With 5 added, a range starting inclusively at 5 meets 5 first, so visit_until_5 stops the
  // range walk at once and it returns 0.
  insert({5});
  EXPECT_EQ(avl_range_walk(root, AVL_BOUND_INCLUSIVE, item(5), AVL_BOUND_NONE, nullptr, 0, cmp,
                           visit_until_5, nullptr),
            0);
  EXPECT_EQ(visited, "5 ");
}

// Items in the order the tree's free call-backs receive them.
std::vector<int> freed;
void record_free(void *it) { freed.push_back(value(it)); }

TEST_F(AvlEdit, EqualItemIsNotStored) {
  insert({1, 2, 3});
  // twin is a different address with the same value, so only the comparison treats it as equal.
  int twin = 2;                                  // compares equal to item(2)
  AVL_NODE *before = root;
  root = avl_insert(root, &twin, cmp);
  EXPECT_EQ(root, before);
  EXPECT_EQ(avl_count(root), 3u);
  // The lookup returns the stored item(2), not the address of twin.
  EXPECT_EQ(avl_find(root, &twin, cmp), item(2));
}

TEST_F(AvlEdit, DeletingARootWithTwoChildren) {
  // Builds 20(10,30(25,35)); deleting 20 keeps the root node, which takes its in-order successor
  // 25.
  insert({20, 10, 30, 25, 35});
  AVL_NODE *node = root;
  freed.clear();
  root = avl_delete(root, item(20), cmp, record_free);
  EXPECT_EQ(freed, std::vector<int>{20});        // only the deleted item
  EXPECT_EQ(root, node);                          // the same node, now holding 25
  EXPECT_EQ(value(root->item), 25);
  check(root, -1, 1 << 30);
  root = avl_delete(root, item(99), cmp, record_free);  // absent: unchanged
  EXPECT_EQ(avl_count(root), 4u);
  EXPECT_EQ(avl_delete(nullptr, item(1), cmp, record_free), nullptr);
}

// Predicate for avl_delete_if; the argument is not used.
int is_even(void *it, void *) { return value(it) % 2 == 0; }
void record_free_arg(void *it, void *arg) {
  record_free(it);
  EXPECT_EQ(arg, &freed);
}

// The argument forms hand their argument to the call-back; the free goes
// bottom-up: left subtree, right subtree, then the node.
TEST_F(AvlEdit, DeleteAndFreeWithAnArgument) {
  insert({4, 2, 6, 1, 3, 5, 7});
  freed.clear();
  root = avl_delete_arg(root, item(6), cmp, record_free_arg, &freed);
  root = avl_delete_arg(root, item(99), cmp, record_free_arg, &freed);   // absent: unchanged
  EXPECT_EQ(freed, std::vector<int>{6});
  EXPECT_EQ(avl_count(root), 6u);
  check(root, -1, 1 << 30);
  freed.clear();
  // Root and left-child values are read before the free, because no node is left afterwards.
  AVL_NODE *shape = root;
  int top = value(shape->item), left_top = value(shape->left->item);
  root = avl_free_arg(root, record_free_arg, &freed);
  EXPECT_EQ(root, nullptr);
  ASSERT_EQ(freed.size(), 6u);
  EXPECT_EQ(freed.back(), top);                  // the root last
  EXPECT_EQ(freed[2], left_top);                 // the left subtree of three first, its top last
}

TEST_F(AvlEdit, DeleteIfAndFree) {
  for (int i = 1; i <= 20; i++) root = avl_insert(root, item(i), cmp);
  freed.clear();
  // Every even item is freed, in ascending order, and the ten odd ones stay balanced.
  root = avl_delete_if(root, is_even, nullptr, cmp, record_free);
  EXPECT_EQ(freed, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(avl_count(root), 10u);
  check(root, -1, 1 << 30);
  freed.clear();
  root = avl_free(root, record_free);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(freed.size(), 10u);
}

TEST_F(AvlEdit, MergeKeepsTheSource) {
  insert({1, 3});
  AVL_NODE *src = nullptr;
  for (int k : {2, 3, 4}) src = avl_insert(src, item(k), cmp);
  // The items of src are added to root; 3 is in both and is stored once, so root ends with four
  // items.
  root = avl_merge(src, root, cmp);
  EXPECT_EQ(avl_count(root), 4u);
  EXPECT_EQ(avl_count(src), 3u);
  check(root, -1, 1 << 30);
  // src still holds its three nodes and must be freed on its own; TearDown frees only root.
  avl_free(src, nullptr);
}

// Prints the code and argument followed by a bar and returns, so the library's own message follows
// on the same line.
void fatal_hook(int code, void *arg) {
  fprintf(stderr, "hook %d %s|", code, static_cast<const char *>(arg));
}

using AvlFault = AvlTest;

TEST_F(AvlFault, NoMemoryForANode) {
  insert({1});
  // The failing allocation runs inside the EXPECT_EXIT child, so the fault countdown does not
  // reach the parent process.
  EXPECT_EXIT((alloc_test_fail_after(0), avl_insert(root, item(2), cmp)), ::testing::ExitedWithCode(1),
              R"(^new_avl_node\(\): Can't malloc
$)");
  static char arg[] = "F411";
  avl_set_fatal_hook(fatal_hook, arg);
  EXPECT_EXIT((alloc_test_fail_after(0), avl_insert(root, item(2), cmp)), ::testing::ExitedWithCode(1),
              R"(^hook 1 F411\|new_avl_node\(\): Can't malloc
Not supposed to pass exit\(\)\.\.\.
$)");
  // Clears the hook in the parent so later tests see the default failure output.
  avl_set_fatal_hook(nullptr, nullptr);
}

}  // namespace
