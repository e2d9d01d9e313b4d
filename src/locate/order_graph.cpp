/*
 * Placement-order graph of a layout block. Node 0 is the block's low bound
 * and node 1 its high bound; every statement is a node spliced in on the way
 * to node 1, so the graph is a tree of chains from node 0 whose chain ends
 * all lead to node 1. Free nodes are placed upward (kind 2) or downward
 * (kind 3); a placed node becomes fixed and its neighbours' bounds follow.
 * The walker keeps a ready list per direction. Every walk along a chain is
 * a loop with its own stack, so a chain of any length stays off the host's.
 */
#include "locate/order_graph.h"

#include <utility>

#include "support/interrupt.h"
#include "support/sort.h"

namespace {

// Neighbours on one side: successors upward, predecessors downward.
const order_graph_ids &side(const order_graph_node *n, int direction) {
  return direction == LOC_UPWARD ? n->succs : n->preds;
}

}  // namespace

static void erase_last(order_graph_ids &v, u32 id) {
  for (u32 i = v.size(); i-- > 0;)
    if (v[i] == id) {
      v.erase(v.begin() + i);
      return;
    }
}

order_graph_node *order_graph_node_at(const order_graph *g, u32 id) {
  return g && id < g->nodes.size() ? g->nodes[id] : nullptr;
}
u32 order_graph_node_count(const order_graph *g) { return u32(g->nodes.size()); }

static order_graph_node *new_node(order_graph *g, int kind, int grow, u64 size) {
  order_graph_node *n = g->store.make();
  n->id = u32(g->nodes.size());
  n->kind = kind;
  n->grow = u8(grow != 0);
  n->size = size;
  g->nodes.push_back(n);
  return n;
}

order_graph *order_graph_new(bitaddr low, bitaddr high) {
  order_graph *g = new order_graph{};
  order_graph_node *start = new_node(g, ORDER_GRAPH_FIXED, 0, 0);
  order_graph_node *end = new_node(g, ORDER_GRAPH_FIXED, 0, 0);
  start->low = start->high = low;
  end->low = end->high = high;
  start->succs.push_back(ORDER_GRAPH_END);
  end->preds.push_back(ORDER_GRAPH_START);
  return g;
}

void order_graph_free(order_graph *g) {
  if (g) g->store.release(interrupt_poll);  // a safe point per block of nodes
  delete g;
}

// n goes between a and the end node; its bounds come from theirs.
static void splice(order_graph *g, u32 after, order_graph_node *n) {
  order_graph_node *a = g->nodes[after], *e = g->nodes[ORDER_GRAPH_END];
  erase_last(a->succs, ORDER_GRAPH_END);
  a->succs.push_back(n->id);
  n->preds.push_back(a->id);
  n->succs.push_back(ORDER_GRAPH_END);
  erase_last(e->preds, a->id);
  e->preds.push_back(n->id);
  if (n->kind != ORDER_GRAPH_FIXED) n->low = a->kind == ORDER_GRAPH_FIXED && !a->grow ? a->high : a->low;
  if (n->kind != ORDER_GRAPH_FIXED || n->grow) n->high = e->low;
}

u32 order_graph_add_fixed(order_graph *g, u32 after, bitaddr address, int grow, u64 size) {
  order_graph_node *n = new_node(g, ORDER_GRAPH_FIXED, grow, size);
  n->low = n->high = address;
  splice(g, after, n);
  return n->id;
}

u32 order_graph_add_free(order_graph *g, u32 after, int kind, int grow, u64 size) {
  order_graph_node *n = new_node(g, kind, grow, size);
  splice(g, after, n);
  return n->id;
}

bitaddr order_graph_node_low(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n ? n->low : addr_make(0, 8);
}
bitaddr order_graph_node_high(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n ? n->high : addr_make(0, 8);
}
int order_graph_node_is_fixed(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n ? n->kind == ORDER_GRAPH_FIXED : 1;
}
int order_graph_node_placed(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n ? n->placed : 1;
}
u64 order_graph_node_size(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n ? n->size : 0;
}

u32 order_graph_node_rec_count(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n && n->records ? vec_count(n->records->members) : 0;
}
place *order_graph_node_rec(const order_graph *g, u32 id, u32 i) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n && n->records && i < vec_count(n->records->members) ? vec_at<place>(n->records->members, i)
                                                               : nullptr;
}
void order_graph_node_sort_records(order_graph *g, u32 id) {
  order_graph_node *n = order_graph_node_at(g, id);
  if (n && n->records) place_sort_records(n->records->members);
}
void order_graph_node_set_records(order_graph *g, u32 id, place_group *group) {
  if (order_graph_node *n = order_graph_node_at(g, id)) n->records = group;
}
u32 order_graph_succ_count(const order_graph *g, u32 id) {
  const order_graph_node *n = order_graph_node_at(g, id);
  return n ? u32(n->succs.size()) : 0;
}
u32 order_graph_succ_id(const order_graph *g, u32 id, u32 i) { return g->nodes[id]->succs[i]; }
void order_graph_node_set_placed(order_graph *g, u32 id) { g->nodes[id]->placed = 1; }

void order_graph_node_update_bounds(order_graph *g, u32 id) {
  order_graph_node *n = g->nodes[id];
  n->placed = 1;
  bool was_fixed = n->kind == ORDER_GRAPH_FIXED, counted = false;
  bitaddr low{}, high{};
  for (u32 i = 0; i < order_graph_node_rec_count(g, id); i++) {
    interrupt_poll();  // a safe point per record
    const place *r = order_graph_node_rec(g, id, i);
    if ((!was_fixed && r->fixed) || !r->located) continue;
    bitaddr start = place_mapped_address(r);
    bitaddr end = r->cls == PLACE_CLASS_OVERLAY ? start : place_end_from(r, start);
    if (!counted || addr_less(start, low)) low = start;
    if (!counted || addr_less(high, end)) high = end;
    counted = true;
  }
  if (counted) {
    n->low = low;
    n->high = high;
  } else if (n->kind == ORDER_GRAPH_DOWNWARD) {
    n->low = n->high;
  } else {
    n->high = n->low;
  }
  n->kind = ORDER_GRAPH_FIXED;
  for (u32 s : n->succs) {
    order_graph_node *m = g->nodes[s];
    if (!m->placed && m->kind != ORDER_GRAPH_FIXED) m->low = n->grow ? n->low : n->high;
  }
  for (u32 p : n->preds) {
    order_graph_node *m = g->nodes[p];
    if (!m->placed) m->high = n->grow ? n->high : n->low;
  }
}

void order_graph_node_limit_high(order_graph *g, u32 id, bitaddr address) {
  order_graph_node *n = g->nodes[id];
  if (addr_less(n->low, address) && addr_less(address, n->high)) n->high = address;
}

// ---- the walker ----

static VECTOR *&list_of(order_graph_walk *w, int direction) {
  return direction == LOC_UPWARD ? w->up : w->down;
}
static bool &sorted_of(order_graph_walk *w, int direction) {
  return direction == LOC_UPWARD ? w->up_sorted : w->down_sorted;
}

// Appends to list the nodes ready behind the neighbours, in direction d:
// placed nodes, and unplaced ones that face the other way, are passed
// through to their own neighbours on that side (depth first, in order).
static void collect(const order_graph *g, VECTOR *list, const order_graph_ids &neighbours, int d) {
  std::vector<std::pair<const order_graph_ids *, u32>> stack{{&neighbours, 0}};
  while (!stack.empty()) {
    interrupt_poll();  // a safe point per node passed: a graph may hold a million
    auto &[ids, next] = stack.back();
    if (next == ids->size()) {
      stack.pop_back();
      continue;
    }
    order_graph_node *n = g->nodes[(*ids)[next++]];
    bool through =
        n->placed || (d == LOC_UPWARD ? n->kind == ORDER_GRAPH_DOWNWARD : n->kind == ORDER_GRAPH_UPWARD);
    if (through) stack.push_back({&side(n, d), 0});
    else vec_append(list, n);
  }
}

order_graph_walk *order_graph_walk_new(order_graph *g) {
  order_graph_walk *w = new order_graph_walk{g, false, vec_create(8), false, vec_create(8)};
  order_graph_node *start = g->nodes[ORDER_GRAPH_START], *end = g->nodes[ORDER_GRAPH_END];
  if (start->placed) collect(g, w->up, start->succs, LOC_UPWARD);
  else vec_append(w->up, start);
  if (end->placed) collect(g, w->down, end->preds, LOC_DOWNWARD);
  else vec_append(w->down, end);
  return w;
}

void order_graph_walk_free(order_graph_walk *w) {
  if (!w) return;
  vec_destroy(w->up);
  vec_destroy(w->down);
  delete w;
}

// A node counts as growing in the order when it grows, or when its group is
// one record that takes its size from the description.
static bool grows_in_order(const order_graph_node *n) {
  if (n->grow) return true;
  return n->records && vec_count(n->records->members) == 1 &&
         place_size_from_description(vec_at<place>(n->records->members, 0));
}

template <class T> static int order(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

static int node_order(const order_graph_node *a, const order_graph_node *b, int d) {
  if (int c = order(a->kind != ORDER_GRAPH_FIXED, b->kind != ORDER_GRAPH_FIXED)) return c;
  if (int c = order(a->size, b->size)) return c;
  int c = addr_compare(a->low, b->low);
  if (c) return d == LOC_UPWARD ? c : -c;
  if (int g = order(grows_in_order(a), grows_in_order(b))) return d == LOC_UPWARD ? g : -g;
  if (int r = order(a->records != nullptr, b->records != nullptr)) return r;
  return order(a->id, b->id);
}
static int order_up(const order_graph_node *a, const order_graph_node *b) {
  return node_order(a, b, LOC_UPWARD);
}
static int order_down(const order_graph_node *a, const order_graph_node *b) {
  return node_order(a, b, LOC_DOWNWARD);
}

// The head of d's list after sorting it, or none.
static order_graph_node *head_of(order_graph_walk *w, int d) {
  VECTOR *list = list_of(w, d);
  if (!sorted_of(w, d)) {
    if (d == LOC_UPWARD) vec_sort_as<order_graph_node, order_up>(list);
    else vec_sort_as<order_graph_node, order_down>(list);
    sorted_of(w, d) = true;
  }
  return vec_count(list) ? vec_at<order_graph_node>(list, 0) : nullptr;
}

// Every placed node on d's list is replaced by the nodes ready behind it.
static void rebuild(order_graph_walk *w, int d) {
  VECTOR *old = list_of(w, d), *fresh = vec_create(vec_count(old));
  for (u32 i = 0; i < vec_count(old); i++) {
    order_graph_node *n = vec_at<order_graph_node>(old, i);
    if (n->placed) collect(w->graph, fresh, side(n, d), d);
    else vec_append(fresh, n);
  }
  vec_destroy(old);
  list_of(w, d) = fresh;
  sorted_of(w, d) = false;
}

static void empty_list_rule(const order_graph_walk *w, int *d) {
  if (vec_count(w->up) == 0) *d = LOC_DOWNWARD;
  if (vec_count(w->down) == 0) *d = LOC_UPWARD;
}

int order_graph_walk_next(order_graph_walk *w, int *direction, u32 *id) {
  int d = *direction == LOC_UPWARD ? LOC_UPWARD : LOC_DOWNWARD;
  empty_list_rule(w, &d);
  order_graph_node *head = head_of(w, d);
  if (head && head->grow) {
    // A growing node goes last on its side: the other side is served first.
    int first = d;
    d = d == LOC_UPWARD ? LOC_DOWNWARD : LOC_UPWARD;
    empty_list_rule(w, &d);
    rebuild(w, d);
    if (order_graph_node *other = head_of(w, d)) head = other;
    else d = first;  // nothing ready on the other side after all: the growing head itself
  }
  *direction = d;
  *id = head ? head->id : 0;
  return head != nullptr;
}

void order_graph_walk_pop(order_graph_walk *w, int d) {
  d = d == LOC_UPWARD ? LOC_UPWARD : LOC_DOWNWARD;
  VECTOR *list = list_of(w, d);
  if (vec_count(list) == 0) return;
  order_graph_node *head = vec_at<order_graph_node>(list, 0);
  vec_remove(list, 0);
  sorted_of(w, d) = false;
  collect(w->graph, list, side(head, d), d);
}

static void put_on(order_graph_walk *w, int d, order_graph_node *n) {
  VECTOR *list = list_of(w, d);
  for (u32 i = 0; i < vec_count(list); i++)
    if (vec_at<order_graph_node>(list, i) == n) return;
  vec_append(list, n);
  sorted_of(w, d) = false;
}

void order_graph_walk_push(order_graph *g, order_graph_walk *w, int d, u32 id) {
  order_graph_node *n = g->nodes[id];
  n->placed = 0;
  d = d == LOC_UPWARD ? LOC_UPWARD : LOC_DOWNWARD;
  vec_append(list_of(w, d), n);
  sorted_of(w, d) = false;
}

static void take_off(order_graph_walk *w, int d, const order_graph_node *n) {
  VECTOR *list = list_of(w, d);
  for (u32 i = vec_count(list); i-- > 0;)
    if (vec_at<order_graph_node>(list, i) == n) vec_remove(list, i);
  sorted_of(w, d) = false;
}

// Turns n's chain toward direction d (kind 2 to 3 along successors when d is
// downward, 3 to 2 along predecessors when upward; fixed nodes stop it). A
// node behind which nothing was put on a list, and which is not placed, is
// put on d's list: only the far end of the chain becomes ready there.
static void flip(order_graph_walk *w, order_graph_node *root, int d) {
  int from = d == LOC_UPWARD ? ORDER_GRAPH_DOWNWARD : ORDER_GRAPH_UPWARD,
      to = d == LOC_UPWARD ? ORDER_GRAPH_UPWARD : ORDER_GRAPH_DOWNWARD;
  int along = d == LOC_UPWARD ? LOC_DOWNWARD : LOC_UPWARD;  // toward the far end
  if (root->kind == ORDER_GRAPH_FIXED) return;
  if (root->kind == from) root->kind = to;
  struct frame {
    order_graph_node *n;
    size_t next;
    bool put;  // something at or behind n was put on the list
  };
  std::vector<frame> stack{{root, 0, false}};
  while (!stack.empty()) {
    frame &f = stack.back();
    const order_graph_ids &ids = side(f.n, along);
    if (f.next < ids.size()) {
      order_graph_node *m = w->graph->nodes[ids[f.next++]];
      if (m->kind == ORDER_GRAPH_FIXED) continue;
      if (m->kind == from) m->kind = to;
      stack.push_back({m, 0, false});
      continue;
    }
    bool put = f.put;
    if (!put && !f.n->placed) {
      put_on(w, d, f.n);
      put = true;
    }
    stack.pop_back();
    if (!stack.empty()) stack.back().put = stack.back().put || put;
  }
}

void order_graph_walk_hand_over(order_graph *, order_graph_walk *w, u32 id, int flag) {
  order_graph_node *n = w->graph->nodes[id];
  int failed = flag == 1 ? LOC_DOWNWARD : LOC_UPWARD;
  n->kind = failed == LOC_DOWNWARD ? ORDER_GRAPH_DOWNWARD : ORDER_GRAPH_UPWARD;
  take_off(w, failed, n);
  flip(w, n, failed == LOC_DOWNWARD ? LOC_UPWARD : LOC_DOWNWARD);
}
