/*
 * Record pools. Records are carved from zeroed heap chunks, from the top of
 * the newest chunk down; a chunk starts with the link to the previous chunk.
 * Returned records form a free list through their first word and are handed
 * out again before any new record is carved. Every record a pool hands out
 * is zeroed, first word included.
 */
#include "support/bpool.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "support/alloc.h"
#include "support/check.h"

namespace {
constexpr uint32_t RECORD_ALIGN = 8;       // every record can hold pointers
constexpr size_t LINK_BYTES = sizeof(void *);  // chunk link, keeps records aligned
}  // namespace

static void *link_of(const void *p) {
  void *link;
  std::memcpy(&link, p, sizeof link);
  return link;
}

static void set_link(void *p, void *link) {
  std::memcpy(p, &link, sizeof link);
}

static unsigned char *records_of(void *chunk) {
  return static_cast<unsigned char *>(chunk) + LINK_BYTES;
}

// The records of every pool's chunks, by their start, for the ownership
// check of the builds that make it: each free asks, so it is a search. It
// follows the pools, which their owners free: no reset clears it.
static std::map<uintptr_t, const BPOOL *> &chunk_owners() {
  static std::map<uintptr_t, const BPOOL *> owners;
  return owners;
}

// Whether record is the start of a record in one of the pool's chunks.
static bool pool_owns(const BPOOL *pool, const void *record) {
  uintptr_t r = reinterpret_cast<uintptr_t>(record);
  size_t span = size_t{pool->record_size} * pool->records_per_chunk;
  auto after = chunk_owners().upper_bound(r);
  if (after == chunk_owners().begin()) return false;
  auto [start, owner] = *std::prev(after);
  return owner == pool && r - start < span && (r - start) % pool->record_size == 0;
}

void bpool_init(BPOOL *pool,
                uint32_t record_size,
                uint32_t records_per_chunk,
                bpool_oom_fn oom_fn,
                void *oom_arg) {
  if (record_size < RECORD_ALIGN) record_size = RECORD_ALIGN;
  *pool = {
      .chunk_list = nullptr,
      .free_list = nullptr,
      .record_size = (record_size + RECORD_ALIGN - 1) / RECORD_ALIGN * RECORD_ALIGN,
      .records_left = 0,
      .records_per_chunk = records_per_chunk ? records_per_chunk : 1,
      .oom_arg = oom_arg,
      .oom_fn = oom_fn,
  };
}

void *bpool_alloc(BPOOL *pool) {
  if (!pool || pool->record_size == 0) return nullptr;  // never initialised
  bool fail = alloc_test_fault();  // one allocation, whether the free list or a chunk serves it
  if (!fail && pool->free_list) {
    void *record = pool->free_list;
    pool->free_list = link_of(record);
    std::memset(record, 0, pool->record_size);  // no stale link in the caller's first field
    return record;
  }
  if (!fail && pool->records_left == 0) {
    void *chunk = std::calloc(1, LINK_BYTES + size_t{pool->record_size} * pool->records_per_chunk);
    if (chunk) {
      set_link(chunk, pool->chunk_list);
      pool->chunk_list = chunk;
      pool->records_left = pool->records_per_chunk;
      if (CHECK_COSTLY) chunk_owners()[reinterpret_cast<uintptr_t>(records_of(chunk))] = pool;
    } else {
      fail = true;
    }
  }
  if (fail) {
    if (pool->oom_fn) pool->oom_fn(pool->oom_arg);
    return nullptr;
  }
  pool->records_left--;
  return records_of(pool->chunk_list) + size_t{pool->records_left} * pool->record_size;
}

void bpool_free(BPOOL *pool, void *record) {
  if (!pool || !record) return;
  if (CHECK_COSTLY) CHECK_IN(pool_owns(pool, record), "bpool");
  std::memset(record, 0, pool->record_size);
  set_link(record, pool->free_list);
  pool->free_list = record;
}

void bpool_free_all(BPOOL *pool) {
  if (!pool) return;
  for (void *chunk = pool->chunk_list; chunk;) {
    void *previous = link_of(chunk);
    if (CHECK_COSTLY) chunk_owners().erase(reinterpret_cast<uintptr_t>(records_of(chunk)));
    std::free(chunk);
    chunk = previous;
  }
  pool->chunk_list = nullptr;
  pool->free_list = nullptr;
  pool->records_left = 0;
}

