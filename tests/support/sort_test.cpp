/*
 * The sorts with the compare inlined.
 *   SortAs.*  the same order as the call-back forms (vec_sort, qsort_fixed)
 *             on generated arrays with many equal keys, on both sides of the
 *             exchange sort's limit
 */
#include "support/sort.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/vec.h"

namespace {

struct keyed {
  int key;
  // Comparing ids slot by slot checks that equal keys end up in the same order under both sorts,
  // not merely that the keys are sorted.
  int id;  // position before sorting: tells equal keys apart
};

// Returns -1, 0 or 1 from two comparisons.
int by_key(const keyed *a, const keyed *b) { return (a->key > b->key) - (a->key < b->key); }

// Adapts by_key to the void-pointer call-back form taken by vec_sort and qsort_fixed.
int by_key_items(const void *a, const void *b) {
  return by_key(static_cast<const keyed *>(a), static_cast<const keyed *>(b));
}

struct spread_case {
  const char *id;
  int keys;  // keys drawn from 0..keys-1
};
// With keys 1 every key is rng() % 1, so all keys are equal.
const spread_case spreads[] = {{"all equal", 1}, {"two keys", 2}, {"ten keys", 10},
                               {"mostly distinct", 1 << 30}};
// 14, 15 and 16 straddle the exchange sort's limit, while 300 and 5000 reach the quicksort.
const size_t sizes[] = {2, 14, 15, 16, 300, 5000};

std::vector<keyed> generated(std::mt19937 &rng, int keys, size_t n) {
  std::vector<keyed> e(n);
  for (size_t i = 0; i < n; i++) e[i] = {static_cast<int>(rng() % keys), static_cast<int>(i)};
  return e;
}

TEST(SortAs, SlotsInTheOrderOfVecSort) {
  // A fixed seed makes every run draw the same arrays.
  std::mt19937 rng(11);
  for (const spread_case &c : spreads)
    for (size_t n : sizes) {
      SCOPED_TRACE(testing::Message() << c.id << ", " << n << " items");
      std::vector<keyed> e = generated(rng, c.keys, n);
      // Both vectors hold pointers into e, so e must outlive them, and both sorts order the same
      // elements.
      VECTOR *plain = vec_create(0), *inlined = vec_create(0);
      for (keyed &k : e) {
        vec_append(plain, &k);
        vec_append(inlined, &k);
      }
      ASSERT_EQ(vec_sort(plain, by_key_items), 0);
      // The extra parentheses keep the comma in the template arguments from splitting the macro's
      // arguments.
      ASSERT_EQ((vec_sort_as<keyed, by_key>(inlined)), 0);
      for (size_t i = 0; i < n; i++) {
        ASSERT_EQ(vec_at<keyed>(inlined, i)->id, vec_at<keyed>(plain, i)->id) << "slot " << i;
        if (i) {
          ASSERT_LE(vec_at<keyed>(inlined, i - 1)->key, vec_at<keyed>(inlined, i)->key);
        }
      }
      vec_destroy(plain);
      vec_destroy(inlined);
    }
}

TEST(SortAs, ArrayInTheOrderOfQsortFixed) {
  std::mt19937 rng(12);
  for (const spread_case &c : spreads)
    for (size_t n : sizes) {
      SCOPED_TRACE(testing::Message() << c.id << ", " << n << " elements");
      // inlined is copied from plain before either sort, so both start from identical input.
      std::vector<keyed> plain = generated(rng, c.keys, n), inlined = plain;
      qsort_fixed(plain.data(), n, sizeof(keyed), by_key_items);
      sort_array_as<keyed, by_key>(inlined.data(), n);
      for (size_t i = 0; i < n; i++) {
        ASSERT_EQ(inlined[i].id, plain[i].id) << "slot " << i;
        if (i) {
          ASSERT_LE(inlined[i - 1].key, inlined[i].key);
        }
      }
    }
}

}  // namespace
