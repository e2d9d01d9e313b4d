/*
 * Text buffers. The storage holds capacity bytes from the memory manager and
 * the contents run from begin to end; length < capacity after every
 * operation, so one byte is always free for the terminating zero that
 * strbuf_text writes. A failed growth leaves the contents unchanged.
 */
#include "support/strbuf.h"

#include <cstdio>
#include <cstring>

#include "support/mmi.h"

namespace {
// The smallest storage any buffer gets. strbuf_create raises smaller requests to it, so even a
// request for 0 bytes leaves room for the terminator.
constexpr uint32_t MIN_CAPACITY = 10;
}  // namespace

// The result fits 32 bits because length < capacity, and capacity is a uint32_t.
static uint32_t length_of(const STRBUF *b) {
  return static_cast<uint32_t>(b->end - b->begin);
}

STRBUF *strbuf_create(uint32_t capacity) {
  if (capacity < MIN_CAPACITY) capacity = MIN_CAPACITY;
  auto *b = static_cast<STRBUF *>(mmi_alloc(sizeof(STRBUF)));
  if (!b) return nullptr;
  // The storage is allocated after the record. If it fails, only the record is freed and the
  // caller gets none.
  b->begin = static_cast<char *>(mmi_alloc(capacity));
  if (!b->begin) {
    mmi_free(b, sizeof(STRBUF));
    return nullptr;
  }
  b->end = b->begin;
  b->capacity = capacity;
  return b;
}

STRBUF *strbuf_from_text(const char *text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  if (length >= UINT32_MAX - 4) return nullptr;
  // Example: a 13-byte text asks for (13 + 1 + 3) / 4 * 4 = 16 bytes, and a 3-byte text asks for
  // 4, which strbuf_create raises to 10. The check above keeps this sum from wrapping.
  STRBUF *b = strbuf_create(static_cast<uint32_t>((length + 1 + 3) / 4 * 4));
  if (b) strbuf_add_bytes(b, text, static_cast<uint32_t>(length));
  return b;
}

STRBUF *strbuf_dup(const STRBUF *b) {
  if (!b) return nullptr;
  // A capacity equal to the length has no room for the terminator, so the append below grows it:
  // length 20 gives capacity 20, which becomes 40. A copy that cannot grow is destroyed rather
  // than returned half filled.
  STRBUF *copy = strbuf_create(length_of(b));
  if (copy && strbuf_add_bytes(copy, b->begin, length_of(b)) != 0) {
    strbuf_destroy(copy);
    return nullptr;
  }
  return copy;
}

int strbuf_destroy(STRBUF *b) {
  if (!b) return -1;
  mmi_free(b->begin, b->capacity);
  mmi_free(b, sizeof(STRBUF));
  return 0;
}

int strbuf_clear(STRBUF *b) {
  if (!b) return -1;
  // Only the write position moves. The storage and its capacity stay for reuse.
  b->end = b->begin;
  return 0;
}

int strbuf_set_text(STRBUF *b, const char *text) {
  if (strbuf_clear(b) != 0) return -1;
  return strbuf_add_text(b, text);
}

int strbuf_set_buf(STRBUF *b, const STRBUF *other) {
  if (strbuf_clear(b) != 0) return -1;
  return strbuf_add_buf(b, other);
}

int strbuf_reserve(STRBUF *b, uint32_t n) {
  if (!b) return -1;
  // The values are widened to 64 bits so that length + n and the doubling cannot wrap before the
  // UINT32_MAX check.
  uint64_t length = length_of(b), old = b->capacity;
  // The test is strict so that the terminator's byte stays free. Example: length 8, capacity 10, n
  // 5: 13 is not below 10, so the capacity goes to 20, which 13 is below.
  if (length + n < old) return 0;
  uint64_t capacity = 2 * old;
  while (length + n >= capacity) capacity += old;
  if (capacity > UINT32_MAX) return -1;
  // The new storage is taken and filled before the old is freed, so a failure at any step returns
  // -1 with the contents untouched.
  auto *storage = static_cast<char *>(mmi_alloc(static_cast<int64_t>(capacity)));
  if (!storage) return -1;
  std::memcpy(storage, b->begin, length);
  mmi_free(b->begin, b->capacity);
  b->begin = storage;
  b->end = storage + length;
  b->capacity = static_cast<uint32_t>(capacity);
  return 0;
}

int strbuf_add_text(STRBUF *b, const char *text) {
  if (!b || !text) return -1;
  size_t n = std::strlen(text);
  if (n >= UINT32_MAX) return -1;
  return strbuf_add_bytes(b, text, static_cast<uint32_t>(n));
}

int strbuf_add_int(STRBUF *b, int number) {
  char text[16];
  // A 32-bit int prints as at most 11 characters with its sign, and snprintf never writes past the
  // 16 bytes.
  std::snprintf(text, sizeof text, "%d", number);
  return strbuf_add_text(b, text);
}

int strbuf_add_buf(STRBUF *b, const STRBUF *other) {
  if (!b) return -1;
  if (!other) return 0;
  uint32_t n = length_of(other);
  if (strbuf_reserve(b, n) != 0) return -1;
  std::memmove(b->end, other->begin, n);  // other may be b itself, its storage just moved
  b->end += n;
  return 0;
}

int strbuf_add_bytes(STRBUF *b, const void *bytes, uint32_t n) {
  if (!b || !bytes) return -1;
  if (strbuf_reserve(b, n) != 0) return -1;
  std::memcpy(b->end, bytes, n);
  b->end += n;
  return 0;
}

char *strbuf_text(STRBUF *b) {
  if (!b || !b->begin) return nullptr;
  *b->end = '\0';
  return b->begin;
}

int32_t strbuf_length(const STRBUF *b) {
  return b ? static_cast<int32_t>(length_of(b)) : -1;
}

int strbuf_set_length(STRBUF *b, uint32_t n) {
  if (!b) return -1;
  uint32_t length = length_of(b);
  if (n > length) {
    // Example: with length 3, n 7 reserves four more bytes and fills them with blanks. With n 2,
    // only the end moves back, and the dropped bytes stay in the storage.
    if (strbuf_reserve(b, n - length) != 0) return -1;
    std::memset(b->end, ' ', n - length);
  }
  b->end = b->begin + n;
  return 0;
}
