/*
 * Record pools.
 *   Bpool.*  zeroed, aligned records carved downwards, reuse, chunk growth,
 *            out-of-memory call-back, free_all, foreign frees
 */
#include "support/bpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "support/alloc.h"

namespace {

// Counts calls of the out-of-memory call-back; SetUp zeroes it so each test starts from none.
int oom_calls;
void count_oom(void *arg) {
  oom_calls++;
  // The call-back gets back the argument given to bpool_init, the address of oom_arg, so it must
  // read 411 here.
  EXPECT_EQ(*static_cast<int *>(arg), 411);
}

int oom_arg = 411;

class Bpool : public ::testing::Test {
 protected:
  void SetUp() override {
    oom_calls = 0;
    // Records of 12 bytes, three to a chunk: in RecordsAreCarvedDownwardsAndAligned the fourth
    // allocation opens a second chunk and leaves 2 records in it.
    bpool_init(&pool, 12, 3, count_oom, &oom_arg);
  }
  void TearDown() override {
    // Ends any failure count set by a test, so the pool is freed and later tests allocate with the
    // allocator working normally.
    alloc_test_fail_after(-1);
    bpool_free_all(&pool);
  }
  BPOOL pool;
};

bool all_zero(const void *p, size_t n) {
  auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

TEST_F(Bpool, RecordsAreCarvedDownwardsAndAligned) {
  auto *a = static_cast<char *>(bpool_alloc(&pool));
  auto *b = static_cast<char *>(bpool_alloc(&pool));
  auto *c = static_cast<char *>(bpool_alloc(&pool));
  // With 8-byte pointers the 12-byte record takes 16 bytes, and each new record lies 16 bytes
  // below the one before.
  EXPECT_EQ(a - b, 16);   // 12 bytes kept pointer-aligned
  EXPECT_EQ(b - c, 16);
  for (char *p : {a, b, c}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void *), 0u);
    EXPECT_TRUE(all_zero(p, 12));
  }
  void *d = bpool_alloc(&pool);                 // a second chunk
  EXPECT_NE(d, nullptr);
  EXPECT_NE(pool.chunk_list, nullptr);
  EXPECT_EQ(pool.records_left, 2u);
}

TEST_F(Bpool, FreedRecordComesBackFullyZeroed) {
  void *a = bpool_alloc(&pool);
  void *b = bpool_alloc(&pool);
  std::memset(a, 0x5A, 12);
  std::memset(b, 0x5A, 12);
  bpool_free(&pool, a);
  bpool_free(&pool, b);
  // Freed records are handed out again last-freed first, and cleared in full, including the word
  // that linked them while free.
  EXPECT_EQ(bpool_alloc(&pool), b);             // the last freed first
  EXPECT_TRUE(all_zero(b, 12));                 // no stale link in the first word
  EXPECT_EQ(bpool_alloc(&pool), a);
  EXPECT_TRUE(all_zero(a, 12));
}

TEST_F(Bpool, ManyRecordsAreDistinct) {
  std::set<void *> seen;
  for (int i = 0; i < 1000; i++) {
    void *p = bpool_alloc(&pool);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(seen.insert(p).second);
  }
  EXPECT_EQ(oom_calls, 0);
}

TEST_F(Bpool, OutOfMemoryCallsTheCallBack) {
  alloc_test_fail_after(1);
  EXPECT_NE(bpool_alloc(&pool), nullptr);
  EXPECT_EQ(bpool_alloc(&pool), nullptr);
  EXPECT_EQ(oom_calls, 1);
}

TEST_F(Bpool, FreeAllEmptiesThePoolForReuse) {
  for (int i = 0; i < 7; i++) bpool_alloc(&pool);
  bpool_free_all(&pool);
  EXPECT_EQ(pool.chunk_list, nullptr);
  EXPECT_EQ(pool.free_list, nullptr);
  void *p = bpool_alloc(&pool);
  EXPECT_NE(p, nullptr);
  // After bpool_free_all the pool starts over and carves a zeroed record from a fresh chunk.
  EXPECT_TRUE(all_zero(p, 12));
}

TEST_F(Bpool, ForeignRecordIsRefused) {
  bpool_alloc(&pool);
  // This buffer lies in no chunk of the pool, so the free fails its check and the run ends with
  // exit code 3.
  alignas(8) unsigned char elsewhere[16];
  EXPECT_EXIT(bpool_free(&pool, elsewhere), ::testing::ExitedWithCode(3),
              "Assertion failed: .*, file bpool, line [0-9]+");
  auto *r = static_cast<unsigned char *>(bpool_alloc(&pool));
  // This address is inside a chunk but 4 bytes past the start of a record, and is refused in the
  // same way.
  EXPECT_EXIT(bpool_free(&pool, r + 4), ::testing::ExitedWithCode(3), "file bpool");
}

}  // namespace
