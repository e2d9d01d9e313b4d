/*
 * The output window of the IEEE 695 debug part: 32 KB of the file held in
 * memory while the part is written, so that the size of a block, patched
 * once its end is known, is mostly written into memory rather than by
 * seeking the file. While the window is open the object library's byte
 * hook, tell and seek work on it; the file's own position stays at the
 * window's first byte.
 */
#include "output/ieee_out.h"

#include <cstring>

#include "ieee695/i3e_emlw.h"
#include "ieee695/i3e_exut.h"

#define I3E_FILE "qd_i3old"

namespace {

constexpr u32 WINDOW_SIZE = 32768;
constexpr u32 WINDOW_KEEP = WINDOW_SIZE / 2;  // moved down when the window is full

struct ieee_window_state {
  u8 bytes[WINDOW_SIZE];
  long file_pos = 0;  // file position of bytes[0]
  u32 pos = 0;        // write position
  u32 high = 0;       // highest position written
  i3e_emit_fn saved_emit = nullptr;
  i3e_tell_fn saved_tell = nullptr;
  i3e_seek_fn saved_seek = nullptr;
};

} // namespace

static ieee_window_state st;

// The first n bytes go to the file (at the window's position).
static void write_out(FILE *stream, u32 n) {
  if (n > 0) fwrite(st.bytes, 1, n, stream);
  st.file_pos += n;
}

static int window_putc(int byte, FILE *stream) {
  st.bytes[st.pos++] = static_cast<u8>(byte);
  if (st.pos > st.high) st.high = st.pos;
  if (st.pos == WINDOW_SIZE) {
    write_out(stream, WINDOW_KEEP);
    memmove(st.bytes, st.bytes + WINDOW_KEEP, st.high - WINDOW_KEEP);
    st.pos -= WINDOW_KEEP;
    st.high -= WINDOW_KEEP;
  }
  return byte & 0xFF;
}

static long window_tell(FILE *) { return st.file_pos + static_cast<long>(st.pos); }

// Everything written so far goes to the file; the window starts empty at
// the position that followed its last byte.
static void write_all(FILE *stream) {
  write_out(stream, st.high);
  st.pos = st.high = 0;
}

static int window_seek(FILE *stream, long offset, int origin) {
  I3E_CHECK(origin == SEEK_SET || origin == SEEK_CUR);
  long target = origin == SEEK_SET ? offset : window_tell(stream) + offset;
  if (target >= st.file_pos && target <= st.file_pos + static_cast<long>(st.high)) {
    st.pos = static_cast<u32>(target - st.file_pos);
    return 0;
  }
  write_all(stream);
  if (fseek(stream, target, SEEK_SET) != 0) return -1;
  st.file_pos = ftell(stream);
  return 0;
}

void ieee_buf_open(FILE *stream) {
  st.saved_emit = i3e_set_emit_hook(window_putc);
  st.saved_tell = i3e_set_tell_hook(window_tell);
  st.saved_seek = i3e_set_seek_hook(window_seek);
  st.file_pos = ftell(stream);
  st.pos = st.high = 0;
}

void ieee_buf_close(FILE *stream) {
  long end = window_tell(stream);
  write_all(stream);
  if (end != st.file_pos) fseek(stream, end, SEEK_SET);
  i3e_set_emit_hook(st.saved_emit);
  i3e_set_tell_hook(st.saved_tell);
  i3e_set_seek_hook(st.saved_seek);
}

void ieee_emit_size_placeholder(FILE *stream) {
  EXPR zero{};
  zero.num.kind = 0x84;  // four value bytes, all 0
  i3e_emit_expr(&zero, stream);
}

void ieee_patch_block_size(long start, FILE *stream) {
  long end = i3e_tell(stream);
  if (i3e_seek(stream, start + 2, SEEK_SET) != 0) return;
  EXPR size{};
  size.num.kind = 0x84;
  u32 length = static_cast<u32>(end - start);
  for (int i = 0; i < 4; i++) size.num.value[7 - i] = static_cast<u8>(length >> (8 * i));
  i3e_emit_expr(&size, stream);
  i3e_seek(stream, end, SEEK_SET);
}

void ieee_window_reset() { st = {}; }
