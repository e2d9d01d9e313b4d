/*
 * Small vectors.
 *   SmallVec.*  items past the inline room move to the heap in order; a copy
 *               owns its items; erasing keeps the order of the rest
 */
#include "support/alloc_small.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ints = std::vector<int>;
template <class V> ints items(const V &v) { return ints(v.begin(), v.end()); }

TEST(SmallVec, GrowingPastTheInlineRoomKeepsEveryItemInOrder) {
  small_vec<int, 2> v;
  EXPECT_TRUE(v.empty());
  for (int i = 1; i <= 9; i++) v.push_back(i * 10);
  EXPECT_EQ(items(v), (ints{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(v.front(), 10);
  EXPECT_EQ(v[8], 90);
}

TEST(SmallVec, ACopyOwnsItsItems) {
  for (int n : {1, 5}) {  // inline and on the heap
    small_vec<int, 2> a;
    for (int i = 0; i < n; i++) a.push_back(i);
    small_vec<int, 2> b(a), c;
    c.push_back(99);
    c = a;
    a[0] = -1;
    a.push_back(7);
    EXPECT_EQ(b.size(), uint32_t(n));
    EXPECT_EQ(b[0], 0) << n;
    EXPECT_EQ(items(c), items(b)) << n;
  }
}

TEST(SmallVec, EraseKeepsTheOrderAndClearKeepsTheRoom) {
  small_vec<int, 1> v;
  for (int i : {1, 2, 3, 4}) v.push_back(i);
  v.erase(v.begin() + 1);
  EXPECT_EQ(items(v), (ints{1, 3, 4}));
  v.erase(v.end() - 1);
  v.erase(v.begin());
  EXPECT_EQ(items(v), (ints{3}));
  v.clear();
  EXPECT_TRUE(v.empty());
  v.push_back(5);
  v.push_back(6);
  EXPECT_EQ(items(v), (ints{5, 6}));
}

}  // namespace
