// Trees whose links lie in the records: records inserted in rising,
// falling and scattered order keep the order of their keys, every record's
// height is one more than its higher child's, and no two sibling subtrees
// differ in height by more than one (so n records stand at most
// 1.44 log2(n) high).
#include "support/avl_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct node {
  int key;
  node *left, *right;
  int height;
};

void fix(node *n) { n->height = 1 + std::max(avl_links_height(n->left), avl_links_height(n->right)); }

node *insert(node *root, node *fresh) {
  if (!root) {
    fresh->left = fresh->right = nullptr;
    fresh->height = 1;
    return fresh;
  }
  if (fresh->key < root->key)
    root->left = insert(root->left, fresh);
  else
    root->right = insert(root->right, fresh);
  return avl_links_balance(root, fix);
}

// The subtree's keys in order into keys; its height, checked on the way.
int check(const node *n, std::vector<int> &keys) {
  if (!n) return 0;
  int l = check(n->left, keys);
  keys.push_back(n->key);
  int r = check(n->right, keys);
  EXPECT_LE(std::abs(l - r), 1) << "at " << n->key;
  EXPECT_EQ(n->height, 1 + std::max(l, r)) << "at " << n->key;
  return n->height;
}

TEST(AvlLinks, InsertsKeepOrderAndBalance) {
  const int count = 1000;
  struct order_case {
    const char *what;
    int (*key)(int i);
  };
  const order_case cases[] = {
      {"rising", [](int i) { return i; }},
      {"falling", [](int i) { return count - i; }},
      {"scattered", [](int i) { return (i * 7919) % count; }},
      {"zigzag", [](int i) { return i % 2 ? i : count * 2 - i; }},
  };
  for (const order_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<node> nodes(count);
    node *root = nullptr;
    for (int i = 0; i < count; i++) {
      nodes[i].key = c.key(i);
      root = insert(root, &nodes[i]);
    }
    std::vector<int> keys;
    int height = check(root, keys);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), size_t(count));
    EXPECT_LE(height, 14);  // 1.44 log2(1000)
  }
}

}  // namespace
