/*
 * Record arenas.
 *   AllocArena.*  records keep their values and addresses while more are
 *                 made; release ends each record once; the arena is usable again
 */
#include "support/alloc_arena.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct counted {
  static int alive;
  int value;
  explicit counted(int v) : value(v) { alive++; }
  ~counted() { alive--; }
};
int counted::alive = 0;

TEST(AllocArena, RecordsStayPutAndReleaseEndsEachOnce) {
  for (int n : {1, 8, 9, 5000}) {  // one block, a full one, a second, many growing ones
    alloc_arena<counted> arena;
    std::vector<counted *> made;
    for (int i = 0; i < n; i++) made.push_back(arena.make(i * 3));
    EXPECT_EQ(counted::alive, n);
    std::set<counted *> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), size_t(n)) << "every record has its own place";
    for (int i = 0; i < n; i++) ASSERT_EQ(made[size_t(i)]->value, i * 3) << n << " records, " << i;
    arena.release();
    EXPECT_EQ(counted::alive, 0) << n;
    EXPECT_EQ(arena.make(7)->value, 7) << "usable after a release";
  }
  EXPECT_EQ(counted::alive, 0) << "the destructor releases what is left";
}

}  // namespace
