/*
 * Doubly linked lists with cursors. A node that a cursor stands on is
 * pinned: removing its item only sets the item to 0, and the empty node
 * stays linked, skipped by every walk and search, until no cursor holds it.
 * When the last cursor leaves an empty node, the node is unlinked and freed,
 * so no unpinned empty node outlives the operation that left it.
 */
#include "support/dlist.h"

#include "support/mmi.h"

namespace {
// Size classes of lists and nodes, registered with the memory manager.
constexpr uint32_t LIST_UNITS = 50;
constexpr uint32_t NODE_UNITS = 1000;
}  // namespace

namespace {

struct dlist_state {
  dlist_error_fn error_hook = nullptr;
};

}  // namespace

static dlist_state st;

static void report(int code) {
  if (st.error_hook) st.error_hook(code);
}

static void free_record(void *p, int64_t size) {
  if (mmi_free(p, size) != 0) report(DLIST_ERR_FREE_REFUSED);
}

static void unlink_node(DLIST *list, DLIST_NODE *node) {
  (node->prev ? node->prev->next : list->head) = node->next;
  (node->next ? node->next->prev : list->tail) = node->prev;
  free_record(node, sizeof(DLIST_NODE));
}

// Lowers the count of the cursor's node, freeing it when it is empty and
// no longer held; the cursor is left on no node.
static void leave_node(DLIST_CURSOR *cursor) {
  DLIST_NODE *node = cursor->node;
  cursor->node = nullptr;
  if (!node) return;
  if (node->cursor_count > 0) node->cursor_count--;
  if (node->cursor_count == 0 && !node->item && cursor->list) unlink_node(cursor->list, node);
}

static void set_cursor(DLIST_CURSOR *cursor, DLIST *list, DLIST_NODE *node) {
  if (node) node->cursor_count++;    // first, so leaving an old node cannot free it
  leave_node(cursor);
  cursor->list = list;
  cursor->node = node;
}

// The first node from `node` on, in the given direction, that holds an item.
static DLIST_NODE *live_from(DLIST_NODE *node, bool forward) {
  while (node && !node->item) node = forward ? node->next : node->prev;
  return node;
}

static DLIST_NODE *holder_of(const DLIST *list, const void *item) {
  for (DLIST_NODE *node = list->head; node; node = node->next)
    if (node->item == item) return node;
  return nullptr;
}

// Takes the item out of node: unlinks it, or empties it while it is pinned.
// 0 when the node went, -1 when it stays as an empty node.
static int drop_item(DLIST *list, DLIST_NODE *node) {
  node->item = nullptr;
  if (node->cursor_count > 0) return -1;
  unlink_node(list, node);
  return 0;
}

static DLIST_NODE *new_node(void *item) {
  auto *node = static_cast<DLIST_NODE *>(mmi_alloc(sizeof(DLIST_NODE)));
  if (!node) {
    report(DLIST_ERR_NO_MEMORY);
    return nullptr;
  }
  *node = {.cursor_count = 0, .prev = nullptr, .next = nullptr, .item = item};
  return node;
}

DLIST *dlist_create() {
  mmi_pool(sizeof(DLIST), LIST_UNITS, LIST_UNITS);
  mmi_pool(sizeof(DLIST_NODE), NODE_UNITS, NODE_UNITS);
  auto *list = static_cast<DLIST *>(mmi_alloc(sizeof(DLIST)));
  if (!list) {
    report(DLIST_ERR_NO_MEMORY);
    return nullptr;
  }
  *list = {.head = nullptr, .tail = nullptr};
  return list;
}

int dlist_destroy(DLIST *list) {
  if (!list) {
    report(DLIST_ERR_BAD_ARG);
    return -1;
  }
  while (DLIST_NODE *node = list->head) {
    if (node->cursor_count > 0) {
      report(DLIST_ERR_PINNED);
      return -1;
    }
    list->head = node->next;
    if (list->head) list->head->prev = nullptr;
    free_record(node, sizeof(DLIST_NODE));
  }
  free_record(list, sizeof(DLIST));
  return 0;
}

int dlist_add(DLIST *list, int at_tail, void *item, DLIST_CURSOR *cursor) {
  if (!list || !item) {
    report(DLIST_ERR_BAD_ARG);
    return -1;
  }
  DLIST_NODE *node = new_node(item);
  if (!node) return -1;
  if (at_tail) {
    node->prev = list->tail;
    (list->tail ? list->tail->next : list->head) = node;
    list->tail = node;
  } else {
    node->next = list->head;
    (list->head ? list->head->prev : list->tail) = node;
    list->head = node;
  }
  if (cursor) set_cursor(cursor, list, node);
  return 0;
}

int dlist_insert(DLIST_CURSOR *cursor, int after, void *item) {
  if (!cursor || !cursor->node || !cursor->list || !item) {
    report(DLIST_ERR_BAD_ARG);
    return -1;
  }
  DLIST_NODE *at = cursor->node;
  if (!at->item) {
    report(DLIST_ERR_REMOVED);
    return -1;
  }
  DLIST_NODE *node = new_node(item);
  if (!node) return -1;
  DLIST *list = cursor->list;
  if (after) {
    node->prev = at;
    node->next = at->next;
    (at->next ? at->next->prev : list->tail) = node;
    at->next = node;
  } else {
    node->next = at;
    node->prev = at->prev;
    (at->prev ? at->prev->next : list->head) = node;
    at->prev = node;
  }
  return 0;
}

int dlist_remove(DLIST *list, const void *item) {
  if (!list || !item) return -1;
  DLIST_NODE *node = holder_of(list, item);
  return node ? drop_item(list, node) : -1;
}

static void *first_or_last(DLIST *list, DLIST_CURSOR *cursor, bool first) {
  if (!list) return nullptr;
  DLIST_NODE *node = live_from(first ? list->head : list->tail, first);
  if (cursor) set_cursor(cursor, list, node);
  return node ? node->item : nullptr;
}

void *dlist_first(DLIST *list, DLIST_CURSOR *cursor) {
  return first_or_last(list, cursor, true);
}

void *dlist_last(DLIST *list, DLIST_CURSOR *cursor) {
  return first_or_last(list, cursor, false);
}

static void *step(DLIST_CURSOR *cursor, int move, bool forward) {
  if (!cursor || !cursor->node) return nullptr;
  DLIST_NODE *node = live_from(forward ? cursor->node->next : cursor->node->prev, forward);
  if (!node) return nullptr;
  if (move) set_cursor(cursor, cursor->list, node);
  return node->item;
}

void *dlist_next(DLIST_CURSOR *cursor, int move) {
  return step(cursor, move, true);
}

void *dlist_prev(DLIST_CURSOR *cursor, int move) {
  return step(cursor, move, false);
}

void *dlist_current(const DLIST_CURSOR *cursor) {
  if (!cursor || !cursor->node) return nullptr;
  if (!cursor->node->item) report(DLIST_ERR_REMOVED);
  return cursor->node->item;
}

void *dlist_find(DLIST *list, const void *key, dlist_match_fn match, DLIST_CURSOR *cursor) {
  if (!list || !match) return nullptr;
  DLIST_NODE *node = list->head;
  while (node && !(node->item && match(key, node->item) == 1)) node = node->next;
  if (cursor) set_cursor(cursor, list, node);
  return node ? node->item : nullptr;
}

int dlist_walk(DLIST *list, dlist_walk_fn fn) {
  if (!list || !fn) return 1;
  // The walk holds its node with a cursor, so fn may remove items, its own included.
  DLIST_CURSOR at = {};
  for (void *item = dlist_first(list, &at); item; item = dlist_next(&at, 1)) {
    if (fn(item) == 0) {
      leave_node(&at);
      return 0;
    }
  }
  leave_node(&at);
  return 1;
}

void dlist_set_error_hook(dlist_error_fn fn) {
  st.error_hook = fn;
}

void dlist_reset() { st = {}; }

int dlist_remove_at(DLIST_CURSOR *cursor, int backward) {
  if (!cursor || !cursor->node || !cursor->list) {
    report(DLIST_ERR_BAD_ARG);
    return -1;
  }
  DLIST_NODE *at = cursor->node;
  at->item = nullptr;
  set_cursor(cursor, cursor->list, live_from(backward ? at->prev : at->next, !backward));
  return 0;
}

void dlist_release(DLIST_CURSOR *cursor) {
  if (cursor) leave_node(cursor);
}

void dlist_copy_cursor(DLIST_CURSOR *dst, const DLIST_CURSOR *src) {
  if (!dst || !src || dst == src) return;
  set_cursor(dst, src->list, src->node);
}

int dlist_cursor_valid(const DLIST_CURSOR *cursor) {
  if (!cursor || !cursor->list || !cursor->node || !cursor->node->item) return 0;
  for (const DLIST_NODE *node = cursor->list->head; node; node = node->next)
    if (node == cursor->node) return 1;
  return 0;
}

int dlist_contains(const DLIST *list, const void *item) {
  return list && item && holder_of(list, item) ? 1 : 0;
}

uint32_t dlist_count(const DLIST *list) {
  uint32_t n = 0;
  if (list)
    for (const DLIST_NODE *node = list->head; node; node = node->next) n += node->item != nullptr;
  return n;
}
