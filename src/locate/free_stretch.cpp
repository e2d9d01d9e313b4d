/*
 * Free stretches: a height-balanced tree of disjoint address runs keyed by
 * their low bound. Because the runs never overlap, their high bounds are in
 * the same order as their lows, so a search on either bound follows one
 * path. Every node knows the longest run of its subtree, and the most room
 * it has for a run that starts at a multiple of each indexed alignment up
 * to the highest one searched for so far; a search for a run leaves a
 * subtree as soon as that figure is too small.
 */
#include "locate/free_stretch.h"

#include <algorithm>
#include <array>
#include <utility>

#include "support/avl_links.h"
#include "support/interrupt.h"

// Stretches are disjoint runs of a 64-bit range, so fewer than 2^64: a
// height-balanced tree of them is less than 93 nodes high.
constexpr int STRETCH_TREE_MAX_HEIGHT = 96;

struct free_stretch_node {
  bitaddr low, high;
  u64 longest;  // the most whole MAUs of high - low in this subtree
  // The most room in this subtree for a run starting at a multiple of 2^k
  // (k up to the set's levels).
  u64 room[STRETCH_ALIGN_LEVELS + 1];
  free_stretch_node *left, *right;
  int height;
};

static bitaddr length(const free_stretch_node *n) { return addr_sub(n->high, n->low); }
static bool long_enough(bitaddr len, u64 n) { return len.count >= n; }
// length(n).count without forming the length: the figures work it out for
// every node on a changed path.
static inline u64 whole_length(const free_stretch_node *n) {
  if (addr_less(n->high, n->low)) return 0;
  return n->high.count - n->low.count - (n->high.bits < n->low.bits ? 1 : 0);
}

// An address as a whole count of MAUs, a bit rest rounded up (saturating).
static u64 whole_up(bitaddr a) { return a.bits && a.count != ~u64(0) ? a.count + 1 : a.count; }

// The room of [start, end) in whole MAUs for a run starting at a multiple of 2^k.
static u64 whole_room(u64 start, u64 end, int k) {
  u64 mask = (u64(1) << k) - 1;
  if (start > ~u64(0) - mask) return 0;
  start = (start + mask) & ~mask;
  return end > start ? end - start : 0;
}

u64 stretch_room(bitaddr low, bitaddr high, int k) { return whole_room(whole_up(low), whole_up(high), k); }

// A node's figures from its own stretch and its children's, the room for
// the levels 0 .. L; with Compare, whether its longest run or room changed.
// One copy per level count, so that the loops over the levels unroll.
template <int L, bool Compare> static bool update_to(free_stretch_node *n) {
  u64 longest = whole_length(n);
  u64 start = whole_up(n->low), end = whole_up(n->high);
  u64 room[L + 1];
  for (int k = 0; k <= L; k++) room[k] = whole_room(start, end, k);
  int height = 0;
  auto take = [&](const free_stretch_node *c) {
    if (!c) return;
    height = std::max(height, c->height);
    longest = std::max(longest, c->longest);
    for (int k = 0; k <= L; k++) room[k] = std::max(room[k], c->room[k]);
  };
  take(n->left);
  take(n->right);
  bool changed = Compare && (longest != n->longest || !std::equal(room, room + L + 1, n->room));
  n->height = height + 1;
  n->longest = longest;
  std::copy(room, room + L + 1, n->room);
  return changed;
}

using update_fn = bool (*)(free_stretch_node *);

template <bool Compare, int... L>
static constexpr std::array<update_fn, sizeof...(L)> update_table(std::integer_sequence<int, L...>) {
  return {update_to<L, Compare>...};
}

using level_counts = std::make_integer_sequence<int, STRETCH_ALIGN_LEVELS + 1>;
static constexpr std::array<update_fn, STRETCH_ALIGN_LEVELS + 1> updates = update_table<false>(level_counts{});
static constexpr std::array<update_fn, STRETCH_ALIGN_LEVELS + 1> updates_compared = update_table<true>(level_counts{});

static void update(free_stretch_node *n, int levels) { updates[size_t(levels)](n); }

static free_stretch_node *balance(free_stretch_node *n, int levels) {
  update_fn fix = updates[size_t(levels)];
  return avl_links_balance(n, [fix](free_stretch_node *x) { fix(x); });
}

static free_stretch_node *insert(free_stretch_node *n, free_stretch_node *fresh, int levels) {
  if (!n) return fresh;
  if (addr_less(fresh->low, n->low))
    n->left = insert(n->left, fresh, levels);
  else
    n->right = insert(n->right, fresh, levels);
  return balance(n, levels);
}

// Unlinks the lowest node of a subtree into *lowest.
static free_stretch_node *take_lowest(free_stretch_node *n, free_stretch_node **lowest, int levels) {
  if (!n->left) {
    *lowest = n;
    return n->right;
  }
  n->left = take_lowest(n->left, lowest, levels);
  return balance(n, levels);
}

static free_stretch_node *remove(free_stretch_node *n, bitaddr low, int levels) {
  if (!n) return nullptr;
  int c = addr_compare(low, n->low);
  if (c < 0) {
    n->left = remove(n->left, low, levels);
  } else if (c > 0) {
    n->right = remove(n->right, low, levels);
  } else {
    free_stretch_node *left = n->left, *right = n->right;
    delete n;
    if (!right) return left;
    free_stretch_node *successor;
    right = take_lowest(right, &successor, levels);
    successor->left = left;
    successor->right = right;
    n = successor;
  }
  return balance(n, levels);
}

// Every node's figures worked out again, children first.
static void update_all(free_stretch_node *n, int levels) {
  if (!n) return;
  interrupt_poll();  // a safe point per node
  update_all(n->left, levels);
  update_all(n->right, levels);
  update(n, levels);
}

static void free_nodes(free_stretch_node *n) {
  while (n) {  // along the right spine in a loop, down the left in recursion
    interrupt_poll();  // a safe point per node
    free_nodes(n->left);
    free_stretch_node *right = n->right;
    delete n;
    n = right;
  }
}

static int answer(const free_stretch_node *n, bitaddr low, bitaddr high, free_stretch *out) {
  if (!n) return 0;
  out->low = low;
  out->high = high;
  return 1;
}
static int answer(const free_stretch_node *n, free_stretch *out) {
  return n ? answer(n, n->low, n->high, out) : 0;
}

// The first node in order for which at(node) holds, where at is false up to
// some node and true from there on.
template <class At> static const free_stretch_node *first_where(const free_stretch_node *n, At at) {
  const free_stretch_node *best = nullptr;
  while (n) {
    if (at(n)) {
      best = n;
      n = n->left;
    } else {
      n = n->right;
    }
  }
  return best;
}

// The last node in order for which before(node) holds (true up to some node).
template <class Before>
static const free_stretch_node *last_where(const free_stretch_node *n, Before before) {
  const free_stretch_node *best = nullptr;
  while (n) {
    if (before(n)) {
      best = n;
      n = n->right;
    } else {
      n = n->left;
    }
  }
  return best;
}

// What a search for a long enough stretch asks of a node and of its subtree.
struct by_length {
  u64 len;
  bool subtree(const free_stretch_node *n) const { return n->longest >= len; }
  bool own(const free_stretch_node *n) const { return long_enough(length(n), len); }
};
struct by_room {
  u64 len;
  int k;
  bool subtree(const free_stretch_node *n) const { return n->room[k] >= len; }
  bool own(const free_stretch_node *n) const { return stretch_room(n->low, n->high, k) >= len; }
};

template <class Measure> static const free_stretch_node *first_long(const free_stretch_node *n, Measure m) {
  while (n && m.subtree(n)) {
    if (n->left && m.subtree(n->left))
      n = n->left;
    else if (m.own(n))
      return n;
    else
      n = n->right;
  }
  return nullptr;
}

template <class Measure> static const free_stretch_node *last_long(const free_stretch_node *n, Measure m) {
  while (n && m.subtree(n)) {
    if (n->right && m.subtree(n->right))
      n = n->right;
    else if (m.own(n))
      return n;
    else
      n = n->left;
  }
  return nullptr;
}

// The first node starting at or above bound that the measure accepts.
template <class Measure>
static const free_stretch_node *first_long_from(const free_stretch_node *n, bitaddr bound, Measure m) {
  if (!n || !m.subtree(n)) return nullptr;
  if (addr_less(n->low, bound)) return first_long_from(n->right, bound, m);
  if (const free_stretch_node *r = first_long_from(n->left, bound, m)) return r;
  if (m.own(n)) return n;
  return first_long(n->right, m);
}

// The last node ending at or below bound that the measure accepts.
template <class Measure>
static const free_stretch_node *last_long_to(const free_stretch_node *n, bitaddr bound, Measure m) {
  if (!n || !m.subtree(n)) return nullptr;
  if (addr_less(bound, n->high)) return last_long_to(n->left, bound, m);
  if (const free_stretch_node *r = last_long_to(n->right, bound, m)) return r;
  if (m.own(n)) return n;
  return last_long(n->left, m);
}

void stretch_insert(free_stretches *set, bitaddr low, bitaddr high) {
  free_stretch_node *fresh = new free_stretch_node{low, high, 0, {}, nullptr, nullptr, 1};
  update(fresh, set->levels);
  set->root = insert(set->root, fresh, set->levels);
}

void stretch_remove(free_stretches *set, bitaddr low) { set->root = remove(set->root, low, set->levels); }

// A narrowed stretch keeps its place in the order: its node is changed where
// it is, then the figures on its path are worked out again from it upward, up
// to the first node whose figures stay the same (those above it do too).
void stretch_narrow(free_stretches *set, bitaddr low, bitaddr new_low, bitaddr new_high) {
  free_stretch_node *path[STRETCH_TREE_MAX_HEIGHT];
  int depth = 0;
  for (free_stretch_node *n = set->root; n;) {
    path[depth++] = n;
    int c = addr_compare(low, n->low);
    if (c == 0) {
      n->low = new_low;
      n->high = new_high;
      update_fn fix = updates_compared[size_t(set->levels)];
      while (depth-- > 0 && fix(path[depth])) {
      }
      return;
    }
    n = c < 0 ? n->left : n->right;
  }
}

void stretch_free_all(free_stretches *set) {
  free_nodes(set->root);
  set->root = nullptr;
}

int stretch_first_after(const free_stretches *set, bitaddr bound, free_stretch *out) {
  return answer(first_where(set->root, [&](auto n) { return addr_less(bound, n->high); }), out);
}

int stretch_last_before(const free_stretches *set, bitaddr bound, free_stretch *out) {
  return answer(last_where(set->root, [&](auto n) { return addr_less(n->low, bound); }), out);
}

int stretch_first_reaching(const free_stretches *set, bitaddr bound, free_stretch *out) {
  return answer(first_where(set->root, [&](auto n) { return !addr_less(n->high, bound); }), out);
}

int stretch_next(const free_stretches *set, bitaddr low, free_stretch *out) {
  return answer(first_where(set->root, [&](auto n) { return addr_less(low, n->low); }), out);
}

int stretch_fit_up(const free_stretches *set, bitaddr bound, u64 n, free_stretch *out) {
  const free_stretch_node *s = first_where(set->root, [&](auto x) { return addr_less(bound, x->high); });
  if (!s) return 0;
  if (addr_less(s->low, bound) && long_enough(addr_sub(s->high, bound), n))
    return answer(s, bound, s->high, out);
  return answer(first_long_from(set->root, bound, by_length{n}), out);
}

int stretch_fit_down(const free_stretches *set, bitaddr bound, u64 n, free_stretch *out) {
  const free_stretch_node *s = last_where(set->root, [&](auto x) { return addr_less(x->low, bound); });
  if (!s) return 0;
  if (addr_less(bound, s->high) && long_enough(addr_sub(bound, s->low), n))
    return answer(s, s->low, bound, out);
  return answer(last_long_to(set->root, bound, by_length{n}), out);
}

// The level a search for 2^k-aligned runs reads; the set's figures are
// first worked out up to it when they stop below.
static int level(const free_stretches *set, int k) {
  int l = std::clamp(k, 0, STRETCH_ALIGN_LEVELS);
  if (l > set->levels) {
    set->levels = l;
    update_all(set->root, l);
  }
  return l;
}

int stretch_first_room(const free_stretches *set, bitaddr bound, u64 n, int k, free_stretch *out) {
  return answer(first_long_from(set->root, bound, by_room{n, level(set, k)}), out);
}

int stretch_last_room(const free_stretches *set, bitaddr bound, u64 n, int k, free_stretch *out) {
  return answer(last_long_to(set->root, bound, by_room{n, level(set, k)}), out);
}
