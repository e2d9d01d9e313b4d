// Unit pools: fixed-size units carved from large blocks, with a free chain per block.
#pragma once

#include <cstdint>
#include <cstdio>

// A word is 4 bytes; units are a whole number of 8-byte pairs of words, so
// every unit is aligned for a pointer.
constexpr uint32_t PMM_WORD = 4;

constexpr uint32_t PMM_DEL_EMPTY = 1;  // block is freed when it becomes empty
constexpr uint32_t PMM_FIXED_SIZE = 2;

// Codes passed to the error call-back.
enum pmm_error {
  PMM_ERR_CHAIN = 0,      // broken free chain, or an address that is not a unit start
  PMM_ERR_NO_BLOCK = 1,   // no memory for a further block
  PMM_ERR_NO_RECORD = 2,  // no memory for the pool record
  PMM_ERR_EXHAUSTED = 3,  // no free unit and no further blocks allowed
  PMM_ERR_NO_POOL = 4,    // no pool given
};

using pmm_error_fn = void (*)(int code);

struct PMM_BLOCK {
  PMM_BLOCK *next;        // the chain runs from the newest block to the oldest
  PMM_BLOCK *prev;
  uint64_t serial;        // order of linking within its pool: higher is newer
  uint32_t flags;         // PMM_DEL_EMPTY, PMM_FIXED_SIZE
  uint32_t total_words;   // units x unit_words
  uint32_t used_words;
  int32_t free_index;     // word index of the first free unit, -1 none
  // the units follow, 8-byte aligned; a free unit holds the word index of
  // the next free unit (-1 ends the chain) and then unit_words
};

struct pmm_open_set;        // the pool's blocks that still have a free unit, newest first

struct PMM_POOL {
  uint32_t unit_words;     // unit size in words, even, at least 2
  uint32_t overflow_units; // units of every further block, 0: no further blocks
  PMM_BLOCK *blocks;       // newest further block first
  uint64_t blocks_linked;  // serial of the next block linked in
  pmm_open_set *open;      // so that allocation need not walk full blocks
};

// A pool of units of unit_size bytes. With first_units of 1 or more the first
// block is made at once and is never freed when empty. None (error 2) when no memory.
PMM_POOL *pmm_create(uint32_t unit_size, uint32_t first_units, uint32_t further_units);
// Frees every block and the pool; 0, or -1 for none.
int pmm_destroy(PMM_POOL *pool);
// One unit, not zeroed; none after error 1, 3 or 4.
void *pmm_alloc(PMM_POOL *pool);
// One unit, zeroed.
void *pmm_calloc(PMM_POOL *pool);
// 0; -1 when the address is the start of no unit of the pool (error 0 when
// it lies inside a block).
int pmm_free(PMM_POOL *pool, void *unit);
// Whether the address lies inside one of the pool's blocks.
bool pmm_owns(const PMM_POOL *pool, const void *address);
// Whether the address lies inside a block of any pool.
bool pmm_any_owns(const void *address);
// Raises the further-block count to n; never lowers it, n below 1 is ignored.
void pmm_set_overflow(PMM_POOL *pool, int64_t n);
void pmm_set_error_hook(pmm_error_fn fn);
// A block of `units` free units of unit_words each, flags del_empty and fixed_size.
PMM_BLOCK *pmm_new_block(uint32_t units, uint32_t unit_words);
// The pool's summary line, with the block details when verbose; none means
// standard output.
void pmm_print(const PMM_POOL *pool, FILE *stream, int verbose);
// No hook; the pools stay with their owners.
void pmm_reset();
