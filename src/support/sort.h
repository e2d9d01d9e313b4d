// The quicksort and the exchange sort, with the compare known at compile time.
#pragma once

#include <cstddef>
#include <utility>

#include "support/interrupt.h"
#include "support/vec.h"

// Every sort here reaches its elements by index through an Elems record:
// compare(i, j) < 0, 0 or > 0 as element i sorts before, with or after
// element j; swap(i, j) exchanges them; hold(i) gives a `held` that
// compare_held(j, held) compares element j with as compare(j, i) would,
// while element i stays where it is.

// What the partitioning does to a run of equal elements: each pass only
// moves its middle element to the front and goes on with the rest.
template <class Elems> void sort_permute_equal_run(Elems &e, size_t lo, size_t n) {
  for (; n > 1; lo++, n--) e.swap(lo, lo + n / 2);
}

// The quicksort: the middle element is the pivot, the smaller ones gathered
// behind it in the order met. It recurses only into the smaller part, and a
// part found all equal takes the order the further passes would give without
// comparing again. Not stable; every form gives the same order.
template <class Elems> void sort_quick(Elems &e, size_t lo, size_t n) {
  while (n > 1) {
    interrupt_poll();  // a safe point per partition: a run of equal keys takes one pass per element
    e.swap(lo, lo + n / 2);  // the pivot, at lo
    size_t last = 0;
    bool all_equal = true;
    typename Elems::held pivot = e.hold(lo);  // the pivot stays at lo through the pass
    for (size_t i = 1; i < n; i++) {
      int c = e.compare_held(lo + i, pivot);
      if (c < 0) e.swap(lo + ++last, lo + i);
      if (c != 0) all_equal = false;
    }
    e.swap(lo, lo + last);
    if (all_equal) {  // every later pass would compare equal too: same order, no compares
      sort_permute_equal_run(e, lo + 1, n - 1);
      return;
    }
    size_t upper = n - last - 1;
    if (last < upper) {  // the parts are disjoint: sorting them in either order is the same
      sort_quick(e, lo, last);
      lo += last + 1;
      n = upper;
    } else {
      sort_quick(e, lo + last + 1, upper);
      n = last;
    }
  }
}

// Shorter vectors than this use the exchange sort.
constexpr uint32_t SORT_EXCHANGE_MAX = 15;

// The sort vec_sort runs over pointer slots: the exchange sort below
// SORT_EXCHANGE_MAX slots, else the quicksort.
template <class Elems> void sort_slots(Elems &e, size_t n) {
  if (n >= SORT_EXCHANGE_MAX) {
    sort_quick(e, 0, n);
    return;
  }
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++)
      if (e.compare(i, j) > 0) e.swap(i, j);
}

// Typed elements in an array, compared by F.
template <class T, int (*F)(const T *, const T *)> struct sort_typed {
  using held = T;
  T *base;
  int compare(size_t i, size_t j) const { return F(base + i, base + j); }
  T hold(size_t i) const { return base[i]; }
  int compare_held(size_t i, const T &held) const { return F(base + i, &held); }
  void swap(size_t i, size_t j) const { std::swap(base[i], base[j]); }
};

// Pointer slots holding T items, compared by F on the items.
template <class T, int (*F)(const T *, const T *)> struct sort_typed_slots {
  using held = const T *;
  void **slots;
  int compare(size_t i, size_t j) const {
    return F(static_cast<const T *>(slots[i]), static_cast<const T *>(slots[j]));
  }
  const T *hold(size_t i) const { return static_cast<const T *>(slots[i]); }
  int compare_held(size_t i, const T *held) const { return F(static_cast<const T *>(slots[i]), held); }
  void swap(size_t i, size_t j) const { std::swap(slots[i], slots[j]); }
};

// qsort_fixed over n elements of type T with F inlined: the same order as
// qsort_fixed(base, n, sizeof(T), F on the elements).
template <class T, int (*F)(const T *, const T *)> void sort_array_as(T *base, size_t n) {
  sort_typed<T, F> e{base};
  sort_quick(e, 0, n);
}

// vec_sort(v, vec_compare_as<T, F>) with F inlined: the same order.
template <class T, int (*F)(const T *, const T *)> int vec_sort_as(VECTOR *v) {
  if (!v) return -1;
  sort_typed_slots<T, F> e{v->items};
  sort_slots(e, v->count);
  return 0;
}
