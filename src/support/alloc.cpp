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

namespace {

struct alloc_state {
  alloc_fail_fn fail_handler = nullptr;
  int fail_arg = 0;
  bool failing = false;               // the handler runs
#ifdef QAVEN_HUGE_HEAP
  size_t huge_step = 0;               // bytes a step adds; 0: no policy
  uintptr_t huge_end = 0;             // end of the last step
#endif
};

}  // namespace

static alloc_state st;

void alloc_set_handler(alloc_fail_fn fn, int arg) {
  st.fail_handler = fn;
  st.fail_arg = arg;
}

void alloc_fail() {
  if (st.fail_handler && !st.failing) {
    st.failing = true;
    st.fail_handler(st.fail_arg);
  }
  std::fputs("Out of memory.\n", stderr);
  std::exit(2);
}

#ifdef QAVEN_TEST
static int64_t test_successes = -1;   // allocations still to succeed; -1: no injection
static int64_t test_failures = 0;     // failures still to make once they are used up; -1: all
static int64_t test_failed = 0;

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

// A run that was to fail an allocation but never reached it says so, so that
// a fault test can tell "not reached" from "failed and went on".
static void report_unreached_fault() {
  if (test_failed == 0) std::fputs("qaven test: allocation not reached\n", stderr);
}

void alloc_test_hooks() {
  if (const char *n = std::getenv("QAVEN_TEST_FAIL_ALLOC")) {
    alloc_test_fail(std::atoll(n) - 1, 1);
    std::atexit(report_unreached_fault);
  }
}
#endif

#ifdef QAVEN_HUGE_HEAP
// The heap is grown by one step at a time (its top pad for one growth,
// forced by small blocks that do not fit its free top), never trimmed, and
// each new part is marked for huge pages. Once an ordinary growth has taken
// the heap past the marked part, the next allocation through here marks a
// further step, so a heap of any size keeps most of itself in huge pages.

static uintptr_t heap_end() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

static void add_huge_step() {
  constexpr size_t huge = size_t{2} << 20, block = 64 << 10, default_pad = 128 << 10;
  if (!mallopt(M_TOP_PAD, static_cast<int>(st.huge_step))) return;
  const uintptr_t before = heap_end();
  void *blocks[8];
  int n = 0;
  while (n < 8 && heap_end() == before && (blocks[n] = std::malloc(block))) n++;
  while (n > 0) std::free(blocks[--n]);
  mallopt(M_TOP_PAD, default_pad);
  const uintptr_t start = (before + huge - 1) & ~(huge - 1), end = heap_end();
  st.huge_end = end;
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

static void follow_heap() {
  if (st.huge_step && heap_end() > st.huge_end) add_huge_step();
}

void alloc_prefer_huge_pages(size_t step) {
  if (step == 0 || step > (size_t{1} << 30) || !mallopt(M_TRIM_THRESHOLD, -1)) return;
  st.huge_step = step;
  add_huge_step();
}

void alloc_merge_frees_at_once() { mallopt(M_MXFAST, 0); }
#else
static void follow_heap() {}
void alloc_prefer_huge_pages(size_t) {}
void alloc_merge_frees_at_once() {}
#endif

void *alloc_try(size_t n) {
  follow_heap();
  return alloc_test_fault() ? nullptr : std::malloc(n ? n : 1);
}

void *alloc_try_zeroed(size_t n) {
  follow_heap();
  return alloc_test_fault() ? nullptr : std::calloc(1, n ? n : 1);
}

void *alloc_try_grow(void *block, size_t n) {
  follow_heap();
  return alloc_test_fault() ? nullptr : std::realloc(block, n ? n : 1);
}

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

void alloc_reset() { st = {}; }

