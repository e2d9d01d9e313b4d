// Record pools: fixed-size records carved from zeroed chunks, with a free list.
#pragma once

#include <cstdint>

using bpool_oom_fn = void (*)(void *arg);

struct BPOOL {                 // embedded in its user's record; zero it or bpool_init it
  void *chunk_list;            // newest chunk; each chunk's first word links the previous one
  void *free_list;             // last returned record; each links the next in its first word
  uint32_t record_size;        // bytes, rounded up to a multiple of 8
  uint32_t records_left;       // records still uncarved in the newest chunk
  uint32_t records_per_chunk;
  void *oom_arg;
  bpool_oom_fn oom_fn;         // called when no chunk can be had; may not return
};

void bpool_init(BPOOL *pool,
                uint32_t record_size,       // bytes
                uint32_t records_per_chunk, // at least 1
                bpool_oom_fn oom_fn,
                void *oom_arg);
// A zeroed record, aligned for a pointer; none after calling the
// out-of-memory call-back.
void *bpool_alloc(BPOOL *pool);
// Puts a record of this pool on the free list.
void bpool_free(BPOOL *pool, void *record);
// Frees every chunk; the pool is empty and can be used again.
void bpool_free_all(BPOOL *pool);

