/*
 * Vectors: a capacity of pointer slots from the memory manager and a count
 * that follows the highest index stored. count <= capacity always, and every
 * slot at or beyond count holds 0, so growth and copies may move whole
 * arrays. The quicksort keeps its exact partitioning (the order it leaves
 * equal keys in can show in outputs) but recurses only into the smaller part,
 * and once a pass finds its whole part equal it applies the order the further
 * passes would give without comparing again.
 */
#include "support/vec.h"

#include <cstring>

#include "support/interrupt.h"
#include "support/mmi.h"

namespace {
constexpr uint32_t GROWTH_STEP = 32;  // least growth of a vector that must grow
constexpr uint32_t EXCHANGE_SORT_MAX = 15;  // shorter vectors use the exchange sort

struct vec_state {
  vec_compare_fn sort_compare = nullptr;  // the call-back of the running vec_sort
};

}  // namespace

static vec_state st;

static int64_t items_bytes(uint32_t capacity) {
  return int64_t{capacity} * int64_t{sizeof(void *)};
}

// Gives v exactly `capacity` slots, keeping the first ones; the vector is
// unchanged when no memory can be had. The caller keeps count <= capacity.
static int set_capacity(VECTOR *v, uint32_t capacity) {
  void **items = nullptr;
  if (capacity > 0) {
    items = static_cast<void **>(mmi_calloc(items_bytes(capacity)));
    if (!items) return -1;
    uint32_t kept = capacity < v->capacity ? capacity : v->capacity;
    if (kept) std::memcpy(items, v->items, size_t{kept} * sizeof(void *));
  }
  if (v->items) mmi_free(v->items, items_bytes(v->capacity));
  v->items = items;
  v->capacity = capacity;
  return 0;
}

VECTOR *vec_create(uint32_t capacity) {
  auto *v = static_cast<VECTOR *>(mmi_alloc(sizeof(VECTOR)));
  if (!v) return nullptr;
  *v = {.capacity = 0, .count = 0, .items = nullptr};
  if (set_capacity(v, capacity) != 0) {
    mmi_free(v, sizeof(VECTOR));
    return nullptr;
  }
  return v;
}

int vec_destroy(VECTOR *v) {
  if (!v) return -1;
  if (v->items) mmi_free(v->items, items_bytes(v->capacity));
  mmi_free(v, sizeof(VECTOR));
  return 0;
}

int vec_destroy_items(VECTOR *v, vec_item_fn fn) {
  if (!v) return -1;
  if (fn)
    for (uint32_t i = 0; i < v->count; i++) fn(v->items[i]);
  return vec_destroy(v);
}

int vec_set(VECTOR *v, uint32_t index, void *item) {
  if (!v) return -1;
  if (index >= v->capacity) {
    uint64_t c = v->capacity;
    uint64_t step = c >= GROWTH_STEP ? c : GROWTH_STEP;
    uint64_t grown = c + ((index - c) / step + 1) * step;
    if (grown > UINT32_MAX || set_capacity(v, static_cast<uint32_t>(grown)) != 0) return -1;
  }
  v->items[index] = item;
  if (v->count <= index) v->count = index + 1;
  return 0;
}

int vec_append(VECTOR *v, void *item) {
  if (!v) return -1;
  return vec_set(v, v->count, item);
}

int vec_insert(VECTOR *v, uint32_t index, void *item) {
  if (!v || index > v->count) return -1;
  if (vec_append(v, item) != 0) return -1;
  uint32_t moved = v->count - 1 - index;
  std::memmove(v->items + index + 1, v->items + index, size_t{moved} * sizeof(void *));
  v->items[index] = item;
  return 0;
}

int vec_remove(VECTOR *v, uint32_t index) {
  if (!v || index >= v->count) return -1;
  uint32_t moved = v->count - 1 - index;
  std::memmove(v->items + index, v->items + index + 1, size_t{moved} * sizeof(void *));
  v->items[--v->count] = nullptr;
  return 0;
}

int vec_remove_with(VECTOR *v, uint32_t index, vec_item_fn fn) {
  if (v && index < v->count && fn) fn(v->items[index]);
  return vec_remove(v, index);
}

void *vec_get(const VECTOR *v, uint32_t index) {
  if (!v || index >= v->capacity) return nullptr;
  return v->items[index];
}

uint32_t vec_count(const VECTOR *v) {
  return v ? v->count : 0;
}

int vec_grow(VECTOR *v, int64_t amount) {
  if (!v) return -1;
  int64_t capacity = int64_t{v->capacity} + amount;
  if (amount < 0 && capacity <= 0) return -1;
  if (capacity < v->count || capacity > UINT32_MAX) return -1;
  return set_capacity(v, static_cast<uint32_t>(capacity));
}

int vec_resize(VECTOR *v, uint32_t capacity) {
  if (!v || capacity < v->count) return -1;
  return set_capacity(v, capacity);
}

int vec_clear(VECTOR *v) {
  if (!v) return -1;
  if (v->count) std::memset(v->items, 0, size_t{v->count} * sizeof(void *));
  v->count = 0;
  return 0;
}

int vec_copy(VECTOR *dst, const VECTOR *src, vec_copy_fn fn) {
  if (!dst || !src || dst == src) return -1;
  vec_clear(dst);
  if (dst->capacity < src->capacity && set_capacity(dst, src->capacity) != 0) return -1;
  if (fn) {
    for (uint32_t i = 0; i < src->count; i++) dst->items[i] = fn(src->items[i]);
  } else if (src->capacity) {
    std::memcpy(dst->items, src->items, size_t{src->capacity} * sizeof(void *));
  }
  dst->count = src->count;
  return 0;
}

int vec_copy_compact(VECTOR *dst, const VECTOR *src, vec_copy_fn fn) {
  if (!dst || !src || dst == src) return -1;
  vec_clear(dst);
  uint32_t present = 0;
  for (uint32_t i = 0; i < src->count; i++) present += src->items[i] != nullptr;
  if (dst->capacity < present && set_capacity(dst, present) != 0) return -1;
  uint32_t n = 0;
  for (uint32_t i = 0; i < src->count; i++)
    if (void *item = src->items[i]) dst->items[n++] = fn ? fn(item) : item;
  dst->count = n;
  return 0;
}

int32_t vec_index_of(const VECTOR *v, const void *item) {
  if (!v) return -1;
  for (uint32_t i = v->count; i-- > 0;)
    if (v->items[i] == item) return static_cast<int32_t>(i);
  return -1;
}

int32_t vec_find_last(const VECTOR *v, const void *key, vec_match_fn match) {
  if (!v || !match) return -1;
  for (uint32_t i = v->count; i-- > 0;)
    if (match(v->items[i], key) == 0) return static_cast<int32_t>(i);
  return -1;
}

int vec_for_each(VECTOR *v, vec_item_fn fn) {
  if (!v || !fn) return -1;
  uint32_t n = v->count;
  for (uint32_t i = 0; i < n && i < v->capacity; i++) fn(v->items[i]);
  return 0;
}

// qsort_fixed hands over the addresses of two slots; the call-back wants the items.
static int compare_slots(const void *a, const void *b) {
  return st.sort_compare(*static_cast<void *const *>(a), *static_cast<void *const *>(b));
}

int vec_sort(VECTOR *v, vec_compare_fn compare) {
  if (!v || !compare) return -1;
  uint32_t n = v->count;
  if (n < EXCHANGE_SORT_MAX) {
    for (uint32_t i = 0; i < n; i++)
      for (uint32_t j = i + 1; j < n; j++)
        if (compare(v->items[i], v->items[j]) > 0) {
          void *t = v->items[i];
          v->items[i] = v->items[j];
          v->items[j] = t;
        }
    return 0;
  }
  vec_compare_fn outer = st.sort_compare;  // a compare call-back may itself sort a vector
  st.sort_compare = compare;
  qsort_fixed(v->items, n, sizeof(void *), compare_slots);
  st.sort_compare = outer;
  return 0;
}

static void swap_elements(unsigned char *a, unsigned char *b, size_t size) {
  if (a == b) return;
  unsigned char t[64];
  while (size) {
    size_t part = size < sizeof t ? size : sizeof t;
    std::memcpy(t, a, part);
    std::memcpy(a, b, part);
    std::memcpy(b, t, part);
    a += part;
    b += part;
    size -= part;
  }
}

// What the partitioning does to a run of equal elements: each pass only
// moves its middle element to the front and goes on with the rest.
static void permute_equal_run(unsigned char *p, size_t n, size_t size) {
  for (; n > 1; p += size, n--) swap_elements(p, p + n / 2 * size, size);
}

void qsort_fixed(void *base, size_t n, size_t size, qsort_compare_fn compare) {
  auto *p = static_cast<unsigned char *>(base);
  while (n > 1) {
    interrupt_poll();  // a safe point per partition: a run of equal keys takes one pass per element
    swap_elements(p, p + n / 2 * size, size);  // the middle element is the pivot, at 0
    size_t last = 0;
    bool all_equal = true;
    for (size_t i = 1; i < n; i++) {
      int c = compare(p + i * size, p);
      if (c < 0) swap_elements(p + ++last * size, p + i * size, size);
      if (c != 0) all_equal = false;
    }
    swap_elements(p, p + last * size, size);
    if (all_equal) {  // every later pass would compare equal too: same order, no compares
      permute_equal_run(p + size, n - 1, size);
      return;
    }
    size_t upper = n - last - 1;
    unsigned char *upper_base = p + (last + 1) * size;
    if (last < upper) {  // the parts are disjoint: sorting them in either order is the same
      qsort_fixed(p, last, size, compare);
      p = upper_base;
      n = upper;
    } else {
      qsort_fixed(upper_base, upper, size, compare);
      n = last;
    }
  }
}

void vec_reset() { st = {}; }
