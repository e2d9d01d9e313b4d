/*
 * AVL trees. The caller holds the root; insertion and deletion return the
 * new root of the subtree they worked on. At every node the heights of the
 * two subtrees differ by at most 1 and the node's height is one more than
 * the larger; no two items compare equal. Nodes are heap blocks.
 */
#include "support/avl.h"

#include <cstdio>
#include <cstdlib>

#include "support/alloc.h"

namespace {

struct avl_state {
  avl_fatal_fn fatal_hook = nullptr;
  void *fatal_arg = nullptr;
};

}  // namespace

static avl_state st;

// Builds the fault path of new_node and the rotations: with a hook set, the hook runs with code 1
// and its argument first; should it return, the text and a second note go to standard error.
// Either way the process exits with 1.
[[noreturn]] static void internal_fault(const char *text) {
  if (st.fatal_hook) {
    st.fatal_hook(1, st.fatal_arg);
    std::fputs(text, stderr);
    std::fputs("Not supposed to pass exit()...\n", stderr);
  } else {
    std::fputs(text, stderr);
  }
  std::exit(1);
}

// A missing child counts 0, so callers can ask for the height of either child of any node without
// a null check.
static int32_t height(const AVL_NODE *n) {
  return n ? n->height : 0;
}

// Needs the children's heights to be current already; for example left 2 and right 0 give 3.
static void update_height(AVL_NODE *n) {
  int32_t l = height(n->left), r = height(n->right);
  n->height = (l > r ? l : r) + 1;
}

static AVL_NODE *new_node(void *item) {
  // alloc_try rather than alloc_bytes, so no memory goes to this library's own fault path (hook,
  // then exit 1) and not to the allocation policy's handler.
  auto *n = static_cast<AVL_NODE *>(alloc_try(sizeof(AVL_NODE)));
  if (!n) internal_fault("new_avl_node(): Can't malloc\n");
  *n = {.left = nullptr, .right = nullptr, .height = 1, .item = item};
  return n;
}

// Lifts the left child.
static AVL_NODE *rotate_right(AVL_NODE *n) {
  AVL_NODE *child = n->left;
  if (!child) internal_fault("Illegal right rotation: unexpected NULL\n");
  n->left = child->right;
  child->right = n;
  // n is updated before child because n is now child's right subtree, and child's height is worked
  // out from it.
  update_height(n);
  update_height(child);
  return child;
}

// Lifts the right child.
static AVL_NODE *rotate_left(AVL_NODE *n) {
  AVL_NODE *child = n->right;
  if (!child) internal_fault("Illegal left rotation: unexpected NULL\n");
  n->right = child->left;
  child->left = n;
  update_height(n);
  update_height(child);
  return child;
}

// Rebalances a node whose left side may have become too high. On equal
// grandchild heights, insertion (double_on_tie) makes the double rotation
// and deletion the single one.
static AVL_NODE *balance_left_heavy(AVL_NODE *n, bool double_on_tie) {
  // Acts only when the left side is higher by 2 or more; left 3 and right 1 rotate, left 2 and
  // right 1 return n unchanged.
  if (height(n->left) <= height(n->right) + 1) return n;
  int32_t outer = height(n->left->left), inner = height(n->left->right);
  // An inner grandchild higher than the outer one needs two steps. For example, left->left 1 and
  // left->right 2: the left child is first rotated left, then n is rotated right, and the
  // subtree's height drops by one.
  if (double_on_tie ? outer <= inner : outer < inner) {
    n->left = rotate_left(n->left);
    update_height(n);
  }
  return rotate_right(n);
}

static AVL_NODE *balance_right_heavy(AVL_NODE *n, bool double_on_tie) {
  // Mirror of balance_left_heavy: the right side higher by 2 or more, with the right child's right
  // subtree as the outer one.
  if (height(n->right) <= height(n->left) + 1) return n;
  int32_t outer = height(n->right->right), inner = height(n->right->left);
  if (double_on_tie ? outer <= inner : outer < inner) {
    n->right = rotate_right(n->right);
    update_height(n);
  }
  return rotate_left(n);
}

// Heights are fixed and balance restored on the way back up the recursion, one node per level. An
// item equal to one already present leaves the tree unchanged, and no node is made for it.
AVL_NODE *avl_insert(AVL_NODE *root, void *item, avl_compare_fn compare) {
  if (!root) return new_node(item);
  int c = compare(item, root->item);
  if (c < 0) {
    root->left = avl_insert(root->left, item, compare);
    update_height(root);
    return balance_left_heavy(root, true);
  }
  if (c > 0) {
    root->right = avl_insert(root->right, item, compare);
    update_height(root);
    return balance_right_heavy(root, true);
  }
  return root;
}

namespace {
// A value built with item_release{} releases nothing; the two-children case of deletion uses it to
// remove a node whose item must survive.
struct item_release {  // what deletion does with the item it removes
  avl_item_fn plain;
  avl_item_arg_fn with_arg;
  void *arg;
  void operator()(void *item) const {
    if (plain) plain(item);
    else if (with_arg) with_arg(item, arg);
  }
};
}  // namespace

static AVL_NODE *delete_node(AVL_NODE *root, const void *key, avl_compare_fn compare,
                             const item_release &release) {
  if (!root) return nullptr;
  int c = compare(key, root->item);
  if (c > 0) {
    // Removing from the right can only leave the left side too high, so the left-heavy check
    // follows, with a single rotation on a tie.
    root->right = delete_node(root->right, key, compare, release);
    update_height(root);
    return balance_left_heavy(root, false);
  }
  if (c < 0) {
    root->left = delete_node(root->left, key, compare, release);
    update_height(root);
    return balance_right_heavy(root, false);
  }
  // With at most one child, that child (or null) takes the node's place; its subtree is already
  // balanced.
  if (!root->right || !root->left) {
    AVL_NODE *child = root->right ? root->right : root->left;
    release(root->item);
    std::free(root);
    return child;
  }
  release(root->item);
  // The smallest item of the right subtree is above every item on the left and below the rest of
  // the right, so moving it up keeps the order.
  AVL_NODE *smallest = root->right;
  while (smallest->left) smallest = smallest->left;
  root->item = smallest->item;  // lives on here; only its old node goes
  root->right = delete_node(root->right, root->item, compare, item_release{});
  update_height(root);
  return balance_left_heavy(root, false);
}

AVL_NODE *avl_delete(AVL_NODE *root, const void *key, avl_compare_fn compare, avl_item_fn free_fn) {
  return delete_node(root, key, compare, item_release{free_fn, nullptr, nullptr});
}

AVL_NODE *avl_delete_arg(AVL_NODE *root, const void *key, avl_compare_fn compare,
                         avl_item_arg_fn free_fn, void *arg) {
  return delete_node(root, key, compare, item_release{nullptr, free_fn, arg});
}

AVL_NODE *avl_delete_if(AVL_NODE *root, avl_pred_fn pred, void *pred_arg,
                        avl_compare_fn compare, avl_item_fn free_fn) {
  // next is found from the current root before pred runs and before any deletion, because deletion
  // rotates nodes and free_fn may free the item. Each step is therefore a fresh search through the
  // tree.
  void *item = avl_first(root);
  while (item) {
    void *next = avl_find_next(root, item, compare);
    if (pred(item, pred_arg)) root = avl_delete(root, item, compare, free_fn);
    item = next;
  }
  return root;
}

void *avl_find(const AVL_NODE *root, const void *key, avl_compare_fn compare) {
  while (root) {
    int c = compare(key, root->item);
    if (c == 0) return root->item;
    root = c < 0 ? root->left : root->right;
  }
  return nullptr;
}

// The best candidate met on the way down: with `above`, the smallest item
// above the key (or equal, when `equal_counts`); else the largest below.
static void *neighbour(const AVL_NODE *root, const void *key, avl_compare_fn compare,
                       bool above, bool equal_counts) {
  // Worked example: items 10, 20 and 30 with 20 at the root, key 25, above. At 20, c > 0, so the
  // walk goes right; at 30, c < 0, so best becomes 30 and the walk goes left to null, giving 30.
  void *best = nullptr;
  while (root) {
    int c = compare(key, root->item);
    if (c == 0 && equal_counts) return root->item;
    // With c == 0 and equal_counts false, the equal item fails this test and the walk passes to
    // its far side; for example find_next of 20 gives 30.
    if (above ? c < 0 : c > 0) {
      best = root->item;
      root = above ? root->left : root->right;
    } else {
      root = above ? root->right : root->left;
    }
  }
  return best;
}

void *avl_ceiling(const AVL_NODE *root, const void *key, avl_compare_fn compare) {
  return neighbour(root, key, compare, true, true);
}

void *avl_floor(const AVL_NODE *root, const void *key, avl_compare_fn compare) {
  return neighbour(root, key, compare, false, true);
}

void *avl_find_next(const AVL_NODE *root, const void *key, avl_compare_fn compare) {
  return neighbour(root, key, compare, true, false);
}

void *avl_find_prev(const AVL_NODE *root, const void *key, avl_compare_fn compare) {
  return neighbour(root, key, compare, false, false);
}

void *avl_first(const AVL_NODE *root) {
  if (!root) return nullptr;
  while (root->left) root = root->left;
  return root->item;
}

void *avl_last(const AVL_NODE *root) {
  if (!root) return nullptr;
  while (root->right) root = root->right;
  return root->item;
}

// One walker for every walk: it visits in order (or in reverse) and stops
// when visit returns 0; returns 1 when every item was visited.
template <class Visit>
static int walk(const AVL_NODE *n, bool backward, Visit &visit) {
  // The recursion depth is the tree's height. A 0 from any level ends every level above it at
  // once.
  if (!n) return 1;
  if (!walk(backward ? n->right : n->left, backward, visit)) return 0;
  if (!visit(n->item)) return 0;
  return walk(backward ? n->left : n->right, backward, visit);
}

void avl_walk(const AVL_NODE *root, avl_item_fn fn) {
  // Returning 1 on every item means walk never stops early; the forms without _while ignore its
  // result.
  auto visit = [fn](void *item) { fn(item); return 1; };
  walk(root, false, visit);
}

void avl_walk_arg(const AVL_NODE *root, avl_item_arg_fn fn, void *arg) {
  auto visit = [fn, arg](void *item) { fn(item, arg); return 1; };
  walk(root, false, visit);
}

int avl_walk_while(const AVL_NODE *root, avl_while_fn fn) {
  auto visit = [fn](void *item) { return fn(item) != 0; };
  return walk(root, false, visit);
}

int avl_walk_while_arg(const AVL_NODE *root, avl_while_arg_fn fn, void *arg) {
  auto visit = [fn, arg](void *item) { return fn(item, arg) != 0; };
  return walk(root, false, visit);
}

void avl_walk_back(const AVL_NODE *root, avl_item_fn fn) {
  auto visit = [fn](void *item) { fn(item); return 1; };
  walk(root, true, visit);
}

void avl_walk_back_arg(const AVL_NODE *root, avl_item_arg_fn fn, void *arg) {
  auto visit = [fn, arg](void *item) { fn(item, arg); return 1; };
  walk(root, true, visit);
}

int avl_walk_back_while(const AVL_NODE *root, avl_while_fn fn) {
  auto visit = [fn](void *item) { return fn(item) != 0; };
  return walk(root, true, visit);
}

int avl_walk_back_while_arg(const AVL_NODE *root, avl_while_arg_fn fn, void *arg) {
  auto visit = [fn, arg](void *item) { return fn(item, arg) != 0; };
  return walk(root, true, visit);
}

// Post-order: both children are freed before the node, so no freed node's links are read. Each
// item is released before its own node goes.
static void free_nodes(AVL_NODE *n, const item_release &release) {
  if (!n) return;
  free_nodes(n->left, release);
  free_nodes(n->right, release);
  release(n->item);
  std::free(n);
}

AVL_NODE *avl_free(AVL_NODE *root, avl_item_fn fn) {
  free_nodes(root, item_release{fn, nullptr, nullptr});
  return nullptr;
}

AVL_NODE *avl_free_arg(AVL_NODE *root, avl_item_arg_fn fn, void *arg) {
  free_nodes(root, item_release{nullptr, fn, arg});
  return nullptr;
}

void avl_set_fatal_hook(avl_fatal_fn fn, void *arg) {
  st.fatal_hook = fn;
  st.fatal_arg = arg;
}

void avl_reset() { st = {}; }

AVL_NODE *avl_merge(const AVL_NODE *src, AVL_NODE *dst, avl_compare_fn compare) {
  if (!src) return dst;
  // In-order insertion into dst. An item equal to one already in dst stays out, and dst keeps its
  // own item; src is only read.
  dst = avl_merge(src->left, dst, compare);
  dst = avl_insert(dst, src->item, compare);
  return avl_merge(src->right, dst, compare);
}

namespace {
struct range {
  int low_mode;
  const void *low_key;
  int high_mode;
  const void *high_key;
  bool backward;
  avl_compare_fn compare;
  avl_while_arg_fn fn;
  void *arg;
};
}  // namespace

// Whether the item is above the low bound and below the high bound (each
// as far as its mode asks); subtrees wholly outside are never entered.
static int range_walk(const AVL_NODE *n, const range &r) {
  if (!n) return 1;
  // The compare is asked only for a bound that is in use. A negative low means low_key orders
  // before the item.
  int low = r.low_mode == AVL_BOUND_NONE ? 1 : r.compare(r.low_key, n->item);
  int high = r.high_mode == AVL_BOUND_NONE ? -1 : r.compare(r.high_key, n->item);
  // low < 0: the item is above the low bound; high > 0: below the high bound.
  bool above_low = r.low_mode == AVL_BOUND_NONE || low < 0 ||
                   (low == 0 && r.low_mode == AVL_BOUND_INCLUSIVE);
  bool below_high = r.high_mode == AVL_BOUND_NONE || high > 0 ||
                    (high == 0 && r.high_mode == AVL_BOUND_INCLUSIVE);
  // Items left of a node that equals the low bound are below it, so they are skipped even when the
  // bound is inclusive. For example, with low 20 inclusive and node 20, the node is visited, its
  // left subtree skipped and its right subtree walked.
  bool go_left = r.low_mode == AVL_BOUND_NONE || low < 0;    // smaller items may be in range
  bool go_right = r.high_mode == AVL_BOUND_NONE || high > 0; // larger items may be
  // Backward swaps which subtree comes first and which pruning flag guards it, so each subtree
  // keeps the bound check that belongs to its side.
  const AVL_NODE *first = r.backward ? n->right : n->left;
  const AVL_NODE *second = r.backward ? n->left : n->right;
  bool first_ok = r.backward ? go_right : go_left;
  bool second_ok = r.backward ? go_left : go_right;
  if (first_ok && !range_walk(first, r)) return 0;
  if (above_low && below_high && !r.fn(n->item, r.arg)) return 0;
  if (second_ok && !range_walk(second, r)) return 0;
  return 1;
}

int avl_range_walk(const AVL_NODE *root,
                   int low_mode, const void *low_key,
                   int high_mode, const void *high_key,
                   int backward,
                   avl_compare_fn compare,
                   avl_while_arg_fn fn, void *arg) {
  // With no compare or no visitor, nothing is visited and the walk counts as completed.
  if (!compare || !fn) return 1;
  range r = {low_mode, low_key, high_mode, high_key, backward != 0, compare, fn, arg};
  return range_walk(root, r);
}

uint32_t avl_count(const AVL_NODE *root) {
  // Visits every node, so its cost grows with the tree's size and its recursion depth with the
  // tree's height.
  return root ? 1 + avl_count(root->left) + avl_count(root->right) : 0;
}

size_t avl_node_size() {
  return sizeof(AVL_NODE);
}

