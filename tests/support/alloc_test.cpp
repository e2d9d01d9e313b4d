/*
 * The allocation policy.
 *   AllocPolicy.*  blocks, growth and copies; the one handler and its argument;
 *                  the way out when the handler returns or fails again
 *   AllocFaults.*  the shared fault countdown: once, persistently, counted
 *   AllocHugePages.*  the heap marked for huge pages step by step as it grows
 */
#include "support/alloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void report_and_exit(int arg) {
  std::fprintf(stderr, "handler %d\n", arg);
  std::exit(7);
}

void returning_handler(int) {}

void failing_again(int) {
  alloc_fail();   // a failure inside the handler: no second call
}

TEST(AllocPolicy, BlocksGrowthAndTexts) {
  auto *bytes = static_cast<char *>(alloc_grow(nullptr, 4));
  std::memcpy(bytes, "abc", 4);
  bytes = static_cast<char *>(alloc_grow(bytes, 4000));
  EXPECT_STREQ(bytes, "abc");
  free(bytes);
  auto *zeros = static_cast<unsigned char *>(alloc_zeroed(64));
  for (int i = 0; i < 64; i++) EXPECT_EQ(zeros[i], 0) << i;
  free(zeros);
  free(alloc_bytes(0));                       // served, never null
  char *copy = alloc_text("text");
  EXPECT_STREQ(copy, "text");
  free(copy);
  copy = alloc_text_n("prefix/rest", 7);
  EXPECT_STREQ(copy, "prefix/");
  free(copy);
  EXPECT_EQ(alloc_text(nullptr), nullptr);
}

TEST(AllocPolicy, FailureGoesToTheOneHandler) {
  EXPECT_EXIT(
      {
        alloc_set_handler(report_and_exit, 411);
        alloc_test_fail_after(0);
        alloc_text("lost");
      },
      ::testing::ExitedWithCode(7), "^handler 411\n$");
  EXPECT_EXIT(
      {
        alloc_set_handler(returning_handler, 0);
        alloc_test_fail_after(0);
        alloc_grow(nullptr, 10);
      },
      ::testing::ExitedWithCode(2), "^Out of memory.\n$");
  EXPECT_EXIT(
      {
        alloc_set_handler(failing_again, 0);
        alloc_fail();
      },
      ::testing::ExitedWithCode(2), "^Out of memory.\n$");
  EXPECT_EXIT(
      {
        alloc_set_handler(nullptr, 0);
        alloc_fail();
      },
      ::testing::ExitedWithCode(2), "^Out of memory.\n$");
}

TEST(AllocFaults, CountdownOnceAndPersistent) {
  alloc_test_fail(1, 1);                      // the second allocation only
  int64_t before = alloc_test_failed();
  void *first = alloc_try(8);
  void *second = alloc_try_zeroed(8);
  void *third = alloc_try(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(alloc_test_failed(), before + 1);
  void *kept = alloc_try_grow(first, 16);     // a failed growth keeps the block
  EXPECT_NE(kept, nullptr);
  alloc_test_fail_after(0);
  EXPECT_EQ(alloc_try_grow(kept, 64), nullptr);
  EXPECT_EQ(alloc_try(1), nullptr);
  EXPECT_EQ(alloc_try(1), nullptr);
  alloc_test_fail_after(-1);
  free(kept);
  free(third);
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// Bytes of the heap's mappings marked for huge pages ("hg" among their flags).
size_t marked_heap_bytes() {
  std::ifstream smaps("/proc/self/smaps");
  size_t marked = 0, size = 0;
  bool heap = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long low, high;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {
      heap = line.find("[heap]") != std::string::npos;
      size = high - low;
    } else if (heap && line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos) {
      marked += size;
    }
  }
  return marked;
}

TEST(AllocHugePages, EachStepOfAGrowingHeapIsMarked) {
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "the host has no huge pages";
  // Steps of 8 MB and 48 MB of blocks: each step loses at most its first
  // 2 MB to alignment and the ordinary growth before it, so at least half
  // of the heap is marked; the first step alone would be 8 MB.
  EXPECT_EXIT(
      {
        alloc_prefer_huge_pages(size_t{8} << 20);
        for (int i = 0; i < 48 * 16; i++) alloc_bytes(64 << 10);
        std::exit(marked_heap_bytes() >= (size_t{24} << 20) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
