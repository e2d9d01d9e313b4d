/*
 * Variable records and the library's settings. Records are mf_mufom_size
 * bytes (a MUFOM, perhaps extended by the user's own fields), cut from
 * zeroed blocks of 512 and recycled through a free list linked by their
 * name_chain word; every record handed out is zero but for ref_count 1.
 * Blocks are returned only by the reset; each one begins with a link to the
 * one before, so all of them stay reachable.
 */
#include "ieee695/i3e_all1.h"

#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

#define I3E_FILE "i3e_all1"

constexpr int MUFOM_BLOCK_RECORDS = 512;

i3e_all1_state i3e_all1;

// Records follow each other in a block at a distance that keeps every one
// aligned for its pointer fields, whatever size the user gave.
static size_t record_stride() {
  size_t align = alignof(MUFOM);
  return (static_cast<size_t>(i3e_all1.mf_mufom_size) + align - 1) / align * align;
}

void i3e_mufom_init(int size, i3e_oom_fn oom, int oom_arg, i3e_mufom_hook_fn alloc, i3e_mufom_hook_fn release) {
  int s = size;
  I3E_CHECK(s >= (signed int)sizeof(MUFOM));
  if (s != i3e_all1.mf_mufom_size) { // records of the old size are not handed out again
    i3e_all1.free_records = nullptr;
    i3e_all1.block = nullptr;
  }
  i3e_all1.mf_mufom_size = s;
  if (oom) alloc_set_handler(oom, oom_arg);
  i3e_all1.alloc_hook = alloc;
  i3e_all1.free_hook = release;
}

MUFOM *i3e_mufom_alloc() {
  i3e_all1_state &a = i3e_all1;
  MUFOM *var;
  if (a.free_records) {
    var = a.free_records;
    a.free_records = var->name_chain;
    std::memset(static_cast<void *>(var), 0, static_cast<size_t>(a.mf_mufom_size));
  } else {
    if (!a.block || a.block_used == MUFOM_BLOCK_RECORDS) {
      I3E_CHECK_TEXT(a.mf_mufom_size >= (signed int)sizeof(MUFOM), "mf_mufom_size >= (signed int)sizeof(MUFOM)");
      size_t stride = record_stride();
      auto *fresh = static_cast<unsigned char *>(alloc_zeroed((MUFOM_BLOCK_RECORDS + 1) * stride));
      std::memcpy(fresh, &a.blocks, sizeof a.blocks);
      a.blocks = fresh;
      a.block = fresh + stride;
      a.block_used = 0;
    }
    var = reinterpret_cast<MUFOM *>(a.block + record_stride() * static_cast<size_t>(a.block_used++));
  }
  var->ref_count = 1;
  return var;
}

MUFOM *i3e_mufom_new() {
  MUFOM *var = i3e_mufom_alloc();
  if (i3e_all1.alloc_hook) i3e_all1.alloc_hook(var);
  return var;
}

void i3e_mufom_free(MUFOM *var) {
  if (i3e_all1.free_hook) i3e_all1.free_hook(var);
  var->name_chain = i3e_all1.free_records;
  i3e_all1.free_records = var;
}

void i3e_mufom_made(MUFOM *var, i3e_mufom_hook_fn hook) {
  if (!hook) hook = i3e_all1.alloc_hook;
  if (hook) hook(var);
}

void i3e_out_of_memory() { alloc_fail(); }

int i3e_default_putc(int byte, FILE *stream) { return std::fputc(byte, stream); }

void i3e_default_exit(int code) { std::exit(code); }

void i3e_set_assign_hook(i3e_assign_fn fn) { i3e_all1.mf_assign = fn; }

void i3e_set_ieee_mode(int mode) { i3e_all1.i3e_ieee_mode = mode; }

void i3e_set_object_format(int format) { i3e_all1.i3e_object_format = format; }

void i3e_assign(MUFOM *a, MUFOM *b) {
  I3E_CHECK_TEXT(i3e_all1.mf_assign != NULL, "mf_assign != NULL");
  i3e_all1.mf_assign(a, b);
}

void i3e_all1_reset() {
  while (unsigned char *b = i3e_all1.blocks) {
    std::memcpy(&i3e_all1.blocks, b, sizeof i3e_all1.blocks);
    std::free(b);
  }
  i3e_all1 = {};
}
