/*
 * Vectors: a capacity of pointer slots from the memory manager and a count
 * that follows the highest index stored. count <= capacity always, and every
 * slot at or beyond count holds 0, so growth and copies may move whole
 * arrays. The sorts are support/sort.h's, here with the compare as a
 * call-back; the order they leave equal keys in can show in outputs.
 */
#include "support/vec.h"

#include <cstring>
#include <utility>

#include "support/mmi.h"
#include "support/sort.h"

namespace {
// This is also vec_set's growth step while the capacity is below 32. From 32 on, the step is the
// capacity itself.
constexpr uint32_t GROWTH_STEP = 32;  // least growth of a vector that must grow
}  // namespace

static int64_t items_bytes(uint32_t capacity) {
  // The product is computed in 64 bits, so it cannot wrap for any uint32_t capacity.
  return int64_t{capacity} * int64_t{sizeof(void *)};
}

// Gives v exactly `capacity` slots, keeping the first ones; the vector is
// unchanged when no memory can be had. The caller keeps count <= capacity.
static int set_capacity(VECTOR *v, uint32_t capacity) {
  // A capacity of 0 leaves items null. vec_get then returns 0 because every index is at or beyond
  // the capacity.
  void **items = nullptr;
  if (capacity > 0) {
    // Zeroed storage keeps slots that were never stored at 0. The old array is freed only after
    // this one is filled, so a failed allocation leaves v as it was.
    items = static_cast<void **>(mmi_calloc(items_bytes(capacity)));
    if (!items) return -1;
    // When shrinking, only the first capacity slots are kept. The caller has checked that they
    // cover count.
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
    // Example: capacity 0 with index 5 uses step 32, giving (5 / 32 + 1) * 32 = 32. Capacity 32
    // with index 100 gives 32 + (68 / 32 + 1) * 32 = 128. Capacity 64 with index 64 gives 128.
    uint64_t grown = c + ((index - c) / step + 1) * step;
    if (grown > UINT32_MAX || set_capacity(v, static_cast<uint32_t>(grown)) != 0) return -1;
  }
  v->items[index] = item;
  // count only rises. Storing below count leaves it unchanged.
  if (v->count <= index) v->count = index + 1;
  return 0;
}

int vec_append(VECTOR *v, void *item) {
  if (!v) return -1;
  return vec_set(v, v->count, item);
}

int vec_insert(VECTOR *v, uint32_t index, void *item) {
  if (!v || index > v->count) return -1;
  // The append grows the vector by one slot. Example: count 3 and index 1 give count 4, and moved
  // = 2 shifts slots 1 and 2 up to 2 and 3, overwriting the appended copy. index == count moves
  // nothing.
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
  // The vacated last slot is zeroed, so every slot at or beyond count stays 0.
  v->items[--v->count] = nullptr;
  return 0;
}

int vec_remove_with(VECTOR *v, uint32_t index, vec_item_fn fn) {
  // fn runs only for a valid index. vec_remove then returns -1 for an invalid one.
  if (v && index < v->count && fn) fn(v->items[index]);
  return vec_remove(v, index);
}

void *vec_get(const VECTOR *v, uint32_t index) {
  // The bound is capacity, not count, so a slot between the two reads as 0.
  if (!v || index >= v->capacity) return nullptr;
  return v->items[index];
}

uint32_t vec_count(const VECTOR *v) {
  return v ? v->count : 0;
}

int vec_grow(VECTOR *v, int64_t amount) {
  if (!v) return -1;
  int64_t capacity = int64_t{v->capacity} + amount;
  // Example: with capacity 32 and count 10, amount -32 gives 0 and fails, -30 gives 2, which is
  // below count, and fails, and -20 gives 12.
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
  // Only the first count slots can be non-zero, so the rest need no clearing.
  if (v->count) std::memset(v->items, 0, size_t{v->count} * sizeof(void *));
  v->count = 0;
  return 0;
}

int vec_copy(VECTOR *dst, const VECTOR *src, vec_copy_fn fn) {
  if (!dst || !src || dst == src) return -1;
  vec_clear(dst);
  // If this growth fails, dst is left cleared and -1 is returned.
  if (dst->capacity < src->capacity && set_capacity(dst, src->capacity) != 0) return -1;
  if (fn) {
    for (uint32_t i = 0; i < src->count; i++) dst->items[i] = fn(src->items[i]);
  } else if (src->capacity) {
    // Copying the whole capacity carries src's zero slots along. Slots of dst beyond src's
    // capacity were already 0.
    std::memcpy(dst->items, src->items, size_t{src->capacity} * sizeof(void *));
  }
  dst->count = src->count;
  return 0;
}

int vec_copy_compact(VECTOR *dst, const VECTOR *src, vec_copy_fn fn) {
  if (!dst || !src || dst == src) return -1;
  vec_clear(dst);
  uint32_t present = 0;
  // The items are counted first so dst grows at most once, to the exact number. Example: items a,
  // 0, b give dst a, b with count 2.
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
  // The search runs from the end, so the last equal slot is the one returned.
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
  // The capacity is reread on each pass, so a call that shrinks the array stops the loop before it
  // reads past it.
  for (uint32_t i = 0; i < n && i < v->capacity; i++) fn(v->items[i]);
  return 0;
}

namespace {
// Pointer slots compared by a call-back on the items.
struct slots_by_call {
  using held = void *;
  void **slots;
  vec_compare_fn compare_items;
  int compare(size_t i, size_t j) const { return compare_items(slots[i], slots[j]); }
  // The held pivot is the item pointer itself. The partition's swaps move only slots, so it stays
  // valid.
  void *hold(size_t i) const { return slots[i]; }
  int compare_held(size_t i, void *held) const { return compare_items(slots[i], held); }
  void swap(size_t i, size_t j) const { std::swap(slots[i], slots[j]); }
};

// Elements of any size compared by a call-back on their addresses.
struct bytes_by_call {
  using held = const unsigned char *;
  unsigned char *base;
  size_t size;  // bytes an element
  qsort_compare_fn compare_at;
  int compare(size_t i, size_t j) const { return compare_at(base + i * size, base + j * size); }
  // The held pivot is an address in the array. sort_quick swaps nothing at lo during a pass, so
  // the address keeps pointing at the pivot.
  const unsigned char *hold(size_t i) const { return base + i * size; }
  int compare_held(size_t i, const unsigned char *held) const { return compare_at(base + i * size, held); }
  void swap(size_t i, size_t j) const {
    // The early return also keeps memcpy from getting the same address as both source and
    // destination.
    if (i == j) return;
    unsigned char t[64];
    unsigned char *a = base + i * size, *b = base + j * size;
    // Any element size passes through the 64-byte buffer in parts: size 100 swaps 64 bytes, then
    // 36.
    for (size_t left = size; left;) {
      size_t part = left < sizeof t ? left : sizeof t;
      std::memcpy(t, a, part);
      std::memcpy(a, b, part);
      std::memcpy(b, t, part);
      a += part;
      b += part;
      left -= part;
    }
  }
};
}  // namespace

int vec_sort(VECTOR *v, vec_compare_fn compare) {
  if (!v || !compare) return -1;
  slots_by_call e{v->items, compare};
  // The call-back gets the items, not the addresses of their slots.
  sort_slots(e, v->count);
  return 0;
}

void qsort_fixed(void *base, size_t n, size_t size, qsort_compare_fn compare) {
  bytes_by_call e{static_cast<unsigned char *>(base), size, compare};
  // With n of 0 or 1, the loop of sort_quick never runs, so nothing changes.
  sort_quick(e, 0, n);
}
