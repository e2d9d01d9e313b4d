// Memory manager: allocation by byte size from size-class unit pools or the heap.
#pragma once

#include <cstdint>
#include <cstdio>

// Codes passed to the error call-back.
enum mmi_error {
  MMI_ERR_NO_MEMORY = 1,   // no memory for the block
  MMI_ERR_BAD_ARG = 2,     // negative size, null block, size below 1
  MMI_ERR_LEAK_RANGE = 3,  // allocation number out of range (leak tracking)
  MMI_ERR_FREED_TWICE = 4, // block freed twice (leak tracking)
  MMI_ERR_NEVER_SIZE = 5,  // size class never handed out
};

using mmi_error_fn = void (*)(int code);

struct MMI_POOL_SPEC {     // one row of the table given to mmi_init
  int64_t size;            // bytes
  uint32_t first_units;    // units in the first block
  uint32_t further_units;  // units in every further block
};

// Registers a pool for the size class of size; an existing pool only has its
// further-block count raised. 0, or -1 for a negative size (error 2).
int mmi_pool(int64_t size, uint32_t first_units, uint32_t further_units);
// mmi_pool for every row of table; 0.
int mmi_init(uint32_t count, const MMI_POOL_SPEC *table);

// A block of at least n bytes, not zeroed, aligned for any pointer; none for a
// negative n (error 2) or no memory (error 1).
void *mmi_alloc(int64_t n);
// As mmi_alloc, with the n bytes zeroed.
void *mmi_calloc(int64_t n);
// Returns a block taken with size n. 0; -1 for a null block or n below 1
// (error 2) or a size class outside the range ever handed out (error 5).
int mmi_free(void *block, int64_t n);

// Blocks that remember their size in a hidden word in front of them.
void *mmi_alloc_sized(int64_t n);
void *mmi_calloc_sized(int64_t n);
int mmi_free_sized(void *block); // -1 and error 2 for none

void mmi_set_error_hook(mmi_error_fn fn);
// Frees every pool and size record and clears the size table.
void mmi_destroy_all();
// mmi_destroy_all, and leak tracking off, no hook, no class handed out yet.
void mmi_reset();
// For every size record "MMI Size: %5ld  " and its pool's summary line;
// stream none means standard output.
void mmi_stats(FILE *stream);

// Leak tracking: off unless mmi_leak is called before the first registration.
void mmi_leak();
void mmi_leak_size(int64_t size); // track one size class, or every size for 0
int mmi_leak_read(const char *path);  // 0, or -1 when the table cannot be read
int mmi_leak_write(const char *path); // 0, or -1 when the table cannot be written
void mmi_leak_trap(); // called when a number marked in a loaded table is handed out

