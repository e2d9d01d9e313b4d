/*
 * Variable records and the library's settings. Records are mf_mufom_size
 * bytes (a MUFOM, perhaps extended by the user's own fields), cut from
 * zeroed blocks of 512 and recycled through a free list linked by their
 * name_chain word; every record handed out is zero but for ref_count 1.
 * Blocks are never returned; each one begins with a link to the one before,
 * so all of them stay reachable.
 */
#include "ieee695/i3e_all1.h"

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

#define I3E_FILE "i3e_all1"

constexpr int MUFOM_BLOCK_RECORDS = 512;

int mf_mufom_size = 0;
i3e_emit_fn i3e_emit_hook = i3e_default_putc;
int i3e_ieee_mode = 0;
int i3e_object_format = 2;
i3e_assign_fn mf_assign = nullptr;

static i3e_mufom_hook_fn alloc_hook = nullptr;
static i3e_mufom_hook_fn free_hook = nullptr;

static MUFOM *free_records = nullptr;
static unsigned char *block = nullptr; // current block, after its link word
static int block_used = MUFOM_BLOCK_RECORDS;

// Records follow each other in a block at a distance that keeps every one
// aligned for its pointer fields, whatever size the user gave.
static size_t record_stride() {
  size_t align = alignof(MUFOM);
  return (static_cast<size_t>(mf_mufom_size) + align - 1) / align * align;
}

void i3e_mufom_init(int size, i3e_oom_fn oom, int oom_arg, i3e_mufom_hook_fn alloc, i3e_mufom_hook_fn release) {
  int s = size;
  I3E_CHECK(s >= (signed int)sizeof(MUFOM));
  if (s != mf_mufom_size) { // records of the old size are not handed out again
    free_records = nullptr;
    block_used = MUFOM_BLOCK_RECORDS;
  }
  mf_mufom_size = s;
  if (oom) alloc_set_handler(oom, oom_arg);
  alloc_hook = alloc;
  free_hook = release;
}

MUFOM *i3e_mufom_alloc() {
  MUFOM *var;
  if (free_records) {
    var = free_records;
    free_records = var->name_chain;
    std::memset(static_cast<void *>(var), 0, static_cast<size_t>(mf_mufom_size));
  } else {
    if (block_used == MUFOM_BLOCK_RECORDS) {
      I3E_CHECK(mf_mufom_size >= (signed int)sizeof(MUFOM));
      size_t stride = record_stride();
      auto *fresh = static_cast<unsigned char *>(alloc_zeroed((MUFOM_BLOCK_RECORDS + 1) * stride));
      std::memcpy(fresh, &block, sizeof block);
      block = fresh + stride;
      block_used = 0;
    }
    var = reinterpret_cast<MUFOM *>(block + record_stride() * static_cast<size_t>(block_used++));
  }
  var->ref_count = 1;
  return var;
}

MUFOM *i3e_mufom_new() {
  MUFOM *var = i3e_mufom_alloc();
  if (alloc_hook) alloc_hook(var);
  return var;
}

void i3e_mufom_free(MUFOM *var) {
  if (free_hook) free_hook(var);
  var->name_chain = free_records;
  free_records = var;
}

void i3e_mufom_made(MUFOM *var, i3e_mufom_hook_fn hook) {
  if (!hook) hook = alloc_hook;
  if (hook) hook(var);
}

void i3e_out_of_memory() { alloc_fail(); }

int i3e_default_putc(int byte, FILE *stream) { return std::fputc(byte, stream); }

void i3e_default_exit(int code) { std::exit(code); }

void i3e_set_assign_hook(i3e_assign_fn fn) { mf_assign = fn; }

void i3e_assign(MUFOM *a, MUFOM *b) {
  I3E_CHECK(mf_assign != NULL);
  mf_assign(a, b);
}
