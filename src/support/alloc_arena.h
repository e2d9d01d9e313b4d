#pragma once
// Record arenas: records of one type carved from a few large blocks and given back all at once; for the many records one phase makes and drops together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "support/alloc.h"

template <class T>
class alloc_arena {
 public:
  alloc_arena() = default;
  alloc_arena(const alloc_arena &) = delete;
  alloc_arena &operator=(const alloc_arena &) = delete;
  ~alloc_arena() { release(); }

  // A new record built from args; it lives until release.
  template <class... Args>
  T *make(Args &&...args) {
    if (!last_ || last_->used == last_->capacity) add_block();
    T *item = new (slot(last_, last_->used)) T(std::forward<Args>(args)...);
    last_->used++;
    return item;
  }
  // Ends every record made so far and gives their blocks back; before_block,
  // when given, runs before each block is ended (a safe point in a long release).
  void release(void (*before_block)() = nullptr) {
    while (last_) {
      if (before_block) before_block();
      block *b = last_;
      last_ = b->prev;
      for (uint32_t i = 0; i < b->used; i++) std::launder(reinterpret_cast<T *>(slot(b, i)))->~T();
      std::free(b);
    }
    next_capacity_ = FIRST_CAPACITY;
  }

 private:
  struct block {
    block *prev;
    uint32_t used, capacity;
  };
  // Blocks grow from a few records to many, so that small users stay small.
  static constexpr uint32_t FIRST_CAPACITY = 8, LAST_CAPACITY = 4096;
  static constexpr size_t HEADER = (sizeof(block) + alignof(T) - 1) / alignof(T) * alignof(T);
  static_assert(alignof(T) <= alignof(std::max_align_t), "blocks come from the heap");

  static void *slot(block *b, uint32_t i) { return reinterpret_cast<unsigned char *>(b) + HEADER + size_t(i) * sizeof(T); }
  void add_block() {
    void *memory = alloc_bytes(HEADER + size_t(next_capacity_) * sizeof(T));
    block *b = new (memory) block{last_, 0, next_capacity_};
    last_ = b;
    if (next_capacity_ < LAST_CAPACITY) next_capacity_ *= 2;
  }

  block *last_ = nullptr;
  uint32_t next_capacity_ = FIRST_CAPACITY;
};
