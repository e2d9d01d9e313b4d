/*
 * Vectors and sorting.
 *   VecGrowth.*  capacity steps of vec_set, count rule, failed growth
 *   VecEdit.*    get/insert/remove ranges, index searches, grow/resize refusals, copies
 *   VecSort.*    exchange sort below 15 items, quicksort order of equal keys
 *                (against the partitioning written out plainly), one compare
 *                per element for an all-equal part, bounded stack depth on
 *                lopsided parts
 */
#include "support/vec.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "support/alloc.h"
#include "support/mmi.h"

namespace {

int tags[64];                    // items are addresses in here; never 0
void *tag(int i) { return &tags[i]; }
int tag_of(const void *p) { return static_cast<int>(static_cast<const int *>(p) - tags); }

struct grow_case {
  const char *id;
  uint32_t capacity, index, want_capacity;
};
// Steps of 32, or of the capacity once it is 32 or more, counted from the capacity.
const grow_case grow_cases[] = {
    {"empty", 0, 0, 32},        {"from 32 to index 100", 32, 100, 128},
    {"odd start", 10, 10, 42},  {"two steps from 10", 10, 50, 74},
    {"31 stays in 32-steps", 31, 31, 63}, {"three steps of 64", 64, 200, 256},
    {"at capacity 64", 64, 64, 128},
};

TEST(VecGrowth, CapacityStepsAndCount) {
  for (const grow_case &c : grow_cases) {
    SCOPED_TRACE(c.id);
    VECTOR *v = vec_create(c.capacity);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vec_set(v, c.index, tag(1)), 0);
    EXPECT_EQ(v->capacity, c.want_capacity);
    EXPECT_EQ(vec_count(v), c.index + 1);
    EXPECT_EQ(vec_get(v, c.index), tag(1));
    for (uint32_t i = 0; i < c.index; i++) ASSERT_EQ(vec_get(v, i), nullptr);
    for (uint32_t i = c.index + 1; i < v->capacity; i++) ASSERT_EQ(vec_get(v, i), nullptr);
    // A lower index leaves the count alone.
    EXPECT_EQ(vec_set(v, 0, tag(2)), 0);
    EXPECT_EQ(vec_count(v), c.index + 1);
    vec_destroy(v);
  }
}

TEST(VecGrowth, FailedGrowthLeavesVectorUnchanged) {
  VECTOR *v = vec_create(0);
  for (int i = 0; i < 32; i++) ASSERT_EQ(vec_append(v, tag(i)), 0);
  alloc_test_fail_after(0);
  EXPECT_EQ(vec_append(v, tag(40)), -1);
  alloc_test_fail_after(-1);
  EXPECT_EQ(v->capacity, 32u);
  EXPECT_EQ(vec_count(v), 32u);
  for (int i = 0; i < 32; i++) EXPECT_EQ(vec_get(v, i), tag(i));
  vec_destroy(v);
}

TEST(VecEdit, NoVector) {
  EXPECT_EQ(vec_set(nullptr, 0, tag(0)), -1);
  EXPECT_EQ(vec_append(nullptr, tag(0)), -1);
  EXPECT_EQ(vec_get(nullptr, 0), nullptr);
  EXPECT_EQ(vec_count(nullptr), 0u);
  EXPECT_EQ(vec_destroy(nullptr), -1);
  EXPECT_EQ(vec_index_of(nullptr, tag(0)), -1);
}

TEST(VecEdit, GetAndRemoveBetweenCountAndCapacity) {
  VECTOR *v = vec_create(8);
  vec_append(v, tag(0));
  vec_append(v, tag(1));
  EXPECT_EQ(vec_get(v, 5), nullptr);     // below the capacity: an empty slot
  EXPECT_EQ(vec_get(v, 8), nullptr);     // at the capacity
  EXPECT_EQ(vec_remove(v, 5), -1);
  EXPECT_EQ(vec_remove(v, 2), -1);
  EXPECT_EQ(vec_count(v), 2u);
  EXPECT_EQ(vec_remove(v, 0), 0);
  EXPECT_EQ(vec_count(v), 1u);
  EXPECT_EQ(vec_get(v, 0), tag(1));
  EXPECT_EQ(vec_get(v, 1), nullptr);     // the freed last slot is 0 again
  vec_destroy(v);
}

std::vector<int> called;
void note_call(void *item) { called.push_back(tag_of(item)); }

// The call-back forms: for_each visits items 0 to count-1; remove_with calls
// on the item only when the index is below count, then removes as vec_remove.
TEST(VecEdit, CallBackForms) {
  VECTOR *v = vec_create(8);
  for (int i = 1; i <= 4; i++) vec_append(v, tag(i));
  called.clear();
  EXPECT_EQ(vec_for_each(v, note_call), 0);
  EXPECT_EQ(called, (std::vector<int>{1, 2, 3, 4}));
  called.clear();
  EXPECT_EQ(vec_remove_with(v, 1, note_call), 0);
  EXPECT_EQ(called, std::vector<int>{2});
  EXPECT_EQ(vec_count(v), 3u);
  EXPECT_EQ(vec_get(v, 1), tag(3));
  EXPECT_EQ(vec_remove_with(v, 3, note_call), -1);   // at count: no call, not removed
  EXPECT_EQ(called, std::vector<int>{2});
  EXPECT_EQ(vec_for_each(nullptr, note_call), -1);
  EXPECT_EQ(vec_for_each(v, nullptr), -1);
  vec_destroy(v);
}

TEST(VecEdit, InsertAtEndAndFront) {
  VECTOR *v = vec_create(0);
  EXPECT_EQ(vec_insert(v, 0, tag(2)), 0);  // at count: an append
  EXPECT_EQ(vec_insert(v, 1, tag(3)), 0);
  EXPECT_EQ(vec_insert(v, 0, tag(1)), 0);  // shifts every item
  EXPECT_EQ(vec_insert(v, 4, tag(9)), -1); // beyond count
  ASSERT_EQ(vec_count(v), 3u);
  EXPECT_EQ(vec_get(v, 0), tag(1));
  EXPECT_EQ(vec_get(v, 1), tag(2));
  EXPECT_EQ(vec_get(v, 2), tag(3));
  vec_destroy(v);
}

int match_tag(const void *item, const void *key) {
  return item == key ? 0 : 1;
}

TEST(VecEdit, SearchesGiveTheLastIndexBelowCount) {
  VECTOR *v = vec_create(64);
  vec_append(v, tag(1));
  vec_append(v, tag(2));
  vec_append(v, tag(1));
  EXPECT_EQ(vec_index_of(v, tag(1)), 2);
  EXPECT_EQ(vec_find_last(v, tag(2), match_tag), 1);
  EXPECT_EQ(vec_index_of(v, tag(5)), -1);
  EXPECT_EQ(vec_index_of(v, nullptr), -1);  // the empty slots above count are not searched
  vec_destroy(v);
}

TEST(VecEdit, GrowAndResizeRefuseToCutItems) {
  VECTOR *v = vec_create(40);
  for (int i = 0; i < 10; i++) vec_append(v, tag(i));
  EXPECT_EQ(vec_grow(v, -40), -1);  // capacity 0
  EXPECT_EQ(vec_grow(v, -35), -1);  // below count
  EXPECT_EQ(vec_resize(v, 9), -1);
  EXPECT_EQ(v->capacity, 40u);
  EXPECT_EQ(vec_grow(v, -30), 0);   // exactly count
  EXPECT_EQ(v->capacity, 10u);
  EXPECT_EQ(vec_resize(v, 100), 0);
  EXPECT_EQ(v->capacity, 100u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(vec_get(v, i), tag(i));
  for (int i = 10; i < 100; i++) ASSERT_EQ(vec_get(v, i), nullptr);
  vec_clear(v);
  EXPECT_EQ(vec_count(v), 0u);
  EXPECT_EQ(vec_get(v, 3), nullptr);
  vec_destroy(v);
}

void *next_tag(void *item) {
  return tag(tag_of(item) + 1);
}

TEST(VecEdit, CopyAndCompactCopy) {
  VECTOR *src = vec_create(0);
  vec_set(src, 1, tag(1));
  vec_set(src, 3, tag(3));
  VECTOR *dst = vec_create(2);
  vec_append(dst, tag(7));
  vec_append(dst, tag(8));

  ASSERT_EQ(vec_copy(dst, src, nullptr), 0);
  EXPECT_EQ(vec_count(dst), 4u);
  EXPECT_EQ(vec_get(dst, 0), nullptr);
  EXPECT_EQ(vec_get(dst, 1), tag(1));
  EXPECT_EQ(vec_get(dst, 3), tag(3));

  ASSERT_EQ(vec_copy_compact(dst, src, next_tag), 0);
  ASSERT_EQ(vec_count(dst), 2u);
  EXPECT_EQ(vec_get(dst, 0), tag(2));
  EXPECT_EQ(vec_get(dst, 1), tag(4));
  EXPECT_EQ(vec_get(dst, 2), nullptr);  // cleared, not left over from the first copy
  vec_destroy(src);
  vec_destroy(dst);
}

int cmp_tags(const void *a, const void *b) {
  return tag_of(a) - tag_of(b);
}

int cmp_equal(const void *, const void *) {
  return 0;
}

TEST(VecSort, AscendingOnBothSidesOfTheThreshold) {
  for (int n : {14, 15, 40}) {
    SCOPED_TRACE(n);
    VECTOR *v = vec_create(0);
    for (int i = 0; i < n; i++) vec_append(v, tag((i * 11 + 3) % n));
    vec_sort(v, cmp_tags);
    for (int i = 0; i < n; i++) EXPECT_EQ(tag_of(vec_get(v, i)), i);
    vec_destroy(v);
  }
}

// Equal keys show which sort ran: the exchange sort never moves them; the
// quicksort moves each sub-array's middle element to its front.
TEST(VecSort, EqualKeysFollowTheSortInUse) {
  VECTOR *v = vec_create(0);
  for (int i = 0; i < 14; i++) vec_append(v, tag(i));
  vec_sort(v, cmp_equal);
  for (int i = 0; i < 14; i++) EXPECT_EQ(tag_of(vec_get(v, i)), i);
  vec_append(v, tag(14));
  vec_sort(v, cmp_equal);
  const int want[15] = {7, 8, 1, 9, 3, 10, 5, 11, 0, 12, 4, 13, 2, 14, 6};
  for (int i = 0; i < 15; i++) EXPECT_EQ(tag_of(vec_get(v, i)), want[i]) << "slot " << i;
  vec_destroy(v);
}

struct keyed {
  int key;
  char name;
};

int cmp_keyed(const void *a, const void *b) {
  return static_cast<const keyed *>(a)->key - static_cast<const keyed *>(b)->key;
}

TEST(VecSort, QuicksortPartitionOrder) {
  // Pivot 2c (the middle element); 1b and 1d go left in that order, and
  // the left pair then swaps again around its own middle.
  keyed e[4] = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
  qsort_fixed(e, 4, sizeof(keyed), cmp_keyed);
  EXPECT_EQ(std::string({e[0].name, e[1].name, e[2].name, e[3].name}), "bdca");
  qsort_fixed(e, 0, sizeof(keyed), cmp_keyed);  // nothing to do
  qsort_fixed(e, 1, sizeof(keyed), cmp_keyed);
  EXPECT_EQ(e[0].name, 'b');
}

// The partitioning written out plainly, both parts sorted by recursion.
void reference_sort(keyed *e, size_t n) {
  if (n <= 1) return;
  std::swap(e[0], e[n / 2]);
  size_t last = 0;
  for (size_t i = 1; i < n; i++)
    if (e[i].key < e[0].key) std::swap(e[++last], e[i]);
  std::swap(e[0], e[last]);
  reference_sort(e, last);
  reference_sort(e + last + 1, n - last - 1);
}

int compares;
int cmp_keyed_counted(const void *a, const void *b) {
  compares++;
  return cmp_keyed(a, b);
}

TEST(VecSort, OrderOfEqualKeysMatchesThePartitioning) {
  struct spread_case { const char *id; int keys; };  // keys drawn from 0..keys-1
  const spread_case spreads[] = {{"all equal", 1}, {"two keys", 2}, {"ten keys", 10},
                                 {"mostly distinct", 100000}};
  std::mt19937 rng(7);
  for (const spread_case &c : spreads) {
    SCOPED_TRACE(c.id);
    std::vector<keyed> got(1500);
    for (size_t i = 0; i < got.size(); i++)
      got[i] = {static_cast<int>(rng() % c.keys), static_cast<char>('A' + i % 50)};
    std::vector<keyed> want = got;
    reference_sort(want.data(), want.size());
    qsort_fixed(got.data(), got.size(), sizeof(keyed), cmp_keyed);
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i].key, want[i].key) << "slot " << i;
      ASSERT_EQ(got[i].name, want[i].name) << "slot " << i;
    }
  }
}

// A part found all equal is not compared again, so many equal keys cost one
// pass instead of one pass per element.
TEST(VecSort, EqualKeysAreComparedOnce) {
  std::vector<keyed> e(100000, keyed{3, 'x'});
  compares = 0;
  qsort_fixed(e.data(), e.size(), sizeof(keyed), cmp_keyed_counted);
  EXPECT_EQ(compares, 99999);
}

constexpr size_t EQUAL_KEYS = 10000;

int cmp_ints(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

void *sort_ints(void *arg) {
  auto *keys = static_cast<std::vector<int> *>(arg);
  qsort_fixed(keys->data(), keys->size(), sizeof(int), cmp_ints);
  return nullptr;
}

// Equal keys with one larger key at the end: every pass puts everything in
// the part after the pivot (the larger key keeps it from being all equal).
std::vector<int> equal_then_larger(size_t n) {
  std::vector<int> keys(n, 0);
  keys.back() = 1;
  return keys;
}

// Distinct keys that make every pivot the largest of its part, found by
// running the partitioning on positions: everything lands before the pivot,
// in the part sorted first.
std::vector<int> pivot_always_largest(size_t n) {
  std::vector<size_t> at(n);  // at[slot]: the original index of the element there
  for (size_t i = 0; i < n; i++) at[i] = i;
  std::vector<int> keys(n);
  int next = static_cast<int>(n);
  for (size_t len = n; len > 1; len--) {
    std::swap(at[0], at[len / 2]);
    keys[at[0]] = next--;     // every other element compares below it and stays put
    std::swap(at[0], at[len - 1]);
  }
  keys[at[0]] = next;
  return keys;
}

// Either shape needs a frame per element when the part that holds everything
// is sorted by recursion. Run on a small stack.
TEST(VecSort, LopsidedPartsOnASmallStack) {
  struct shape_case { const char *id; std::vector<int> (*make)(size_t); };
  const shape_case shapes[] = {{"equal keys, one larger", equal_then_larger},
                               {"pivot always the largest", pivot_always_largest}};
  for (const shape_case &c : shapes) {
    SCOPED_TRACE(c.id);
    std::vector<int> keys = c.make(EQUAL_KEYS);
    std::vector<int> want = keys;
    std::sort(want.begin(), want.end());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, sort_ints, &keys), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(keys, want);
  }
}

}  // namespace
