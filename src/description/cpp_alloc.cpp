/*
 * Blocks of the preprocessor. Every block carries its size in a header of
 * the strictest alignment, so the caller's part is aligned for any record.
 * Arenas are kept as names only: all of them take their blocks from the heap,
 * and a block goes back with the size it was taken with. No memory ends the
 * run as everywhere else (F411 in the driver), without a message of its own.
 */
#include "description/cpp_alloc.h"

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

union block_head {
  size_t size;          // bytes of the caller's part
  std::max_align_t align;
};

} // namespace

void *cpp_malloc(int arena, size_t n) {
  (void)arena;
  n = (n + 3) & ~size_t{3};
  auto *head = static_cast<block_head *>(alloc_bytes(sizeof(block_head) + n));
  head->size = n;
  return head + 1;
}

void cpp_free(int arena, void *block) {
  (void)arena;
  if (block) std::free(static_cast<block_head *>(block) - 1);
}

char *cpp_strdup(const char *text) {
  size_t n = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(cpp_malloc(CPP_ARENA_MAIN, n));
  std::memcpy(copy, text, n);
  return copy;
}

void cpp_arena_free_all(int arena) { (void)arena; }
