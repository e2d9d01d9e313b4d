/*
 * The allocation policy. Every heap block of the program comes from here:
 * the plain forms never hand back null, they end the run through the one
 * installed handler; the "try" forms serve the containers that report a
 * failure through their own call-backs. Test builds count every allocation
 * so that any one of them can be made to fail.
 */
#include "support/alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define QAVEN_HUGE_HEAP 1
#endif

static alloc_fail_fn fail_handler = nullptr;
static int fail_arg = 0;
static bool failing = false;          // the handler runs
#ifdef QAVEN_TEST
static int64_t test_successes = -1;   // allocations still to succeed; -1: no injection
static int64_t test_failures = 0;     // failures still to make once they are used up; -1: all
static int64_t test_failed = 0;
#endif

void alloc_set_handler(alloc_fail_fn fn, int arg) {
  fail_handler = fn;
  fail_arg = arg;
}

void alloc_fail() {
  if (fail_handler && !failing) {
    failing = true;
    fail_handler(fail_arg);
  }
  std::fputs("Out of memory.\n", stderr);
  std::exit(2);
}

#ifdef QAVEN_TEST
void alloc_test_fail(int64_t successes, int64_t failures) {
  test_successes = successes;
  test_failures = failures;
}

bool alloc_test_fault() {
  if (test_successes < 0) return false;
  if (test_successes > 0) {
    test_successes--;
    return false;
  }
  if (test_failures == 0) return false;
  if (test_failures > 0) test_failures--;
  test_failed++;
  return true;
}

int64_t alloc_test_failed() { return test_failed; }
#endif

void *alloc_try(size_t n) { return alloc_test_fault() ? nullptr : std::malloc(n ? n : 1); }

void *alloc_try_zeroed(size_t n) { return alloc_test_fault() ? nullptr : std::calloc(1, n ? n : 1); }

void *alloc_try_grow(void *block, size_t n) { return alloc_test_fault() ? nullptr : std::realloc(block, n ? n : 1); }

void *alloc_bytes(size_t n) {
  void *block = alloc_try(n);
  if (!block) alloc_fail();
  return block;
}

void *alloc_zeroed(size_t n) {
  void *block = alloc_try_zeroed(n);
  if (!block) alloc_fail();
  return block;
}

void *alloc_grow(void *block, size_t n) {
  void *moved = alloc_try_grow(block, n);
  if (!moved) alloc_fail();
  return moved;
}

char *alloc_text_n(const char *text, size_t n) {
  if (!text) return nullptr;
  char *copy = static_cast<char *>(alloc_bytes(n + 1));
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

char *alloc_text(const char *text) { return text ? alloc_text_n(text, std::strlen(text)) : nullptr; }

#ifdef QAVEN_HUGE_HEAP
// The heap is grown once by `reserve` (its top pad for one growth, forced by
// small blocks that do not fit its free top), never trimmed again, and the
// new part is marked for huge pages; later growth is ordinary.
void alloc_prefer_huge_pages(size_t reserve) {
  constexpr size_t huge = size_t{2} << 20, block = 64 << 10, default_pad = 128 << 10;
  if (reserve > (size_t{1} << 30) || !mallopt(M_TRIM_THRESHOLD, 1 << 30) ||
      !mallopt(M_TOP_PAD, static_cast<int>(reserve)))
    return;
  const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
  void *blocks[8];
  int n = 0;
  while (n < 8 && reinterpret_cast<uintptr_t>(sbrk(0)) == before && (blocks[n] = std::malloc(block))) n++;
  while (n > 0) std::free(blocks[--n]);
  mallopt(M_TOP_PAD, default_pad);
  const uintptr_t start = (before + huge - 1) & ~(huge - 1), end = reinterpret_cast<uintptr_t>(sbrk(0));
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}
#else
void alloc_prefer_huge_pages(size_t) {}
#endif
