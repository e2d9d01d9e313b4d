// Text buffers: growable bytes that always keep room for a terminating zero.
#pragma once

#include <cstdint>

struct STRBUF {
  char *begin;        // storage from the memory manager, capacity bytes
  char *end;          // write position; the length is end - begin
  uint32_t capacity;  // bytes of storage, at least 10; length < capacity always
};

// An empty buffer of max(capacity, 10) bytes; none when no memory.
STRBUF *strbuf_create(uint32_t capacity);
// A buffer holding text; capacity = its length + 1 rounded up to 4 (at least 10).
STRBUF *strbuf_from_text(const char *text);
// A new buffer with the same contents; none for no buffer.
STRBUF *strbuf_dup(const STRBUF *b);
int strbuf_destroy(STRBUF *b);                    // 0, or -1 for none
int strbuf_clear(STRBUF *b);                      // 0, or -1 for none
int strbuf_set_text(STRBUF *b, const char *text); // clear, then append
int strbuf_set_buf(STRBUF *b, const STRBUF *other);
// Makes room for n more bytes plus the terminator: the capacity doubles, then
// grows by the old capacity until it is enough. 0, or -1 for no buffer or no
// memory (the contents unchanged).
int strbuf_reserve(STRBUF *b, uint32_t n);
// Appends one byte; 0, or -1 for no buffer or when no room can be made.
inline int strbuf_add_char(STRBUF *b, char c) {
  if (!b) return -1;
  if ((b->end - b->begin) + 1 >= b->capacity && strbuf_reserve(b, 1) != 0)
    return -1;                       // room for the terminator is made before storing
  *b->end++ = c;
  return 0;
}
int strbuf_add_text(STRBUF *b, const char *text);
int strbuf_add_int(STRBUF *b, int number);        // printed with "%d"
// Appends other's contents; 0 for no other buffer, -1 for no buffer.
int strbuf_add_buf(STRBUF *b, const STRBUF *other);
// Appends n bytes, zeros included; -1 for no bytes or no room.
int strbuf_add_bytes(STRBUF *b, const void *bytes, uint32_t n);
// Writes the terminator and returns the start; none for no buffer.
char *strbuf_text(STRBUF *b);
int32_t strbuf_length(const STRBUF *b);           // -1 for no buffer
// Cuts the contents to n bytes, or extends them to n with blanks; 0, or -1
// for no buffer or no room.
int strbuf_set_length(STRBUF *b, uint32_t n);
