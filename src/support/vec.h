// Growable vectors of pointers, and the quicksort over fixed-size elements.
#pragma once

#include <cstddef>
#include <cstdint>

struct VECTOR {
  uint32_t capacity;  // slots allocated
  uint32_t count;     // 1 + the highest index stored since the last clear
  void **items;       // capacity slots; slots never stored hold 0
};

using vec_item_fn = void (*)(void *item);
using vec_copy_fn = void *(*)(void *item);             // returns the copy
using vec_match_fn = int (*)(const void *item, const void *key); // 0 on a match
using vec_compare_fn = int (*)(const void *a, const void *b);    // the items themselves
using qsort_compare_fn = int (*)(const void *a, const void *b);  // addresses of elements

// A vector with count 0; none when no memory.
VECTOR *vec_create(uint32_t capacity);
// Frees the items array and the vector, not the items; 0, or -1 for none.
int vec_destroy(VECTOR *v);
// Calls fn on every item in index order, then destroys the vector.
int vec_destroy_items(VECTOR *v, vec_item_fn fn);
// Stores item at index, growing the capacity when index is at or beyond it
// (in steps of 32, or of the capacity once it is 32 or more); count becomes
// index + 1 when it was not larger. 0, or -1 for no vector or a failed
// growth, the vector unchanged.
int vec_set(VECTOR *v, uint32_t index, void *item);
int vec_append(VECTOR *v, void *item);
// Stores item at index (at most count), shifting the later items up; -1 for
// an index beyond count.
int vec_insert(VECTOR *v, uint32_t index, void *item);
// Removes the item at index, shifting the later ones down; -1 for an index at
// or beyond count.
int vec_remove(VECTOR *v, uint32_t index);
// Calls fn on the item at index (below count), then vec_remove.
int vec_remove_with(VECTOR *v, uint32_t index, vec_item_fn fn);
// The item at index; 0 for no vector or an index at or beyond the capacity.
void *vec_get(const VECTOR *v, uint32_t index);
uint32_t vec_count(const VECTOR *v);  // 0 for no vector
// capacity := capacity + amount (new slots 0); -1 when a negative amount
// would bring it to 0 or below, or below count.
int vec_grow(VECTOR *v, int64_t amount);
// Sets the capacity exactly; -1 when it is below count.
int vec_resize(VECTOR *v, uint32_t capacity);
// Zeroes the first count slots, count := 0; the capacity stays.
int vec_clear(VECTOR *v);
// dst := copy of src (items 0 to count-1 through fn when given).
int vec_copy(VECTOR *dst, const VECTOR *src, vec_copy_fn fn);
// dst := the non-null items of src in order (through fn when given).
int vec_copy_compact(VECTOR *dst, const VECTOR *src, vec_copy_fn fn);
// The last index below count whose slot equals item; -1 when none.
int32_t vec_index_of(const VECTOR *v, const void *item);
// The last index below count whose item match answers with 0; -1 when none.
int32_t vec_find_last(const VECTOR *v, const void *key, vec_match_fn match);
// Calls fn on items 0 to count-1, count taken before the first call.
int vec_for_each(VECTOR *v, vec_item_fn fn);
// Sorts items 0 to count-1 ascending by compare (the exchange sort below 15
// items, else qsort_fixed); not stable.
int vec_sort(VECTOR *v, vec_compare_fn compare);
// Sorts n elements of size bytes in place; not stable.
void qsort_fixed(void *base, size_t n, size_t size, qsort_compare_fn compare);

// Typed access: vec_at<sect>(v, i).
template <class T> T *vec_at(const VECTOR *v, uint32_t index) {
  return static_cast<T *>(vec_get(v, index));
}
// Typed compare for vec_sort: vec_sort(v, vec_compare_as<sect, sect_cmp>).
template <class T, int (*F)(const T *, const T *)>
int vec_compare_as(const void *a, const void *b) {
  return F(static_cast<const T *>(a), static_cast<const T *>(b));
}
