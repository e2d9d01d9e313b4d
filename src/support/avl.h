// AVL trees: height-balanced search trees of items held through their root.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVL_NODE {
  AVL_NODE *left;   // items that compare lower
  AVL_NODE *right;  // items that compare higher
  int32_t height;   // a leaf has 1, an empty subtree counts 0
  void *item;
};

// Bound modes of avl_range_walk.
constexpr int AVL_BOUND_NONE = 0;
constexpr int AVL_BOUND_EXCLUSIVE = 1;
constexpr int AVL_BOUND_INCLUSIVE = 2;

// Negative when key orders before item, 0 when equal, positive after.
using avl_compare_fn = int (*)(const void *key, const void *item);
using avl_item_fn = void (*)(void *item);
using avl_item_arg_fn = void (*)(void *item, void *arg);
using avl_while_fn = int (*)(void *item);             // 0 stops the walk
using avl_while_arg_fn = int (*)(void *item, void *arg);
using avl_pred_fn = int (*)(void *item, void *arg);   // non-zero: delete
using avl_fatal_fn = void (*)(int code, void *arg);

// The new root; an item equal to one present is not inserted.
AVL_NODE *avl_insert(AVL_NODE *root, void *item, avl_compare_fn compare);
// The new root; the item equal to key is removed and free_fn (when given)
// called on it; no equal item: unchanged.
AVL_NODE *avl_delete(AVL_NODE *root, const void *key, avl_compare_fn compare, avl_item_fn free_fn);
AVL_NODE *avl_delete_arg(AVL_NODE *root, const void *key, avl_compare_fn compare,
                         avl_item_arg_fn free_fn, void *arg);
// Deletes every item for which pred returns non-zero, visiting in ascending
// order; returns the new root.
AVL_NODE *avl_delete_if(AVL_NODE *root, avl_pred_fn pred, void *pred_arg,
                        avl_compare_fn compare, avl_item_fn free_fn);

void *avl_find(const AVL_NODE *root, const void *key, avl_compare_fn compare);
void *avl_ceiling(const AVL_NODE *root, const void *key, avl_compare_fn compare);   // smallest >= key
void *avl_floor(const AVL_NODE *root, const void *key, avl_compare_fn compare);     // largest <= key
void *avl_find_next(const AVL_NODE *root, const void *key, avl_compare_fn compare); // smallest > key
void *avl_find_prev(const AVL_NODE *root, const void *key, avl_compare_fn compare); // largest < key
void *avl_first(const AVL_NODE *root);
void *avl_last(const AVL_NODE *root);

// In-order walks; the _while forms stop when fn returns 0 and return 1 when
// every item was visited (1 for an empty tree); the _back forms descend.
void avl_walk(const AVL_NODE *root, avl_item_fn fn);
void avl_walk_arg(const AVL_NODE *root, avl_item_arg_fn fn, void *arg);
int avl_walk_while(const AVL_NODE *root, avl_while_fn fn);
int avl_walk_while_arg(const AVL_NODE *root, avl_while_arg_fn fn, void *arg);
void avl_walk_back(const AVL_NODE *root, avl_item_fn fn);
void avl_walk_back_arg(const AVL_NODE *root, avl_item_arg_fn fn, void *arg);
int avl_walk_back_while(const AVL_NODE *root, avl_while_fn fn);
int avl_walk_back_while_arg(const AVL_NODE *root, avl_while_arg_fn fn, void *arg);

// Frees every node bottom-up, calling fn (when given) on each item first;
// returns the empty root.
AVL_NODE *avl_free(AVL_NODE *root, avl_item_fn fn);
AVL_NODE *avl_free_arg(AVL_NODE *root, avl_item_arg_fn fn, void *arg);

// The hook is called with code 1 and arg before the library ends the
// program on an internal fault (no memory for a node).
void avl_set_fatal_hook(avl_fatal_fn fn, void *arg);
// No hook.
void avl_reset();

// Inserts every item of src, in order, into dst and returns dst's new root;
// src keeps its nodes (the items are then shared).
AVL_NODE *avl_merge(const AVL_NODE *src, AVL_NODE *dst, avl_compare_fn compare);

// Visits the items between the bounds (mode none, exclusive or inclusive),
// ascending or with backward descending, until fn returns 0; 1 when the walk
// completed.
int avl_range_walk(const AVL_NODE *root,
                   int low_mode, const void *low_key,
                   int high_mode, const void *high_key,
                   int backward,
                   avl_compare_fn compare,
                   avl_while_arg_fn fn, void *arg);

uint32_t avl_count(const AVL_NODE *root);
size_t avl_node_size();


// Typed compare: avl_compare_as<ofile_key, ofile, ofile_cmp>.
template <class K, class T, int (*F)(const K *, const T *)>
int avl_compare_as(const void *key, const void *item) {
  return F(static_cast<const K *>(key), static_cast<const T *>(item));
}
