/*
 * Text buffers.
 *   StrbufCapacity.*  minimum capacity, doubling then old-capacity steps, from_text rounding
 *   StrbufEdit.*      appends, lengths, blanks, self-append, no buffer
 *   StrbufFailure.*   a failed growth keeps the contents and the terminator's room
 */
#include "support/strbuf.h"

#include <gtest/gtest.h>

#include <string>

#include "support/alloc.h"
#include "support/mmi.h"

namespace {

std::string contents(STRBUF *b) {
  // Uses the stored length rather than the terminator, so NUL bytes inside the text are kept.
  return std::string(strbuf_text(b), static_cast<size_t>(strbuf_length(b)));
}

// strbuf_create(0) gives the minimum capacity of 10. Ten characters plus the terminator need 11,
// so one growth doubles the capacity to 20.
TEST(StrbufCapacity, TenCharactersDoubleTheMinimum) {
  STRBUF *b = strbuf_create(0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->capacity, 10u);
  for (int i = 0; i < 10; i++) ASSERT_EQ(strbuf_add_char(b, static_cast<char>('0' + i)), 0);
  EXPECT_EQ(strbuf_length(b), 10);
  EXPECT_EQ(b->capacity, 20u);
  EXPECT_STREQ(strbuf_text(b), "0123456789");
  strbuf_destroy(b);
}

TEST(StrbufCapacity, ReserveDoublesThenAddsTheOldCapacity) {
  STRBUF *b = strbuf_create(10);
  strbuf_add_text(b, "123456789");       // length 9 of 10
  ASSERT_EQ(strbuf_reserve(b, 25), 0);   // 20, 30, then 40: 9 + 25 < 40
  EXPECT_EQ(b->capacity, 40u);
  EXPECT_EQ(strbuf_reserve(b, 30), 0);   // 39 < 40: nothing to do
  EXPECT_EQ(b->capacity, 40u);
  EXPECT_EQ(contents(b), "123456789");
  strbuf_destroy(b);
}

struct from_text_case {
  const char *text;
  uint32_t capacity;  // length + 1 rounded up to 4, at least 10
};
const from_text_case from_text_cases[] = {
    {"", 10}, {"abcde", 10}, {"abcdefgh", 12}, {"abcdefghijkl", 16}, {"abcdefghijk", 12},
};

TEST(StrbufCapacity, FromTextRoundsLengthPlusOne) {
  for (const from_text_case &c : from_text_cases) {
    SCOPED_TRACE(c.text);
    STRBUF *b = strbuf_from_text(c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->capacity, c.capacity);
    EXPECT_EQ(contents(b), c.text);
    STRBUF *copy = strbuf_dup(b);
    EXPECT_EQ(contents(copy), c.text);
    strbuf_destroy(copy);
    strbuf_destroy(b);
  }
}

TEST(StrbufEdit, SetLengthCutsOrPadsWithBlanks) {
  STRBUF *b = strbuf_from_text("ab");
  // Growing pads with blanks, a length past the capacity makes the buffer grow first, and a
  // smaller length cuts the text.
  ASSERT_EQ(strbuf_set_length(b, 5), 0);
  EXPECT_EQ(contents(b), "ab   ");
  ASSERT_EQ(strbuf_set_length(b, 30), 0);  // beyond the capacity
  EXPECT_EQ(strbuf_length(b), 30);
  ASSERT_EQ(strbuf_set_length(b, 1), 0);
  EXPECT_EQ(contents(b), "a");
  strbuf_destroy(b);
}

TEST(StrbufEdit, AppendsOfEveryKind) {
  STRBUF *b = strbuf_create(0);
  EXPECT_STREQ(strbuf_text(b), "");
  strbuf_add_text(b, "x=");
  strbuf_add_int(b, -42);
  const char raw[3] = {'\0', 'z', '\0'};
  // strbuf_add_bytes copies exactly the count given, NUL bytes included, where strbuf_add_text
  // would stop at the first one.
  EXPECT_EQ(strbuf_add_bytes(b, raw, 3), 0);
  EXPECT_EQ(strbuf_add_buf(b, b), 0);       // appending itself doubles the contents
  EXPECT_EQ(contents(b), std::string("x=-42\0z\0x=-42\0z\0", 16));
  EXPECT_EQ(strbuf_set_text(b, "new"), 0);
  EXPECT_EQ(contents(b), "new");
  STRBUF *other = strbuf_from_text("-tail");
  EXPECT_EQ(strbuf_add_buf(b, other), 0);
  // A null source adds nothing and still returns 0, whereas a null target gives -1.
  EXPECT_EQ(strbuf_add_buf(b, nullptr), 0);
  EXPECT_EQ(contents(b), "new-tail");
  EXPECT_EQ(strbuf_set_buf(b, other), 0);
  EXPECT_EQ(contents(b), "-tail");
  EXPECT_EQ(strbuf_clear(b), 0);
  EXPECT_EQ(strbuf_length(b), 0);
  strbuf_destroy(other);
  strbuf_destroy(b);
}

TEST(StrbufEdit, NoBufferNoText) {
  EXPECT_EQ(strbuf_length(nullptr), -1);
  EXPECT_EQ(strbuf_text(nullptr), nullptr);
  EXPECT_EQ(strbuf_dup(nullptr), nullptr);
  EXPECT_EQ(strbuf_destroy(nullptr), -1);
  EXPECT_EQ(strbuf_clear(nullptr), -1);
  EXPECT_EQ(strbuf_add_char(nullptr, 'a'), -1);
  EXPECT_EQ(strbuf_add_text(nullptr, "a"), -1);
  EXPECT_EQ(strbuf_add_buf(nullptr, nullptr), -1);
  EXPECT_EQ(strbuf_set_text(nullptr, "a"), -1);
  EXPECT_EQ(strbuf_set_length(nullptr, 3), -1);
  EXPECT_EQ(strbuf_reserve(nullptr, 3), -1);
  STRBUF *b = strbuf_create(0);
  // Null source data is refused with -1 and leaves the length at 0.
  EXPECT_EQ(strbuf_add_bytes(b, nullptr, 2), -1);
  EXPECT_EQ(strbuf_add_text(b, nullptr), -1);
  EXPECT_EQ(strbuf_length(b), 0);
  strbuf_destroy(b);
}

TEST(StrbufFailure, FullBufferKeepsContentsAndTerminator) {
  STRBUF *b = strbuf_create(0);
  for (int i = 0; i < 9; i++) strbuf_add_char(b, 'a');  // 9 of 10: the next one must grow
  // alloc_test_fail_after(n) lets n allocations succeed and fails the next; -1 turns failure off
  // again. With 0, the first growth attempt fails.
  alloc_test_fail_after(0);
  EXPECT_EQ(strbuf_add_char(b, 'b'), -1);
  EXPECT_EQ(strbuf_add_text(b, "more"), -1);
  EXPECT_EQ(strbuf_set_length(b, 50), -1);
  alloc_test_fail_after(-1);
  // After the failed growths the capacity and text are unchanged, and a later growth still works.
  EXPECT_EQ(b->capacity, 10u);
  EXPECT_EQ(contents(b), "aaaaaaaaa");   // the terminator still fits inside the storage
  EXPECT_EQ(strbuf_add_char(b, 'b'), 0);
  EXPECT_EQ(contents(b), "aaaaaaaaab");
  strbuf_destroy(b);
  alloc_test_fail_after(0);
  // strbuf_create returns null whether its first or its second allocation fails.
  EXPECT_EQ(strbuf_create(4), nullptr);
  alloc_test_fail_after(1);                  // the record, but not its storage
  EXPECT_EQ(strbuf_create(4), nullptr);
  alloc_test_fail_after(-1);
}

}  // namespace
