// Doubly linked lists of items with cursors that pin the node they stand on.
#pragma once

#include <cstdint>

struct DLIST_NODE {
  uint32_t cursor_count;  // cursors standing on the node
  DLIST_NODE *prev;
  DLIST_NODE *next;
  void *item;             // 0: removed while a cursor held the node
};

struct DLIST {
  DLIST_NODE *head;
  DLIST_NODE *tail;
};

struct DLIST_CURSOR {     // owned by the caller; zero it before first use
  DLIST *list;
  DLIST_NODE *node;       // none: not on a node
};

// Codes passed to the error call-back.
enum dlist_error {
  DLIST_ERR_BAD_ARG = 1,
  DLIST_ERR_NO_MEMORY = 2,
  DLIST_ERR_FREE_REFUSED = 3,  // the memory manager refused a free
  DLIST_ERR_PINNED = 4,        // destroy while a cursor holds a node
  DLIST_ERR_REMOVED = 5,       // a cursor on a removed item
};

using dlist_error_fn = void (*)(int code);
using dlist_match_fn = int (*)(const void *key, const void *item); // 1 on a match
using dlist_walk_fn = int (*)(void *item);                         // 0 stops the walk

// An empty list; registers the memory manager's size classes of lists and
// nodes first. None and error 2 when no memory.
DLIST *dlist_create();
// Frees the nodes from the head, then the list; 0. A pinned node stops it
// with error 4 and -1 (the nodes before it are freed); -1 and error 1 for none.
int dlist_destroy(DLIST *list);
// Adds item at the tail (at_tail 1) or the head (0), with cursor (or none)
// set on the new node; -1 and error 1 for no list or a 0 item.
int dlist_add(DLIST *list, int at_tail, void *item, DLIST_CURSOR *cursor);
// Inserts item after (after 1) or before (0) the cursor's node; -1 for a
// cursor without node, -1 and error 5 when that node's item was removed.
int dlist_insert(DLIST_CURSOR *cursor, int after, void *item);
// 0 when the first node holding item was unlinked and freed; -1 when no node
// holds it, or when the node is pinned (its item becomes 0, it stays linked).
int dlist_remove(DLIST *list, const void *item);
// The first (last) item present, cursor (or none) set on its node; 0 when empty.
void *dlist_first(DLIST *list, DLIST_CURSOR *cursor);
void *dlist_last(DLIST *list, DLIST_CURSOR *cursor);
// The item of the next (previous) node that has one, the cursor moved there
// when move is 1; 0 at the end.
void *dlist_next(DLIST_CURSOR *cursor, int move);
void *dlist_prev(DLIST_CURSOR *cursor, int move);
// The item at the cursor; 0, and error 5 when it was removed.
void *dlist_current(const DLIST_CURSOR *cursor);
// The first item for which match returns 1, cursor (or none) set on it; 0 when none.
void *dlist_find(DLIST *list, const void *key, dlist_match_fn match, DLIST_CURSOR *cursor);
// Calls fn on every item in order until it returns 0; 1 when all were visited.
int dlist_walk(DLIST *list, dlist_walk_fn fn);
void dlist_set_error_hook(dlist_error_fn fn);
void dlist_reset();   // no hook

// Removes the item at the cursor and moves the cursor to the next (backward
// 0) or previous (1) node that has an item, or off the list; 0, or -1 for a
// cursor without node.
int dlist_remove_at(DLIST_CURSOR *cursor, int backward);
// Takes the cursor off its node (an emptied node it held alone is freed).
void dlist_release(DLIST_CURSOR *cursor);
// dst := a second cursor on src's node.
void dlist_copy_cursor(DLIST_CURSOR *dst, const DLIST_CURSOR *src);
// 1 when the cursor stands on a node of its list that holds an item.
int dlist_cursor_valid(const DLIST_CURSOR *cursor);
// 1 when a node of the list holds item.
int dlist_contains(const DLIST *list, const void *item);
// The number of items present.
uint32_t dlist_count(const DLIST *list);
