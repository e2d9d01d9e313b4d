#pragma once
// Description model: the record pools, the arena's blocks and the indexes that
// keep the model's lists cheap to grow and search (the model's own state).

#include <cstddef>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>

#include "ieee695/i3e_cnv.h"
#include "support/bpool.h"

struct qor_model_pool {       // the record pool of one kind
  BPOOL pool;
  u32 live;                   // records handed out and not yet returned
};

// Header of an arena block: a 1024-byte chunk, or a block of its own for a
// larger request. Blocks are chained for the reset; malloc aligns them for any
// record, and the bytes begin one alignment step after the header.
struct qor_arena_block {
  qor_arena_block *prev;
};
static_assert(sizeof(qor_arena_block) <= alignof(std::max_align_t));

// The last record of the list built last, so that appending to it, or
// inserting at its end in order, does not walk it again. It belongs to the
// list that starts at head: a list emptied or started again misses it, and
// freeing its head or its last record forgets it.
template <class T, T *T::*Link = &T::next>
struct qor_list_tail {
  T *head = nullptr;
  T *last = nullptr;
  // The last record of the list that starts at first; null for an empty list.
  T *find(T *first) {
    if (first == nullptr) return nullptr;
    T *p = first == head && last != nullptr ? last : first;
    while (p->*Link != nullptr) p = p->*Link;
    head = first;
    last = p;
    return p;
  }
  void forget_if(const T *r) {
    if (r == head || r == last) head = last = nullptr;
  }
  void forget() { head = last = nullptr; }
};

// The first named record of each name in a list. The list operations keep
// it in step; a list changed otherwise (its first record of a name freed, its
// head set by hand) is indexed again at the next lookup.
template <class T>
struct qor_name_index {
  std::unordered_map<std::string_view, T *> first;
  T *head = nullptr;          // the list's head when last in step
  bool in_step = true;
  // r joined the list, whose head is now list.
  void added(T *list, T *r) {
    if (!in_step) return;
    if (r->name != nullptr) first.emplace(r->name, r);
    head = list;
  }
  T *find(T *list, const char *name) {
    if (!in_step || head != list) {
      first.clear();
      for (T *r = list; r != nullptr; r = r->next)
        if (r->name != nullptr) first.emplace(r->name, r);
      head = list;
      in_step = true;
    }
    if (name == nullptr) return nullptr;
    auto it = first.find(name);
    return it == first.end() ? nullptr : it->second;
  }
  void drop(const T *r) {
    if (r->name == nullptr) return;
    auto it = first.find(r->name);
    if (it != first.end() && it->second == r) in_step = false;
  }
  // The list changed in a way the index cannot follow.
  void stale() { in_step = false; }
  void forget() {
    first.clear();
    head = nullptr;
    in_step = true;
  }
};

// Where an item goes in a list kept sorted: after the last record of its
// key or of a smaller one. Holds the last record of each key; the list
// operations keep it in step, a list changed otherwise is indexed again at
// the next insertion, and a list found out of order is walked instead.
template <class T, class Key, class Less>
struct qor_order_index {
  std::map<Key, T *, Less> last;
  T *head = nullptr;          // the list's head when last in step
  bool in_step = false;
  bool sorted = true;

  // The record that item (of key k) goes after, null for the front; false
  // when the list is not in order.
  template <class KeyOf> bool position(T *list, const Key &k, KeyOf key_of, T **after) {
    if (!in_step || head != list) rebuild(list, key_of);
    if (!sorted) return false;
    auto it = last.upper_bound(k);
    *after = it == last.begin() ? nullptr : std::prev(it)->second;
    return true;
  }
  // The last record of a key smaller than k (null when none), with the
  // index made in step with list first.
  template <class KeyOf> T *before(T *list, const Key &k, KeyOf key_of) {
    if (!in_step || head != list) rebuild(list, key_of);
    auto it = last.lower_bound(k);
    return it == last.begin() ? nullptr : std::prev(it)->second;
  }
  void placed(T *list, T *r, const Key &k) {
    if (!in_step || !sorted) return;
    last[k] = r;
    head = list;
  }
  void drop(const T *r, const Key &k) {
    auto it = last.find(k);
    if (it != last.end() && it->second == r) in_step = false;
  }
  void forget() {
    last.clear();
    head = nullptr;
    in_step = false;
    sorted = true;
  }

 private:
  template <class KeyOf> void rebuild(T *list, KeyOf key_of) {
    last.clear();
    sorted = true;
    for (T *r = list; r != nullptr; r = r->next) {
      Key k = key_of(r);
      if (!last.empty() && Less()(k, std::prev(last.end())->first)) sorted = false;
      last[k] = r;
    }
    head = list;
    in_step = true;
  }
};

struct qor_text_less {
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

struct qor_number_less {
  bool operator()(const I3E_NUMBER &a, const I3E_NUMBER &b) const { return i3e_num_lt(nullptr, &a, &b) != 0; }
};
