/*
 * Hash tables and the text hash.
 *   StrbufHash.*  case-blind 32-bit hash, wrapping, bytes above 127
 *   Hash.*        bucket order of inserts and walks, equal keys, removal, bad arguments
 */
#include "support/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t text_hash(const char *text) {
  STRBUF *b = strbuf_from_text(text);
  uint32_t h = strbuf_hash(b);
  strbuf_destroy(b);
  return h;
}

struct hash_case {
  const char *text;
  uint32_t hash;
};
// h := h * 4 + upper-case byte, modulo 2^32: from the 17th character on, the
// earliest characters have been shifted out.
const hash_case hash_cases[] = {
    {"", 0},
    {"abc", 1371},
    {"ABC", 1371},
    {"AAAAAAAAAAAAAAAAAAAA", 2863311509u},   // 20 x 'A': 65 * (4^16 - 1) / 3 mod 2^32
    {"\xe9", 0xe9},                           // not upper-cased, not sign-extended
    {"a\xe9", 65 * 4 + 0xe9},
};

TEST(StrbufHash, Values) {
  for (const hash_case &c : hash_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_hash(c.text), c.hash);
  }
  EXPECT_EQ(strbuf_hash(nullptr), 0u);
}

struct entry {
  uint32_t key;
  char name;
};

uint32_t key_hash(const void *key) { return *static_cast<const uint32_t *>(key); }
int key_match(const void *key, const void *item) {
  return static_cast<const entry *>(item)->key == *static_cast<const uint32_t *>(key);
}
const void *key_of(const void *item) { return &static_cast<const entry *>(item)->key; }

std::string walked;
int walk_name(void *item) {
  walked += static_cast<entry *>(item)->name;
  return 1;
}
int walk_until_b(void *item) {
  walked += static_cast<entry *>(item)->name;
  return static_cast<entry *>(item)->name != 'b';
}

TEST(Hash, WalkGoesBucketByBucketNewestFirst) {
  entry e[] = {{5, 'a'}, {1, 'b'}, {4, 'c'}, {2, 'd'}};
  HASHTAB *t = hash_create(4, key_hash, key_match, key_of);
  ASSERT_NE(t, nullptr);
  for (entry &x : e) ASSERT_EQ(hash_insert(t, &x), 0);
  EXPECT_EQ(hash_count(t), 4u);
  EXPECT_EQ(hash_nbuckets(t), 4u);
  walked.clear();
  EXPECT_EQ(hash_walk(t, walk_name), 1);
  EXPECT_EQ(walked, "cbad");       // bucket 0: 4; bucket 1: 1 then 5; bucket 2: 2
  walked.clear();
  EXPECT_EQ(hash_walk(t, walk_until_b), 0);
  EXPECT_EQ(walked, "cb");
  hash_destroy(t);
}

TEST(Hash, EqualKeysAreKeptAndTheNewestFound) {
  entry first = {7, 'a'}, second = {7, 'b'}, other = {8, 'c'};
  HASHTAB *t = hash_create(3, key_hash, key_match, key_of);
  hash_insert(t, &first);
  hash_insert(t, &second);
  uint32_t key = 7, absent = 10;
  EXPECT_EQ(hash_find(t, &key), &second);
  EXPECT_EQ(hash_find(t, &absent), nullptr);
  EXPECT_EQ(hash_remove(t, &other), -1);
  EXPECT_EQ(hash_count(t), 2u);
  EXPECT_EQ(hash_remove(t, &second), 0);
  EXPECT_EQ(hash_count(t), 1u);
  EXPECT_EQ(hash_find(t, &key), &first);
  EXPECT_EQ(hash_remove(t, &second), -1);
  hash_destroy(t);
}

TEST(Hash, RemovalOfAPinnedItemStillCounts) {
  entry e = {1, 'a'};
  HASHTAB *t = hash_create(2, key_hash, key_match, key_of);
  hash_insert(t, &e);
  DLIST_CURSOR pin = {};
  dlist_first(t->buckets[1], &pin);
  EXPECT_EQ(hash_remove(t, &e), 0);   // the item is gone although its node stays
  EXPECT_EQ(hash_count(t), 0u);
  uint32_t key = 1;
  EXPECT_EQ(hash_find(t, &key), nullptr);
  dlist_release(&pin);
  hash_destroy(t);
}

// A replaced match call-back decides what a key finds; none keeps the old one.
TEST(Hash, ReplacedMatch) {
  entry low = {3, 'a'};
  HASHTAB *t = hash_create(4, key_hash, key_match, key_of);
  hash_insert(t, &low);
  uint32_t same_bucket = 7;                         // 7 % 4 == 3 % 4
  EXPECT_EQ(hash_find(t, &same_bucket), nullptr);
  hash_set_match(t, [](const void *, const void *) { return 1; });
  EXPECT_EQ(hash_find(t, &same_bucket), &low);
  hash_set_match(t, nullptr);
  EXPECT_EQ(hash_find(t, &same_bucket), &low);
  hash_set_match(nullptr, key_match);               // no table: nothing happens
  hash_destroy(t);
}

TEST(Hash, BadArguments) {
  EXPECT_EQ(hash_create(0, key_hash, key_match, key_of), nullptr);
  EXPECT_EQ(hash_insert(nullptr, nullptr), -1);
  EXPECT_EQ(hash_find(nullptr, nullptr), nullptr);
  EXPECT_EQ(hash_remove(nullptr, nullptr), -1);
  EXPECT_EQ(hash_destroy(nullptr), -1);
  EXPECT_EQ(hash_count(nullptr), 0u);
}

}  // namespace
